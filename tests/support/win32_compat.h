// SPDX-License-Identifier: MIT
// The few POSIX calls that tests share with every system, for Windows:
// temporary folders from a pattern, and setting or removing an environment
// variable.
#pragma once

#include <direct.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <string>

// Replaces the pattern's trailing XXXXXX and makes the folder; null when it
// cannot.
inline char* mkdtemp(char* pattern) {
  for (int attempt = 0; attempt < 26; ++attempt) {
    std::string name = pattern;
    if (_mktemp_s(name.data(), name.size() + 1) != 0) return nullptr;
    if (_mkdir(name.c_str()) == 0) {
      name.copy(pattern, name.size());
      return pattern;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

// A path's own characters (UTF-16 on Windows).
inline int setenv(const char* name, const wchar_t* value, int overwrite) {
  if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
  std::wstring wide_name;
  for (const char* c = name; *c != '\0'; ++c)
    wide_name.push_back(static_cast<wchar_t>(*c));
  return _wputenv_s(wide_name.c_str(), value);
}

// An empty value removes the variable on Windows.
inline int unsetenv(const char* name) {
  return _putenv_s(name, "");
}
