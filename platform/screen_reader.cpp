// SPDX-License-Identifier: MIT
// Whether the desktop's screen reader is on, so that a reader who starts the
// viewer from the desktop's menu hears it without knowing F11. GNOME keeps it
// in the setting screen-reader-enabled of org.gnome.desktop.a11y.applications;
// it is read through GIO when GIO is installed (opened at run time, nothing
// linked), and anything else (no GIO, no such schema, another desktop) means
// off. GIO costs some megabytes and milliseconds at every start, so it is
// opened only where something can hold the setting on.
#include "platform/internal.h"

#ifndef __EMSCRIPTEN__
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/library_functions.h"
#include "platform/system.h"
#include "platform/xdg.h"
#endif

namespace platform {

#ifdef __EMSCRIPTEN__

bool desktop_screen_reader_on() {
  return false;
}

#else

namespace {

constexpr const char* kSchema = "org.gnome.desktop.a11y.applications";
constexpr const char* kKey = "screen-reader-enabled";

// The few functions of libgio-2.0 (and the GObject below it) that are used,
// with GIO's own types left opaque.
struct Gio {
  void* (*schema_source_get_default)() = nullptr;
  void* (*schema_source_lookup)(void* source, const char* id, int recursive) = nullptr;
  int (*schema_has_key)(void* schema, const char* key) = nullptr;
  void (*schema_unref)(void* schema) = nullptr;
  void* (*settings_new_full)(void* schema, void* backend, const char* path) = nullptr;
  int (*settings_get_boolean)(void* settings, const char* key) = nullptr;
  void (*object_unref)(void* object) = nullptr;

  bool open() {
    void* library = open_shared_library("libgio-2.0.so.0");
    if (library == nullptr) return false;
    const auto find = [&](auto& function, const char* name) {
      return find_function(library, function, name);
    };
    return find(schema_source_get_default, "g_settings_schema_source_get_default") &&
           find(schema_source_lookup, "g_settings_schema_source_lookup") &&
           find(schema_has_key, "g_settings_schema_has_key") &&
           find(schema_unref, "g_settings_schema_unref") &&
           find(settings_new_full, "g_settings_new_full") &&
           find(settings_get_boolean, "g_settings_get_boolean") &&
           find(object_unref, "g_object_unref");
  }
};

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Whether a vendor's override file in the folder gives the key a default of
// its own; only regular *.gschema.override files are read, at most 64 KB
// of each.
bool folder_overrides_key(const std::string& folder) {
  constexpr std::string_view kSuffix = ".gschema.override";
  std::error_code error;
  const std::filesystem::directory_iterator end;
  for (std::filesystem::directory_iterator entry(folder, error); !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.ends_with(kSuffix) || !entry->is_regular_file(error)) continue;
    std::ifstream file(entry->path(), std::ios::binary);
    std::string text(64 * 1024, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.find(kKey) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> split_folders(const char* list, const char* otherwise) {
  std::vector<std::string> folders;
  std::istringstream parts(list != nullptr && *list != 0 ? list : otherwise);
  for (std::string folder; std::getline(parts, folder, ':');)
    if (!folder.empty() && folder.front() == '/') folders.push_back(folder);
  return folders;
}

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

SettingPlaces setting_places_of_environment() {
  SettingPlaces places;
  places.backend = environment("GSETTINGS_BACKEND");
  places.dconf_profile = environment("DCONF_PROFILE");
  places.config_home = config_home();
  places.profile_folders = {"/etc/dconf/profile"};
  std::vector<std::string> data = split_folders(std::getenv("XDG_DATA_HOME"), "");
  if (data.empty() && home_folder().front() == '/') data = {home_folder() + "/.local/share"};
  for (const std::string& folder :
       split_folders(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share")) {
    places.profile_folders.push_back(folder + "/dconf/profile");
    data.push_back(folder);
  }
  for (const std::string& folder : data)
    places.schema_folders.push_back(folder + "/glib-2.0/schemas");
  for (const std::string& folder : split_folders(std::getenv("GSETTINGS_SCHEMA_DIR"), ""))
    places.schema_folders.push_back(folder);
  return places;
}

// The setting is off unless something holds another value for it: a
// backend the environment names, the user's dconf database, a dconf profile
// (which may bring databases of the system's), or a vendor's override of the
// schema's default.
bool screen_reader_setting_may_be_on(const SettingPlaces& places) {
  if (!places.backend.empty() || !places.dconf_profile.empty()) return true;
  if (!places.config_home.empty() && exists(places.config_home + "/dconf/user")) return true;
  for (const std::string& folder : places.profile_folders)
    if (exists(folder + "/user")) return true;
  for (const std::string& folder : places.schema_folders)
    if (folder_overrides_key(folder)) return true;
  return false;
}

bool desktop_screen_reader_on() {
  if (!screen_reader_setting_may_be_on(setting_places_of_environment())) return false;
  Gio gio;
  if (!gio.open()) return false;
  // Looked up first: GSettings ends the program when asked for a schema or
  // a key that is not installed.
  void* source = gio.schema_source_get_default();
  void* schema = source != nullptr ? gio.schema_source_lookup(source, kSchema, 1) : nullptr;
  if (schema == nullptr) return false;
  bool on = false;
  if (gio.schema_has_key(schema, kKey) != 0) {
    void* settings = gio.settings_new_full(schema, nullptr, nullptr);
    if (settings != nullptr) {
      on = gio.settings_get_boolean(settings, kKey) != 0;
      gio.object_unref(settings);
    }
  }
  gio.schema_unref(schema);
  return on;
}

#endif

}  // namespace platform
