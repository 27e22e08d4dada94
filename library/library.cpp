// SPDX-License-Identifier: MIT
// Opening resource libraries, finding members in their directories and
// loading them: every block read, decoded in its two stages straight into the
// member's one buffer, and pointer tables turned into item addresses. The
// member bytes come from a file, so every length and offset is checked
// against the buffer it would reach into before it is used.
#include <cstring>

#include "library/library.h"

namespace {

uint16_t word_at(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t dword_at(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void put_word(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

void put_dword(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr int kEntryCountOffset = 26;
constexpr int kDirectoryOffsetOffset = 28;
// The directory is read in one piece whose size (plus a spare byte) stays
// within a signed 16-bit count.
constexpr int32_t kMaxDirectoryRead = 32767;
constexpr size_t kStreamSlack = 32;

// Closes the file behind a library that failed to open part-way.
int16_t fail_open(LibraryFile& lib, int16_t status) {
  file_close(lib.handle);
  lib.handle = 0;
  return status;
}

bool has_pointer_table(int16_t kind) {
  return kind == 3 || kind == 4;
}

}  // namespace

LibraryEntry parse_entry(const uint8_t* bytes) {
  LibraryEntry entry;
  std::memcpy(entry.name, bytes, kNameField);
  entry.kind = static_cast<int16_t>(word_at(bytes + 26));
  entry.data_offset = dword_at(bytes + 28);
  entry.stored_size = static_cast<int32_t>(dword_at(bytes + 32));
  entry.size = dword_at(bytes + 36);
  entry.item_count = static_cast<int16_t>(word_at(bytes + 40));
  return entry;
}

void store_entry(const LibraryEntry& entry, uint8_t* bytes) {
  std::memcpy(bytes, entry.name, kNameField);
  put_word(bytes + 26, static_cast<uint16_t>(entry.kind));
  put_dword(bytes + 28, entry.data_offset);
  put_dword(bytes + 32, static_cast<uint32_t>(entry.stored_size));
  put_dword(bytes + 36, entry.size);
  put_word(bytes + 40, static_cast<uint16_t>(entry.item_count));
}

const uint8_t* Member::item(int i) const {
  if (i < 0 || i >= item_count()) return nullptr;
  return items_[static_cast<size_t>(i)];
}

std::span<const uint8_t> Member::item_bytes(int i) const {
  const uint8_t* first = item(i);
  if (first == nullptr) return {};
  return {first, static_cast<size_t>(buffer_.data() + size_ - first)};
}

LibraryFile::~LibraryFile() {
  library_close(*this);
}

void library_init(LibraryFile& lib) {
  lib.handle = 0;
  lib.entry_count = 0;
  lib.directory_offset = 0;
}

int16_t library_open(LibraryFile& lib, const char* name) {
  // Read-only: the system never writes its libraries, and a library that
  // lies on read-only storage must open all the same.
  const int16_t handle = file_open(name, 0);
  if (handle <= 0) return kLibraryCannotOpen;
  lib.handle = handle;
  if (file_size(handle) < kHeaderBytes) return fail_open(lib, kLibraryNotALibrary);
  uint8_t header[kHeaderBytes] = {};
  if (file_read(handle, header, kHeaderBytes) != kHeaderBytes) {
    return fail_open(lib, kLibraryReadFailed);
  }
  if (word_at(header + kVersionOffset) != kLibraryVersion) {
    return fail_open(lib, kLibraryNotALibrary);
  }
  lib.entry_count = word_at(header + kEntryCountOffset);
  lib.directory_offset = dword_at(header + kDirectoryOffsetOffset);
  lib.view = file_map(handle);
  return kLibraryOk;
}

int16_t library_close(LibraryFile& lib) {
  file_unmap(lib.view);
  if (lib.handle == 0) return kLibraryOk;
  const int16_t closed = file_close(lib.handle);
  lib.handle = 0;
  return closed == -1 ? kLibraryCloseFailed : kLibraryOk;
}

LibraryEntry& entry_init(LibraryEntry& entry, const char* name, int16_t kind, uint32_t size,
                         int16_t item_count) {
  entry = LibraryEntry{};
  if (name != nullptr) {
    for (int i = 0; i < kMaxNameLength && name[i] != '\0'; ++i)
      entry.name[i] = name[i];
  }
  entry.kind = kind;
  entry.size = size;
  entry.item_count = item_count;
  return entry;
}

uint32_t entry_data_size(const LibraryEntry& entry) {
  return entry.size;
}

int16_t entry_item_count(const LibraryEntry& entry) {
  return entry.item_count;
}

int16_t library_read_at(LibraryFile& lib, uint32_t position, void* destination, uint16_t count) {
  if (position > static_cast<uint32_t>(INT32_MAX)) return kLibrarySeekFailed;
  if (file_read_at(lib.handle, position, destination, count) != count) return kLibraryReadFailed;
  return kLibraryOk;
}

int16_t library_lookup(LibraryFile& lib, LibraryEntry& entry) {
  const int32_t directory_bytes = kEntryBytes * static_cast<int32_t>(lib.entry_count);
  if (directory_bytes + 1 > kMaxDirectoryRead) return kLibraryNoMemory;
  HeapBuffer directory = HeapBuffer::allocate(static_cast<size_t>(directory_bytes) + 1);
  if (!directory) return kLibraryNoMemory;
  const int16_t read = library_read_at(lib, lib.directory_offset, directory.data(),
                                       static_cast<uint16_t>(directory_bytes));
  if (read != kLibraryOk) return read;
  // The entry nearest the end of the directory wins among equal names.
  for (int i = lib.entry_count - 1; i >= 0; --i) {
    const uint8_t* stored = directory.data() + kEntryBytes * i;
    if (std::memcmp(stored, entry.name, kNameField) == 0) {
      entry = parse_entry(stored);
      return kLibraryOk;
    }
  }
  return kLibraryNotFound;
}

namespace {

// Whether the bytes [position, position + count) lie in the library's view.
bool in_view(const FileView& view, uint32_t position, size_t count) {
  return view.data != nullptr && position <= view.size && count <= view.size - position;
}

// A stored block's bytes, with the heap budget they take: in place in the
// library's view, or read into a block of their own. When next is given, the
// first bytes of the block that follows are read with them where the file
// holds them; next_read tells whether they were.
struct StoredBlock {
  std::span<const uint8_t> bytes;
  HeapBuffer read;
  HeapAllowance in_place;
};

int16_t read_stored_block(LibraryFile& lib, bool from_view, uint32_t position,
                          uint16_t block_length, uint8_t* next, bool& next_read,
                          StoredBlock& block) {
  next_read = false;
  const uint16_t next_count = next != nullptr ? kBlockPrefetch : 0;
  const size_t budget = size_t{block_length} + 1;
  if (from_view && in_view(lib.view, position, block_length)) {
    block.in_place = HeapAllowance::take(budget);
    if (!block.in_place) return kLibraryNoMemory;
    if (position > static_cast<uint32_t>(INT32_MAX)) return kLibrarySeekFailed;
    block.bytes = {lib.view.data + position, block_length};
    if (next != nullptr && in_view(lib.view, position, size_t{block_length} + next_count)) {
      std::memcpy(next, lib.view.data + position + block_length, next_count);
      next_read = true;
    }
    return kLibraryOk;
  }
  block.read = HeapBuffer::allocate(budget);
  if (!block.read) return kLibraryNoMemory;
  if (position > static_cast<uint32_t>(INT32_MAX)) return kLibrarySeekFailed;
  const int32_t arrived =
      file_read_at(lib.handle, position, block.read.data(), block_length, next, next_count);
  if (arrived < block_length) return kLibraryReadFailed;
  next_read = next != nullptr && arrived == block_length + next_count;
  block.bytes = {block.read.data(), block_length};
  return kLibraryOk;
}

// One stored block decoded into out; the number of member bytes it yielded,
// 0 when the block is not well formed. status is set when reading or memory
// failed, which ends the whole load.
uint32_t decode_block(LibraryFile& lib, bool from_view, uint32_t position, uint16_t block_length,
                      uint16_t lzss_length, std::span<uint8_t> out, int16_t& status, uint8_t* next,
                      bool& next_read) {
  StoredBlock block;
  status = read_stored_block(lib, from_view, position, block_length, next, next_read, block);
  if (status != kLibraryOk) return 0;
  // A little room past the stream lets the LZSS stage copy in whole words.
  HeapBuffer stream = HeapBuffer::allocate(size_t{lzss_length} + kStreamSlack);
  if (!stream) {
    status = kLibraryNoMemory;
    return 0;
  }
  const int32_t produced = lzss_decode(block.bytes, stream.span());
  if (produced != lzss_length) return 0;
  return rle_decode({stream.data(), lzss_length}, out);
}

// The first bytes of a block, from the view or from the file.
int16_t read_block_header(LibraryFile& lib, bool from_view, uint32_t position, uint8_t* header) {
  if (!from_view || !in_view(lib.view, position, kBlockPrefetch) ||
      position > static_cast<uint32_t>(INT32_MAX))
    return library_read_at(lib, position, header, kBlockPrefetch);
  std::memcpy(header, lib.view.data + position, kBlockPrefetch);
  return kLibraryOk;
}

}  // namespace

int16_t read_member_blocks(const LibraryEntry& entry, std::span<uint8_t> destination,
                           LibraryFile& lib) {
  uint32_t position = entry.data_offset;
  int64_t stored_left = entry.stored_size;
  int64_t size_left = entry.size;
  size_t output = 0;
  // A block that yields nothing is malformed (a well-formed one yields at
  // least one byte); the chain is still walked to its end as usual, but the
  // member fails even when later blocks happen to make up its size.
  bool every_block_whole = true;
  // The first bytes of the next block, which tell its lengths: each block's
  // read brings those of the block after it.
  uint8_t header[kBlockPrefetch] = {};
  bool header_read = false;
  // Read in place only while the file still holds all of its view.
  const bool from_view = lib.view.data != nullptr && file_view_intact(lib.handle, lib.view);
  do {
    if (!header_read) {
      const int16_t read = read_block_header(lib, from_view, position, header);
      if (read != kLibraryOk) return read;
    }
    const uint16_t block_length = word_at(header);
    const uint16_t lzss_length = word_at(header + 2);
    // A block shorter than what is fetched before its length is known cannot
    // be well formed (and one of length 0 would never end the chain).
    if (block_length < kBlockPrefetch) return kLibraryBadBlocks;
    const bool next_follows = stored_left > block_length && position <= UINT32_MAX - block_length;
    int16_t status = kLibraryOk;
    const uint32_t produced = decode_block(lib, from_view, position, block_length, lzss_length,
                                           destination.subspan(output), status,
                                           next_follows ? header : nullptr, header_read);
    if (status != kLibraryOk) return status;
    if (produced == 0) every_block_whole = false;
    output += produced;
    size_left -= produced;
    stored_left -= block_length;
    if (position > UINT32_MAX - block_length) return kLibraryBadBlocks;
    position += block_length;
  } while (stored_left > 0);
  if (stored_left != 0 || size_left != 0 || !every_block_whole) return kLibraryBadBlocks;
  return kLibraryOk;
}

bool relocate_pointer_table(const LibraryEntry& entry, Member& member) {
  member.items_.clear();
  if (!has_pointer_table(entry.kind) || entry.item_count <= 0) return true;
  const uint32_t count = static_cast<uint32_t>(entry.item_count);
  if (uint64_t{count} * 4 > member.size_) return false;
  member.items_.reserve(count);
  const uint8_t* base = member.buffer_.data();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t low = word_at(base + 4 * i);
    const uint32_t high = word_at(base + 4 * i + 2);
    const uint32_t offset = high * 16 + low;
    if (offset >= member.size_) {
      member.items_.clear();
      return false;
    }
    member.items_.push_back(base + offset);
  }
  return true;
}

int16_t member_load_entry(const LibraryEntry& entry, Member& result, LibraryFile& lib) {
  result.reset();
  HeapBuffer buffer = HeapBuffer::allocate(size_t{entry.size} + 1);
  if (!buffer) return kLibraryNoMemory;
  // The spare byte ends any text that runs to the end of the member.
  buffer.data()[entry.size] = 0;
  const int16_t status = read_member_blocks(entry, {buffer.data(), entry.size}, lib);
  if (status != kLibraryOk) return status;
  Member loaded;
  loaded.buffer_ = std::move(buffer);
  loaded.size_ = entry.size;
  if (!relocate_pointer_table(entry, loaded)) return kLibraryBadBlocks;
  result = std::move(loaded);
  return kLibraryOk;
}

namespace {

MemberFailureObserver member_failure_observer = nullptr;

void tell_failure(const MemberFailure& failure) {
  if (member_failure_observer != nullptr && failure.library->handle != 0) {
    member_failure_observer(failure);
  }
}

}  // namespace

void set_member_failure_observer(MemberFailureObserver observer) {
  member_failure_observer = observer;
}

void tell_member_unusable(const LibraryFile& lib, const LibraryEntry& entry, const char* reason) {
  tell_failure({&lib, &entry, true, kLibraryOk, reason});
}

int16_t member_load(LibraryEntry& entry, Member& result, LibraryFile& lib) {
  result.reset();
  int16_t status = library_lookup(lib, entry);
  const bool in_directory = status == kLibraryOk;
  if (in_directory) status = member_load_entry(entry, result, lib);
  if (status != kLibraryOk && status != kLibraryNotFound) {
    tell_failure({&lib, &entry, in_directory, status, nullptr});
  }
  return status;
}

int16_t load_member(LibraryFile& lib, const char* name, Member& result, LibraryEntry* found) {
  LibraryEntry entry;
  entry_init(entry, name, 0, 0, 0);
  const int16_t status = member_load(entry, result, lib);
  if (status == kLibraryOk && found != nullptr) *found = entry;
  return status;
}
