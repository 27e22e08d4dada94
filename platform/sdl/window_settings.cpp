// SPDX-License-Identifier: MIT
#include "platform/sdl/window_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>

#include "platform/output_files.h"
#include "platform/system.h"
#include "platform/xdg.h"

namespace platform {
namespace {

// Turns the window's remembered size, place and full-screen flag into short text and back. Loading
// parses line by line and gives up at the first bad line, so a caller gets complete settings or
// nothing. Saving makes the folders, formats the settings and writes them through an OutputFolder.
// The name window.conf is spelled out both in window_settings_path and in save_window_settings, so
// the two must change together.
constexpr int kLeastSize = 160;
constexpr int kMostSize = 16384;
constexpr int kMostPlace = 32767;
// The file holds a handful of short lines; anything longer is not ours.
constexpr size_t kMostFileBytes = 4096;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The whole text must be one decimal number: "800px" stops from_chars early and fails. *value may
// already be overwritten when the range check fails, so callers drop the settings on false.
bool read_int(std::string_view text, int least, int most, int* value) {
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && problem == std::errc() && end == text.data() + text.size() &&
         *value >= least && *value <= most;
}

// Reads one "name=value" line into the settings; false when it is not one.
bool read_line(std::string_view line, WindowSettings* s, bool* has_x, bool* has_y) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view name = trimmed(line.substr(0, equals));
  const std::string_view value = trimmed(line.substr(equals + 1));
  if (name == "width") return read_int(value, kLeastSize, kMostSize, &s->width);
  if (name == "height") return read_int(value, kLeastSize, kMostSize, &s->height);
  // The assignment inside the condition is intended: it is always true and notes that the name was
  // seen.
  if (name == "x") return (*has_x = true) && read_int(value, -kMostPlace, kMostPlace, &s->x);
  if (name == "y") return (*has_y = true) && read_int(value, -kMostPlace, kMostPlace, &s->y);
  if (name == "fullscreen") {
    int full = 0;
    if (!read_int(value, 0, 1, &full)) return false;
    s->fullscreen = full == 1;
    return true;
  }
  return false;
}

bool make_folder(const std::string& path) {
  // A folder that already exists counts as made; errno is read straight after the call, before
  // anything can change it.
  return make_directory(path, true) || errno == EEXIST;
}

}  // namespace

std::string window_settings_path() {
  const std::string home = config_home();
  return home.empty() ? home : home + "/rpkview/window.conf";
}

std::optional<WindowSettings> parse_window_settings(const std::string& text, std::string* error) {
  WindowSettings settings;
  bool has_x = false;
  bool has_y = false;
  std::istringstream lines(text);
  std::string line;
  // A name given twice is no error; the later line wins.
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string_view content = trimmed(line);
    if (content.empty() || content.front() == '#') continue;
    if (!read_line(content, &settings, &has_x, &has_y)) {
      *error = "line " + std::to_string(number) + " is not understood";
      return std::nullopt;
    }
  }
  // read_int takes no size below kLeastSize, so 0 can only mean that the line never came.
  if (settings.width == 0 || settings.height == 0) {
    *error = "the window's size is missing";
    return std::nullopt;
  }
  if (has_x != has_y) {
    *error = "the window's place is half given";
    return std::nullopt;
  }
  // Both flags are equal here, so either one tells whether a place was given.
  settings.has_place = has_x;
  return settings;
}

std::string format_window_settings(const WindowSettings& s) {
  std::string text = "# rpkview's window as it was last closed\n";
  text += "width=" + std::to_string(s.width) + "\nheight=" + std::to_string(s.height) + "\n";
  // x and y are written together or not at all, since the parser refuses one without the other.
  if (s.has_place) text += "x=" + std::to_string(s.x) + "\ny=" + std::to_string(s.y) + "\n";
  text += std::string("fullscreen=") + (s.fullscreen ? "1" : "0") + "\n";
  return text;
}

std::optional<WindowSettings> load_window_settings() {
  const std::string path = window_settings_path();
  if (path.empty()) return std::nullopt;
  std::string text;
  std::string error;
  std::optional<WindowSettings> settings;
  switch (read_small_file(path, kMostFileBytes, &text, &error)) {
    case SmallFile::kMissing:
      // Returns before the message below, so a run with no file yet stays quiet.
      return std::nullopt;
    case SmallFile::kRead:
      settings = parse_window_settings(text, &error);
      break;
    case SmallFile::kRefused:
      break;
  }
  if (!settings) std::fprintf(stderr, "rpkview: ignoring %s: %s\n", path.c_str(), error.c_str());
  return settings;
}

bool save_window_settings(const WindowSettings& settings) {
  const std::string home = config_home();
  // The config home comes first because the second folder lies inside it.
  if (home.empty() || !make_folder(home) || !make_folder(home + "/rpkview")) return false;
  OutputFolder folder;
  const std::string text = format_window_settings(settings);
  return folder.open(home + "/rpkview", nullptr) &&
         folder.write("window.conf",
                      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                      nullptr);
}

}  // namespace platform
