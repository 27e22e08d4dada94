// SPDX-License-Identifier: MIT
// The user's folders as the freedesktop.org base and user directories name
// them. Header-only, so that the window's backend (a library below the rest
// of the platform) shares it.
#pragma once

#include <cstdlib>
#include <string>

namespace platform {

// The home folder, or "." when HOME is unset or empty.
inline std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != 0 ? home : ".";
}

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; empty when
// there is neither (no HOME): then nothing is remembered, and nothing is
// read from or written into the current folder in its place.
inline std::string config_home() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == 0) return {};
  return std::string(home) + "/.config";
}

// $XDG_STATE_HOME when it is an absolute path, else ~/.local/state; empty
// without HOME.
inline std::string state_home() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return state;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == 0) return {};
  return std::string(home) + "/.local/state";
}

// Where screenshots go: the pictures folder that user-dirs.dirs in the
// config home names (XDG_PICTURES_DIR, "$HOME/..." or an absolute path;
// one that is just $HOME means there is none), or the environment's
// XDG_PICTURES_DIR when the file names none; then ~/Pictures; then the home
// folder. A folder that does not exist is passed over.
std::string pictures_folder();

// The value of `name` in the text of a user-dirs.dirs file, with $HOME
// replaced by home; empty when it is not there or not in a form the file's
// format allows.
std::string user_dir_from(const std::string& text, const std::string& name,
                          const std::string& home);

}  // namespace platform
