// SPDX-License-Identifier: MIT
// Files and folders the tools write, made so that nothing already in the
// output (a link planted there, or one swapped in for a folder later) can
// redirect a write: an output folder is opened once and everything goes in
// relative to its descriptor; every file is created under a fresh name with
// O_CREAT | O_EXCL | O_NOFOLLOW and renamed to its own name when it is
// whole; subfolders are made and opened without following links. The
// tools' POSIX calls for writing sit in this one file.
#pragma once

#include <signal.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A folder opened for writing into.
class OutputFolder {
 public:
  OutputFolder() = default;
  ~OutputFolder();
  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder& operator=(OutputFolder&& other) noexcept;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // The folder at path; with make, it and the folders above it are made
  // when missing. False with *error ("PATH: why") when it cannot be had.
  bool open(const std::string& path, bool make, std::string* error);
  bool is_open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  // The path it was opened by, for messages and for readers that take paths.
  const std::string& path() const { return path_; }

  // A folder under this one (relative may hold several names), each made
  // when missing and none of them a link.
  bool open_folder(std::string_view relative, OutputFolder* folder, std::string* error) const;
  // Writes bytes as relative, in place of whatever had that name (a link
  // is replaced, not followed); the folders on the way are made. Nothing is
  // left under a temporary name when it fails.
  bool write(std::string_view relative, std::span<const uint8_t> bytes, std::string* error) const;
  bool write(std::string_view relative, std::string_view text, std::string* error) const;
  // Writes bytes as name only when nothing has that name yet (a dangling
  // link counts as a name); false with *exists set when one had it.
  bool write_new(const std::string& name, std::span<const uint8_t> bytes, bool* exists,
                 std::string* error) const;

 private:
  friend class StagedFile;
  friend class TemporaryFolder;
  int fd_ = -1;
  std::string path_;
};

// A file written whole under a fresh name in a folder, renamed to its own
// name by commit() and removed when it never is (also when SIGINT, SIGTERM
// or SIGHUP end the program meanwhile): a writer of several files stages
// them all before it puts any in place.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // False with *error ("PATH: cannot write: why") when the bytes did
  // not all arrive; nothing is left behind then.
  bool stage(const OutputFolder& folder, const std::string& name, std::span<const uint8_t> bytes,
             std::string* error);
  // The same with the file's bytes in pieces, written one after the other.
  bool stage(const OutputFolder& folder, const std::string& name,
             std::span<const std::span<const uint8_t>> pieces, std::string* error);
  bool commit(std::string* error);
  // Removes the staged file now.
  void discard();

 private:
  friend class OutputFolder;
  int folder_fd_ = -1;  // a copy of the folder's descriptor
  std::string folder_path_;
  std::string name_;
  std::string temporary_;
  int slot_ = -1;  // where the signal handler finds it
};

// A fresh folder in a parent folder (a name of prefix and six random
// characters, private while it is being filled), removed with everything in
// it when the object goes, and also when SIGINT, SIGTERM or SIGHUP end the
// program meanwhile, unless replace() has put it in place first.
class TemporaryFolder {
 public:
  TemporaryFolder() = default;
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Messages about the files in it name them under shown_as, the path the
  // folder will have, when one is given.
  bool make(const OutputFolder& parent, const std::string& prefix, std::string* error,
            const std::string& shown_as = "");
  OutputFolder& folder() { return folder_; }
  // Its path as it is now: the parent's path and its name.
  const std::string& path() const { return path_; }
  // Renames it to name in the parent, open to others as a new folder is.
  // What had that name is first moved aside, then this folder is renamed
  // in, and only then is the old one removed; when the rename fails the
  // old one is put back.
  bool replace(const std::string& name, std::string* error);

 private:
  int parent_fd_ = -1;  // a copy of the parent's descriptor
  std::string parent_path_;
  std::string name_;
  std::string path_;
  int slot_ = -1;  // where the signal handler finds it
  OutputFolder folder_;
};

// Holds SIGINT, SIGTERM and SIGHUP back on this thread while it lives, so
// that a step of several calls is not cut in two: a signal that comes
// meanwhile ends the program once the step is done. (On Windows, Ctrl-C and
// a closed console wait for the step the same way.)
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
#ifndef _WIN32
  sigset_t before_{};
#endif
};

// Removes name in the folder of parent_fd and, when it is a folder, all it
// holds, never following a link; true when nothing of it is left. Safe to
// call from a signal handler.
bool remove_tree_at(int parent_fd, const char* name);

// The folders of path that do not exist yet, innermost first: what a writer
// that makes its output folder removes again when it fails.
std::vector<std::string> missing_folders(const std::string& path);
// Removes those of the folders that are empty, in their order.
void remove_empty_folders(const std::vector<std::string>& folders);

// "PATH: cannot write: why" for a failed call's errno.
std::string write_failure(const std::string& path, int error_number);
