// SPDX-License-Identifier: MIT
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
//
// A match that reaches fewer than eight bytes back repeats a short period:
// the period is built in a register and stored whole.
//
// The RLE stage first marks every escape byte of the stream in a bit map
// (sixteen bytes to a compare), then takes the items in order, each escape
// item at the lowest mark left: the literals before it are copied and its
// run stored in whole chunks, so a stream costs a few steps per item instead
// of one per byte. Where all that the items of 64 payload bytes can write
// fits the destination, they are taken with no check of their own.
#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A match that repeats the last distance bytes (1 to 7) with period
// distance: the period is built once in a register and stored whole, each
// store a whole number of periods after the one before; three stores cover
// the longest match.
inline void copy_short_period(uint8_t* out, uint32_t distance) {
  // Multiplying the period by these puts copies of it side by side.
  static constexpr uint64_t kSpread[8] = {0,
                                          0x0101010101010101u,
                                          0x0001000100010001u,
                                          0x0001000001000001u,
                                          0x0000000100000001u,
                                          0x0000010000000001u,
                                          0x0001000000000001u,
                                          0x0100000000000001u};
  static constexpr uint8_t kStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};
  // The eight bytes read reach past out, where nothing final lies yet; only
  // the period's own bytes are kept.
  uint64_t bytes;
  std::memcpy(&bytes, out - distance, 8);
  const uint64_t period = bytes & (~uint64_t{0} >> (64 - 8 * distance));
  const uint64_t word = period * kSpread[distance];
  const size_t step = kStep[distance];
  std::memcpy(out, &word, 8);
  std::memcpy(out + step, &word, 8);
  std::memcpy(out + 2 * step, &word, 8);
}

// A match of length bytes from distance back. out is where it goes; the
// bytes before it are the block's output so far (produced of them).
inline void copy_match(uint8_t* out, size_t produced, uint32_t distance, uint32_t length,
                       bool roomy) {
  if (distance <= produced) {
    const uint8_t* from = out - distance;
    if (roomy) {
      if (distance >= 8) {
        // Chunks of 8 never overlap their own source; bytes past the match
        // are overwritten by what follows.
        copy8(out, from);
        copy8(out + 8, from + 8);
        if (length > 16) copy8(out + 16, from + 16);
        return;
      }
      copy_short_period(out, distance);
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
  // 1 to 4096 back: a match at the write position itself reaches a whole
  // ring back.
  const uint32_t write_position = kRingStart + static_cast<uint32_t>(produced);
  const uint32_t distance = ((write_position - position - 1) & kRingMask) + 1;
  return {distance, (code[1] & 0x0Fu) + 3};
}

// A run of one value (3 to 258 bytes) where the room allows spills: 32 or
// 64 bytes are stored whole, and for a longer run 288 bytes.
inline void fill_run_unchecked(uint8_t* out, size_t run, uint8_t value) {
#if defined(__SSE2__)
  const __m128i word = _mm_set1_epi8(static_cast<char>(value));
  auto store32 = [&](uint8_t* at) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), word);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), word);
  };
#else
  const uint64_t word = 0x0101010101010101u * value;
  auto store32 = [&](uint8_t* at) {
    for (size_t j = 0; j < 32; j += 8)
      std::memcpy(at + j, &word, 8);
  };
#endif
  store32(out);
  if (run <= 32) return;
  store32(out + 32);
  if (run <= 64) return;
  // Longer runs are mostly the longest, which long areas of one colour are
  // cut into: the rest is stored whole too, in straight-line stores.
  store32(out + 64);
  store32(out + 96);
  store32(out + 128);
  store32(out + 160);
  store32(out + 192);
  store32(out + 224);
  store32(out + 256);
}
constexpr size_t kRunSpill = 288;
// Stretches of literals up to this long are copied in 16-byte chunks.
constexpr size_t kShortLiterals = 64;
// Room for one item of the fast path past its literals: its run's stores.
constexpr size_t kFastItemRoom = kRunSpill;

inline void fill_run(uint8_t* out, size_t run, uint8_t value, size_t room) {
  if (room < kRunSpill) {
    std::memset(out, value, run);
    return;
  }
  fill_run_unchecked(out, run, value);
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
    // A whole group that can neither run out of code (with eight bytes to
    // spare for the literals' whole-word copy) nor pass the output's end nor
    // the room for spills needs no checks inside.
    if (in_end - in >= static_cast<ptrdiff_t>(kGroupCode + 8) &&
        out_end - out >= static_cast<ptrdiff_t>(kGroupOutput) &&
        roomy_end - out >= static_cast<ptrdiff_t>(kGroupOutput)) {
      uint32_t flags = *in++;
      if (flags == 0xFF) {
        std::memcpy(out, in, 8);
        in += 8;
        out += 8;
        continue;
      }
      // The literals before each match go together: eight code bytes are
      // copied whole and the output advances by how many were literals.
      unsigned items_left = 8;
      for (;;) {
        const auto literals = static_cast<unsigned>(__builtin_ctz(~flags));
        copy8(out, in);
        in += literals;
        out += literals;
        items_left -= literals;
        if (items_left == 0) break;
        flags >>= literals + 1;
        const size_t produced = static_cast<size_t>(out - out_begin);
        const MatchItem m = match_item(in, produced);
        in += 2;
        copy_match(out, produced, m.distance, m.length, true);
        out += m.length;
        if (--items_left == 0) break;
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

namespace {

// Bit i of the map is set when payload byte i is the escape value. Count and
// value bytes that happen to equal it are marked too; the decoder never asks
// for a mark inside an item it has already taken.
struct EscapeMap {
  static constexpr size_t kWords = (65536 + 63) / 64;
  uint64_t words[kWords + 1];
};

void mark_escapes(const uint8_t* payload, size_t length, uint8_t escape, EscapeMap& map) {
  size_t word = 0;
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i escapes = _mm_set1_epi8(static_cast<char>(escape));
  for (; at + 64 <= length; at += 64, ++word) {
    uint64_t bits = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(payload + at + 16 * part));
      bits |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, escapes))))
              << (16 * part);
    }
    map.words[word] = bits;
  }
#endif
  for (; at < length; at += 64, ++word) {
    uint64_t bits = 0;
    for (size_t i = 0; i < 64 && at + i < length; ++i)
      bits |= uint64_t(payload[at + i] == escape) << i;
    map.words[word] = bits;
  }
  // One word past the end marks the end itself, so every search stops there.
  map.words[word] = 0;
  map.words[length / 64] |= uint64_t(1) << (length % 64);
}

// A stretch of literals on the fast paths, where 15 bytes past it may be read
// and written. Most stretches are short: the first chunk goes whole. A long
// one goes to the library's copy, which moves wider chunks.
inline void copy_fast_literals(uint8_t* out, const uint8_t* in, size_t length) {
  std::memcpy(out, in, 16);
  if (length <= 16) return;
  if (length <= kShortLiterals) {
    for (size_t i = 16; i < length; i += 16)
      std::memcpy(out + i, in + i, 16);
    return;
  }
  std::memcpy(out, in, length);
}

// The escape item at next on a fast path, stored whole at out: the escape
// itself or a run. Where the payload goes on after it.
inline size_t take_fast_escape_item(const uint8_t* payload, size_t next, uint8_t escape,
                                    uint8_t*& out) {
  const uint8_t count = payload[next + 1];
  if (count == 0) {
    *out++ = escape;
    return next + 2;
  }
  const size_t run = size_t{count} + 3;
  fill_run_unchecked(out, run, payload[next + 2]);
  out += run;
  return next + 3;
}

// At most this many runs start in 64 bytes of payload (three bytes each, and
// one more may start in the last two), and this is all that they and their
// stores past them can write.
constexpr size_t kWindowRuns = 22;
constexpr size_t kWindowOutput = kWindowRuns * 258 + kRunSpill + 16;

// Copies length bytes in 16-byte chunks while the room allows the last chunk
// to spill, else byte-exact.
inline void copy_literals(uint8_t* out, const uint8_t* in, size_t length, size_t room,
                          size_t readable) {
  if (room < length + 15 || readable < length + 15) {
    // An empty destination may have no address at all.
    if (length != 0) std::memcpy(out, in, length);
    return;
  }
  for (size_t i = 0; i < length; i += 16)
    std::memcpy(out + i, in + i, 16);
}

}  // namespace

uint16_t rle_decode(std::span<const uint8_t> stream, std::span<uint8_t> destination) {
  if (stream.size() < kRleHeader + 1) return 0;
  const size_t stream_length = static_cast<size_t>(stream[0] | (stream[1] << 8));
  const uint16_t output_length = static_cast<uint16_t>(stream[2] | (stream[3] << 8));
  const uint8_t escape = stream[4];
  if (stream_length < kRleHeader + 1 || stream_length > stream.size()) return 0;
  if (output_length > destination.size()) return 0;

  const uint8_t* const payload = stream.data() + kRleHeader;
  const size_t payload_length = stream_length - kRleHeader;
  // Chunked reads may look past the payload up to the stream span's end.
  const size_t readable_length = stream.size() - kRleHeader;
  EscapeMap map;
  mark_escapes(payload, payload_length, escape, map);

  uint8_t* out = destination.data();
  uint8_t* const out_end = out + output_length;
  // Whole-chunk stores may run past the output up to the destination's end.
  uint8_t* const room_end = destination.data() + destination.size();
  // The marks of one 64-byte window of the payload at a time, in a register,
  // taken lowest first. A mark that lies before the next item's start is a
  // count or value byte that equals the escape, inside an item already
  // decoded, and is passed over.
  size_t window = 0;
  uint64_t marks = map.words[0];
  size_t at = 0;
  // While an item's bytes lie whole in the stream and its output, spills
  // included, inside the destination, nothing else is checked; an output
  // that runs past the block's length shows once the fast items end.
  // A fast item's count and value bytes lie in the payload, and its literals
  // are read in 16-byte chunks that may look up to 15 bytes past them.
  const size_t fast_limit =
      std::min(payload_length, readable_length >= 13 ? readable_length - 13 : size_t{0});
  // Whole windows of 64 payload bytes first, while every item that starts
  // in the window lies whole in the payload and all that its items can write
  // (the literals since at, at most kWindowRuns runs of the longest, the
  // last one's spill) fits the destination: no item is checked alone.
  while (window + 64 + 3 <= fast_limit &&
         static_cast<size_t>(room_end - out) >= (window + 64 - at) + kWindowOutput) {
    while (marks != 0) {
      const size_t next = window + static_cast<size_t>(__builtin_ctzll(marks));
      marks &= marks - 1;
      if (next < at) continue;
      const size_t literals = next - at;
      copy_fast_literals(out, payload + at, literals);
      out += literals;
      at = take_fast_escape_item(payload, next, escape, out);
    }
    window += 64;
    marks = map.words[window / 64];
  }
  // Then item by item while each one's bytes and output fit.
  for (;;) {
    while (marks == 0) {
      window += 64;
      marks = map.words[window / 64];
    }
    const size_t next = window + static_cast<size_t>(__builtin_ctzll(marks));
    if (next < at) {
      marks &= marks - 1;
      continue;
    }
    if (next + 3 > fast_limit) break;
    const size_t literals = next - at;
    if (static_cast<size_t>(room_end - out) < literals + kFastItemRoom) break;
    marks &= marks - 1;
    copy_fast_literals(out, payload + at, literals);
    out += literals;
    at = take_fast_escape_item(payload, next, escape, out);
  }
  if (out > out_end) return 0;
  while (at < payload_length) {
    while (marks == 0) {
      window += 64;
      marks = map.words[window / 64];
    }
    const size_t next = window + static_cast<size_t>(__builtin_ctzll(marks));
    marks &= marks - 1;
    if (next < at) continue;
    // Everything up to the next escape is copied as it stands.
    const size_t literals = next - at;
    if (literals > static_cast<size_t>(out_end - out)) return 0;
    copy_literals(out, payload + at, literals, static_cast<size_t>(room_end - out),
                  readable_length - at);
    out += literals;
    at = next;
    if (at == payload_length) break;
    // An escape item: escape, 0 or escape, n, v.
    if (payload_length - at < 2) return 0;
    const uint8_t count = payload[at + 1];
    if (count == 0) {
      if (out == out_end) return 0;
      *out++ = escape;
      at += 2;
      continue;
    }
    if (payload_length - at < 3) return 0;
    const size_t run = size_t{count} + 3;
    if (run > static_cast<size_t>(out_end - out)) return 0;
    fill_run(out, run, payload[at + 2], static_cast<size_t>(room_end - out));
    out += run;
    at += 3;
  }
  return out == out_end ? output_length : 0;
}
