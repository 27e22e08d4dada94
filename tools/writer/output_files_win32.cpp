// SPDX-License-Identifier: MIT
// The tools' output files on Windows. Windows has no calls relative to an
// open folder; instead every folder written into is held open without
// FILE_SHARE_DELETE while it is written, so that nobody can rename it, delete
// it or put a junction in its place meanwhile, and every name under it is
// made or opened without following a reparse point (a link or a junction).
// Files are written under a fresh name (CREATE_NEW) and moved onto their
// own name when whole. The descriptors of the interface are the C library's
// descriptors of those folder handles.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <ntsecapi.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "tools/writer/output_files.h"
#include "tools/writer/output_files_system.h"

namespace output_files_system {

// Closing the descriptor also closes the Windows handle under it, and with that ends the hold on
// the folder. The -1 lets a caller reset its member in the same statement.
int close_quietly(int fd) {
  if (fd >= 0) _close(fd);
  return -1;
}

}  // namespace output_files_system

namespace {

using output_files_system::close_quietly;

constexpr int kFreshNameTries = 100;
// Limits how deep remove_below goes. The entries of a folder at this depth are not listed, so it
// can be removed only when it is empty.
constexpr int kDeepestTree = 32;

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Accepts either separator at the end of folder and adds a backslash when there is none: "out" and
// "a" give "out\a", while "out/" and "a" give "out/a".
std::string joined(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  const char last = folder.back();
  return folder + (last == '/' || last == '\\' ? "" : "\\") + std::string(name);
}

// The strings of the interface are UTF-8, while the calls with a W at the end take UTF-16. Paths
// pass through here on the way in and through narrow() on the way back.
std::wstring wide(const std::string& text) {
  return std::filesystem::u8path(text).wstring();
}

std::string narrow(const std::wstring& text) {
  const std::u8string utf8 = std::filesystem::path(text).u8string();
  return std::string(utf8.begin(), utf8.end());
}

// errno's value for the last Windows error, for the messages' wording.
int last_errno() {
  // Reads the thread's last error, which later calls may overwrite, so it has to be asked before
  // any clean-up.
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    // Whatever has no counterpart above is worded as a general input/output error.
    default:
      return EIO;
  }
}

std::string last_reason() {
  return std::strerror(last_errno());
}

std::string random_letters() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, 6> bytes{};
  // When the system's generator fails, the bytes come from the tick count, the process id and a
  // counter, which makes two calls within one tick differ. A clash is met by the callers, who
  // create the name exclusively and try again.
  if (!RtlGenRandom(bytes.data(), static_cast<ULONG>(bytes.size()))) {
    static unsigned counter = 0;
    unsigned mix = GetTickCount() ^ GetCurrentProcessId() ^ ++counter;
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(mix);
      mix = mix * 1103515245u + 12345u;
    }
  }
  std::string letters;
  for (const unsigned char byte : bytes)
    letters.push_back(kLetters[byte % (sizeof kLetters - 1)]);
  return letters;
}

// The folder at path, held so that it cannot be moved, deleted or replaced
// while the descriptor lives; -1 when it is not a folder (or, with
// no_reparse, when it is a link or a junction).
int hold_folder(const std::string& path, bool no_reparse) {
  // CreateFileW opens folders only with FILE_FLAG_BACKUP_SEMANTICS. With
  // FILE_FLAG_OPEN_REPARSE_POINT it opens a link itself instead of its target, which is what lets
  // the attribute test below see it.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (no_reparse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // FILE_SHARE_DELETE is left out of the share mode: while the handle is open, other attempts to
  // rename or delete the folder fail with a sharing violation. This program's own attempts fail
  // too, so it has to let go before it renames or removes the folder.
  HANDLE handle =
      CreateFileW(wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder = GetFileInformationByHandle(handle, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      !(no_reparse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
  if (!folder) {
    CloseHandle(handle);
    // Set after CloseHandle, so that the callers find this error and can tell "is not a folder"
    // from other failures.
    SetLastError(ERROR_DIRECTORY);
    return -1;
  }
  // On success the descriptor owns the handle and closes it with itself; the handle is closed here
  // only when no descriptor was made.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

// The folder a held descriptor stands for, as a path.
std::string held_path(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  // When the buffer is too small the call gives the size it needs, closing zero included;
  // otherwise the length without the zero. A path of 300 characters gives 301 at first, the buffer
  // grows to 302, and the second call gives 300.
  if (length >= path.size()) {
    path.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  }
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return narrow(path);
}

// Where a held folder is now, for the calls (the paths of the interface are
// only for messages).
std::string where(int fd) {
  return held_path(fd);
}

bool write_all(HANDLE file, std::span<const uint8_t> bytes, int* reason) {
  for (size_t done = 0; done < bytes.size();) {
    // WriteFile takes a 32-bit count, so a large span goes out in parts of at most 1 GiB: 2.5 GiB
    // takes at least three calls.
    const DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 30));
    DWORD put = 0;
    if (!WriteFile(file, bytes.data() + done, part, &put, nullptr) || put == 0) {
      *reason = last_errno();
      return false;
    }
    done += put;
  }
  return true;
}

bool remove_below(const std::wstring& path, int depth) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A name that is already gone counts as removed; another error means that it could not be looked
  // at, and gives false.
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link or a junction goes itself; what it leads to stays.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !folder) {
    // DeleteFileW refuses a read-only file, so the attribute is taken off first.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
      SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // A link to a folder carries the folder attribute and has to be removed with RemoveDirectoryW,
    // which takes the link and leaves its target.
    return folder ? RemoveDirectoryW(path.c_str()) != 0 : DeleteFileW(path.c_str()) != 0;
  }
  if (depth < kDeepestTree) {
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        // The result is not looked at here: an entry that stays makes the RemoveDirectoryW at the
        // end fail, and so the answer false.
        if (name != L"." && name != L"..") remove_below(path + L"\\" + name, depth + 1);
      } while (FindNextFileW(search, &entry));
      // Closed before the folder is removed, because an open search keeps the folder in use.
      FindClose(search);
    }
  }
  return RemoveDirectoryW(path.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// The temporary folders that Ctrl-C, Ctrl-Break or a closed console remove
// before the program ends as it would have.
constexpr size_t kSlots = 8;
// The lock is made on first use, once even when several threads ask for it together. A critical
// section may be entered again by the thread that has it, so slots can be taken or changed while
// an EndingSignalsHeld lives on the same thread.
CRITICAL_SECTION* slots_lock() {
  static CRITICAL_SECTION lock;
  static const bool made = [] {
    InitializeCriticalSection(&lock);
    return true;
  }();
  (void)made;
  return &lock;
}

std::array<std::wstring, kSlots>& slots() {
  static std::array<std::wstring, kSlots> table;
  return table;
}

// Windows runs this on a thread of its own while the others go on, so the table is read under the
// lock. A slot may hold a staged file as well as a folder; remove_below handles both.
BOOL WINAPI on_console_event(DWORD) {
  EnterCriticalSection(slots_lock());
  for (std::wstring& path : slots()) {
    if (!path.empty()) remove_below(path, 0);
    path.clear();
  }
  LeaveCriticalSection(slots_lock());
  return FALSE;  // and the program ends as it would have
}

int take_slot(const std::string& path) {
  // The handler is registered once, when the first slot is asked for.
  static const bool watching = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  (void)watching;
  EnterCriticalSection(slots_lock());
  int index = -1;
  // An empty string marks a free slot. When none is free the index stays -1, and the file or
  // folder is then removed only by its object.
  for (size_t i = 0; i < kSlots && index < 0; ++i) {
    if (slots()[i].empty()) {
      slots()[i] = wide(path);
      index = static_cast<int>(i);
    }
  }
  LeaveCriticalSection(slots_lock());
  return index;
}

// An empty path frees the slot. An index of -1, from a full table, is ignored, so callers need not
// test for it.
void set_slot(int index, const std::string& path) {
  if (index < 0) return;
  EnterCriticalSection(slots_lock());
  slots()[static_cast<size_t>(index)] = path.empty() ? std::wstring() : wide(path);
  LeaveCriticalSection(slots_lock());
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  // The console handler needs the same lock, so while this object lives it waits, and with it the
  // end of the program that follows its return.
  EnterCriticalSection(slots_lock());
}

EndingSignalsHeld::~EndingSignalsHeld() {
  // Has to run on the thread that made the object, since a critical section is left by the thread
  // that entered it.
  LeaveCriticalSection(slots_lock());
}

std::string write_failure(const std::string& path, int error_number) {
  return path + ": cannot write: " + std::strerror(error_number);
}

std::vector<std::string> missing_folders(const std::string& path) {
  namespace fs = std::filesystem;
  std::vector<std::string> missing;
  std::error_code ignored;
  // Made absolute and normal first, so that going from parent to parent ends at a root. The list
  // runs from the innermost folder outwards, which is the order remove_empty_folders needs.
  fs::path folder = fs::absolute(fs::u8path(path), ignored).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();  // a trailing separator
  for (; !folder.empty() && !fs::exists(fs::symlink_status(folder, ignored));
       folder = folder.parent_path()) {
    missing.push_back(narrow(folder.wstring()));
    // A root is its own parent; a drive that does not exist would otherwise keep the loop going.
    if (folder == folder.parent_path()) break;
  }
  return missing;
}

void remove_empty_folders(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders)
    RemoveDirectoryW(wide(folder).c_str());  // only when empty
}

bool remove_tree_at(int parent_fd, const char* name) {
  const std::string parent = held_path(parent_fd);
  // An empty parent means that the descriptor gave no path. Without this test joined() would give
  // the bare name, and the removal would look for it in the current directory.
  return !parent.empty() && remove_below(wide(joined(parent, name)), 0);
}

// ---- OutputFolder ----

bool OutputFolder::open(const std::string& path, bool make, std::string* error) {
  fd_ = close_quietly(fd_);
  path_ = path;
  if (make) {
    std::error_code failure;
    std::filesystem::create_directories(std::filesystem::u8path(path), failure);
    if (failure) return fail(error, path + ": cannot be made: " + failure.message());
  }
  // The folder the caller names may itself be a link, so links are allowed here and refused for
  // the names below it.
  fd_ = hold_folder(path, false);
  if (fd_ < 0) {
    return fail(error, path + (GetLastError() == ERROR_DIRECTORY ? ": is not a folder"
                                                                 : ": " + last_reason()));
  }
  return true;
}

bool OutputFolder::open_folder(std::string_view relative, OutputFolder* folder,
                               std::string* error) const {
  std::string path = path_;        // for messages
  // Asked from the handle rather than taken from path_, so a relative path_ still leads to the
  // right folder after the current directory changes.
  std::string place = where(fd_);  // for the calls
  int held = -1;
  while (!relative.empty()) {
    // Windows takes both separators, so both have to split here; otherwise "a\..\b" would pass the
    // test for ".." as one name.
    const size_t slash = relative.find_first_of("/\\");
    const std::string name(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    path = joined(path, name);
    place = joined(place, name);
    if (name == "..") {
      close_quietly(held);
      return fail(error, path + ": leaves the output folder");
    }
    // An existing name is accepted for now; hold_folder then refuses it if it is a file, a link or
    // a junction.
    if (!CreateDirectoryW(wide(place).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      close_quietly(held);
      return fail(error, path + ": cannot be made: " + last_reason());
    }
    // The folder above stays held until the one below is.
    const int next = hold_folder(place, true);
    // Noted before the close below, which could change the last error.
    const bool not_folder = GetLastError() == ERROR_DIRECTORY;
    close_quietly(held);
    if (next < 0) {
      return fail(error, path + (not_folder ? ": is not a folder (a link or a file has its name)"
                                            : ": " + last_reason()));
    }
    held = next;
  }
  // With no name to go down to, as for "" or ".", the result is a second descriptor of this same
  // folder.
  if (held < 0) held = _dup(fd_);
  if (held < 0) return fail(error, path + ": " + std::strerror(EBADF));
  // Replaced only on success, so a failure leaves the caller's folder as it was.
  close_quietly(folder->fd_);
  folder->fd_ = held;
  folder->path_ = path;
  return true;
}

bool OutputFolder::write(std::string_view relative, std::span<const uint8_t> bytes,
                         std::string* error) const {
  // Split at the last separator of either kind: "a/b\c.txt" is c.txt in the folder a/b.
  const size_t slash = relative.find_last_of("/\\");
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  StagedFile file;
  if (slash == std::string_view::npos)
    return file.stage(*this, name, bytes, error) && file.commit(error);
  OutputFolder below;
  return open_folder(relative.substr(0, slash), &below, error) &&
         file.stage(below, name, bytes, error) && file.commit(error);
}

bool OutputFolder::write_new(const std::string& name, std::span<const uint8_t> bytes, bool* exists,
                             std::string* error) const {
  *exists = false;
  StagedFile file;
  if (!file.stage(*this, name, bytes, error)) return false;
  // Moved onto its name only when nothing has that name (a link included).
  const std::string place = where(fd_);
  const std::wstring from = wide(joined(place, file.temporary_));
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, so the test and the
  // move are one step. After a failure the staged file's destructor deletes the temporary one.
  if (!MoveFileExW(from.c_str(), wide(joined(place, name)).c_str(), 0)) {
    *exists = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS;
    return fail(error, write_failure(joined(path_, name), last_errno()));
  }
  // The file has its final name now; clearing this keeps the destructor from looking for the
  // temporary one.
  file.temporary_.clear();
  set_slot(file.slot_, "");
  file.slot_ = -1;
  return true;
}

// ---- StagedFile ----

bool StagedFile::stage(const OutputFolder& folder, const std::string& name,
                       std::span<const std::span<const uint8_t>> pieces, std::string* error) {
  // Comes before the close, since discard() finds the file's path through folder_fd_.
  discard();
  close_quietly(folder_fd_);
  // The folder stays held (and so in place) while the file is staged in it.
  folder_fd_ = _dup(folder.fd_);
  folder_path_ = folder.path_;
  name_ = name;
  const std::string path = joined(folder_path_, name);
  if (folder_fd_ < 0) return fail(error, write_failure(path, EBADF));
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kFreshNameTries && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary_ = "." + name + "." + random_letters();
    // CREATE_NEW fails when anything has the name, so an existing file is not opened or cut short.
    // The share mode 0 keeps others from opening the file until it is closed.
    file =
        CreateFileW(wide(joined(where(folder_fd_), temporary_)).c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Only a taken name is worth another try; other errors would come back with any name.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    const int reason = last_errno();
    temporary_.clear();
    return fail(error, write_failure(path, reason));
  }
  slot_ = take_slot(joined(where(folder_fd_), temporary_));
  int reason = 0;
  bool written = true;
  for (size_t piece = 0; written && piece < pieces.size(); ++piece)
    written = write_all(file, pieces[piece], &reason);
  // The file has to be closed before commit() can move it, as it was opened without sharing. A
  // failure to close counts as a failed write unless an earlier reason is already known.
  if (!CloseHandle(file) && written) {
    written = false;
    reason = last_errno();
  }
  if (!written) {
    discard();
    return fail(error, write_failure(path, reason));
  }
  return true;
}

bool StagedFile::commit(std::string* error) {
  if (temporary_.empty())
    return fail(error, joined(folder_path_, name_) + ": nothing to put in place");
  const std::string place = where(folder_fd_);
  // Both names are in the same folder, so this is a rename within one volume.
  // MOVEFILE_REPLACE_EXISTING lets it take the place of a file that has the name.
  if (!MoveFileExW(wide(joined(place, temporary_)).c_str(), wide(joined(place, name_)).c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    // Worded before discard(), whose own calls change the last error.
    const std::string reason = last_reason();
    discard();
    return fail(error, joined(folder_path_, name_) + ": cannot be put in place: " + reason);
  }
  temporary_.clear();
  set_slot(slot_, "");
  slot_ = -1;
  return true;
}

void StagedFile::discard() {
  if (!temporary_.empty()) DeleteFileW(wide(joined(where(folder_fd_), temporary_)).c_str());
  temporary_.clear();
  // Freed after the file is deleted, so that the console handler can still find it until then.
  set_slot(slot_, "");
  slot_ = -1;
}

// ---- TemporaryFolder ----

TemporaryFolder::~TemporaryFolder() {
  if (!name_.empty()) {
    // Lets go of the folder first: it is held without FILE_SHARE_DELETE, and Windows would refuse
    // to remove it.
    folder_ = OutputFolder();
    remove_tree_at(parent_fd_, name_.c_str());
  }
  set_slot(slot_, "");
  // Closed last, because remove_tree_at works out the folder's path from this descriptor.
  close_quietly(parent_fd_);
}

bool TemporaryFolder::make(const OutputFolder& parent, const std::string& prefix,
                           std::string* error, const std::string& shown_as) {
  parent_fd_ = _dup(parent.fd_);
  parent_path_ = parent.path_;
  if (parent_fd_ < 0) return fail(error, parent_path_ + ": " + std::strerror(EBADF));
  const std::string place = where(parent_fd_);
  for (int attempt = 0; attempt < kFreshNameTries && name_.empty(); ++attempt) {
    const std::string name = prefix + random_letters();
    if (!CreateDirectoryW(wide(joined(place, name)).c_str(), nullptr)) {
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return fail(error, joined(parent_path_, name) + ": cannot be made: " + last_reason());
    }
    name_ = name;
  }
  if (name_.empty()) return fail(error, parent_path_ + ": no fresh name for a folder in it");
  path_ = joined(parent_path_, name_);
  slot_ = take_slot(joined(place, name_));
  // Held while it is filled; replace() lets it go to rename it in.
  folder_.fd_ = hold_folder(joined(place, name_), true);
  // name_ and slot_ are set by now, so after this failure the destructor still removes the folder.
  if (folder_.fd_ < 0) return fail(error, path_ + ": " + last_reason());
  folder_.path_ = shown_as.empty() ? path_ : shown_as;
  return true;
}

bool TemporaryFolder::replace(const std::string& name, std::string* error) {
  const std::string target = joined(parent_path_, name);  // for messages
  const std::string place = where(parent_fd_);
  const std::string destination = joined(place, name);
  // Copied before folder_ is emptied in the next statement, and put back once the folder is held
  // again.
  const std::string shown_as = folder_.path_;
  folder_ = OutputFolder();  // a held folder cannot be renamed
  std::string aside;
  // Looks at the name itself without following a link, so a link that leads nowhere is moved aside
  // as well.
  if (GetFileAttributesW(wide(destination).c_str()) != INVALID_FILE_ATTRIBUTES) {
    for (int attempt = 0; attempt < kFreshNameTries && aside.empty(); ++attempt) {
      const std::string candidate = "." + name + ".old-" + random_letters();
      // Without the replace flag a candidate that is taken gives ERROR_ALREADY_EXISTS, and the
      // loop draws other letters.
      if (MoveFileExW(wide(destination).c_str(), wide(joined(place, candidate)).c_str(), 0)) {
        aside = candidate;
      } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        return fail(error, target + ": cannot be moved aside: " + last_reason());
      }
    }
    if (aside.empty()) return fail(error, target + ": cannot be moved aside");
  }
  if (!MoveFileExW(wide(joined(place, name_)).c_str(), wide(destination).c_str(), 0)) {
    const std::string reason = last_reason();
    // Gives the old folder its name back, so that a failed replacement leaves the output as it was
    // found.
    if (!aside.empty())
      MoveFileExW(wide(joined(place, aside)).c_str(), wide(destination).c_str(), 0);
    // Held again under its temporary name. name_ is still set, so the destructor removes the
    // folder unless a later replace() succeeds.
    folder_.fd_ = hold_folder(joined(place, name_), true);
    folder_.path_ = shown_as;
    return fail(error, target + ": cannot be put in place: " + reason);
  }
  // From here the folder belongs to the output, and the destructor leaves it alone.
  name_.clear();
  folder_.fd_ = hold_folder(destination, true);
  folder_.path_ = shown_as;
  if (aside.empty()) {
    set_slot(slot_, "");
    slot_ = -1;
  } else {
    // The slot is turned over to the old folder before its removal starts, so that a closed
    // console during a long removal still gets the rest removed.
    set_slot(slot_, joined(place, aside));
    remove_tree_at(parent_fd_, aside.c_str());
    set_slot(slot_, "");
  }
  return true;
}
