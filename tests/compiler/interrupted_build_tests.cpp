// SPDX-License-Identifier: MIT
// `rpk build` ended by SIGINT or SIGTERM, early or as its output folder
// appears, leaves all three libraries or nothing: no empty output folder,
// no staged file, nothing in the temporary folder.

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "tests/support/support.h"

#ifdef _WIN32

// Starts a build as a child process, sends it SIGINT or SIGTERM at a chosen moment and checks what
// is left on disk. On Windows a single skipped test takes the place of all this. Elsewhere each
// case gets a work folder of its own, points TMPDIR into it before the build starts, polls until
// the moment to signal, then collects the process and looks at the temporary folder, the output
// folder and the exit status.
TEST(InterruptedBuild, NotOnWindows) {
  GTEST_SKIP()
      << "POSIX signals; Windows ends a process with TerminateProcess (no cleanup can run) or with "
         "a console control event, which reaches only a process on the sender console";
}

#else

namespace {

namespace fs = std::filesystem;

// With the error code given, a folder that cannot be opened yields an empty set instead of an
// exception, so a missing folder and an empty one look alike here.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored))
    names.insert(entry.path().filename().string());
  return names;
}

// Sets TMPDIR for the programs started while it lives.
class TemporaryFolderOfPrograms {
 public:
  explicit TemporaryFolderOfPrograms(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) before_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TemporaryFolderOfPrograms() {
    if (before_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", before_.c_str(), 1);
    }
  }

 private:
  std::string before_;
};

TEST(InterruptedBuild, LeavesAllThreeLibrariesOrNothing) {
  struct Case {
    const char* what;
    int signal_number;
    bool when_the_output_appears;  // else 20 ms after the start
  };
  const Case cases[] = {
      {"SIGINT early", SIGINT, false},
      {"SIGTERM early", SIGTERM, false},
      {"SIGINT as the output folder appears", SIGINT, true},
      {"SIGTERM as the output folder appears", SIGTERM, true},
  };
  const std::set<std::string> libraries = {"binary.rpk", "pictures.rpk", "present.rpk"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir work;
    const std::string temporary = work.file("tmp");
    fs::create_directory(temporary);
    const std::string out = work.file("made/out");
    // Must come before the build is started, because the child takes its environment at that
    // moment.
    const TemporaryFolderOfPrograms tmpdir(temporary);
    test::RunningProgram build(test::rpk_path(), {"build", DEMO_SOURCE_DIR, "-o", out}, work.str(),
                               {0, 60});
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      siginfo_t ended{};
      // WNOHANG leaves si_pid at 0 while the build runs. WNOWAIT leaves an ended build
      // uncollected, so its pid stays valid for kill() and its status is still there for finish().
      if (waitid(P_PID, static_cast<id_t>(build.pid()), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          ended.si_pid != 0)
        break;  // it ended already
      // Watches the parent "made", which has to exist before "made/out" can.
      const bool due = c.when_the_output_appears ? fs::exists(work.file("made"))
                                                 : std::chrono::steady_clock::now() - start >
                                                       std::chrono::milliseconds(20);
      if (due) {
        kill(build.pid(), c.signal_number);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const test::RunResult run = build.finish();
    // The message is evaluated only when the check fails, so begin() is not dereferenced on an
    // empty set.
    EXPECT_TRUE(names_in(temporary).empty()) << *names_in(temporary).begin();
    if (fs::exists(out)) {
      EXPECT_EQ(names_in(out), libraries) << run.err;
    } else {
      EXPECT_FALSE(fs::exists(work.file("made"))) << "an empty output folder was left";
      // 130 for SIGINT (2) and 143 for SIGTERM (15). A build that finished before the signal took
      // effect goes through the other branch, which does not look at the status.
      EXPECT_EQ(run.status, 128 + c.signal_number) << run.err;
    }
  }
}

}  // namespace

#endif  // _WIN32
