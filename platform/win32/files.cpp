// SPDX-License-Identifier: MIT
// The file services over Windows' own calls. The system names files by small
// positive 16-bit handles; each handle stands for one open file handle here.
// Every failure is reported as -1, never as a partial result.
//
// Files are opened in binary (Windows' handles know no text mode), shared for
// reading, writing and deletion, so that another viewer's open library can
// still be read and a swap file can be replaced or removed while open, as on
// POSIX systems. Windows' locks are mandatory where they cover bytes of the
// file; the swap file's exclusive lock is therefore taken on one byte far
// past any end, where it keeps other viewers out without stopping a read.
#include <windows.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace {

using platform::wide_from_utf8;

// handles[h - 1] is the file behind handle h, or INVALID_HANDLE_VALUE when h
// is free.
std::vector<HANDLE> handles;

constexpr size_t kMaxHandles = 32767;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The byte the swap file's lock stands on: beyond any file this program
// writes, so it never covers data.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

int16_t take_handle(HANDLE file) {
  for (size_t i = 0; i < handles.size(); ++i) {
    if (handles[i] == INVALID_HANDLE_VALUE) {
      handles[i] = file;
      return static_cast<int16_t>(i + 1);
    }
  }
  if (handles.size() >= kMaxHandles) {
    CloseHandle(file);
    return -1;
  }
  handles.push_back(file);
  return static_cast<int16_t>(handles.size());
}

HANDLE handle_of(int16_t handle) {
  if (handle <= 0 || static_cast<size_t>(handle) > handles.size()) return INVALID_HANDLE_VALUE;
  return handles[static_cast<size_t>(handle) - 1];
}

// Only ordinary files: a folder, a device or a pipe in a file's place is
// refused (opened without waiting on it, since CreateFileW does not block).
bool ordinary_file(HANDLE file) {
  return GetFileType(file) == FILE_TYPE_DISK;
}

HANDLE open_file(const char* name, DWORD access, DWORD disposition, DWORD flags = 0) {
  if (name == nullptr) return INVALID_HANDLE_VALUE;
  HANDLE file = CreateFileW(wide_from_utf8(name).c_str(), access, kShareAll, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!ordinary_file(file) || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// True when another open file (another live viewer's) holds the lock;
// otherwise the lock is taken and kept while the file stays open.
bool held_elsewhere(HANDLE file) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    return false;
  return GetLastError() == ERROR_LOCK_VIOLATION;
}

// A file of this process's own that goes when it is closed: in the folder
// of name, or in the user's temporary folder when that folder takes none.
HANDLE private_file(const char* name) {
  std::string folder = name;
  const size_t separator = folder.find_last_of("/\\");
  folder = separator == std::string::npos ? "." : folder.substr(0, separator);
  wchar_t path[MAX_PATH + 1] = {};
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::wstring where = wide_from_utf8(folder);
    if (attempt == 1) {
      wchar_t temporary[MAX_PATH + 1] = {};
      if (GetTempPathW(MAX_PATH, temporary) == 0) break;
      where = temporary;
    }
    if (GetTempFileNameW(where.c_str(), L"rpk", 0, path) == 0) continue;
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    DeleteFileW(path);
  }
  return INVALID_HANDLE_VALUE;
}

bool move_to(HANDLE file, int64_t distance, DWORD method, int64_t* position) {
  LARGE_INTEGER by{};
  by.QuadPart = distance;
  LARGE_INTEGER now{};
  if (!SetFilePointerEx(file, by, &now, method)) return false;
  *position = now.QuadPart;
  return true;
}

}  // namespace

int16_t file_open(const char* name, int16_t mode) {
  DWORD access = 0;
  switch (mode) {
    case 0:
      access = GENERIC_READ;
      break;
    case 1:
      access = GENERIC_WRITE;
      break;
    case 2:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      return -1;
  }
  HANDLE file = open_file(name, access, OPEN_EXISTING);
  return file == INVALID_HANDLE_VALUE ? -1 : take_handle(file);
}

// As on POSIX systems: the file is taken with the exclusive lock first and
// only then emptied; a file that another live viewer holds is left alone
// and the caller gets a private file instead. A link (a reparse point) in
// the name's place is refused, never followed.
int16_t file_create(const char* name, uint16_t /*attributes*/) {
  HANDLE file =
      open_file(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(file);
    return -1;
  }
  if (held_elsewhere(file)) {
    CloseHandle(file);
    file = private_file(name);
    return file == INVALID_HANDLE_VALUE ? -1 : take_handle(file);
  }
  FILE_END_OF_FILE_INFO empty{};
  if (!SetFileInformationByHandle(file, FileEndOfFileInfo, &empty, sizeof empty)) {
    CloseHandle(file);
    return -1;
  }
  return take_handle(file);
}

int16_t file_close(int16_t handle) {
  HANDLE file = handle_of(handle);
  if (file == INVALID_HANDLE_VALUE) return -1;
  handles[static_cast<size_t>(handle) - 1] = INVALID_HANDLE_VALUE;
  return CloseHandle(file) ? 0 : -1;
}

int32_t file_read(int16_t handle, void* destination, uint16_t count) {
  HANDLE file = handle_of(handle);
  if (file == INVALID_HANDLE_VALUE || (destination == nullptr && count > 0)) return -1;
  auto* out = static_cast<uint8_t*>(destination);
  DWORD done = 0;
  while (done < count) {
    DWORD got = 0;
    if (!ReadFile(file, out + done, count - done, &got, nullptr)) return -1;
    if (got == 0) break;  // end of file
    done += got;
  }
  return static_cast<int32_t>(done);
}

// Reads at a position without moving the handle's own: each part is read
// with its position in an OVERLAPPED (which, on a handle opened for
// ordinary I/O, still moves the file pointer, so it is put back after).
int32_t file_read_at(int16_t handle, uint32_t position, void* first, uint16_t first_count,
                     void* second, uint16_t second_count) {
  HANDLE file = handle_of(handle);
  if (file == INVALID_HANDLE_VALUE || (first == nullptr && first_count > 0) ||
      (second == nullptr && second_count > 0))
    return -1;
  int64_t noted = 0;
  if (!move_to(file, 0, FILE_CURRENT, &noted)) return -1;
  struct Part {
    uint8_t* bytes;
    DWORD count;
  };
  const Part parts[2] = {{static_cast<uint8_t*>(first), first_count},
                         {static_cast<uint8_t*>(second), second_count}};
  uint64_t at = position;
  DWORD done = 0;
  bool failed = false;
  for (const Part& part : parts) {
    DWORD taken = 0;
    while (taken < part.count) {
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD got = 0;
      if (!ReadFile(file, part.bytes + taken, part.count - taken, &got, &where)) {
        failed = GetLastError() != ERROR_HANDLE_EOF;
        got = 0;
      }
      if (got == 0) break;
      taken += got;
      at += got;
    }
    done += taken;
    if (failed || taken < part.count) break;
  }
  int64_t back = 0;
  if (!move_to(file, noted, FILE_BEGIN, &back) || failed) return -1;
  return static_cast<int32_t>(done);
}

int32_t file_write(int16_t handle, const void* source, uint16_t count) {
  HANDLE file = handle_of(handle);
  if (file == INVALID_HANDLE_VALUE || (source == nullptr && count > 0)) return -1;
  if (count == 0) {
    // Writing nothing makes the current position the end of the file.
    return SetEndOfFile(file) ? 0 : -1;
  }
  const auto* in = static_cast<const uint8_t*>(source);
  DWORD done = 0;
  while (done < count) {
    DWORD put = 0;
    if (!WriteFile(file, in + done, count - done, &put, nullptr) || put == 0) return -1;
    done += put;
  }
  return static_cast<int32_t>(done);
}

int32_t file_seek(int16_t handle, int32_t distance, int16_t origin) {
  HANDLE file = handle_of(handle);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD method = FILE_BEGIN;
  switch (origin) {
    case 0:
      method = FILE_BEGIN;
      break;
    case 1:
      method = FILE_CURRENT;
      break;
    case 2:
      method = FILE_END;
      break;
    default:
      return -1;
  }
  int64_t position = 0;
  if (!move_to(file, distance, method, &position)) return -1;
  if (position < 0 || position > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(position);
}

// A file that another live viewer holds (see file_create) keeps its name.
int16_t file_delete(const char* name) {
  if (name == nullptr) return -1;
  const std::wstring wide = wide_from_utf8(name);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE && held_elsewhere(file)) {
    CloseHandle(file);
    return -1;
  }
  // The lock is held while the name goes, so no viewer takes the file between.
  const bool deleted = DeleteFileW(wide.c_str()) != 0;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return deleted ? 0 : -1;
}

// Libraries are read through file_read_at here: no file is mapped.
FileView file_map(int16_t /*handle*/) {
  return {};
}

void file_unmap(FileView& view) {
  view = {};
}

bool file_view_intact(int16_t /*handle*/, const FileView& /*view*/) {
  return false;
}
