// SPDX-License-Identifier: MIT
// Reading source files: regular files only, opened without waiting, and no
// more than their limit.
#include "tools/writer/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include "platform/win32/posix_compat.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Loads a whole file into the caller's buffer. The open step checks what kind of file it has and
// hands over a plain descriptor; one shared loop then fills either a string or a byte vector from
// it. Failures go back as false or -1, with the cause in the optional error text.
constexpr uint64_t kReadPiece = 65536;

// Its result is always false, so a caller can report and leave in one return statement; a null
// error drops the text.
bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

std::string reason(int number) {
  return number == ENOENT ? std::string("no such file")
                          : std::string("cannot read: ") + std::strerror(number);
}

// Closes the descriptor when the reading is done, whichever way.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The measured size only sets the first buffer. The loop goes on until read returns 0, so a file
// that shrinks or grows meanwhile is still taken to its real end.
template <typename Bytes>
bool read_into(const std::string& path, uint64_t most_bytes, Bytes& bytes, std::string* error) {
  bytes.clear();
  Descriptor file{open_source_file(path, error)};
  if (file.fd < 0) return false;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(error, reason(errno));
  const auto size = static_cast<uint64_t>(info.st_size);
  const auto too_large = [&](uint64_t seen) {
    return fail(error, "too large (" + std::to_string(seen) + " bytes, at most " +
                           std::to_string(most_bytes) + ")");
  };
  if (size > most_bytes) return too_large(size);
  bytes.resize(static_cast<size_t>(size));
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      // The file may have grown since it was measured: one more byte tells.
      if (bytes.size() > most_bytes) return too_large(bytes.size());
      // With a limit of 100 and a file of 100 bytes, the full buffer grows to 101. A read of 0
      // then accepts the file, while one more byte fills the buffer and the check above refuses
      // it.
      bytes.resize(static_cast<size_t>(
          std::min<uint64_t>(uint64_t{bytes.size()} + kReadPiece, most_bytes + 1)));
    }
    const ssize_t got = ::read(file.fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(error, reason(errno));
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  // Cuts off the room that was added but never filled.
  bytes.resize(done);
  return true;
}

}  // namespace

int open_source_file(const std::string& path, std::string* error) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
#ifdef _WIN32
    // Windows opens no folder as a file, and says only that access is denied.
    struct stat folder {};
    if (errno == EACCES && ::stat(path.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
      fail(error, "is a folder, not a file");
      return -1;
    }
#endif
    fail(error, reason(errno));
    return -1;
  }
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    // info starts zeroed, so a failed fstat gives "not a regular file".
    fail(error, S_ISDIR(info.st_mode) ? "is a folder, not a file" : "not a regular file");
    return -1;
  }
  // Only the open had to avoid waiting; the caller gets a descriptor with ordinary blocking reads.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // Saved first, because close may change errno.
    const int number = errno;
    ::close(fd);
    fail(error, reason(number));
    return -1;
  }
  return fd;
}

bool read_source_file(const std::string& path, uint64_t most_bytes, std::string& bytes,
                      std::string* error) {
  return read_into(path, most_bytes, bytes, error);
}

bool read_source_file(const std::string& path, uint64_t most_bytes, std::vector<uint8_t>& bytes,
                      std::string* error) {
  return read_into(path, most_bytes, bytes, error);
}
