// SPDX-License-Identifier: MIT
// The output files' members that are the same on every system: moves,
// destructors and the overloads that hand on to the system's own.
#include <utility>

#include "tools/writer/output_files.h"
#include "tools/writer/output_files_system.h"

using output_files_system::close_quietly;

// ---- OutputFolder ----

OutputFolder::~OutputFolder() {
  close_quietly(fd_);
}

// The other object is left with -1, so its destructor closes nothing and the descriptor has one
// owner.
OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
  if (this != &other) {
    close_quietly(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

bool OutputFolder::write(std::string_view relative, std::string_view text,
                         std::string* error) const {
  // Passes the characters as they are, without a closing zero, to the system's own write().
  return write(relative,
               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
               error);
}

// ---- StagedFile ----

StagedFile::~StagedFile() {
  // Discarding needs folder_fd_, so the close comes after it.
  discard();
  close_quietly(folder_fd_);
}

// temporary_ is exchanged for an empty string, because a moved-from string may keep its text and
// the other object's destructor would then remove the file. The slot stays valid, as the
// descriptor number it holds moves along.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : folder_fd_(std::exchange(other.folder_fd_, -1)),
      folder_path_(std::move(other.folder_path_)),
      name_(std::move(other.name_)),
      temporary_(std::exchange(other.temporary_, {})),
      slot_(std::exchange(other.slot_, -1)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    // The file this object still had staged is removed before it takes over the other's.
    discard();
    close_quietly(folder_fd_);
    folder_fd_ = std::exchange(other.folder_fd_, -1);
    folder_path_ = std::move(other.folder_path_);
    name_ = std::move(other.name_);
    temporary_ = std::exchange(other.temporary_, {});
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

bool StagedFile::stage(const OutputFolder& folder, const std::string& name,
                       std::span<const uint8_t> bytes, std::string* error) {
  // The one-element span points at the parameter, which lives until the call returns.
  return stage(folder, name, std::span<const std::span<const uint8_t>>(&bytes, 1), error);
}
