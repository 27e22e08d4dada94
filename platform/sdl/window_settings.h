// SPDX-License-Identifier: MIT
// What the viewer remembers of its window from one run to the next: its
// size, its place where the window system tells it, and full screen, in
// rpkview/window.conf under the config home. The presentation's own state
// (language, sound) is not kept here: it starts as it always did.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct WindowSettings {
  int width = 0;
  int height = 0;
  bool has_place = false;
  int x = 0;
  int y = 0;
  bool fullscreen = false;
  bool operator==(const WindowSettings&) const = default;
};

// The file's path: $XDG_CONFIG_HOME/rpkview/window.conf; empty when there
// is no config home (see xdg.h).
std::string window_settings_path();

// The settings in a file's text: "name=value" lines (width, height, x, y,
// fullscreen), blank lines and # comments. Nothing when any line is not
// understood or a value is out of range (*error says which).
std::optional<WindowSettings> parse_window_settings(const std::string& text, std::string* error);
std::string format_window_settings(const WindowSettings& settings);

// The remembered settings; nothing when there is no file. A damaged or
// unreadable one, or one that is not a regular file of at most 4 KiB (a
// pipe there is not waited on), is ignored with one line on stderr.
std::optional<WindowSettings> load_window_settings();
// Writes the settings (the folder made when missing) under a fresh name
// renamed into place; false when it fails, leaving nothing behind.
bool save_window_settings(const WindowSettings& settings);

}  // namespace platform
