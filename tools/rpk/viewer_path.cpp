// SPDX-License-Identifier: MIT
#include "tools/rpk/viewer_path.h"

#include <unistd.h>

#include <cerrno>

#include <filesystem>

// Tries this program's own folder, then app beside that folder: for build/tools/rpk,
// build/app/rpkview. If /proc/self/exe cannot be read or neither file can be run, the bare name is
// returned.
std::string viewer_beside_rpk() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const fs::path self = fs::read_symlink("/proc/self/exe", ignored);
  for (const fs::path& candidate :
       {self.parent_path() / "rpkview", self.parent_path().parent_path() / "app" / "rpkview"}) {
    if (!ignored && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "rpkview";
}

const char* viewer_package_hint(const std::string& viewer, int error) {
  return error == ENOENT && viewer == "rpkview" ? " (it comes with the package rpkview)" : "";
}
