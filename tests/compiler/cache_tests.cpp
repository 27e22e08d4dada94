// The build cache: a build that takes work from the cache writes the same
// libraries as one that makes everything afresh, also after a text or a
// picture changed, and an entry counts only for the very bytes it was made
// from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"
#include "tools/compiler/build_cache.h"
#include "tools/compiler/compiler.h"

namespace {

std::string read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string svg(const char* colour) {
  return std::string(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"350\">"
             "<rect width=\"640\" height=\"350\" fill=\"") +
         colour + "\"/><circle cx=\"320\" cy=\"175\" r=\"100\" fill=\"#8040c0\"/></svg>";
}

// The test tree with its card's background drawn as an SVG of colours off
// the palette, so the build both renders and dithers it.
void write_tree(const std::string& dir) {
  std::string manifest = test::source_manifest();
  const size_t at = manifest.find("art/back.png");
  manifest.replace(at, 12, "art/back.svg");
  test::write_source_tree(dir, manifest);
  write_bytes(dir + "/art/back.svg", svg("#336699"));
}

int build(const std::string& source, const std::string& out, BuildCache* cache) {
  BuildRequest request;
  request.source = source;
  request.out_dir = out;
  request.cache = cache;
  return run_build(request);
}

void expect_same_libraries(const test::TempDir& a, const test::TempDir& b) {
  for (const char* name : {"present.rpk", "pictures.rpk", "binary.rpk"}) {
    const std::string left = read_bytes(a.file(name));
    EXPECT_FALSE(left.empty()) << name;
    EXPECT_TRUE(left == read_bytes(b.file(name))) << name;
  }
}

TEST(BuildCache, CachedBuildsWriteWhatFreshBuildsWrite) {
  test::TempDir source;
  test::TempDir cache_dir;
  write_tree(source.str());
  BuildCache cache(cache_dir.str());
  test::TempDir cold, fresh;
  ASSERT_EQ(build(source.str(), cold.str(), &cache), 0);
  ASSERT_EQ(build(source.str(), fresh.str(), nullptr), 0);
  expect_same_libraries(cold, fresh);
  const size_t made_at_first = cache.misses();
  EXPECT_GT(made_at_first, 0u);

  // One text changed: only its member is compressed again.
  write_bytes(source.file("texts/words.txt"), "First line, changed\n\nSecond line\n");
  test::TempDir warm, fresh_text;
  ASSERT_EQ(build(source.str(), warm.str(), &cache), 0);
  ASSERT_EQ(build(source.str(), fresh_text.str(), nullptr), 0);
  expect_same_libraries(warm, fresh_text);
  EXPECT_EQ(cache.misses() - made_at_first, 1u);
  EXPECT_NE(read_bytes(warm.file("present.rpk")), read_bytes(cold.file("present.rpk")));

  // A picture changed: a new cache on the same folder (a later run) renders
  // it afresh and takes everything else from the files.
  write_bytes(source.file("art/back.svg"), svg("#aa3300"));
  BuildCache later(cache_dir.str());
  test::TempDir picture, fresh_picture;
  ASSERT_EQ(build(source.str(), picture.str(), &later), 0);
  ASSERT_EQ(build(source.str(), fresh_picture.str(), nullptr), 0);
  expect_same_libraries(picture, fresh_picture);
  EXPECT_NE(read_bytes(picture.file("pictures.rpk")), read_bytes(warm.file("pictures.rpk")));
  // The SVG's rendering, its colours and the picture's chain.
  EXPECT_EQ(later.misses(), 3u);
  EXPECT_GT(later.hits(), 0u);
}

TEST(BuildCache, AnEntryCountsOnlyForTheBytesItWasMadeFrom) {
  const std::vector<uint8_t> first = {1, 2, 3};
  const std::vector<uint8_t> second = {1, 2, 4};
  test::TempDir folder;
  test::TempDir other;
  {
    BuildCache cache(folder.str());
    cache.keep("chain", first, {9, 9});
    BuildCache elsewhere(other.str());
    elsewhere.keep("chain", second, {7});
  }
  std::string first_file, second_file;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    first_file = entry.path().string();
  for (const auto& entry : std::filesystem::directory_iterator(other.path()))
    second_file = entry.path().filename().string();
  ASSERT_FALSE(first_file.empty());
  ASSERT_FALSE(second_file.empty());

  BuildCache reader(folder.str());
  EXPECT_EQ(reader.find("chain", first), std::vector<uint8_t>({9, 9}));
  EXPECT_FALSE(reader.find("svg", first));
  EXPECT_FALSE(reader.find("chain", second));

  // The first entry's file where the second's would be (as if their hashes
  // were the same): its stored input is not the second's bytes.
  std::filesystem::copy_file(first_file, folder.file(second_file));
  BuildCache collided(folder.str());
  EXPECT_FALSE(collided.find("chain", second));

  // Damaged files are misses, whatever their length says.
  for (const std::string& damaged : {std::string("\x03"), std::string("\xff\xff\xff\xff\xff\xff"
                                                                      "\xff\xff\x01\x02",
                                                                      10)}) {
    write_bytes(first_file, damaged);
    BuildCache reader_of_damage(folder.str());
    EXPECT_FALSE(reader_of_damage.find("chain", first));
  }
}

}  // namespace
