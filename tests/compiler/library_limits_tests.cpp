// SPDX-License-Identifier: MIT
// What a library cannot hold is found by the compiler, so `rpk build --check`
// refuses what `rpk build` refuses: more members than the viewer finds in a
// library, a table whose last items lie beyond the table's reach, an empty
// member. Each finding stands at the manifest line of the member and says the
// limit, and the build writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

std::string raw_member(const std::string& name, const std::string& library,
                       const std::string& file) {
  return "\n[[raw]]\nname = \"" + name + "\"\nlibrary = \"" + library + "\"\nkind = 1\nfile = \"" +
         file + "\"\n";
}

struct LimitCase {
  const char* what;
  // More of the manifest, and the files it names, in the tree at dir.
  std::function<std::string(const std::string& dir)> add;
  // The finding after "error: "; it names the member it stands at.
  std::string finding;
  std::string member_line;  // the line of the finding (text of the manifest)
};

std::vector<LimitCase> limit_cases() {
  return {
      {"more members than a library holds",
       [](const std::string& dir) {
         std::ofstream(dir + "/raw.bin") << "x";
         std::string more;
         for (int i = 0; i < 800; ++i)
           more += raw_member("R" + std::to_string(i), "pictures.rpk", "raw.bin");
         return more;
       },
       "pictures.rpk would hold 804 members, more than the 780 the viewer finds in a library "
       "(\"R776\" is the 781st)",
       "name = \"R776\""},
      {"a frame table beyond a table's reach",
       [](const std::string& dir) {
         test::write_indexed_png(dir + "/art/bird.png", test::solid_image(320, 175, 1));
         std::string frames;
         for (int i = 0; i < 43; ++i)
           frames += std::string(i ? ", " : "") + "\"art/bird.png\"";
         return "\n[[frames]]\nname = \"Bird\"\nframes = [" + frames +
                "]\n\n[[animation]]\nname = \"Flight\"\nframes = \"Bird\"\n";
       },
       "frame table \"Bird\": 43 frames take 1204344 bytes with their table, but a table "
       "reaches only items that begin in its first 1048576 bytes (1 MiB)",
       "name = \"Bird\""},
      {"a text beyond a table's reach",
       [](const std::string& dir) {
         std::ofstream text(dir + "/texts/long.txt", std::ios::binary);
         for (int i = 0; i < 30000; ++i)
           text << std::string(33, 'a') << "\n";
         return std::string("\n[[text]]\nname = \"Long\"\nfile = \"texts/long.txt\"\n");
       },
       "text \"Long\": 30000 lines take 1140000 bytes with their table, but a table reaches "
       "only items that begin in its first 1048576 bytes (1 MiB)",
       "name = \"Long\""},
      {"an empty member",
       [](const std::string& dir) {
         std::ofstream(dir + "/empty.bin");
         return raw_member("Empty", "present.rpk", "empty.bin");
       },
       "member \"Empty\" is empty", "name = \"Empty\""},
  };
}

TEST(LibraryLimits, CheckRefusesWhatTheBuildRefusesAtTheMembersLine) {
  for (const LimitCase& c : limit_cases()) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string source = dir.file("src");
    test::write_source_tree(source);
    const std::string manifest = test::source_manifest() + c.add(source);
    std::ofstream(source + "/presentation.toml") << manifest;
    const std::string finding =
        source + "/presentation.toml:" + std::to_string(test::line_of(manifest, c.member_line)) +
        ":8: error: " + c.finding + "\n";
    const test::RunResult check = test::run_rpk({"build", "--check", source});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.err.find(finding), std::string::npos) << check.err;
    const test::RunResult build = test::run_rpk({"build", source, "-o", dir.file("out")});
    EXPECT_EQ(build.status, 1) << build.err;
    EXPECT_NE(build.err.find(finding), std::string::npos) << build.err;
    EXPECT_FALSE(fs::exists(dir.file("out")));
  }
}

}  // namespace
