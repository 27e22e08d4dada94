// SPDX-License-Identifier: MIT
// Whether the desktop's screen reader is on, so that a reader who starts the
// viewer from the desktop's menu hears it without knowing F11. GNOME keeps it
// in the setting screen-reader-enabled of org.gnome.desktop.a11y.applications;
// it is read through GIO when GIO is installed (opened at run time, nothing
// linked), and anything else (no GIO, no such schema, another desktop) means
// off.
#include "platform/internal.h"

#ifndef __EMSCRIPTEN__
#include "platform/library_functions.h"
#include "platform/system.h"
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

}  // namespace

bool desktop_screen_reader_on() {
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
