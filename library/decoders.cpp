// The two decoding stages of a stored block: LZSS (a 4096-byte history ring
// that starts as spaces, write position 4078) and then RLE (escape, count,
// value runs). Both make one forward pass, allocate nothing and never read or
// write outside the spans they are given.
//
// The LZSS stage keeps no separate ring: ring position r always holds the
// byte written (4096 - d) bytes before the byte that goes to r + d, so a
// match at ring position P is a copy from d = (r - P) mod 4096 bytes back in
// the block's own output (4096 when P == r), and a copy from before the
// block's first byte reads the ring's initial spaces.
#include <cstddef>
#include <cstring>

#include "library/library.h"

namespace {

constexpr size_t kLzssHeader = 4;
constexpr size_t kRleHeader = 5;
// Room that the fast paths may write beyond a copy's end.
constexpr size_t kSlack = 24;

inline void copy8(uint8_t* to, const uint8_t* from) {
  uint64_t chunk;
  std::memcpy(&chunk, from, 8);
  std::memcpy(to, &chunk, 8);
}

// A match of length bytes from distance back. out is where it goes; the
// bytes before it are the block's output so far (produced of them).
inline void copy_match(uint8_t* out, size_t produced, uint32_t distance, uint32_t length,
                       bool roomy) {
  if (distance <= produced) {
    const uint8_t* from = out - distance;
    if (roomy && distance >= 8) {
      // Chunks of 8 never overlap their own source; bytes past the match
      // are overwritten by what follows.
      copy8(out, from);
      copy8(out + 8, from + 8);
      if (length > 16) copy8(out + 16, from + 16);
      return;
    }
    for (uint32_t i = 0; i < length; ++i)
      out[i] = from[i];
    return;
  }
  // Part of the copy comes from the ring's initial spaces.
  for (uint32_t i = 0; i < length; ++i) {
    const ptrdiff_t back = static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(distance);
    out[i] = (distance <= produced + i) ? out[back] : kRingFill;
  }
}

// One match item at out: distance and length from its two code bytes.
struct MatchItem {
  uint32_t distance;
  uint32_t length;
};

inline MatchItem match_item(const uint8_t* code, size_t produced) {
  const uint32_t position = code[0] | ((code[1] & 0xF0u) << 4);
  const uint32_t write_position = (kRingStart + static_cast<uint32_t>(produced)) & kRingMask;
  uint32_t distance = (write_position - position) & kRingMask;
  if (distance == 0) distance = kRingSize;
  return {distance, (code[1] & 0x0Fu) + 3};
}

// Longest output of one group of eight items, and its longest code.
constexpr size_t kGroupOutput = 8 * 18;
constexpr size_t kGroupCode = 1 + 8 * 2;

}  // namespace

int32_t lzss_decode(std::span<const uint8_t> block, std::span<uint8_t> destination) {
  if (block.size() < kLzssHeader) return -1;
  const uint32_t total = static_cast<uint32_t>(block[2] | (block[3] << 8));
  if (destination.size() < total) return -1;
  const uint8_t* in = block.data() + kLzssHeader;
  const uint8_t* const in_end = block.data() + block.size();
  uint8_t* const out_begin = destination.data();
  uint8_t* out = out_begin;
  uint8_t* const out_end = out_begin + total;
  // The fast paths may spill up to kSlack bytes past a copy, inside the
  // destination only.
  uint8_t* const roomy_end =
      destination.size() >= kSlack ? out_begin + (destination.size() - kSlack) : out_begin;

  while (out < out_end) {
    // A whole group that can neither run out of code nor pass the output's
    // end nor the room for spills needs no checks inside.
    if (in_end - in >= static_cast<ptrdiff_t>(kGroupCode) &&
        out_end - out >= static_cast<ptrdiff_t>(kGroupOutput) &&
        roomy_end - out >= static_cast<ptrdiff_t>(kGroupOutput)) {
      uint32_t flags = *in++;
      if (flags == 0xFF) {
        std::memcpy(out, in, 8);
        in += 8;
        out += 8;
        continue;
      }
      for (int item = 0; item < 8; ++item, flags >>= 1) {
        if (flags & 1) {
          *out++ = *in++;
          continue;
        }
        const size_t produced = static_cast<size_t>(out - out_begin);
        const MatchItem m = match_item(in, produced);
        in += 2;
        copy_match(out, produced, m.distance, m.length, true);
        out += m.length;
      }
      continue;
    }
    if (in >= in_end) return -1;
    uint32_t flags = *in++;
    for (int item = 0; item < 8 && out < out_end; ++item, flags >>= 1) {
      if (flags & 1) {
        if (in >= in_end) return -1;
        *out++ = *in++;
        continue;
      }
      if (in_end - in < 2) return -1;
      const size_t produced = static_cast<size_t>(out - out_begin);
      MatchItem m = match_item(in, produced);
      in += 2;
      // A match may run past the block's output; only its first bytes count.
      const size_t missing = static_cast<size_t>(out_end - out);
      if (m.length > missing) m.length = static_cast<uint32_t>(missing);
      copy_match(out, produced, m.distance, m.length, out <= roomy_end);
      out += m.length;
    }
  }
  return static_cast<int32_t>(total);
}

uint16_t rle_decode(std::span<const uint8_t> stream, std::span<uint8_t> destination) {
  if (stream.size() < kRleHeader + 1) return 0;
  const size_t stream_length = static_cast<size_t>(stream[0] | (stream[1] << 8));
  const uint16_t output_length = static_cast<uint16_t>(stream[2] | (stream[3] << 8));
  const uint8_t escape = stream[4];
  if (stream_length < kRleHeader + 1 || stream_length > stream.size()) return 0;
  if (output_length > destination.size()) return 0;

  const uint8_t* in = stream.data() + kRleHeader;
  const uint8_t* const in_end = stream.data() + stream_length;
  uint8_t* out = destination.data();
  uint8_t* const out_end = out + output_length;
  while (in < in_end) {
    // Everything up to the next escape is copied as it stands.
    const auto* next_escape =
        static_cast<const uint8_t*>(std::memchr(in, escape, static_cast<size_t>(in_end - in)));
    const uint8_t* literal_end = next_escape != nullptr ? next_escape : in_end;
    const size_t literals = static_cast<size_t>(literal_end - in);
    if (literals > static_cast<size_t>(out_end - out)) return 0;
    if (literals > 0) std::memcpy(out, in, literals);
    out += literals;
    in = literal_end;
    if (in == in_end) break;
    // An escape item: escape, 0 or escape, n, v.
    if (in_end - in < 2) return 0;
    const uint8_t count = in[1];
    if (count == 0) {
      if (out == out_end) return 0;
      *out++ = escape;
      in += 2;
      continue;
    }
    if (in_end - in < 3) return 0;
    const size_t run = size_t{count} + 3;
    if (run > static_cast<size_t>(out_end - out)) return 0;
    std::memset(out, in[2], run);
    out += run;
    in += 3;
  }
  return out == out_end ? output_length : 0;
}
