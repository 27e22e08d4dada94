// SPDX-License-Identifier: MIT
// Builders for the library tests; see library_fixtures.h.
#include "tests/library/library_fixtures.h"

#ifdef _WIN32
#include "tests/support/win32_compat.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace libtest {

// Library images are built here from the inside out: a payload gets an RLE header, then literal
// LZSS code, then a block header, and the finished blocks are laid out with a file header and a
// directory. Numbers are written low byte first through the two put functions. Sizes and offsets
// are not checked against the data, so a test can state false ones on purpose. TempFile puts an
// image on disk for the loader, while the two ring decoders work the other way, from LZSS code
// back to bytes.
void put_word(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_dword(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes rle_stream(uint16_t output_length, uint8_t escape, const Bytes& payload) {
  Bytes stream;
  // The length is a 16-bit word that counts its own five header bytes, so a payload above 65530
  // bytes would wrap it.
  put_word(stream, static_cast<uint16_t>(5 + payload.size()));
  put_word(stream, output_length);
  stream.push_back(escape);
  stream.insert(stream.end(), payload.begin(), payload.end());
  return stream;
}

// The code grows by one flag byte for each started group of eight: 9 stream bytes become 11 code
// bytes. Unused bits of the last flag byte stay set, so a decoder must stop by length or by the
// end of the code.
Bytes literal_code(const Bytes& stream) {
  Bytes code;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (i % 8 == 0) code.push_back(0xFF);
    code.push_back(stream[i]);
  }
  return code;
}

// A block_length of zero or more is written as it stands, even if it disagrees with the code.
// Otherwise the length counts the two header words as well as the code.
Bytes block(uint16_t lzss_length, const Bytes& code, int block_length) {
  Bytes out;
  put_word(out, static_cast<uint16_t>(block_length >= 0 ? block_length : 4 + code.size()));
  put_word(out, lzss_length);
  out.insert(out.end(), code.begin(), code.end());
  return out;
}

Bytes literal_block(const Bytes& stream) {
  return block(static_cast<uint16_t>(stream.size()), literal_code(stream));
}

Bytes plain_block(const Bytes& bytes) {
  std::array<bool, 256> used{};
  for (uint8_t b : bytes)
    used[b] = true;
  int escape = 0;
  // The lowest value not in the data becomes the escape: data of 0, 1 and 3 gives 2. The loop
  // stops at 255 to stay inside the table, so the check after it decides whether 255 itself is
  // free.
  while (escape < 255 && used[static_cast<size_t>(escape)])
    ++escape;
  if (used[static_cast<size_t>(escape)]) throw std::invalid_argument("no free escape value");
  return literal_block(
      rle_stream(static_cast<uint16_t>(bytes.size()), static_cast<uint8_t>(escape), bytes));
}

namespace {

// Writes 26 + 2 + 4 + 4 + 4 + 2 = 42 bytes. raw_library_directory_first relies on that size to
// work out where the data start.
void put_entry(Bytes& out, const RawMember& member, uint32_t offset) {
  Bytes name(26, 0);
  if (!member.name_field.empty()) {
    // A raw field takes the place of the name and is padded with zeros or cut to 26 bytes, so it
    // can hold bytes after the ending zero.
    name = member.name_field;
    name.resize(26, 0);
  } else {
    for (size_t i = 0; i < member.name.size() && i < 26; ++i) {
      name[i] = static_cast<uint8_t>(member.name[i]);
    }
  }
  out.insert(out.end(), name.begin(), name.end());
  put_word(out, static_cast<uint16_t>(member.kind));
  put_dword(out, member.data_offset >= 0 ? static_cast<uint32_t>(member.data_offset) : offset);
  put_dword(out, static_cast<uint32_t>(member.stored_size >= 0 ? member.stored_size
                                                               : member.stored.size()));
  // The field is a 64-bit number cut to 32 bits here, so a test can ask for 0xFFFFFFF0. A size
  // left at -1 is stored as 0xFFFFFFFF.
  put_dword(out, static_cast<uint32_t>(member.size));
  put_word(out, static_cast<uint16_t>(member.item_count));
}

void put_header(Bytes& out, uint16_t version, size_t count, uint32_t directory) {
  const char signature[24] = {'Q', 'O', 'R', ' ', '9', '1', ' ', 'l', 'i',  'b',  'r',  'a',
                              'r', 'y', ' ', 'f', 'i', 'l', 'e', '.', 0x0D, 0x0A, 0x1A, 0};
  // assign replaces what out held, so the header must be written first. With the version, count
  // and directory offset it comes to 32 bytes.
  out.assign(signature, signature + 24);
  put_word(out, version);
  put_word(out, static_cast<uint16_t>(count));
  put_dword(out, directory);
}

}  // namespace

Bytes raw_library(const std::vector<RawMember>& members, uint16_t version) {
  Bytes data;
  std::vector<uint32_t> offsets;
  for (const RawMember& member : members) {
    // Offsets count from the start of the file, hence the 32 header bytes. Members storing 10 and
    // 20 bytes land at 32 and 42, and the directory at 62.
    offsets.push_back(static_cast<uint32_t>(32 + data.size()));
    data.insert(data.end(), member.stored.begin(), member.stored.end());
  }
  Bytes out;
  put_header(out, version, members.size(), static_cast<uint32_t>(32 + data.size()));
  out.insert(out.end(), data.begin(), data.end());
  for (size_t i = 0; i < members.size(); ++i)
    put_entry(out, members[i], offsets[i]);
  return out;
}

Bytes raw_library_directory_first(const std::vector<RawMember>& members) {
  // The directory size is known from the count alone: two members put the data at 32 + 84 = 116.
  // The two loops below must go through the members in the same order, or entries would point at
  // the wrong data.
  const uint32_t data_start = static_cast<uint32_t>(32 + 42 * members.size());
  Bytes out;
  put_header(out, 1, members.size(), 32);
  uint32_t offset = data_start;
  for (const RawMember& member : members) {
    put_entry(out, member, offset);
    offset += static_cast<uint32_t>(member.stored.size());
  }
  for (const RawMember& member : members) {
    out.insert(out.end(), member.stored.begin(), member.stored.end());
  }
  return out;
}

TempFile::TempFile(const Bytes& contents, const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / "libtest-XXXXXX").string();
  // mkdtemp writes the final name over the X characters in place, so the folder's name can only be
  // taken after the call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  path_ = dir_ + "/" + name;
  std::ofstream out(path_, std::ios::binary);
  out.write(reinterpret_cast<const char*>(contents.data()),
            static_cast<std::streamsize>(contents.size()));
}

TempFile::~TempFile() {
  // With an error code, remove_all reports a failure instead of throwing, which in a destructor
  // would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

Bytes classic_lzss_decode(const Bytes& code, uint8_t filler) {
  std::array<uint8_t, 4096> ring{};
  ring.fill(filler);
  for (int i = 0; i < 4078; ++i)
    ring[static_cast<size_t>(i)] = 0x20;
  unsigned r = 4078;
  unsigned flags = 0;
  size_t in = 0;
  Bytes out;
  for (;;) {
    // The 0xFF00 put above the flag byte counts the bits used. After eight shifts bit 8 is clear
    // and the next flag byte is loaded.
    if (((flags >>= 1) & 256) == 0) {
      if (in >= code.size()) break;
      flags = code[in++] | 0xFF00u;
    }
    if (flags & 1) {
      if (in >= code.size()) break;
      const uint8_t c = code[in++];
      out.push_back(c);
      ring[r++] = c;
      r &= 4095;
    } else {
      if (in + 1 >= code.size()) break;
      unsigned i = code[in++];
      unsigned j = code[in++];
      // The high half of the second byte supplies bits 8 to 11 of the ring position: EF F0 gives
      // 0xFEF, or 4079. The low half plus 2 is the last index of the copy, so matches run from 3
      // to 18 bytes.
      i |= (j & 0xF0) << 4;
      j = (j & 0x0F) + 2;
      for (unsigned k = 0; k <= j; ++k) {
        // Bytes are read one at a time after earlier ones are stored, so a match may overlap its
        // own output and repeat it.
        const uint8_t c = ring[(i + k) & 4095];
        out.push_back(c);
        ring[r++] = c;
        r &= 4095;
      }
    }
  }
  return out;
}

bool ring_lzss_decode(const Bytes& code, size_t output_length, Bytes& out) {
  std::array<uint8_t, 4096> ring{};
  ring.fill(0x20);
  unsigned r = 4078;
  unsigned flags = 0;
  size_t in = 0;
  out.clear();
  while (out.size() < output_length) {
    flags >>= 1;
    if ((flags & 0xFF00) == 0) {
      if (in >= code.size()) return false;
      flags = 0xFF00u + code[in++];
    }
    if (flags & 1) {
      if (in >= code.size()) return false;
      out.push_back(code[in]);
      ring[r] = code[in++];
      r = (r + 1) & 4095;
      continue;
    }
    if (in + 1 >= code.size()) return false;
    unsigned p = code[in] + 256u * (code[in + 1] >> 4);
    const unsigned length = (code[in + 1] & 0x0F) + 3u;
    in += 2;
    for (unsigned k = 0; k < length; ++k) {
      const uint8_t c = ring[p];
      p = (p + 1) & 4095;
      out.push_back(c);
      // The output can end inside a match. The rest of that match is dropped, and the result still
      // counts as complete.
      if (out.size() == output_length) return true;
      ring[r] = c;
      r = (r + 1) & 4095;
    }
  }
  return true;
}

}  // namespace libtest
