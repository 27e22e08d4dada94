// SPDX-License-Identifier: MIT
// The build cache: a build that takes work from the cache writes the same
// libraries as one that makes everything afresh, also after a text or a
// picture changed, and an entry counts only for the very bytes it was made
// from.
#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"
#include "tools/compiler/build_cache.h"
#include "tools/compiler/compiler.h"

#ifdef _WIN32

TEST(BuildCache, NotOnWindows) {
  GTEST_SKIP() << "the Windows build keeps the build cache in memory only: its files carry no "
                  "owner or mode bits that make a folder one user's alone";
}

#else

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

// The one entry file of a kind in the folder.
std::string entry_file(const test::TempDir& folder, const std::string& kind) {
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().filename().string().rfind(kind + "-", 0) == 0) found = entry.path().string();
  }
  return found;
}

TEST(BuildCache, AnEntryCountsOnlyForTheBytesItWasMadeFrom) {
  const std::vector<uint8_t> first = {1, 2, 3};
  const std::vector<uint8_t> second = {1, 2, 4};
  test::TempDir folder;
  test::TempDir other;
  {
    BuildCache cache(folder.str());
    cache.keep("chain", first, encode_member(first));
    BuildCache elsewhere(other.str());
    elsewhere.keep("chain", second, encode_member(second));
  }
  const std::string first_file = entry_file(folder, "chain");
  const std::string second_file =
      std::filesystem::path(entry_file(other, "chain")).filename().string();
  ASSERT_FALSE(first_file.empty());
  ASSERT_FALSE(second_file.empty());

  BuildCache reader(folder.str());
  EXPECT_EQ(reader.find("chain", first), encode_member(first));
  EXPECT_FALSE(reader.find("picture", first));
  EXPECT_FALSE(reader.find("chain", second));

  // The first entry's file where the second's would be (as if their hashes
  // were the same): its stored input is not the second's bytes.
  std::filesystem::copy_file(first_file, folder.file(second_file));
  BuildCache collided(folder.str());
  EXPECT_FALSE(collided.find("chain", second));
}

// An entry file as the cache writes it: signature, the input's and the
// value's lengths, the digest, the input, the value.
struct EntryParts {
  std::string head;  // signature and lengths
  std::string digest;
  std::string input;
  std::string value;
};

EntryParts parts_of(const std::string& bytes) {
  auto length_at = [&](size_t at) {
    uint64_t length = 0;
    for (size_t i = 0; i < 8; ++i)
      length |= uint64_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    return static_cast<size_t>(length);
  };
  const size_t input = length_at(12);
  return {bytes.substr(0, 28), bytes.substr(28, 16), bytes.substr(44, input),
          bytes.substr(44 + input)};
}

std::string joined(const EntryParts& p) {
  return p.head + p.digest + p.input + p.value;
}

// Notes the cache gave while a build ran, and its status.
struct NotedBuild {
  int status = 0;
  int notes = 0;
};

NotedBuild noted_build(const std::string& source, const std::string& out, BuildCache* cache) {
  testing::internal::CaptureStderr();
  NotedBuild result;
  result.status = build(source, out, cache);
  const std::string said = testing::internal::GetCapturedStderr();
  for (size_t at = said.find("a cache entry that does not check out"); at != std::string::npos;
       at = said.find("a cache entry that does not check out", at + 1)) {
    ++result.notes;
  }
  return result;
}

// What someone could leave in a cache folder in place of an entry: each is
// ignored with one note, the build writes what a fresh build writes, and
// the entry is made again, so that the next build takes it without a word.
TEST(BuildCache, AnEntryThatDoesNotCheckOutIsIgnoredWithOneNoteAndMadeAgain) {
  struct Case {
    const char* what;
    const char* kind;
    std::function<void(const std::string& entry, const std::string& other)> spoil;
  };
  const Case cases[] = {
      {"a picture's indices changed, the digest left as it was", "picture",
       [](const std::string& entry, const std::string&) {
         EntryParts p = parts_of(read_bytes(entry));
         std::fill(p.value.begin() + 8, p.value.end(), '\x04');  // solid red
         write_bytes(entry, joined(p));
       }},
      {"a chain swapped for another member's, with its digest", "chain",
       [](const std::string& entry, const std::string& other) {
         EntryParts p = parts_of(read_bytes(entry));
         const EntryParts q = parts_of(read_bytes(other));
         p.value = q.value;
         p.digest = q.digest;
         p.head.replace(20, 8, q.head.substr(20, 8));
         write_bytes(entry, joined(p));
       }},
      {"cut short", "chain",
       [](const std::string& entry, const std::string&) {
         const std::string bytes = read_bytes(entry);
         write_bytes(entry, bytes.substr(0, bytes.size() - 1));
       }},
      {"a length past the end", "planes",
       [](const std::string& entry, const std::string&) {
         std::string bytes = read_bytes(entry);
         bytes[19] = '\x7f';
         write_bytes(entry, bytes);
       }},
      {"a pipe", "chain",
       [](const std::string& entry, const std::string&) {
         std::filesystem::remove(entry);
         ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
       }},
      {"a link to an entry that checks out", "chain",
       [](const std::string& entry, const std::string& other) {
         std::filesystem::remove(entry);
         std::filesystem::create_symlink(other, entry);
       }},
      {"far too large", "picture",
       [](const std::string& entry, const std::string&) {
         ASSERT_EQ(truncate(entry.c_str(), off_t{1} << 30), 0);  // sparse
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir source;
    test::TempDir cache_dir;
    write_tree(source.str());
    test::TempDir first, fresh;
    {
      BuildCache cache(cache_dir.str());
      ASSERT_EQ(build(source.str(), first.str(), &cache), 0);
    }
    ASSERT_EQ(build(source.str(), fresh.str(), nullptr), 0);
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(cache_dir.path())) {
      if (entry.path().filename().string().rfind(std::string(c.kind) + "-", 0) == 0)
        entries.push_back(entry.path().string());
    }
    ASSERT_GE(entries.size(), 1u);
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
      return std::filesystem::file_size(a) > std::filesystem::file_size(b);
    });
    c.spoil(entries.front(), entries.back() != entries.front() ? entries.back() : entries.front());

    BuildCache later(cache_dir.str());
    test::TempDir rebuilt;
    const NotedBuild spoiled = noted_build(source.str(), rebuilt.str(), &later);
    EXPECT_EQ(spoiled.status, 0);
    EXPECT_EQ(spoiled.notes, 1);
    expect_same_libraries(rebuilt, fresh);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(entries.front())));

    BuildCache next(cache_dir.str());
    test::TempDir again;
    const NotedBuild mended = noted_build(source.str(), again.str(), &next);
    EXPECT_EQ(mended.status, 0);
    EXPECT_EQ(mended.notes, 0);
    EXPECT_EQ(next.misses(), 0u);
    expect_same_libraries(again, fresh);
  }
}

TEST(BuildCache, FoldersAreThisUsersAlone) {
  test::TempDir home;
  const std::string cache_home = home.file("cache");
  setenv("XDG_CACHE_HOME", cache_home.c_str(), 1);
  std::string error;
  const std::string folder = private_cache_folder("preview-1", &error);
  EXPECT_EQ(folder, cache_home + "/rpk/preview-1") << error;
  for (const std::string& made : {cache_home, cache_home + "/rpk", folder}) {
    struct stat status {};
    ASSERT_EQ(lstat(made.c_str(), &status), 0) << made;
    EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
  }
  // A folder that others may read is made private; a link in its place is
  // refused.
  chmod((cache_home + "/rpk").c_str(), 0755);
  EXPECT_EQ(private_cache_folder("preview-1", &error), folder);
  struct stat status {};
  ASSERT_EQ(stat((cache_home + "/rpk").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  std::filesystem::create_directory(home.file("elsewhere"));
  std::filesystem::create_directory_symlink(home.file("elsewhere"), cache_home + "/rpk/linked");
  EXPECT_EQ(private_cache_folder("linked", &error), "");
  EXPECT_NE(error, "");

  // A cache's own folder is made 0700, and so are its entries.
  BuildCache cache(home.file("given"));
  cache.keep("chain", std::vector<uint8_t>{1, 2, 3}, encode_member(std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ(stat(home.file("given").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  for (const auto& entry : std::filesystem::directory_iterator(home.path() / "given")) {
    ASSERT_EQ(stat(entry.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << entry.path();
  }
  unsetenv("XDG_CACHE_HOME");
}

// With neither XDG_CACHE_HOME nor HOME (as under some service managers) the
// cache goes to the home the password database names, never to a name
// anyone could guess in the shared temporary folder.
TEST(BuildCache, WithoutHomeTheFolderIsStillTheUsers) {
  const char* home = std::getenv("HOME");
  const std::string saved_home = home != nullptr ? home : "";
  unsetenv("HOME");
  unsetenv("XDG_CACHE_HOME");
  const std::string leaf = "test-" + std::to_string(getpid());
  std::string error;
  const std::string folder = private_cache_folder(leaf, &error);
  if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
  const struct passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(folder, std::string(user->pw_dir) + "/.cache/rpk/" + leaf) << error;
  if (!folder.empty()) std::filesystem::remove(folder);
}

}  // namespace

#endif  // _WIN32
