// SPDX-License-Identifier: MIT
// The files the viewer writes, on Windows. Windows has no calls relative to
// an open folder: the folder is held open without FILE_SHARE_DELETE while
// the object lives, so that nobody can rename or replace it meanwhile, and
// each file is made under a fresh name (CREATE_NEW, never through a reparse
// point) and moved onto its own name when whole.
#include "platform/output_files.h"

#include <windows.h>

#include <algorithm>
#include <random>
#include <utility>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// Writes files into one chosen folder and reads small ones back under a size bound.
// OutputFolder::open records the path that later writes are joined to, while the handle it keeps
// serves only to hold the folder. write and write_new both begin with write_fresh and differ in
// the final move: the first replaces a file of that name, the second refuses to. Failures go out
// through fail, mostly worded by why, which reads the thread's last error and so has to run before
// cleanup calls that may change it.
constexpr int kFreshNameTries = 100;

std::string letters() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::random_device source;
  std::string out;
  // The terminating zero of kLetters is left out of the modulus, so the index runs over 62
  // characters.
  for (int i = 0; i < 6; ++i)
    out.push_back(kLetters[source() % (sizeof kLetters - 1)]);
  return out;
}

// Returns false so that a bool caller can report and leave in one statement; a null error drops
// the message.
bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The system's own words for the last error, on one line.
std::string why() {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system allocates the buffer, so the text is copied out before LocalFree releases it.
  std::string out = length > 0 ? utf8_from_wide(std::wstring(text, length)) : "unknown error";
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
  // is denied", ready to stand inside a longer message.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
    out.pop_back();
  return out;
}

// Adds a separator only where the folder lacks one: "C:\out" and "a.png" give "C:\out\a.png", and
// "C:/out/" keeps its own slash. An empty folder leaves the bare name, which is relative to the
// current folder.
std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return folder + (last == '/' || last == '\\' ? "" : "\\") + name;
}

// Undoes the cast made in open; a negative descriptor means that no folder is held.
HANDLE handle_of(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

}  // namespace

// fd_ holds the folder's handle.
OutputFolder::~OutputFolder() {
  if (fd_ >= 0) CloseHandle(handle_of(fd_));
}

// The source is left with -1, so its destructor does not close the handle that has moved here.
OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
  // Without this test a self-move would close the handle and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) CloseHandle(handle_of(fd_));
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

// Lets go of the folder held before, then tries the new one, so a failed open leaves fd_ at -1 and
// not at the old folder.
bool OutputFolder::open(const std::string& path, std::string* error) {
  if (fd_ >= 0) CloseHandle(handle_of(fd_));
  fd_ = -1;
  path_ = path;
  HANDLE folder =
      CreateFileW(wide_from_utf8(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE)
    return fail(error, "cannot open the folder " + path + ": " + why());
  BY_HANDLE_FILE_INFORMATION info{};
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder but lets plain files through as well,
  // hence the look at the attributes.
  if (!GetFileInformationByHandle(folder, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(folder);
    return fail(error, "cannot open the folder " + path + ": it is not a folder");
  }
  // Handles are small multiples of four: they fit the descriptor's int.
  fd_ = static_cast<int>(reinterpret_cast<intptr_t>(folder));
  return true;
}

// Returns the name of a complete, closed file beside the final one, or an empty string after
// reporting the error. The caller then has to move or delete that file.
std::string OutputFolder::write_fresh(const std::string& name, std::span<const uint8_t> bytes,
                                      std::string* error) const {
  std::string fresh;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kFreshNameTries && file == INVALID_HANDLE_VALUE; ++attempt) {
    fresh = "." + name + "." + letters();
    file = CreateFileW(wide_from_utf8(joined(path_, fresh)).c_str(), GENERIC_WRITE, 0, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Only a name already taken is worth another try; other errors, such as a denied folder, would
    // come back each time.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    fail(error, "cannot write: " + why());
    return {};
  }
  bool written = true;
  for (size_t done = 0; done < bytes.size() && written;) {
    DWORD put = 0;
    // WriteFile counts in a DWORD, so large data goes in parts of at most 1 GiB: 2.5 GiB takes
    // parts of 1, 1 and 0.5. Empty data skips the loop and leaves an empty file.
    const auto part = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 30));
    written = WriteFile(file, bytes.data() + done, part, &put, nullptr) && put > 0;
    done += put;
  }
  std::string reason = written ? std::string() : why();
  // The close comes first in the test so that it happens after a failed write too, and the file
  // must be closed before it can be deleted or moved. A failed close counts as a failed write, but
  // an earlier reason is kept.
  if (!CloseHandle(file) && written) {
    written = false;
    reason = why();
  }
  if (!written) {
    DeleteFileW(wide_from_utf8(joined(path_, fresh)).c_str());
    fail(error, "cannot write: " + reason);
    return {};
  }
  return fresh;
}

bool OutputFolder::write(const std::string& name, std::span<const uint8_t> bytes,
                         std::string* error) const {
  const std::string fresh = write_fresh(name, bytes, error);
  if (fresh.empty()) return false;
  const std::wstring from = wide_from_utf8(joined(path_, fresh));
  if (!MoveFileExW(from.c_str(), wide_from_utf8(joined(path_, name)).c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    // Taken before DeleteFileW, which may set an error of its own.
    const std::string reason = why();
    DeleteFileW(from.c_str());
    return fail(error, "cannot be put in place: " + reason);
  }
  return true;
}

bool OutputFolder::write_new(const std::string& name, std::span<const uint8_t> bytes, bool* exists,
                             std::string* error) const {
  *exists = false;
  const std::string fresh = write_fresh(name, bytes, error);
  if (fresh.empty()) return false;
  // Moved onto the name only when nothing has it (a link included).
  const std::wstring from = wide_from_utf8(joined(path_, fresh));
  // With no replace flag the move itself fails when the name is taken, so no separate check could
  // be outrun by another program.
  if (MoveFileExW(from.c_str(), wide_from_utf8(joined(path_, name)).c_str(), 0)) return true;
  *exists = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS;
  const std::string reason = why();
  DeleteFileW(from.c_str());
  return fail(error, "cannot write: " + reason);
}

// A missing file or path gives kMissing with no message, so the caller can treat it as ordinary;
// other failures give kRefused with a reason.
SmallFile read_small_file(const std::string& path, size_t max_bytes, std::string* text,
                          std::string* error) {
  HANDLE file = CreateFileW(wide_from_utf8(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return SmallFile::kMissing;
    fail(error, why());
    return SmallFile::kRefused;
  }
  SmallFile result = SmallFile::kRefused;
  LARGE_INTEGER size{};
  // Devices, pipes and consoles can be opened by name too, but have no size to hold against the
  // bound.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    fail(error, "it is not a file");
  } else if (!GetFileSizeEx(file, &size)) {
    fail(error, why());
  } else if (static_cast<uint64_t>(size.QuadPart) > max_bytes) {
    fail(error, "it is longer than " + std::to_string(max_bytes) + " bytes");
  } else {
    // Read to at most one byte past the bound, in case it grew meanwhile.
    text->assign(max_bytes + 1, '\0');
    DWORD got = 0;
    const bool read = ReadFile(file, text->data(), static_cast<DWORD>(text->size()), &got, nullptr);
    // Cut to what arrived. With a bound of 100 the buffer has 101 bytes, and got at 101 shows that
    // the file is too long.
    text->resize(got);
    if (!read) {
      fail(error, why());
    } else if (got > max_bytes) {
      fail(error, "it is longer than " + std::to_string(max_bytes) + " bytes");
    } else {
      result = SmallFile::kRead;
    }
  }
  CloseHandle(file);
  return result;
}

}  // namespace platform
