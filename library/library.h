// SPDX-License-Identifier: MIT
// Resource libraries: opening a library file, finding a member by name in its
// directory and loading the member into one heap buffer, with its blocks
// decoded (LZSS, then RLE) and, for members of kinds 3 and 4, its leading
// pointer table turned into addresses inside the buffer. Libraries are only
// ever read; every member is treated as outside input, so a malformed one
// fails to load instead of reading or writing outside a buffer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/platform.h"

// The 16-bit result of every library operation.
enum LibraryStatus : uint16_t {
  kLibraryOk = 0,
  kLibraryCannotOpen = 1,
  kLibraryBadBlocks = 2,
  kLibraryNoMemory = 3,
  kLibraryNotFound = 7,
  kLibraryNotALibrary = 10,
  kLibraryReadFailed = 11,
  kLibraryCloseFailed = 13,
  kLibrarySeekFailed = 14,
};

inline constexpr int kHeaderBytes = 32;
// The library header's version word: where it lies and the one value read.
inline constexpr int kVersionOffset = 24;
inline constexpr uint16_t kLibraryVersion = 1;
inline constexpr int kEntryBytes = 42;
inline constexpr int kNameField = 26;
inline constexpr int kMaxNameLength = 25;
inline constexpr int kMaxEntries = 780;
inline constexpr int kMaxBlockLength = 65534;
inline constexpr int kBlockPrefetch = 10;
// The LZSS history ring: 4096 bytes, all spaces at the start of every block,
// written from position 4078 on.
inline constexpr uint32_t kRingSize = 4096;
inline constexpr uint32_t kRingMask = kRingSize - 1;
inline constexpr uint32_t kRingStart = 4078;
inline constexpr uint8_t kRingFill = 0x20;

// One open library. Starts not open; closes itself when destroyed. Where
// the system maps files, the library is mapped too, and members' blocks are
// decoded from it in place.
struct LibraryFile {
  int16_t handle = 0;  // 0 = not open
  uint16_t entry_count = 0;
  uint32_t directory_offset = 0;
  FileView view;

  LibraryFile() = default;
  ~LibraryFile();
  LibraryFile(const LibraryFile&) = delete;
  LibraryFile& operator=(const LibraryFile&) = delete;
};

// A directory entry, in memory with the fields of the stored 42 bytes.
struct LibraryEntry {
  char name[kNameField] = {};
  int16_t kind = 0;
  uint32_t data_offset = 0;
  int32_t stored_size = 0;
  uint32_t size = 0;
  int16_t item_count = 0;
};

// The stored 42-byte form of an entry and back (little-endian fields).
LibraryEntry parse_entry(const uint8_t* bytes);
void store_entry(const LibraryEntry& entry, uint8_t* bytes);

// A loaded member: the caller's one owner of the decoded bytes. The buffer
// is the member's size plus one spare byte, which is kept 0 so that any
// zero-terminated text inside the member ends inside the buffer. For kinds 3
// and 4 the pointer table is relocated into a separate list of item
// addresses; the stored table bytes stay as they were.
class Member {
 public:
  Member() = default;
  explicit operator bool() const { return static_cast<bool>(buffer_); }
  const uint8_t* data() const { return buffer_.data(); }
  uint8_t* data() { return buffer_.data(); }
  uint32_t size() const { return size_; }
  std::span<const uint8_t> bytes() const { return {buffer_.data(), size_}; }
  std::span<uint8_t> bytes() { return {buffer_.data(), size_}; }

  // Relocated items (kinds 3 and 4); 0 for plain members.
  int item_count() const { return static_cast<int>(items_.size()); }
  // Address of item i's designated byte, or null when i designates no item.
  const uint8_t* item(int i) const;
  // The bytes from item i's designated byte to the end of the member; empty
  // when i designates no item.
  std::span<const uint8_t> item_bytes(int i) const;
  // The item addresses as one array (for the text-line drawers).
  const char* const* lines() const { return reinterpret_cast<const char* const*>(items_.data()); }

  void reset() {
    buffer_.reset();
    size_ = 0;
    items_.clear();
  }

 private:
  friend int16_t member_load_entry(const LibraryEntry& entry, Member& result, LibraryFile& lib);
  friend bool relocate_pointer_table(const LibraryEntry& entry, Member& member);
  HeapBuffer buffer_;
  uint32_t size_ = 0;
  std::vector<const uint8_t*> items_;
};

void library_init(LibraryFile& lib);
int16_t library_open(LibraryFile& lib, const char* name);  // opens for reading only
int16_t library_close(LibraryFile& lib);

LibraryEntry& entry_init(LibraryEntry& entry, const char* name, int16_t kind, uint32_t size,
                         int16_t item_count);
uint32_t entry_data_size(const LibraryEntry& entry);
int16_t entry_item_count(const LibraryEntry& entry);

int16_t library_read_at(LibraryFile& lib, uint32_t position, void* destination, uint16_t count);
int16_t library_lookup(LibraryFile& lib, LibraryEntry& entry);
int16_t read_member_blocks(const LibraryEntry& entry, std::span<uint8_t> destination,
                           LibraryFile& lib);
// False (and no items) when an entry designates no byte inside the member or
// the count exceeds what the member can hold; member_load then fails with 2.
bool relocate_pointer_table(const LibraryEntry& entry, Member& member);
// Loads the member named by entry. On failure result is empty and the status
// non-zero: 2 also for a malformed block or a pointer table that designates
// bytes outside the member.
int16_t member_load(LibraryEntry& entry, Member& result, LibraryFile& lib);
// A member that is not to be had for another reason than a name the
// directory does not hold (a missing member is no failure to tell): a
// member_load that failed (status, reason null), or a member that loaded but
// cannot serve the code that asked for it (status 0 and that code's reason,
// through tell_member_unusable).
struct MemberFailure {
  const LibraryFile* library = nullptr;
  const LibraryEntry* entry = nullptr;  // as the directory gave it, else the lookup's key
  bool in_directory = false;
  int16_t status = 0;
  const char* reason = nullptr;
};
// Told of every such member; nothing is told while no observer is set, nor
// of a library that is not open.
using MemberFailureObserver = void (*)(const MemberFailure& failure);
void set_member_failure_observer(MemberFailureObserver observer);
void tell_member_unusable(const LibraryFile& lib, const LibraryEntry& entry, const char* reason);
// The steps of member_load after the lookup: loads the member that a
// directory entry (found or read from the directory) describes.
int16_t member_load_entry(const LibraryEntry& entry, Member& result, LibraryFile& lib);

// Convenience: entry_init(entry, name, 0, 0, 0) then member_load.
int16_t load_member(LibraryFile& lib, const char* name, Member& result,
                    LibraryEntry* found = nullptr);

// The two block decoders. Both stay inside the spans they are given.
// lzss_decode: block = the whole stored block from its BlockHeader on;
// returns the LZSS output length, or -1 when the code runs out before the
// output is complete or the destination is too small. Destination bytes past
// the output length may be overwritten (whole-word copies); a destination a
// few dozen bytes longer than the output lets it copy in words to the end.
// Both decoders make one forward pass and allocate nothing.
int32_t lzss_decode(std::span<const uint8_t> block, std::span<uint8_t> destination);
// rle_decode: stream from its RleHeader on; returns the stream's output length
// when its items produced exactly that many bytes within destination, else 0.
uint16_t rle_decode(std::span<const uint8_t> stream, std::span<uint8_t> destination);
