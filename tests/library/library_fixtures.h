// SPDX-License-Identifier: MIT
// Small builders for the library tests: blocks written by hand (RLE streams
// with literal-only LZSS code, so the loader is tested apart from the
// encoder), raw library images with any directory fields, temporary files,
// and a ring decoder that follows the classic LZSS layout literally.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/library.h"

namespace libtest {

using Bytes = std::vector<uint8_t>;

void put_word(Bytes& out, uint16_t value);
void put_dword(Bytes& out, uint32_t value);

// An RLE stream with its header: stream length = 5 + payload size.
Bytes rle_stream(uint16_t output_length, uint8_t escape, const Bytes& payload);
// LZSS code of only literals (flag bytes 0xFF and the bytes).
Bytes literal_code(const Bytes& stream);
// A stored block: BlockHeader (length = 4 + code size unless given) + code.
Bytes block(uint16_t lzss_length, const Bytes& code, int block_length = -1);
// A literal-coded block of one RLE stream.
Bytes literal_block(const Bytes& stream);
// A block holding bytes as plain literals in one RLE stream whose escape
// does not occur in them (at most 65000 bytes).
Bytes plain_block(const Bytes& bytes);

// One directory entry of a raw image and the stored bytes it points at.
struct RawMember {
  std::string name;  // copied into the name field (up to 26 bytes)
  int16_t kind = 1;
  Bytes stored;              // the block chain
  int64_t stored_size = -1;  // -1: stored.size()
  int64_t size = -1;         // -1: must be given for real members
  int16_t item_count = 0;
  int64_t data_offset = -1;  // -1: where the stored bytes are placed
  Bytes name_field;          // when not empty: the raw 26 bytes of the name
};

// Header, every member's stored bytes in order, then the directory.
Bytes raw_library(const std::vector<RawMember>& members, uint16_t version = 1);
// Same, with the directory placed right after the header (data follow it).
Bytes raw_library_directory_first(const std::vector<RawMember>& members);

// A file in a fresh temporary folder, removed with the folder.
class TempFile {
 public:
  explicit TempFile(const Bytes& contents, const std::string& name = "test.rpk");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string path_;
};

// The classic decoder: a 4096-byte ring of which only the first 4078 bytes
// start as spaces (the rest hold filler), write position 4078, decoding
// until the code is used up; every match is copied whole.
Bytes classic_lzss_decode(const Bytes& code, uint8_t filler);
// The ring decoder exactly as the loader's stage is meant to behave: all
// 4096 bytes spaces, stopping when output_length bytes are produced.
// Returns false when the code runs out first.
bool ring_lzss_decode(const Bytes& code, size_t output_length, Bytes& out);

}  // namespace libtest
