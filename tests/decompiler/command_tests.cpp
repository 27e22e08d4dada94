// SPDX-License-Identifier: MIT
// `rpk decompile` as a person runs it: damaged libraries, members that do
// not load, an output folder that is already there, and nothing partial left
// behind when it fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/decompiler/round_trip.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

// Reads four bytes, lowest first, by starting at the highest: 10 02 00 00 gives 0x210. The cast
// matters where char is signed, since a byte above 7F would otherwise spread its sign over the
// bits above it. The caller must keep at + 3 inside the string.
uint32_t dword_at(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

// The stream is a temporary, so it is closed by the end of the statement and the bytes are in the
// file before rpk is started on it.
void rewrite(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The folder holds only what the test put there: no tree, no temporary.
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives names in no set order; sorting lets the tests compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a new object and so its own work folder, with a sample set of libraries in "lib".
// The commands run inside that folder, which is why they can name "lib" and "src" without a path,
// and why entries_of on it shows whatever a run left behind.
class DecompileCommand : public ::testing::Test {
 protected:
  void SetUp() override { test::build_sample(work_.file("lib")); }
  std::string lib(const std::string& name) const { return work_.file("lib/" + name); }
  test::TempDir work_;
};

TEST_F(DecompileCommand, ALibraryThatCannotBeReadStopsItWithNothingWritten) {
  struct Case {
    const char* what;
    // Run after the sample has been built anew, so it works on whole libraries.
    std::function<void()> damage;
    const char* message;
  };
  // Read before any damage is done; the last case cuts its shortened library from this copy.
  const std::string present = test::slurp(lib("present.rpk"));
  const std::vector<Case> cases = {
      {"missing", [&] { fs::remove(lib("binary.rpk")); }, "binary.rpk: cannot be opened"},
      {"not a library", [&] { rewrite(lib("pictures.rpk"), "short"); },
       "pictures.rpk: not a library"},
      {"directory cut off",
       [&] { rewrite(lib("present.rpk"), present.substr(0, present.size() - 50)); },
       "present.rpk: its directory runs past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The libraries are built again for each case; otherwise the damage of an earlier case could
    // be the one reported.
    fs::remove_all(work_.file("lib"));
    test::build_sample(work_.file("lib"));
    c.damage();
    const test::RunResult run = test::run_rpk({"decompile", "lib", "-o", "src"}, work_.str());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Neither the output folder nor a temporary one beside it may remain after a failed run.
    EXPECT_EQ(entries_of(work_.str()), std::vector<std::string>{"lib"});
  }
}

TEST_F(DecompileCommand, AMemberThatDoesNotLoadIsLeftOutWithAWarning) {
  std::string present = test::slurp(lib("present.rpk"));
  // The header holds the directory's offset in the four bytes at 28 and the number of entries in
  // the two bytes at 26, lowest byte first in both.
  const uint32_t directory = dword_at(present, 28);
  const size_t count = static_cast<uint8_t>(present[26]) | static_cast<uint8_t>(present[27]) << 8;
  // The count itself is no valid index, so it stands for "not found" until the loop meets the
  // name.
  size_t damaged = count;
  for (size_t i = 0; i < count; ++i) {
    // Entries are 42 bytes and begin with the name. Nine bytes are compared, the ending zero among
    // them, so a longer name that starts the same does not match. The explicit length keeps that
    // zero in the string.
    if (present.compare(directory + i * 42, 9, std::string("Headland\0", 9)) == 0) damaged = i;
  }
  ASSERT_LT(damaged, count);
  // Flipping the lowest bit changes the value whatever it was, so the damage does not hang on the
  // sample's sizes.
  present[directory + damaged * 42 + 32] ^= 1;  // the stored size no longer adds up
  rewrite(lib("present.rpk"), present);
  const test::RunResult run = test::run_rpk({"decompile", "lib", "-o", "src"}, work_.str());
  // One bad member is a warning, not a failure: the status stays 0 and the message gives the
  // entry's number and name.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("warning: present.rpk: entry " + std::to_string(damaged) +
                         " \"Headland\": left out: its blocks do not decode"),
            std::string::npos)
      << run.err;
  // Everything else comes back: the card that named the text still names it.
  const test::RunResult build = test::run_rpk({"build", "src", "-o", "rebuilt"}, work_.str());
  EXPECT_EQ(build.status, 0) << build.err;
  FoundLibraries original;
  FoundLibraries rebuilt;
  std::vector<std::string> warnings;
  std::string error;
  // The original side is read from the damaged library, not from a sound copy, so the comparison
  // is over the members that can still be found in it.
  ASSERT_TRUE(read_found_members(work_.file("lib"), original, warnings, &error)) << error;
  ASSERT_TRUE(read_found_members(work_.file("rebuilt"), rebuilt, warnings, &error)) << error;
  for (size_t library = 0; library < original.size(); ++library) {
    ASSERT_EQ(original[library].size(), rebuilt[library].size());
    for (const FoundMember& member : original[library]) {
      // Members are matched by name, not by position, so the rebuilt library may order them
      // differently. Equal counts, checked above, rule out additions.
      const FoundMember* again = find_member(rebuilt[library], member.name);
      ASSERT_NE(again, nullptr) << member.name;
      EXPECT_TRUE(same_member(member, *again)) << member.name;
    }
  }
}

TEST_F(DecompileCommand, AnOutputFolderWithFilesIsReplacedOnlyWithForce) {
  fs::create_directories(work_.file("src"));
  std::ofstream(work_.file("src/notes.txt")) << "mine";
  const test::RunResult refused = test::run_rpk({"decompile", "lib", "-o", "src"}, work_.str());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("src: exists and is not empty (--force replaces it)"),
            std::string::npos)
      << refused.err;
  // A refusal must leave the user's file as it was and put nothing new beside it.
  EXPECT_EQ(test::slurp(work_.file("src/notes.txt")), "mine");
  EXPECT_EQ(entries_of(work_.str()), (std::vector<std::string>{"lib", "src"}));

  const test::RunResult forced =
      test::run_rpk({"decompile", "lib", "-o", "src", "--force"}, work_.str());
  EXPECT_EQ(forced.status, 0) << forced.err;
  // Force replaces the folder as a whole; old files are not mixed with the new tree.
  EXPECT_FALSE(fs::exists(work_.file("src/notes.txt")));
  EXPECT_TRUE(fs::exists(work_.file("src/presentation.toml")));

  fs::remove_all(work_.file("src"));
  fs::create_directories(work_.file("src"));  // an empty folder is taken as it is
  EXPECT_EQ(test::run_rpk({"decompile", "lib", "-o", "src"}, work_.str()).status, 0);
}

TEST_F(DecompileCommand, TheFolderOfTheLibrariesIsNeverReplaced) {
  // The same folder with and without a closing slash, so that comparing the paths as plain text
  // would not be enough. Even --force does not get past this check.
  for (const std::string out : {"lib", "lib/"}) {
    const test::RunResult run =
        test::run_rpk({"decompile", "lib", "-o", out, "--force"}, work_.str());
    EXPECT_EQ(run.status, 1) << out;
    EXPECT_NE(run.err.find(": holds the libraries being read"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(lib("present.rpk")));
  }
  // A tree inside the folder of the libraries is fine.
  EXPECT_EQ(test::run_rpk({"decompile", "lib", "-o", "lib/src/deep"}, work_.str()).status, 0);
}

// Each refused case names the folder rpk runs in, or its parent, in another way; replacing it
// would pull the current folder from under the program. The accepted cases make sure that a
// closing slash does not send the tree to the wrong place.
TEST_F(DecompileCommand, AnOutputPathIsTakenAsItIsMeantAndAFolderInUseIsRefused) {
  struct Case {
    const char* what;
    const char* cwd;  // in the work folder
    const char* out;
    int status;
    const char* made;     // the tree's manifest afterwards, or ""
    const char* message;  // on stderr when refused
  };
  const std::vector<Case> cases = {
      {"a trailing slash", ".", "keep/", 0, "keep/presentation.toml", ""},
      {"an empty folder with a slash", ".", "emp/", 0, "emp/presentation.toml", ""},
      {"the current folder", "sub", ".", 1, "", ".: is the current folder or holds it"},
      {"its parent", "sub", "..", 1, "", "..: is the current folder or holds it"},
      {"the current folder the long way", "sub", "../sub/", 1, "",
       "../sub/: is the current folder or holds it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All three folders are made afresh, since an accepted case leaves a tree behind that would
    // change the next one.
    for (const char* folder : {"keep", "emp", "sub"})
      fs::remove_all(work_.file(folder));
    fs::create_directories(work_.file("emp"));
    fs::create_directories(work_.file("keep"));
    fs::create_directories(work_.file("sub"));
    std::ofstream(work_.file("keep/notes.txt")) << "old";
    std::ofstream(work_.file("sub/mine.txt")) << "mine";
    // The path to the libraries is relative to where rpk is run, so from inside "sub" it has to go
    // up first.
    const std::string libraries = std::string(c.cwd) == "." ? "lib" : "../lib";
    const test::RunResult run =
        test::run_rpk({"decompile", libraries, "-o", c.out, "--force"}, work_.file(c.cwd));
    EXPECT_EQ(run.status, c.status) << run.err;
    // An empty string marks a case that is refused; it has a message to look for in place of a
    // manifest.
    if (*c.made != 0) {
      EXPECT_TRUE(fs::exists(work_.file(c.made))) << run.err;
    } else {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The old notes disappear in the one case that writes to "keep/"; every other case must leave
    // them there.
    EXPECT_EQ(fs::exists(work_.file("keep/notes.txt")), std::string(c.out) != "keep/");
    EXPECT_TRUE(fs::exists(work_.file("sub/mine.txt")));
    EXPECT_EQ(entries_of(work_.str()), (std::vector<std::string>{"emp", "keep", "lib", "sub"}));
  }
}

TEST_F(DecompileCommand, AnInterruptLeavesNoTemporaryTree) {
#ifdef _WIN32
  GTEST_SKIP()
      << "POSIX signals; Windows ends a process with TerminateProcess (no cleanup can run) or with "
         "a console's control event, which reaches only a process on the sender's console";
#else
  // The temporary tree lies beside the output folder under a name with this prefix and an ending
  // that is not fixed. rfind with position 0 asks whether the name starts with it.
  const auto temporary_is_there = [&] {
    for (const std::string& name : entries_of(work_.str()))
      if (name.rfind(".src.decompile-", 0) == 0) return true;
    return false;
  };
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    // Started without waiting for it to end, so that the signal can reach it while it is at work.
    test::RunningProgram rpk(test::rpk_path(), {"decompile", "lib", "-o", "src"}, work_.str());
    bool seen = false;
    // Looks up to 4000 times, 2.5 ms apart, so about ten seconds. The signal is sent once the
    // temporary tree has been seen; sent earlier, it could end the program before there was
    // anything to clean up, and the test would prove nothing.
    for (int tries = 0; tries < 4000 && !(seen = temporary_is_there()); ++tries)
      usleep(2500);
    ASSERT_TRUE(seen);
    kill(rpk.pid(), signal_number);
    const test::RunResult run = rpk.finish();
    // The shell's convention for a program ended by a signal: 130 for SIGINT, 143 for SIGTERM.
    EXPECT_EQ(run.status, 128 + signal_number) << run.err;
    // No finished "src" may be there either. The second signal's run relies on this too, as it
    // starts in the same folder.
    EXPECT_EQ(entries_of(work_.str()), std::vector<std::string>{"lib"});
  }
#endif
}

TEST_F(DecompileCommand, AFullDiskIsNamedAsTheReasonAndLeavesNothing) {
  fs::create_directories(work_.file("disk"));
  // The libraries stay outside the small disk, so reading them is unaffected and it is the writing
  // that runs out of its 65536 bytes. The output path is absolute and its parents "made/for" do
  // not exist beforehand, so whatever the run creates of them has to go again as well.
  const test::SmallDiskRun full = test::run_on_small_disk(
      work_.file("disk"), 64 * 1024, test::rpk_path(),
      {"decompile", "lib", "-o", work_.file("disk/made/for/src")}, work_.str());
  // Mounting may need rights the machine does not give; that is no fault of rpk, so the test is
  // skipped.
  if (!full.available) GTEST_SKIP() << "no file system can be mounted here";
  EXPECT_EQ(full.run.status, 1) << full.run.err;
  EXPECT_NE(full.run.err.find(": cannot write: No space left on device"), std::string::npos)
      << full.run.err;
  EXPECT_EQ(full.left, "");
}

TEST_F(DecompileCommand, AWrongCommandLineIsAUsageError) {
  // Writing out the type of the first element lets the compiler deduce the list; the others are
  // then plain braces. They lack both arguments, the output, or the folder to read, and the last
  // adds an option that does not exist.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"decompile"},
                                               {"decompile", "lib"},
                                               {"decompile", "-o", "x"},
                                               {"decompile", "lib", "-o", "x", "--fast"}}) {
    const test::RunResult run = test::run_rpk(args, work_.str());
    // A wrong command line gives 2, apart from the 1 of a command that was understood but failed.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: rpk decompile DIR -o SRC [--force]"), std::string::npos);
  }
}

}  // namespace

namespace {

// Help that was asked for goes to the standard output with status 0, unlike the usage error above,
// which is looked for on stderr.
TEST(RpkHelp, NamesDecompileAndDiff) {
  const test::RunResult run = test::run_rpk({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("rpk decompile DIR -o SRC [--force]"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("rpk diff A B [--png DIR]"), std::string::npos) << run.out;
}

}  // namespace
