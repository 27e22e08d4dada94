// SPDX-License-Identifier: MIT
#include "platform/xdg.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string_view>

namespace platform {
namespace {

// Finds the folder where the user's pictures belong, falling back to the home folder. On Windows
// the system's known folder is asked for; elsewhere user_dir_from picks an assignment out of the
// user-dirs.dirs text and unquote turns its value into a path. The parsing works on strings alone,
// and pictures_folder does the file, environment and folder checks around it.
bool is_folder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A quoted value of the file: "$HOME/rest" or "/absolute", with backslash
// escapes; empty when it is neither.
std::string unquote(std::string_view value, const std::string& home) {
  // The size test keeps a lone quote from passing as both the opening and the closing one.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
  value = value.substr(1, value.size() - 2);
  std::string out;
  constexpr std::string_view kHome = "$HOME";
  // The name must end there or meet a slash: "$HOME/Pics" is taken, "$HOMEWORK/Pics" is refused.
  if (value.substr(0, kHome.size()) == kHome &&
      (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    // Home goes in ahead of the loop, so backslashes in it are not read as escapes.
    out = home;
    value.remove_prefix(kHome.size());
  } else if (value.empty() || value.front() != '/') {
    return {};
  }
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

}  // namespace

std::string user_dir_from(const std::string& text, const std::string& name,
                          const std::string& home) {
  std::istringstream lines(text);
  std::string line;
  std::string found;
  while (std::getline(lines, line)) {
    std::string_view rest = line;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
      rest.remove_prefix(1);
    // The equals sign must follow the name directly, which passes over longer names and lines
    // starting with "#".
    if (rest.substr(0, name.size()) != name || rest.size() <= name.size() ||
        rest[name.size()] != '=')
      continue;
    rest.remove_prefix(name.size() + 1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
      rest.remove_suffix(1);
    // A later value that unquote refuses also clears an earlier good one.
    found = unquote(rest, home);  // the last assignment counts, as in a shell
  }
  return found;
}

#ifdef _WIN32

std::string pictures_folder() {
  const std::string pictures = known_folder(FOLDERID_Pictures);
  return is_folder(pictures) ? pictures : home_folder();
}

#else

std::string pictures_folder() {
  const std::string home = home_folder();
  std::ostringstream text;
  if (const std::string config = config_home(); !config.empty()) {
    std::ifstream file(config + "/user-dirs.dirs");
    if (file) text << file.rdbuf();
  }
  // With no readable file the text is empty, and so is the result, which leads on to the
  // environment.
  std::string named = user_dir_from(text.str(), "XDG_PICTURES_DIR", home);
  if (named.empty()) {
    const char* from_environment = std::getenv("XDG_PICTURES_DIR");
    if (from_environment != nullptr && from_environment[0] == '/') named = from_environment;
  }
  // A pictures folder that is the home folder itself means there is none.
  if (!named.empty() && named != home && named != home + "/" && is_folder(named)) return named;
  // Reached when the named folder is unset, is home itself or does not exist.
  if (is_folder(home + "/Pictures")) return home + "/Pictures";
  return home;
}

#endif

}  // namespace platform
