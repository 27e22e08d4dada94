// SPDX-License-Identifier: MIT
// The test helpers that differ on Windows: temporary folders with names of
// their own, programs started with CreateProcessW, their outputs read on
// threads of their own, and a time limit kept by waiting on the process.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

#include "platform/win32/wide.h"
#include "tests/support/support.h"

namespace test {

namespace fs = std::filesystem;

// Six letters or digits for a name of its own.
std::string random_suffix() {
  static std::mt19937_64 numbers{std::random_device{}() ^ GetCurrentProcessId()};
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, 'x');
  for (char& c : suffix)
    c = letters[numbers() % (sizeof letters - 1)];
  return suffix;
}

namespace {

// What a run ended by its time limit answers, as on POSIX systems where
// SIGALRM (14) ends it.
constexpr DWORD kEndedByAlarm = 128 + 14;

// One argument as CommandLineToArgvW and the C runtime read it back:
// quoted when it holds a blank or a quote, backslashes doubled before a
// quote and at the end.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring command_line(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line = quoted(platform::wide_from_utf8(program));
  for (const std::string& arg : args)
    line += L" " + quoted(platform::wide_from_utf8(arg));
  return line;
}

void close_handle(void*& handle) {
  if (handle != nullptr) CloseHandle(handle);
  handle = nullptr;
}

// A pipe whose write end the child inherits and whose read end stays here.
bool make_output_pipe(HANDLE& read_end, HANDLE& write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  return true;
}

HANDLE open_null_input() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

// Starts the program with exactly the three given handles inherited (other
// tests' pipes stay out of it); its process handle, or null.
HANDLE start_process(std::wstring line, const std::string& cwd, HANDLE in, HANDLE out, HANDLE err,
                     DWORD& pid) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return nullptr;
  HANDLE inherited[] = {in, out, err};
  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                            sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in;
  startup.StartupInfo.hStdOutput = out;
  startup.StartupInfo.hStdError = err;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION started{};
  const std::wstring folder = platform::wide_from_utf8(cwd);
  const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                 EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP, nullptr,
                                 folder.c_str(), &startup.StartupInfo, &started);
  DeleteProcThreadAttributeList(attributes);
  if (!ok) return nullptr;
  CloseHandle(started.hThread);
  pid = started.dwProcessId;
  return started.hProcess;
}

void read_to_end(HANDLE pipe, std::string& sink) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    sink.append(buffer, got);
}

// The programs' messages end their lines with CR LF on Windows; they are
// read as text, as the C runtime's text mode reads them.
void as_text(std::string& output) {
  size_t kept = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    output[kept++] = output[i];
  }
  output.resize(kept);
}

}  // namespace

TempDir::TempDir() {
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("rpkview-test-" + random_suffix());
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  ADD_FAILURE() << "cannot make a temporary folder";
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& cwd, const RunLimits& limits) {
  // Windows has no limit on the size of the files a process writes; a test
  // that needs one skips there.
  if (limits.file_size_bytes > 0) {
    ADD_FAILURE() << "a limit on file sizes cannot be set on Windows";
    return;
  }
  wait_ms_ = limits.alarm_seconds > 0 ? limits.alarm_seconds * 1000 : INFINITE;
  HANDLE out_write = nullptr;
  HANDLE err_write = nullptr;
  HANDLE out_read = nullptr;
  HANDLE err_read = nullptr;
  if (!make_output_pipe(out_read, out_write)) return;
  if (!make_output_pipe(err_read, err_write)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return;
  }
  HANDLE null_in = open_null_input();
  DWORD pid = 0;
  process_ = start_process(command_line(program, args), cwd, null_in, out_write, err_write, pid);
  CloseHandle(null_in);
  CloseHandle(out_write);
  CloseHandle(err_write);
  out_ = out_read;
  err_ = err_read;
  if (process_ == nullptr) {
    close_handle(out_);
    close_handle(err_);
    return;
  }
  pid_ = static_cast<int>(pid);
}

RunningProgram::~RunningProgram() {
  if (process_ != nullptr) finish();
}

RunResult RunningProgram::finish() {
  RunResult result;
  if (process_ == nullptr) return result;
  std::thread errors(read_to_end, err_, std::ref(result.err));
  std::thread output(read_to_end, out_, std::ref(result.out));
  if (WaitForSingleObject(process_, wait_ms_) == WAIT_TIMEOUT) {
    TerminateProcess(process_, kEndedByAlarm);
    WaitForSingleObject(process_, INFINITE);
  }
  output.join();
  errors.join();
  as_text(result.out);
  as_text(result.err);
  DWORD status = 0;
  GetExitCodeProcess(process_, &status);
  result.status = static_cast<int>(status);
  close_handle(process_);
  close_handle(out_);
  close_handle(err_);
  pid_ = -1;
  return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const RunLimits& limits) {
  return RunningProgram(program, args, cwd, limits).finish();
}

// Windows has no mount namespaces: the run is reported as not available, and
// the tests that need a full disk skip.
SmallDiskRun run_on_small_disk(const std::string& /*disk*/, uint64_t /*size_bytes*/,
                               const std::string& /*program*/,
                               const std::vector<std::string>& /*args*/,
                               const std::string& /*cwd*/) {
  return {};
}

}  // namespace test
