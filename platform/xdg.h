// SPDX-License-Identifier: MIT
// The user's folders as the freedesktop.org base and user directories name
// them, and on Windows as the system's Known Folders do. Header-only, so that
// the window's backend (a library below the rest of the platform) shares it.
#pragma once

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types they use.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/wide.h"
#endif

#include <cstdlib>
#include <string>

namespace platform {

#ifdef _WIN32

// A folder Windows knows by its id, as the user's settings place it; empty
// when the system cannot name it.
inline std::string known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)))
    folder = utf8_from_wide(path);
  CoTaskMemFree(path);
  return folder;
}

// The user's profile folder, or "." when the system names none.
inline std::string home_folder() {
  const std::string profile = known_folder(FOLDERID_Profile);
  return profile.empty() ? "." : profile;
}

// Settings and what the viewer remembers follow the user from machine to
// machine: the roaming application data (%APPDATA%); empty when the system
// names none, and then nothing is remembered.
inline std::string config_home() {
  return known_folder(FOLDERID_RoamingAppData);
}
inline std::string state_home() {
  return known_folder(FOLDERID_RoamingAppData);
}

#else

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

#endif

// Where screenshots go. On Windows the Pictures folder, else the profile
// folder. Elsewhere the pictures folder that user-dirs.dirs in the config
// home names (XDG_PICTURES_DIR, "$HOME/..." or an absolute path;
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
