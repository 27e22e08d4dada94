// SPDX-License-Identifier: MIT
// The tools' output files: a link planted in the output, or swapped in for
// the output folder after it was opened, redirects nothing; a name already
// taken (a dangling link too) is never written through; temporary files
// and folders go when the program is ended by a signal; a folder replaced is moved
// aside before the new one comes in.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#ifdef _WIN32
#include "tests/support/win32_compat.h"
#endif
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/support/support.h"
#include "tools/writer/output_files.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh root holding two folders: out, which the output code is opened on, and
// outside, a place no write may reach. A test arranges the disk with plain filesystem calls, acts
// through OutputFolder, StagedFile or TemporaryFolder, and then judges the result from what is
// really on disk. An OutputFolder is opened before anything is written, staged or made in it.
// Inner blocks end the life of staged files and temporary folders before the final listing, so
// what their destructors do is part of the result.
class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "rpk-output-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string
    // and root_ can be taken from it only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(out());
    fs::create_directories(outside());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path out() const { return root_ / "out"; }
  fs::path outside() const { return root_ / "outside"; }
  // A file that cannot be opened reads as empty text. Links are followed, so a caller that cares
  // must test for a link separately.
  static std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets callers compare against a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path root_;
};

TEST_F(OutputFiles, APlantedLinkRedirectsNothing) {
  SKIP_WITHOUT_LINKS();
  struct Case {
    const char* what;
    std::function<void()> plant;  // before the folder is opened
    std::function<void()> swap;   // after it was opened
    const char* name;
    bool written;
    const char* lands_in;  // where the file is found afterwards ("" when nowhere)
  };
  const auto link = [&](const fs::path& target, const fs::path& at) {
    fs::create_symlink(target, at);
  };
  const std::vector<Case> cases = {
      {"a link in the file's place", [&] { link(outside() / "theirs", out() / "x"); }, [] {}, "x",
       true, "out/x"},
      {"a dangling link in the file's place", [&] { link(outside() / "new", out() / "x"); }, [] {},
       "x", true, "out/x"},
      {"a link in a folder's place", [&] { link(outside(), out() / "sub"); }, [] {}, "sub/x", false,
       ""},
      {"the folder swapped for a link once opened", [] {},
       [&] {
         fs::rename(out(), root_ / "was-out");
         link(outside(), out());
       },
       "x", true, "was-out/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one root_, so both folders are rebuilt each time. Otherwise the x written by
    // the first case would make the second case's create_symlink throw.
    fs::remove_all(root_ / "was-out");
    if (fs::is_symlink(out())) fs::remove(out());
    fs::remove_all(out());
    fs::remove_all(outside());
    fs::create_directories(out());
    fs::create_directories(outside());
    std::ofstream(outside() / "theirs") << "theirs";
    c.plant();
    OutputFolder folder;
    std::string error;
    ASSERT_TRUE(folder.open(out().string(), false, &error)) << error;
    // In the last case the opened directory is now called was-out and the path out leads to
    // outside. The write lands in was-out/x only if the folder holds on to the directory itself
    // instead of looking its path up again.
    c.swap();
    EXPECT_EQ(folder.write(c.name, std::string_view("mine"), &error), c.written) << error;
    EXPECT_EQ(names_in(outside()), std::vector<std::string>{"theirs"});
    EXPECT_EQ(text_of(outside() / "theirs"), "theirs");
    if (*c.lands_in != 0) {
      // Reading the text would follow a link, so this check shows that x itself is now a plain
      // file.
      EXPECT_FALSE(fs::is_symlink(root_ / c.lands_in));
      EXPECT_EQ(text_of(root_ / c.lands_in), "mine");
      // Nothing but x may remain, which also rules out a leftover temporary.
      EXPECT_EQ(names_in((root_ / c.lands_in).parent_path()), std::vector<std::string>{"x"});
    } else {
      EXPECT_NE(error.find("out/sub: is not a folder"), std::string::npos) << error;
    }
  }
}

TEST_F(OutputFiles, WriteNewTakesOnlyAFreeName) {
  SKIP_WITHOUT_LINKS();
  fs::create_symlink(outside() / "created", out() / "dangling");
  std::ofstream(out() / "taken") << "old";
  OutputFolder folder;
  std::string error;
  ASSERT_TRUE(folder.open(out().string(), false, &error)) << error;
  // The length 3 leaves out the literal's terminating zero.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>("new"), 3);
  for (const char* name : {"dangling", "taken"}) {
    // Starts as the opposite of the expected answer, as does the one for the free name below, so
    // the call has to set it.
    bool exists = false;
    EXPECT_FALSE(folder.write_new(name, bytes, &exists, &error)) << name;
    EXPECT_TRUE(exists) << name;
  }
  // Creating a file through the dangling link would have made its target appear here.
  EXPECT_FALSE(fs::exists(outside() / "created"));
  EXPECT_EQ(text_of(out() / "taken"), "old");
  bool exists = true;
  EXPECT_TRUE(folder.write_new("free", bytes, &exists, &error)) << error;
  EXPECT_FALSE(exists);
  EXPECT_EQ(text_of(out() / "free"), "new");
  EXPECT_EQ(names_in(out()), (std::vector<std::string>{"dangling", "free", "taken"}));
}

TEST_F(OutputFiles, AStagedFileIsInPlaceOnlyOnceCommitted) {
  OutputFolder folder;
  std::string error;
  ASSERT_TRUE(folder.open(out().string(), false, &error)) << error;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>("lib"), 3);
  {
    StagedFile kept;
    // Never committed, so its temporary has to go when the block ends.
    StagedFile dropped;
    ASSERT_TRUE(kept.stage(folder, "kept.rpk", bytes, &error)) << error;
    ASSERT_TRUE(dropped.stage(folder, "dropped.rpk", bytes, &error)) << error;
    EXPECT_EQ(names_in(out()).size(), 2u);  // under names of their own
    EXPECT_FALSE(fs::exists(out() / "kept.rpk"));
    ASSERT_TRUE(kept.commit(&error)) << error;
  }
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"kept.rpk"});
}

TEST_F(OutputFiles, TemporariesGoWhenASignalEndsTheProgram) {
#ifdef _WIN32
  GTEST_SKIP() << "fork and POSIX signals; on Windows the same cleanup runs on a console's Ctrl-C "
                  "or close, which a test cannot send to itself";
#else
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const pid_t child = fork();
    if (child == 0) {
      // A child inherits ignored signals, for example SIGHUP under nohup, and would survive the
      // raise. The reset comes before the output objects exist, so it cannot undo a handler
      // installed while they are set up.
      for (const int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, SIG_DFL);
      OutputFolder parent;
      TemporaryFolder tree;
      StagedFile staged;
      const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>("lib"), 3);
      if (!parent.open(out().string(), false, nullptr) || !tree.make(parent, ".tree.", nullptr) ||
          !tree.folder().write("pictures/a.png", std::string_view("png"), nullptr) ||
          !staged.stage(parent, "present.rpk", bytes, nullptr)) {
        // _exit runs no destructors and keeps the child out of the rest of the test run. The codes
        // 3 and 4 tell a failed setup from a signal that did not end the process.
        _exit(3);
      }
      raise(signal_number);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Cleaning up and then exiting normally is not enough: the parent must see death by that same
    // signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(names_in(out()), std::vector<std::string>{});
  }
#endif
}

TEST_F(OutputFiles, ReplacingAFolderRemovesTheOldOneWithoutFollowingItsLinks) {
  SKIP_WITHOUT_LINKS();
  fs::create_directories(out() / "tree/deep");
  std::ofstream(out() / "tree/deep/old.txt") << "old";
  std::ofstream(outside() / "theirs") << "theirs";
  // A removal that followed this link would delete theirs in outside.
  fs::create_symlink(outside(), out() / "tree/deep/link");
  OutputFolder parent;
  std::string error;
  ASSERT_TRUE(parent.open(out().string(), false, &error)) << error;
  {
    TemporaryFolder fresh;
    ASSERT_TRUE(fresh.make(parent, ".tree.new-", &error)) << error;
    ASSERT_TRUE(fresh.folder().write("presentation.toml", std::string_view("new"), &error));
    // The existing tree is not empty, so a plain rename onto it would fail.
    ASSERT_TRUE(fresh.replace("tree", &error)) << error;
  }
  // Neither the old tree's temporary name nor the new one's may be left.
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"tree"});
  EXPECT_EQ(names_in(out() / "tree"), std::vector<std::string>{"presentation.toml"});
  EXPECT_EQ(names_in(outside()), std::vector<std::string>{"theirs"});
}

}  // namespace
