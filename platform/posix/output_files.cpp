// SPDX-License-Identifier: MIT
#include "platform/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace platform {
namespace {

// Writes whole files into a folder held open by its descriptor, and reads small files up to a
// bound. Both write and write_new let write_fresh put the bytes under a hidden, random name first,
// and only then give them the wanted name, so a half-written file never stands there. Names are
// resolved against fd_, so open has to succeed before either is called. Failures come back as
// false, an empty name or kRefused, with the reason in the error string.
constexpr int kFreshNameTries = 100;

std::string letters() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::random_device source;
  std::string out;
  // sizeof counts the closing zero, so the remainder is taken by 63 - 1 = 62 and the zero is never
  // picked.
  for (int i = 0; i < 6; ++i)
    out.push_back(kLetters[source() % (sizeof kLetters - 1)]);
  return out;
}

// Gives back false so that callers can report and return in one statement; a null error drops the
// reason.
bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

std::string why(int error_number) {
  return std::strerror(error_number);
}

}  // namespace

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps one owner.
OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
  // Moving onto itself would otherwise close the very descriptor it is to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

bool OutputFolder::open(const std::string& path, std::string* error) {
  if (fd_ >= 0) ::close(fd_);
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0 || fail(error, "cannot open the folder " + path + ": " + why(errno));
}

// Returns the temporary name, or empty on failure with nothing left behind. The caller must rename
// or unlink it.
std::string OutputFolder::write_fresh(const std::string& name, std::span<const uint8_t> bytes,
                                      std::string* error) const {
  std::string fresh;
  int fd = -1;
  for (int attempt = 0; attempt < kFreshNameTries && fd < 0; ++attempt) {
    fresh = "." + name + "." + letters();
    // O_EXCL refuses any name that exists, even a link, so another file is never opened here.
    fd = ::openat(fd_, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a taken name is worth another try with new letters; other errors would repeat.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    fail(error, "cannot write: " + why(errno));
    return {};
  }
  int reason = 0;
  // A write may take only part: of 10 bytes it may take 4, and the next turn offers the remaining
  // 6.
  for (size_t done = 0; done < bytes.size() && reason == 0;) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a full disk, since the loop would otherwise never end.
    if (put <= 0) reason = put < 0 ? errno : ENOSPC;
    if (put > 0) done += static_cast<size_t>(put);
  }
  // Some errors only show at the close; an earlier reason is kept.
  if (::close(fd) != 0 && reason == 0) reason = errno;
  if (reason != 0) {
    ::unlinkat(fd_, fresh.c_str(), 0);
    fail(error, "cannot write: " + why(reason));
    return {};
  }
  return fresh;
}

bool OutputFolder::write(const std::string& name, std::span<const uint8_t> bytes,
                         std::string* error) const {
  const std::string fresh = write_fresh(name, bytes, error);
  if (fresh.empty()) return false;
  // The rename replaces an older file in one step, so readers find either the old bytes or the new
  // ones.
  if (::renameat(fd_, fresh.c_str(), fd_, name.c_str()) != 0) {
    // Kept now, because the unlink may change errno.
    const int reason = errno;
    ::unlinkat(fd_, fresh.c_str(), 0);
    return fail(error, "cannot be put in place: " + why(reason));
  }
  return true;
}

bool OutputFolder::write_new(const std::string& name, std::span<const uint8_t> bytes,
                             bool* exists, std::string* error) const {
  *exists = false;
  const std::string fresh = write_fresh(name, bytes, error);
  if (fresh.empty()) return false;
  // A link to the name fails when anything has the name already.
  const bool linked = ::linkat(fd_, fresh.c_str(), fd_, name.c_str(), 0) == 0;
  const int reason = errno;
  ::unlinkat(fd_, fresh.c_str(), 0);
  if (linked) return true;
  *exists = reason == EEXIST;
  return fail(error, "cannot write: " + why(reason));
}

SmallFile read_small_file(const std::string& path, size_t max_bytes, std::string* text,
                          std::string* error) {
  // O_NONBLOCK keeps the open from hanging on a pipe with no writer; the file type is checked
  // afterwards.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is no error here, so error stays untouched.
    if (errno == ENOENT) return SmallFile::kMissing;
    fail(error, why(errno));
    return SmallFile::kRefused;
  }
  struct stat info {};
  SmallFile result = SmallFile::kRefused;
  if (::fstat(fd, &info) != 0) {
    fail(error, why(errno));
  } else if (!S_ISREG(info.st_mode)) {
    fail(error, "it is not a file");
  } else if (static_cast<uint64_t>(info.st_size) > max_bytes) {
    fail(error, "it is longer than " + std::to_string(max_bytes) + " bytes");
  } else {
    // Read to at most one byte past the bound, in case it grew meanwhile.
    text->assign(max_bytes + 1, '\0');
    size_t got = 0;
    int reason = 0;
    while (got < text->size() && reason == 0) {
      const ssize_t n = ::read(fd, text->data() + got, text->size() - got);
      if (n == 0) break;
      if (n < 0 && errno != EINTR) reason = errno;
      if (n > 0) got += static_cast<size_t>(n);
    }
    text->resize(got);
    if (reason != 0) {
      fail(error, why(reason));
    } else if (got > max_bytes) {
      // With a bound of 4096 the buffer holds 4097 bytes, and filling it proves the file too long.
      fail(error, "it is longer than " + std::to_string(max_bytes) + " bytes");
    } else {
      result = SmallFile::kRead;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace platform
