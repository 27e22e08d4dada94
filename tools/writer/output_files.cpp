// SPDX-License-Identifier: MIT
#include "tools/writer/output_files.h"
#include "tools/writer/output_files_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

namespace output_files_system {

// The -1 it gives lets a caller close and reset in one step, as open() does with fd_ =
// close_quietly(fd_). A close may change errno, so callers that still need the reason of an
// earlier failure copy it first.
int close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace output_files_system

namespace {

using output_files_system::close_quietly;

constexpr int kFreshNameTries = 100;
// Bounds the recursion of remove_tree_below, where each level keeps one descriptor open and a
// 2048-byte buffer on the stack. A folder at this depth is not read, so it goes only if it is
// already empty.
constexpr int kDeepestTree = 32;

// Gives false so that a failing step can be written as return fail(...). A null error means the
// caller does not want the message.
bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Adds a slash only where one is lacking: "out" and "a" give "out/a", and so do "out/" and "a". An
// empty folder gives the name alone rather than "/a", which would be a path from the root.
std::string joined(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return folder + (folder.back() == '/' ? "" : "/") + std::string(name);
}

// Six characters for a fresh name, as mkstemp makes them.
std::string random_letters() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, 6> bytes{};
  // GRND_NONBLOCK makes the call fail instead of waiting when the system has no randomness ready
  // yet. The fallback mixes the clock, the process id and a counter, the counter so that two calls
  // within one clock reading still differ. The names need not be unique for certain: the callers
  // create them exclusively and try again on a clash.
  if (getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
    static unsigned counter = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned mix = static_cast<unsigned>(now.tv_nsec) ^ static_cast<unsigned>(getpid()) ^ ++counter;
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(mix);
      mix = mix * 1103515245u + 12345u;
    }
  }
  std::string letters;
  // The array's size less its closing zero is 62, so byte 200 gives 200 % 62 = 14, the letter 'o'.
  for (const unsigned char byte : bytes)
    letters.push_back(kLetters[byte % (sizeof kLetters - 1)]);
  return letters;
}

// One write() may take only part of the bytes, so it goes on from done until the whole span is
// out. An interrupted call is repeated, and a call that takes nothing without an error is reported
// as a full disk, which keeps the loop from spinning. An empty span succeeds without a call;
// *reason is set only on failure.
bool write_all(int fd, std::span<const uint8_t> bytes, int* reason) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *reason = put < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// The signals that end a program in the middle of its work, and the
// temporary folders their handler removes first.
constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};
// When all the slots are taken, take_slot gives -1 and the work goes on; that file or folder is
// then removed by its object but not by the signal handler.
constexpr size_t kSlots = 32;
constexpr size_t kSlotName = 256;

// What the handler needs to remove one entry, kept in fixed storage so that it touches no
// std::string and no heap. The descriptor is borrowed from the object that took the slot, so the
// slot has to be freed before that descriptor is closed.
struct Slot {
  volatile std::sig_atomic_t used = 0;
  int parent_fd = -1;
  char name[kSlotName] = {};
};

std::array<Slot, kSlots>& slots() {
  static std::array<Slot, kSlots> table;
  return table;
}

void on_ending_signal(int signal_number) {
  // The removals below change errno. It is put back for the case that the program goes on for a
  // moment in the code the signal interrupted, which may be about to read it.
  const int saved = errno;
  for (Slot& slot : slots()) {
    if (slot.used) remove_tree_at(slot.parent_fd, slot.name);
  }
  errno = saved;
  // The handler was reset on entry: the signal ends the program as it
  // would have, once this returns.
  raise(signal_number);
}

// Installs the handler where the signal is at its default. Asked again at
// every staging, so a signal set back to its default in the meantime (as a
// forked child may do) is watched again.
void watch_ending_signals() {
  for (const int signal_number : kEndingSignals) {
    struct sigaction current {};
    // Only a signal at its default is taken over: one that is ignored, as SIGHUP is under nohup,
    // stays ignored, and a handler of the program's own stays in place. Once this handler is
    // installed the test also makes further calls do nothing.
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    // SA_RESETHAND puts the default action back when the handler is entered. Without it the
    // raise() at the handler's end would run the handler again instead of ending the program.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : kEndingSignals)
    sigaddset(&held, signal_number);
  // The mask from before is kept in before_, not assumed empty, so one of these guards inside
  // another works: the inner one puts back a mask in which the signals are still held.
  pthread_sigmask(SIG_BLOCK, &held, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  // A signal that arrived meanwhile is delivered here, when the old mask returns. SIG_SETMASK
  // rather than SIG_UNBLOCK leaves a signal blocked that was blocked before the guard.
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

namespace {

// Call with the signals held.
int take_slot(int parent_fd, const std::string& name) {
  // The name has to fit with its closing zero, so 255 bytes is the longest that gets a slot. A
  // longer one gives -1, which the other slot functions accept and ignore.
  if (name.size() >= kSlotName) return -1;
  for (size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots()[i];
    if (slot.used) continue;
    slot.parent_fd = parent_fd;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    // Set after the other fields, so that a handler that finds the slot used also finds its
    // descriptor and a whole name.
    slot.used = 1;
    return static_cast<int>(i);
  }
  return -1;
}

void rename_slot(int index, const std::string& name) {
  if (index < 0 || name.size() >= kSlotName) return;
  Slot& slot = slots()[static_cast<size_t>(index)];
  // The slot is out of use while its name is overwritten, so that the handler cannot act on a
  // mixture of the old name and the new one.
  slot.used = 0;
  std::memcpy(slot.name, name.c_str(), name.size() + 1);
  slot.used = 1;
}

void free_slot(int index) {
  if (index >= 0) slots()[static_cast<size_t>(index)].used = 0;
}

bool remove_tree_below(int parent_fd, const char* name, int depth) {
  // Tried as a file first: without AT_REMOVEDIR, unlinkat removes files and links, a link itself
  // and not its target. A name that is already gone counts as removed.
  if (unlinkat(parent_fd, name, 0) == 0 || errno == ENOENT) return true;
  // These two are what unlinking a folder gives: EISDIR on Linux, EPERM in POSIX. A file that gave
  // EPERM for another reason is caught by O_DIRECTORY in the next call, which then fails.
  if (errno != EISDIR && errno != EPERM) return false;
  const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Entries go while the folder is read: read it again from the start until
  // a whole reading removes nothing more.
  for (bool removed = true; removed && depth < kDeepestTree;) {
    removed = false;
    lseek(fd, 0, SEEK_SET);
    // The entries are read with the system call into a buffer on the stack, because opendir()
    // allocates memory and this also runs inside the signal handler.
    alignas(dirent64) char buffer[2048];
    for (ssize_t got; (got = getdents64(fd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        // The records differ in length, so the step comes from the record itself. It is taken
        // before the continue below, or "." would be read for ever.
        at += entry->d_reclen;
        const char* entry_name = entry->d_name;
        if (std::strcmp(entry_name, ".") == 0 || std::strcmp(entry_name, "..") == 0) continue;
        if (remove_tree_below(fd, entry_name, depth + 1)) removed = true;
      }
    }
  }
  ::close(fd);
  // AT_REMOVEDIR succeeds only on an empty folder, so anything left inside, at whatever depth,
  // turns up as false here.
  return unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// Renames from to to, which must not exist yet.
bool rename_to_new_name(int folder_fd, const std::string& from, const std::string& to) {
  // With RENAME_NOREPLACE the test and the rename are one step in the kernel. A name already taken
  // gives EEXIST, on which replace() tries another.
  if (renameat2(folder_fd, from.c_str(), folder_fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: the name was fresh a moment ago.
  struct stat existing {};
  if (fstatat(folder_fd, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    // Set by hand so that the caller sees the same error from this path as from renameat2 and
    // tries another name.
    errno = EEXIST;
    return false;
  }
  return renameat(folder_fd, from.c_str(), folder_fd, to.c_str()) == 0;
}

mode_t process_umask() {
  // The mask can be read only by setting it, so it is set and at once put back. It belongs to the
  // whole process, which has 022 between the two calls.
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

}  // namespace

std::string write_failure(const std::string& path, int error_number) {
  return path + ": cannot write: " + std::strerror(error_number);
}

// For /a/b/c where only /a exists it gives /a/b/c, then /a/b. It has to be asked before the
// folders are made. symlink_status does not follow links, so a dangling link counts as existing
// and ends the walk.
std::vector<std::string> missing_folders(const std::string& path) {
  namespace fs = std::filesystem;
  std::vector<std::string> missing;
  std::error_code ignored;
  fs::path folder = fs::absolute(path, ignored).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();  // a trailing slash
  for (; !folder.empty() && !fs::exists(fs::symlink_status(folder, ignored));
       folder = folder.parent_path()) {
    missing.push_back(folder.string());
    // The root is its own parent, so without this the loop would not end when even the root is not
    // found.
    if (folder == folder.parent_path()) break;
  }
  return missing;
}

// Relies on the innermost-first order of missing_folders: a folder can be empty only after those
// inside it are gone. Failures are passed over, so a folder that holds something stays.
void remove_empty_folders(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders)
    ::rmdir(folder.c_str());  // only when empty
}

bool remove_tree_at(int parent_fd, const char* name) {
  return remove_tree_below(parent_fd, name, 0);
}

// ---- OutputFolder ----

bool OutputFolder::open(const std::string& path, bool make, std::string* error) {
  fd_ = close_quietly(fd_);
  path_ = path;
  if (make) {
    std::error_code failure;
    std::filesystem::create_directories(path, failure);
    if (failure) return fail(error, path + ": cannot be made: " + failure.message());
  }
  // No O_NOFOLLOW here: the path the caller names may itself be a link to a folder. Links are
  // refused for the names below it, in open_folder.
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    return fail(error, path + (errno == ENOTDIR ? ": is not a folder"
                                                : std::string(": ") + std::strerror(errno)));
  }
  return true;
}

bool OutputFolder::open_folder(std::string_view relative, OutputFolder* folder,
                               std::string* error) const {
  // Works on a copy, so that each step can close the folder it came from without touching fd_. For
  // "a/b" it opens a from the copy, closes the copy, opens b from a and closes a. An empty
  // relative path gives the copy itself.
  int at = ::dup(fd_);
  std::string path = path_;
  while (at >= 0 && !relative.empty()) {
    const size_t slash = relative.find('/');
    const std::string name(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    // Empty parts come from doubled or outer slashes: "a//b" means "a/b", and "/a" is taken as a
    // below this folder, not below the root.
    if (name.empty() || name == ".") continue;
    path = joined(path, name);
    if (name == "..") {
      close_quietly(at);
      return fail(error, path + ": leaves the output folder");
    }
    // EEXIST says only that something has the name. Whether it is a real folder is settled by the
    // openat that follows.
    if (mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
      const int reason = errno;
      close_quietly(at);
      return fail(error, path + ": cannot be made: " + std::strerror(reason));
    }
    const int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Copied before the close, which may change errno.
    const int reason = errno;
    close_quietly(at);
    if (next < 0) {
      return fail(error, path + (reason == ELOOP || reason == ENOTDIR
                                     ? ": is not a folder (a link or a file has its name)"
                                     : std::string(": ") + std::strerror(reason)));
    }
    at = next;
  }
  if (at < 0) return fail(error, path + ": " + std::strerror(errno));
  // The caller's folder is replaced only now, so after a failure it is still what it was before.
  close_quietly(folder->fd_);
  folder->fd_ = at;
  folder->path_ = path;
  return true;
}

bool OutputFolder::write(std::string_view relative, std::span<const uint8_t> bytes,
                         std::string* error) const {
  const size_t slash = relative.rfind('/');
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  StagedFile file;
  if (slash == std::string_view::npos)
    return file.stage(*this, name, bytes, error) && file.commit(error);
  // The path is split at its last slash: "a/b/c.txt" is staged as c.txt in the folder a/b. The
  // staged file has its own copy of the descriptor, so it does not matter that below is destroyed
  // before it.
  OutputFolder below;
  return open_folder(relative.substr(0, slash), &below, error) &&
         file.stage(below, name, bytes, error) && file.commit(error);
}

bool OutputFolder::write_new(const std::string& name, std::span<const uint8_t> bytes, bool* exists,
                             std::string* error) const {
  *exists = false;
  // commit() is not called for it, so its destructor unlinks the temporary name either way. After
  // a successful link the content lives on under the other name.
  StagedFile file;
  if (!file.stage(*this, name, bytes, error)) return false;
  // Linked to its name, which fails when anything has that name; the
  // temporary name goes with the staged file.
  if (linkat(file.folder_fd_, file.temporary_.c_str(), file.folder_fd_, name.c_str(), 0) != 0) {
    *exists = errno == EEXIST;
    return fail(error, write_failure(joined(path_, name), errno));
  }
  return true;
}

// ---- StagedFile ----

bool StagedFile::stage(const OutputFolder& folder, const std::string& name,
                       std::span<const std::span<const uint8_t>> pieces, std::string* error) {
  // Comes before the close, since discard() unlinks relative to folder_fd_ and the signal
  // handler's slot refers to it too.
  discard();
  close_quietly(folder_fd_);
  folder_fd_ = ::dup(folder.fd_);
  folder_path_ = folder.path_;
  name_ = name;
  const std::string path = joined(folder_path_, name);
  if (folder_fd_ < 0) return fail(error, write_failure(path, errno));
  watch_ending_signals();
  int fd = -1;
  for (int attempt = 0; attempt < kFreshNameTries && fd < 0; ++attempt) {
    // The file "a.txt" is staged as something like ".a.txt.k3Xb9Q" in the same folder, so commit()
    // can rename it without crossing file systems.
    temporary_ = "." + name + "." + random_letters();
    // Creating the file and taking its slot form one step: a signal between them would end the
    // program with a file the handler does not know of.
    EndingSignalsHeld held;
    fd = openat(folder_fd_, temporary_.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) slot_ = take_slot(folder_fd_, temporary_);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int reason = errno;
    temporary_.clear();
    return fail(error, write_failure(path, reason));
  }
  int reason = 0;
  bool written = true;
  for (size_t piece = 0; written && piece < pieces.size(); ++piece)
    written = write_all(fd, pieces[piece], &reason);
  // close() can report a write error that write() did not, so the file counts as written only
  // after it. The test of written keeps the first reason when both fail.
  if (::close(fd) != 0 && written) {
    written = false;
    reason = errno;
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
  // The rename swaps the name over in one step, so a reader finds either the old file or the whole
  // new one.
  if (renameat(folder_fd_, temporary_.c_str(), folder_fd_, name_.c_str()) != 0) {
    const int reason = errno;
    discard();
    return fail(error,
                joined(folder_path_, name_) + ": cannot be put in place: " + std::strerror(reason));
  }
  // Cleared so that discard(), which the destructor calls, has nothing to unlink. A signal before
  // the slot is freed does no harm: the handler looks for the temporary name, which no longer
  // exists.
  temporary_.clear();
  free_slot(std::exchange(slot_, -1));
  return true;
}

void StagedFile::discard() {
  if (!temporary_.empty()) unlinkat(folder_fd_, temporary_.c_str(), 0);
  temporary_.clear();
  // Freed after the unlink, so the handler knows the file for as long as it exists. The exchange
  // leaves -1, since the slot may belong to another file by the next call.
  free_slot(std::exchange(slot_, -1));
}

// ---- TemporaryFolder ----

TemporaryFolder::~TemporaryFolder() {
  // The name is empty when make() created nothing or replace() has put the folder in place; then
  // there is nothing to remove.
  if (!name_.empty()) {
    folder_ = OutputFolder();
    remove_tree_at(parent_fd_, name_.c_str());
  }
  {
    EndingSignalsHeld held;
    free_slot(slot_);
  }
  // Last, because both the removal and the slot use this descriptor.
  close_quietly(parent_fd_);
}

bool TemporaryFolder::make(const OutputFolder& parent, const std::string& prefix,
                           std::string* error, const std::string& shown_as) {
  parent_fd_ = ::dup(parent.fd_);
  parent_path_ = parent.path_;
  if (parent_fd_ < 0) return fail(error, parent_path_ + ": " + std::strerror(errno));
  watch_ending_signals();
  for (int attempt = 0; attempt < kFreshNameTries; ++attempt) {
    const std::string name = prefix + random_letters();
    EndingSignalsHeld held;
    if (mkdirat(parent_fd_, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return fail(error, joined(parent_path_, name) + ": cannot be made: " + std::strerror(errno));
    }
    name_ = name;
    slot_ = take_slot(parent_fd_, name_);
    break;
  }
  if (name_.empty()) return fail(error, parent_path_ + ": no fresh name for a folder in it");
  // When this fails name_ is already set, so the destructor still removes the folder just made.
  const int fd = openat(parent_fd_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(error, joined(parent_path_, name_) + ": " + std::strerror(errno));
  path_ = joined(parent_path_, name_);
  folder_.fd_ = fd;
  folder_.path_ = shown_as.empty() ? path_ : shown_as;
  return true;
}

bool TemporaryFolder::replace(const std::string& name, std::string* error) {
  const std::string target = joined(parent_path_, name);
  // make() created the folder with 0700; this gives it the rights an ordinary new folder would
  // have, 0755 under a mask of 022.
  fchmod(folder_.fd_, 0777 & ~process_umask());
  std::string aside;
  {
    // Held over both renames, so that a signal cannot end the program while the old folder is
    // aside and nothing has its name.
    EndingSignalsHeld held;
    struct stat existing {};
    if (fstatat(parent_fd_, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      for (int attempt = 0; attempt < kFreshNameTries && aside.empty(); ++attempt) {
        const std::string candidate = "." + name + ".old-" + random_letters();
        if (rename_to_new_name(parent_fd_, name, candidate)) {
          aside = candidate;
        } else if (errno != EEXIST) {
          return fail(error, target + ": cannot be moved aside: " + std::strerror(errno));
        }
      }
      if (aside.empty()) return fail(error, target + ": cannot be moved aside");
    }
    if (renameat(parent_fd_, name_.c_str(), parent_fd_, name.c_str()) != 0) {
      const int reason = errno;
      if (!aside.empty()) renameat(parent_fd_, aside.c_str(), parent_fd_, name.c_str());
      return fail(error, target + ": cannot be put in place: " + std::strerror(reason));
    }
    name_.clear();
    if (aside.empty()) {
      free_slot(slot_);
      slot_ = -1;
    } else {
      // The slot now stands for the old folder. Its removal below runs with the signals free, as
      // it may take long, and the handler finishes it if one comes.
      rename_slot(slot_, aside);
    }
  }
  if (!aside.empty()) remove_tree_at(parent_fd_, aside.c_str());
  return true;
}
