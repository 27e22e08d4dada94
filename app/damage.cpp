// SPDX-License-Identifier: MIT
// Damage said where a person can see it: why a library did not open at
// start-up (beside the message on standard output, which stays as it is),
// and each member that is in a library's directory but fails to load, once
// per library and name. Missing members are no damage and are not told;
// nothing on the screen changes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "library/library.h"
#include "platform/platform.h"

namespace {

constexpr char kSignature[] = "QOR 91 library file.";
constexpr size_t kSignatureLength = sizeof kSignature - 1;

struct NamedLibrary {
  const LibraryFile* library;
  std::string name;
};
std::vector<NamedLibrary> named_libraries;
std::set<std::pair<std::string, std::string>> members_told;

void tell(const std::string& line) {
  platform_tell_user(("rpkview: " + line + "\n").c_str());
}

std::string library_name(const LibraryFile& lib) {
  for (const NamedLibrary& named : named_libraries) {
    if (named.library == &lib) return named.name;
  }
  return "a library";
}

std::string member_name(const LibraryEntry& entry) {
  return std::string(entry.name, strnlen(entry.name, kMaxNameLength));
}

uint16_t word_at(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Why a library whose file opened is not a library this program reads.
std::string header_trouble(int16_t handle) {
  const int32_t size = file_size(handle);
  if (size == 0) return "empty file";
  if (size < kHeaderBytes) {
    return "cut short at byte " + std::to_string(size) + " (a library's header is " +
           std::to_string(kHeaderBytes) + " bytes)";
  }
  uint8_t header[kHeaderBytes] = {};
  if (file_read(handle, header, kHeaderBytes) != kHeaderBytes) return "cannot be read";
  const uint16_t version = word_at(header + kVersionOffset);
  if (std::memcmp(header, kSignature, kSignatureLength) != 0 && version != kLibraryVersion) {
    return "not a library (no library signature)";
  }
  if (version != kLibraryVersion) {
    return "library version " + std::to_string(version) + ", where this program reads version " +
           std::to_string(kLibraryVersion);
  }
  return "cannot be read";
}

// Why a member the lookup went for did not load, from what its entry and
// the file say.
std::string member_trouble(const LibraryFile& lib, const LibraryEntry& entry, int16_t status,
                           bool found) {
  const int64_t file_end = file_size(lib.handle);
  const std::string ends = "the file ends at byte " + std::to_string(file_end);
  if (!found) {
    const int64_t directory_end =
        int64_t{lib.directory_offset} + int64_t{kEntryBytes} * lib.entry_count;
    if (lib.entry_count > kMaxEntries) {
      return "the directory claims " + std::to_string(lib.entry_count) + " entries, more than " +
             std::to_string(kMaxEntries);
    }
    if (directory_end > file_end) {
      return "the directory runs to byte " + std::to_string(directory_end) + ", " + ends;
    }
    return status == kLibraryNoMemory ? "no memory for the directory"
                                      : "the directory cannot be read";
  }
  const int64_t data_end = int64_t{entry.data_offset} + entry.stored_size;
  if (entry.stored_size < 0 || data_end > file_end) {
    return "cut short: its data runs to byte " + std::to_string(data_end) + ", " + ends;
  }
  switch (status) {
    case kLibraryBadBlocks:
      return "its data is damaged (a block or its table does not decode)";
    case kLibraryNoMemory:
      return "it needs " + std::to_string(entry.size) + " bytes, more than the memory left";
    default:
      return "a block of its data runs past the file's end at byte " + std::to_string(file_end) +
             " or cannot be read";
  }
}

// A directory that cannot be read fails every lookup alike: it is told once
// for its library, with the first name looked up.
void tell_member_failure(const MemberFailure& failure) {
  const LibraryFile& lib = *failure.library;
  const LibraryEntry& entry = *failure.entry;
  const std::string library = library_name(lib);
  const std::string member = member_name(entry);
  if (!members_told.insert({library, failure.in_directory ? member : std::string()}).second) return;
  if (failure.reason != nullptr) {
    tell(library + ": member \"" + member + "\" cannot be used: " + failure.reason);
    return;
  }
  const std::string reason = member_trouble(lib, entry, failure.status, failure.in_directory);
  if (failure.in_directory) {
    tell(library + ": member \"" + member + "\" cannot be loaded: " + reason);
  } else {
    tell(library + ": no member can be looked up (\"" + member + "\" was the first): " + reason);
  }
}

}  // namespace

void name_library(const LibraryFile& lib, const char* name) {
  for (NamedLibrary& named : named_libraries) {
    if (named.library == &lib) {
      named.name = name;
      return;
    }
  }
  named_libraries.push_back({&lib, name});
}

void watch_library_damage() {
  set_member_failure_observer(tell_member_failure);
}

void tell_library_open_failure(const char* path) {
  if (const char* trouble = platform_file_trouble(path); trouble != nullptr) {
    tell(std::string(path) + ": " + trouble);
    return;
  }
  const int16_t handle = file_open(path, 0);
  if (handle <= 0) {
    tell(std::string(path) + ": cannot be opened");
    return;
  }
  tell(std::string(path) + ": " + header_trouble(handle));
  file_close(handle);
}
