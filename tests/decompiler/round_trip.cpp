// SPDX-License-Identifier: MIT
#include "tests/decompiler/round_trip.h"

#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace test {

void write_compilation(const Compilation& compilation, const std::string& dir) {
  std::filesystem::create_directories(dir);
  for (int library = 0; library < kLibraryCount; ++library) {
    const char* name = library_file_name(static_cast<LibraryId>(library));
    std::string error;
    ASSERT_TRUE(write_library(dir + "/" + name, compilation.libraries[static_cast<size_t>(library)],
                              &error))
        << name << ": " << error;
  }
}

void build_sample(const std::string& dir) {
  SKIP_WITHOUT_SVG();
  Findings findings(DEMO_SOURCE_DIR);
  Compilation compilation;
  ASSERT_TRUE(compile_presentation(DEMO_SOURCE_DIR, findings, compilation));
  write_compilation(compilation, dir);
}

void expect_same_members(const std::string& a, const std::string& b) {
  FoundLibraries found_a;
  FoundLibraries found_b;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(read_found_members(a, found_a, warnings, &error)) << error;
  ASSERT_TRUE(read_found_members(b, found_b, warnings, &error)) << error;
  for (int library = 0; library < kLibraryCount; ++library) {
    const char* file = library_file_name(static_cast<LibraryId>(library));
    const auto& members_a = found_a[static_cast<size_t>(library)];
    const auto& members_b = found_b[static_cast<size_t>(library)];
    // With distinct names, equal counts and a match for each member of a leave no room for an
    // extra one in b.
    EXPECT_EQ(members_a.size(), members_b.size()) << file;
    for (const FoundMember& member : members_a) {
      const FoundMember* other = find_member(members_b, member.name);
      if (!other) {
        ADD_FAILURE() << file << ": \"" << member.name << "\" is missing";
        // Skips the comparisons that need the other member, yet still checks the remaining ones.
        continue;
      }
      EXPECT_EQ(other->kind, member.kind) << file << " " << member.name;
      EXPECT_EQ(other->items, member.items) << file << " " << member.name;
      EXPECT_TRUE(other->bytes == member.bytes) << file << " " << member.name;
    }
  }
}

void expect_round_trip(const std::string& dir, const std::string& src, const std::string& rebuilt,
                       DecompileReport& report) {
  ASSERT_TRUE(decompile_presentation(dir, src, false, report)) << report.error;
  Findings findings(src);
  Compilation compilation;
  const bool built = compile_presentation(src, findings, compilation);
  // Errors are listed before the assert on built, so a failed build shows its reasons. Warnings do
  // not fail the trip.
  for (const Finding& finding : findings.all()) {
    if (finding.severity == Severity::kError) ADD_FAILURE() << findings.format(finding);
  }
  ASSERT_TRUE(built);
  write_compilation(compilation, rebuilt);
  expect_same_members(dir, rebuilt);
}

std::string slurp(const std::string& path) {
  // Binary mode keeps line ends and sound data unchanged. A file that cannot be opened gives an
  // empty string, so two unreadable files would compare equal unless the caller also checks the
  // size.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test
