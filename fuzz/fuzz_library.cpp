// SPDX-License-Identifier: MIT
// Arbitrary bytes opened as a library: every directory entry is loaded as
// it stands and every name is looked up and loaded, and the items of every
// loaded member are read, so that a bad member can only ever fail.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/library.h"

namespace {

// A plain array: it must outlive the exit handler that removes the file.
char library_path[64] = {};

bool write_input(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(library_path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// Reads every byte a member hands out, so that the sanitizers see any
// address outside the buffer.
unsigned touch(const Member& member) {
  unsigned sum = 0;
  for (uint8_t b : member.bytes())
    sum += b;
  sum += member.data()[member.size()];  // the spare byte
  for (int i = 0; i < member.item_count(); ++i) {
    for (uint8_t b : member.item_bytes(i))
      sum += b;
  }
  if (member.item(member.item_count()) != nullptr) std::abort();
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Claimed sizes up to this budget are really allocated; keep runs quick.
  heap_set_budget(size_t{4} << 20);
  // Memory-backed when the system has it: the file is rewritten every run.
  const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::snprintf(library_path, sizeof library_path, "%s/fuzz_library_%d.rpk", folder,
                static_cast<int>(::getpid()));
  std::atexit([] { ::unlink(library_path); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!write_input(data, size)) return 0;
  const size_t heap_before = heap_left();
  {
    LibraryFile lib;
    if (library_open(lib, library_path) != kLibraryOk) return 0;
    const unsigned count = lib.entry_count < 64 ? lib.entry_count : 64;
    volatile unsigned sink = 0;
    for (unsigned i = 0; i < count; ++i) {
      uint8_t stored[kEntryBytes];
      if (library_read_at(lib, lib.directory_offset + i * kEntryBytes, stored, kEntryBytes) !=
          kLibraryOk) {
        break;
      }
      const LibraryEntry entry = parse_entry(stored);
      Member member;
      if (member_load_entry(entry, member, lib) == kLibraryOk) sink = sink + touch(member);
      std::string name(entry.name, entry.name + kNameField);
      name.resize(name.find('\0') == std::string::npos ? kNameField : name.find('\0'));
      if (load_member(lib, name.c_str(), member) == kLibraryOk) {
        sink = sink + touch(member);
      } else if (member) {
        std::abort();  // a failed load hands back nothing
      }
    }
  }
  if (heap_left() != heap_before) std::abort();  // something was left allocated
  return 0;
}
