// SPDX-License-Identifier: MIT
// The sample presentation builds with no finding, and every member of the
// three libraries it makes loads through the library layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "library/library.h"
#include "tests/support/support.h"
#include "tools/compiler/compile.h"

namespace {

// Compiles the demo presentation in memory, writes each resulting library to a temporary folder,
// then opens it again and loads its members by name. Kind, item count and bytes must be the same
// after this round trip as the compiler produced them. Findings are added one by one as failures,
// so that a broken sample prints its own problems.
TEST(SamplePresentation, BuildsWithNoFindingAndEveryMemberLoads) {
  SKIP_WITHOUT_SVG();
  Findings findings(DEMO_SOURCE_DIR);
  Compilation compilation;
  EXPECT_TRUE(compile_presentation(DEMO_SOURCE_DIR, findings, compilation));
  for (const Finding& finding : findings.all())
    ADD_FAILURE() << findings.format(finding);

  test::TempDir out;
  for (int library = 0; library < kLibraryCount; ++library) {
    const char* name = library_file_name(static_cast<LibraryId>(library));
    std::string error;
    ASSERT_TRUE(
        write_library(out.file(name), compilation.libraries[static_cast<size_t>(library)], &error))
        << name << ": " << error;
    LibraryFile lib;
    ASSERT_EQ(library_open(lib, out.file(name).c_str()), 0) << name;
    const auto& members = compilation.libraries[static_cast<size_t>(library)];
    // The loop below looks up only the members the compiler made, so this count is what would show
    // an extra entry in the written file.
    EXPECT_EQ(lib.entry_count, members.size()) << name;
    for (const MemberSource& source : members) {
      Member member;
      LibraryEntry entry;
      ASSERT_EQ(load_member(lib, source.name.c_str(), member, &entry), 0)
          << name << " " << source.name;
      EXPECT_EQ(entry.kind, source.kind) << source.name;
      EXPECT_EQ(entry.item_count, source.item_count) << source.name;
      EXPECT_TRUE(std::equal(member.bytes().begin(), member.bytes().end(), source.bytes.begin(),
                             source.bytes.end()))
          << name << " " << source.name;
    }
  }
}

}  // namespace
