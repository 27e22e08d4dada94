// SPDX-License-Identifier: MIT
// The process on Windows: console control events (Ctrl-C, Ctrl-Break, the
// console closed, log-off, shut-down) stand for the keyboard's break and
// for an orderly end; the null device, folders and names.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/internal.h"
#include "platform/system.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

void (*wake_main_flow)() = nullptr;

// Windows calls this on a thread of its own. For the events that end the
// process once it returns (close, log-off, shut-down), it gives the main
// flow time to end in order first; the process ends with it.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      request_break();
      wake_main_flow();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      request_quit();
      wake_main_flow();
      Sleep(4000);  // the system allows about five seconds
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void install_end_requests(void (*wake)()) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  wake_main_flow = wake;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Windows has no signals for a write past a limit or into a closed pipe:
// such writes fail with an error already. The program is a windowed one (no
// console window of its own opens when it starts from the desktop); started
// from a console, without its output sent elsewhere, it writes there.
void prepare_process() {
  const bool has_output = GetStdHandle(STD_ERROR_HANDLE) != nullptr &&
                          GetStdHandle(STD_ERROR_HANDLE) != INVALID_HANDLE_VALUE;
  if (has_output || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
}

int open_null_device() {
  return _open("NUL", _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

// A folder made in the user's own profile is private to the user already
// (it takes its parent's permissions).
bool make_directory(const std::string& path, bool /*private_to_user*/) {
  if (CreateDirectoryW(wide_from_utf8(path).c_str(), nullptr)) return true;
  errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
  return false;
}

std::string program_name_of(const char* argv0) {
  if (argv0 == nullptr || *argv0 == 0) return "rpkview";
  std::string name = argv0;
  const size_t separator = name.find_last_of("/\\");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0)
    name.resize(name.size() - 4);
  return name.empty() ? "rpkview" : name;
}

std::string absolute_path(const std::string& path) {
  if (path.empty()) return path;
  const std::wstring wide = wide_from_utf8(path);
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  return utf8_from_wide(full);
}

std::string real_path(const std::string& path) {
  const std::string full = absolute_path(path);
  const std::wstring wide = wide_from_utf8(full);
  HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  wchar_t resolved[32768];
  const DWORD length =
      GetFinalPathNameByHandleW(file, resolved, static_cast<DWORD>(std::size(resolved)), 0);
  CloseHandle(file);
  if (length == 0 || length >= std::size(resolved)) return {};
  return utf8_from_wide(std::wstring(resolved, length));
}

// Looked for by its full name only (never in the current folder, which may
// be a presentation's that somebody else wrote).
void* open_shared_library(const std::string& name) {
  return LoadLibraryExW(wide_from_utf8(name).c_str(), nullptr,
                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* shared_library_function(void* library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace platform
