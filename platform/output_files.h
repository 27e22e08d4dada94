// SPDX-License-Identifier: MIT
// The files the viewer writes (--snap-dir pictures, F12 screenshots,
// window.conf) and the small settings files it reads, handled so that
// nothing already in a folder can redirect them: a folder is opened once
// and written relative to its descriptor; every file is created under a
// fresh name with O_CREAT | O_EXCL | O_NOFOLLOW and renamed to its own name
// when it is whole. The POSIX calls for this sit in posix/output_files.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

class OutputFolder {
 public:
  OutputFolder() = default;
  ~OutputFolder();
  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder& operator=(OutputFolder&& other) noexcept;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // The existing folder at path; false with *error saying why not.
  bool open(const std::string& path, std::string* error);
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Writes bytes as name in place of whatever had it (a link there is
  // replaced, not followed); nothing is left under the fresh name when it
  // fails, and *error says why.
  bool write(const std::string& name, std::span<const uint8_t> bytes, std::string* error) const;
  // Writes bytes as name only when nothing has that name (a dangling link
  // counts); *exists says whether that was why it failed.
  bool write_new(const std::string& name, std::span<const uint8_t> bytes, bool* exists,
                 std::string* error) const;

 private:
  // The file under a fresh name in the folder, or "" with *error set.
  std::string write_fresh(const std::string& name, std::span<const uint8_t> bytes,
                          std::string* error) const;
  int fd_ = -1;
  std::string path_;
};

enum class SmallFile { kRead, kMissing, kRefused };
// Reads a regular file of at most max_bytes into *text, opened without
// blocking (a pipe in its place is refused at once, as is a folder, a
// device or a longer file); *error says why it was refused.
SmallFile read_small_file(const std::string& path, size_t max_bytes, std::string* text,
                          std::string* error);

}  // namespace platform
