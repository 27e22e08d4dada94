// SPDX-License-Identifier: MIT
// Damage met after start-up, as a person running the viewer learns of it: a
// member that is in a library's directory but fails to load (a main script,
// a picture, a tune) or cannot serve (a picture too short), and a directory
// cut short are each said once on stderr,
// with the library, the name and the reason; the run goes on as without the
// member and ends as before; stdout stays empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/viewer_runs.h"

namespace app_test {
namespace {

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le(const std::vector<uint8_t>& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | bytes[at + static_cast<size_t>(i)];
  return value;
}

const char* const kDamaged = "its data is damaged (a block or its table does not decode)";

TEST(Damage, AMemberThatFailsToLoadIsToldOnceOnStderr) {
  struct Case {
    const char* label;
    std::vector<MemberSource> present;
    std::function<std::string(const test::TempDir&)> damage;  // gives the expected stderr
  };
  const std::vector<Case> cases = {
      {"a damaged main script",
       {slide("MAINe", "E"), title_tune()},
       [](const test::TempDir& d) {
         damage_member(d.file("present.rpk"), "MAINe");
         return std::string("rpkview: present.rpk: member \"MAINe\" cannot be loaded: ") +
                kDamaged + "\n";
       }},
      {"a damaged title tune",
       {slide("MAINe", "E"), title_tune()},
       [](const test::TempDir& d) {
         damage_member(d.file("present.rpk"), "Title.snd");
         return std::string("rpkview: present.rpk: member \"Title.snd\" cannot be loaded: ") +
                kDamaged + "\n";
       }},
      // Two slides of the same picture: it fails twice and is told once.
      {"a damaged picture shown twice",
       {sequence("MAINe", {"s1", "s2"}), slide("s1", "E"), slide("s2", "E"), title_tune()},
       [](const test::TempDir& d) {
         damage_member(d.file("pictures.rpk"), "E");
         return std::string("rpkview: pictures.rpk: member \"E\" cannot be loaded: ") + kDamaged +
                "\n";
       }},
      {"a picture too short for the screen",
       {slide("MAINe", "E"), title_tune()},
       [](const test::TempDir& d) {
         std::vector<MemberSource> pictures = test::standard_picture_members();
         pictures.push_back(test::plain_member("E", std::vector<uint8_t>(5000, 1)));
         test::write_library_file(d.file("pictures.rpk"), pictures);
         return std::string(
             "rpkview: pictures.rpk: member \"E\" cannot be used: a full-screen picture is "
             "112000 bytes, this member 5000\n");
       }},
      // The directory lies after the members: cut off, no lookup can be
      // made, which is told once for the library.
      {"present.rpk cut short",
       {slide("MAINe", "E"), title_tune()},
       [](const test::TempDir& d) {
         const std::string path = d.file("present.rpk");
         const std::vector<uint8_t> bytes = file_bytes(path);
         const uint32_t directory_end = le(bytes, 28, 4) + 42 * le(bytes, 26, 2);
         const size_t cut = bytes.size() - 30;
         cut_file(path, cut);
         return "rpkview: present.rpk: no member can be looked up (\"Title.snd\" was the first): "
                "the directory runs to byte " +
                std::to_string(directory_end) + ", the file ends at byte " + std::to_string(cut) +
                "\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Presentation presentation(c.present);
    const std::string expected_err = c.damage(presentation.dir());
    const test::RunResult result = presentation.run("wait:400 Enter Enter Enter");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, expected_err);
    // The title was shown all the same.
    const auto snaps = presentation.snapshots();
    ASSERT_FALSE(snaps.empty());
    EXPECT_TRUE(snaps[0] == test::pattern_indices(2));
  }
}

}  // namespace
}  // namespace app_test
