// SPDX-License-Identifier: MIT
// Arbitrary bytes as present.rpk, taken apart by the decompiler beside an
// empty picture and font library: whatever the members are called and hold,
// the tree is written only under the output folder, whole or not at all,
// and no temporary tree is left beside it.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/decompiler/decompile.h"
#include "tools/writer/libwriter.h"

namespace fs = std::filesystem;

namespace {

fs::path root() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "fuzz-decompile-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    fs::create_directories(fs::path(pattern) / "lib");
    fs::create_directories(fs::path(pattern) / "out");
    std::string error;
    for (const char* name : {"pictures.rpk", "binary.rpk"}) {
      if (!write_library((fs::path(pattern) / "lib" / name).string(), {}, &error)) std::abort();
    }
    std::ofstream(fs::path(pattern) / "kept") << "kept";
    return fs::path(pattern);
  }();
  return path;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path here = root();
  std::ofstream(here / "lib/present.rpk", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  DecompileReport report;
  const bool written =
      decompile_presentation((here / "lib").string(), (here / "out/src").string(), true, report);
  // Nothing beside the output and the libraries, nothing in the output but
  // the tree, and the tree there exactly when it was written.
  if (names_in(here) != std::vector<std::string>{"kept", "lib", "out"}) std::abort();
  const std::vector<std::string> out = names_in(here / "out");
  if (out != (written ? std::vector<std::string>{"src"} : std::vector<std::string>{})) {
    std::abort();
  }
  if (names_in(here / "lib").size() != 3) std::abort();
  std::error_code ignored;
  fs::remove_all(here / "out/src", ignored);
  return 0;
}
