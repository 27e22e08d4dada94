// SPDX-License-Identifier: MIT
// The test helpers that differ on POSIX systems: temporary folders from
// mkdtemp, programs started with fork and exec, their outputs read with poll,
// and runs in a mount namespace of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/support.h"

namespace test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "rpkview-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder";
  }
  path_ = pattern;
}

namespace {

// Reads both pipes to their ends without letting either fill up.
void drain_pipes(int out_fd, int err_fd, RunResult& result) {
  std::array<pollfd, 2> fds = {pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<std::string*, 2> sinks = {&result.out, &result.err};
  int open_count = 2;
  char buffer[4096];
  while (open_count > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& cwd, const RunLimits& limits) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0) return;
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (limits.file_size_bytes > 0) {
      // As a shell's ulimit -f leaves it: the signal at its default action,
      // which ends a program that does not see to it itself.
      std::signal(SIGXFSZ, SIG_DFL);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = limits.file_size_bytes;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (limits.alarm_seconds > 0) {
      std::signal(SIGALRM, SIG_DFL);
      alarm(limits.alarm_seconds);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) finish();
}

RunResult RunningProgram::finish() {
  RunResult result;
  if (pid_ <= 0) return result;
  drain_pipes(out_fd_, err_fd_, result);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const RunLimits& limits) {
  return RunningProgram(program, args, cwd, limits).finish();
}

SmallDiskRun run_on_small_disk(const std::string& disk, uint64_t size_bytes,
                               const std::string& program, const std::vector<std::string>& args,
                               const std::string& cwd) {
  // The listing goes beside the disk, outside the mount that ends with the
  // namespace.
  const std::string listing = disk + ".left";
  const std::string script = "mount -t tmpfs -o size=" + std::to_string(size_bytes) +
                             " tmpfs \"$0\" 2>/dev/null || exit 99\n"
                             "\"$@\"\nstatus=$?\nls -A \"$0\" > \"$0.left\"\nexit $status\n";
  std::vector<std::string> words = {
      "--map-root-user", "--mount", "sh", "-c", script, disk, program};
  words.insert(words.end(), args.begin(), args.end());
  SmallDiskRun result;
  for (const char* unshare : {"/usr/bin/unshare", "/bin/unshare"}) {
    if (access(unshare, X_OK) != 0) continue;
    result.run = run_program(unshare, words, cwd);
    break;
  }
  result.available = std::filesystem::exists(listing);
  if (result.available) {
    std::ifstream in(listing);
    std::ostringstream text;
    text << in.rdbuf();
    result.left = text.str();
  }
  std::filesystem::remove(listing);
  return result;
}

}  // namespace test
