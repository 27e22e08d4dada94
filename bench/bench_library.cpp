// SPDX-License-Identifier: MIT
// Loading a full-screen picture (112000 bytes, stored in several blocks):
// from an open library and from the stored blocks in memory, for every
// picture of the sample presentation and for two synthetic ones (a smooth
// scene dithered to the 16 colours by error diffusion, and a few large areas
// of solid colour). Beside each, in the same run, the yardsticks: a classic
// decoder of both stages written byte at a time as in 1989 (a 4096-byte ring
// of spaces, a flag byte per eight items, runs byte by byte, no library
// calls), LZ4's and zlib's decoders of the same picture, and memcpy.
// bench/library_ratios.py runs this and prints the medians and ratios.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/library.h"
#include "tools/writer/libwriter.h"
#include "tools/writer/members.h"

namespace {

// Builds a set of pictures in several stored forms, then registers one benchmark for each pairing
// of a timing loop with a picture. Sample pictures come out of an existing library, while
// synthetic ones are computed as colour indices, packed, and written to a temporary library. Each
// picture travels as a PictureInput that the loops only read, so its compression, and for
// synthetic pictures the writing of the library, is done before any timing starts. Loops that
// produce a whole picture finish in check_output, which compares the result with the original
// bytes.
constexpr int kWidth = 640;
constexpr int kHeight = 350;
// Four bits for each of the 640 * 350 = 224000 pixels gives 112000 bytes.
constexpr size_t kPictureBytes = 112000;

struct Rgb {
  double r, g, b;
};

// The position in this table is the colour index that photograph_indices stores, so the order
// matters. Entry 6 breaks the regular pattern: its green is 85, not 170.
const std::array<Rgb, 16> kEgaColours = {{{0, 0, 0},
                                          {0, 0, 170},
                                          {0, 170, 0},
                                          {0, 170, 170},
                                          {170, 0, 0},
                                          {170, 0, 170},
                                          {170, 85, 0},
                                          {170, 170, 170},
                                          {85, 85, 85},
                                          {85, 85, 255},
                                          {85, 255, 85},
                                          {85, 255, 255},
                                          {255, 85, 85},
                                          {255, 85, 255},
                                          {255, 255, 85},
                                          {255, 255, 255}}};

// A landscape-like scene: sky gradient, sun, hills and texture, in RGB.
Rgb scene(int x, int y) {
  const double fx = x / double(kWidth);
  const double fy = y / double(kHeight);
  // The shapes are painted back to front: sun, hill and lake each replace the colour chosen before
  // them, so moving one of these tests changes what covers what.
  Rgb c{90 + 120 * fy, 140 + 80 * fy, 250 - 60 * fy};  // sky
  const double sun = std::hypot(fx - 0.75, fy - 0.25);
  if (sun < 0.08) c = {255, 230 - 300 * sun, 120};
  const double hill = 0.55 + 0.08 * std::sin(fx * 9.0) + 0.04 * std::sin(fx * 23.0 + 1.0);
  if (fy > hill) {
    const double depth = (fy - hill) * 3;
    const double texture = 20 * std::sin(x * 0.37 + y * 0.11) * std::cos(y * 0.23);
    c = {60 + 80 * depth + texture, 140 - 40 * depth + texture, 50 + 20 * depth};
  }
  // The factors 2 and 5 stretch the circle into a flat ellipse. With the limit of 0.5 it reaches
  // 0.25 of the width and 0.1 of the height from its centre, about x 32 to 352 and y 263 to 332.
  const double lake = std::hypot((fx - 0.3) * 2.0, (fy - 0.85) * 5.0);
  if (lake < 0.5) c = {40 + 60 * lake, 90 + 80 * lake, 200 - 40 * lake};
  return c;
}

// Floyd-Steinberg error diffusion to the 16 colours.
std::vector<uint8_t> photograph_indices() {
  // Kept in floating point because the pixels also collect the errors of their neighbours, which
  // can be negative or push a channel above 255.
  std::vector<Rgb> image(size_t{kWidth} * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      image[size_t(y) * kWidth + x] = scene(x, y);
  }
  std::vector<uint8_t> indices(image.size());
  auto spread = [&](int x, int y, const Rgb& e, double w) {
    // Error that would fall outside the picture is dropped. There is no test for a negative y
    // because the calls below pass only the current row or the next.
    if (x < 0 || x >= kWidth || y >= kHeight) return;
    Rgb& p = image[size_t(y) * kWidth + x];
    p.r += e.r * w;
    p.g += e.g * w;
    p.b += e.b * w;
  };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgb p = image[size_t(y) * kWidth + x];
      int best = 0;
      double best_distance = 1e18;
      // Picks the colour at the smallest squared distance; on a tie the strict comparison keeps
      // the lower index.
      for (int i = 0; i < 16; ++i) {
        const Rgb& q = kEgaColours[size_t(i)];
        const double d =
            (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
        if (d < best_distance) {
          best_distance = d;
          best = i;
        }
      }
      indices[size_t(y) * kWidth + x] = static_cast<uint8_t>(best);
      const Rgb& q = kEgaColours[size_t(best)];
      // The error goes only to pixels the scan has yet to visit, so the left-to-right,
      // top-to-bottom order is essential. The weights add up to 16/16. A grey of 100 becomes entry
      // 8 (85), leaving 15 per channel: 6.5625 goes right, 2.8125 below left, 4.6875 below and
      // 0.9375 below right.
      const Rgb e{p.r - q.r, p.g - q.g, p.b - q.b};
      spread(x + 1, y, e, 7.0 / 16);
      spread(x - 1, y + 1, e, 3.0 / 16);
      spread(x, y + 1, e, 5.0 / 16);
      spread(x + 1, y + 1, e, 1.0 / 16);
    }
  }
  return indices;
}

// A title screen: a background, a framed panel, a band and a disc.
std::vector<uint8_t> flat_indices() {
  std::vector<uint8_t> indices(size_t{kWidth} * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Later tests win over earlier ones: the disc covers part of the panel, and the band, rows
      // 301 to 319, cuts through the lower area of colour 2. The panel's frame is three pixels
      // wide, for instance x 61 to 63 on the left.
      uint8_t c = 1;
      if (y > 280) c = 2;
      if (x > 60 && x < 580 && y > 40 && y < 250)
        c = (x < 64 || x > 576 || y < 44 || y > 246) ? 15 : 7;
      if (std::hypot(x - 500, y - 120) < 50) c = 14;
      if (y > 300 && y < 320) c = 4;
      indices[size_t(y) * kWidth + x] = c;
    }
  }
  return indices;
}

// One picture and everything the decoders are timed on: its bytes, its
// stored block chain, a library that holds it, and the yardsticks' forms.
struct PictureInput {
  std::string name;
  std::vector<uint8_t> picture;
  std::vector<uint8_t> chain;
  std::string library_path;
  std::string member_name;
  bool library_is_temporary = false;
  // Total size of the blocks under the greedy parse. It stays 0 for sample pictures, and
  // load_from_library then leaves out the greedy counters.
  size_t greedy_bytes = 0;
  std::vector<uint8_t> lz4;
  std::vector<uint8_t> zlib;

  PictureInput() = default;
  // Copying is forbidden because the destructor deletes the temporary library; a destroyed copy
  // would take the file away from the object still using it.
  PictureInput(const PictureInput&) = delete;
  PictureInput& operator=(const PictureInput&) = delete;
  ~PictureInput() {
    if (library_is_temporary) std::filesystem::remove(library_path);
  }
};

// Reads a 16-bit word stored low byte first: the bytes 34 12 (hex) give 0x1234. The block and
// stream headers are read through this.
uint16_t word_at(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The RLE stream of every block of a chain, in order.
std::vector<std::vector<uint8_t>> block_streams(const std::vector<uint8_t>& chain) {
  std::vector<std::vector<uint8_t>> streams;
  // A block begins with its own total length, header included, so adding that word leads to the
  // next block. The second word is the length of the RLE stream the block decodes to. The walk
  // relies on a well-formed chain, as a zero length would not advance.
  for (size_t at = 0; at < chain.size(); at += word_at(chain.data() + at)) {
    // The decoder gets 64 bytes of room beyond the stream's length. The resize afterwards trims
    // them, so that the vector's size is the stream's length, which count_items uses as its end.
    std::vector<uint8_t> stream(word_at(chain.data() + at + 2) + size_t{64});
    lzss_decode({chain.data() + at, word_at(chain.data() + at)}, stream);
    stream.resize(word_at(chain.data() + at + 2));
    streams.push_back(std::move(stream));
  }
  return streams;
}

void make_yardstick_forms(PictureInput& input) {
  // Both compressors get a buffer of their worst-case size, which is then cut to the bytes
  // written. The decoders need the exact compressed size, and lz4_decode and zlib_inflate report
  // it as "stored".
  input.lz4.resize(size_t(LZ4_compressBound(int(kPictureBytes))));
  const int lz4_size = LZ4_compress_default(reinterpret_cast<const char*>(input.picture.data()),
                                            reinterpret_cast<char*>(input.lz4.data()),
                                            int(kPictureBytes), int(input.lz4.size()));
  input.lz4.resize(size_t(lz4_size));
  // Serves both ways: compress2 reads the buffer's capacity from it and replaces that with the
  // compressed size.
  uLongf zlib_size = compressBound(kPictureBytes);
  input.zlib.resize(zlib_size);
  compress2(input.zlib.data(), &zlib_size, input.picture.data(), kPictureBytes, Z_BEST_COMPRESSION);
  input.zlib.resize(zlib_size);
}

// A synthetic picture, written into a library in a temporary file.
std::unique_ptr<PictureInput> synthetic_input(std::vector<uint8_t> picture,
                                              const std::string& tag) {
  auto input = std::make_unique<PictureInput>();
  input->name = "synthetic/" + tag;
  input->picture = std::move(picture);
  input->chain = encode_member(input->picture);
  input->member_name = tag;
  // The process id in the name keeps benchmark runs going on at the same time from sharing or
  // deleting each other's file.
  input->library_path = (std::filesystem::temp_directory_path() /
                         ("bench_library_" + tag + "_" + std::to_string(::getpid()) + ".rpk"))
                            .string();
  std::string error;
  if (!write_library(input->library_path, {{tag, 1, 0, input->picture}}, &error)) {
    std::fprintf(stderr, "cannot write %s: %s\n", input->library_path.c_str(), error.c_str());
    std::abort();
  }
  // Set only after the library has been written, since it tells the destructor to remove the file.
  input->library_is_temporary = true;
  // The same blocks' streams coded by a plain greedy parse.
  for (const auto& stream : block_streams(input->chain))
    input->greedy_bytes += lzss_encode_block_greedy(stream).size();
  make_yardstick_forms(*input);
  return input;
}

// The stored bytes of a member, read from its library as the loader reads them.
bool read_chain(LibraryFile& lib, const LibraryEntry& entry, std::vector<uint8_t>& chain) {
  chain.resize(size_t(entry.stored_size));
  for (size_t at = 0; at < chain.size();) {
    // The read count is a 16-bit value, so longer members are read in pieces: 70000 stored bytes
    // take one read of 65535 and one of 4465. On a failed read the function returns false with the
    // chain only partly filled.
    const auto count = static_cast<uint16_t>(std::min<size_t>(chain.size() - at, 65535));
    if (library_read_at(lib, entry.data_offset + uint32_t(at), chain.data() + at, count) !=
        kLibraryOk)
      return false;
    at += count;
  }
  return true;
}

// Every full-screen picture of the sample's pictures.rpk.
std::vector<std::unique_ptr<PictureInput>> sample_inputs(const std::string& path) {
  std::vector<std::unique_ptr<PictureInput>> inputs;
  LibraryFile lib;
  // A library that can't be opened is not fatal: the empty list returned lets main go on with the
  // synthetic pictures.
  if (library_open(lib, path.c_str()) != kLibraryOk) {
    std::fprintf(stderr, "bench_library: %s: cannot open; only synthetic pictures are timed\n",
                 path.c_str());
    return inputs;
  }
  for (uint16_t i = 0; i < lib.entry_count; ++i) {
    uint8_t stored[kEntryBytes];
    if (library_read_at(lib, lib.directory_offset + uint32_t(i) * kEntryBytes, stored,
                        kEntryBytes) != kLibraryOk)
      break;
    const LibraryEntry entry = parse_entry(stored);
    // Members of another size are passed over, because the timing loops use output buffers of
    // exactly kPictureBytes.
    if (entry.size != kPictureBytes) continue;
    auto input = std::make_unique<PictureInput>();
    input->member_name = entry.name;
    input->name = "sample/" + input->member_name;
    input->library_path = path;
    Member member;
    if (member_load_entry(entry, member, lib) != kLibraryOk ||
        !read_chain(lib, entry, input->chain))
      continue;
    // The expected bytes of a sample picture come from the project's own loader. The classic
    // decoders, compared against them later, therefore act as an independent check on it.
    input->picture.assign(member.data(), member.data() + kPictureBytes);
    make_yardstick_forms(*input);
    inputs.push_back(std::move(input));
  }
  return inputs;
}

// The classic decoder of both stages, byte at a time.
size_t classic_lzss(const uint8_t* code, size_t code_length, size_t output_length, uint8_t* out) {
  uint8_t ring[4096];
  // The ring's initial content is part of the format: a match may refer to positions not yet
  // written and must then yield spaces. Writing starts at 4078, which is 4096 minus the longest
  // match of 18.
  std::memset(ring, 0x20, sizeof ring);
  unsigned r = 4078;
  unsigned flags = 0;
  size_t in = 0;
  size_t produced = 0;
  while (produced < output_length) {
    // The ones set above the flag byte count its items. Each shift moves them down, and bit 8
    // stays set for seven shifts; the eighth clears it and a new flag byte is fetched. Flags are
    // used lowest bit first, so 0x05 means literal, match, literal, then five matches.
    if (((flags >>= 1) & 256) == 0) {
      if (in >= code_length) break;
      flags = code[in++] | 0xFF00u;
    }
    if (flags & 1) {
      if (in >= code_length) break;
      const uint8_t c = code[in++];
      out[produced++] = c;
      ring[r++] = c;
      r &= 4095;
    } else {
      if (in + 1 >= code_length) break;
      unsigned i = code[in++];
      unsigned j = code[in++];
      // A match is two bytes: a 12-bit absolute ring position, whose top four bits are the high
      // nibble of the second byte, and a length in the low nibble. EE F2 (hex) gives position
      // 0xFEE = 4078 and j = 4, and since the loop includes k = j, five bytes are copied.
      i |= (j & 0xF0) << 4;
      j = (j & 0x0F) + 2;
      for (unsigned k = 0; k <= j && produced < output_length; ++k) {
        // Source and destination may overlap, so each byte must enter the ring before the next is
        // read. With one literal A at 4078, a match of five from 4078 yields five more As.
        const uint8_t c = ring[(i + k) & 4095];
        out[produced++] = c;
        ring[r++] = c;
        r &= 4095;
      }
    }
  }
  return produced;
}

// Expands one stream: two words (its length with the header, and the output length), the escape
// byte, then items from offset 5. A result of 0 means that a run did not fit or the total differed
// from the header.
size_t classic_rle(const uint8_t* stream, uint8_t* out, size_t room) {
  const size_t stream_length = word_at(stream);
  const size_t output_length = word_at(stream + 2);
  const uint8_t escape = stream[4];
  size_t in = 5;
  size_t produced = 0;
  while (in < stream_length && produced < room) {
    const uint8_t x = stream[in++];
    if (x != escape) {
      out[produced++] = x;
      continue;
    }
    const uint8_t count = stream[in++];
    // An escape followed by 0 stands for the escape byte itself. Any other count means count + 3
    // copies of the next byte, so runs span 4 to 258 bytes; a count of 5 gives 8.
    if (count == 0) {
      out[produced++] = escape;
      continue;
    }
    const uint8_t value = stream[in++];
    // Tested before the run is copied, as the copying loop has no limit of its own. The
    // subtraction can't wrap, because the outer loop guarantees produced < room.
    if (count + 3u > room - produced) return 0;
    for (unsigned k = 0; k < count + 3u; ++k)
      out[produced++] = value;
  }
  return produced == output_length ? produced : 0;
}

// Both classic stages over one stored block; the bytes it added to out.
size_t classic_block(const uint8_t* block, uint8_t* stream, uint8_t* out, size_t room) {
  const size_t length = word_at(block);
  const size_t stream_length = word_at(block + 2);
  // A short LZSS result stops here, so the RLE stage doesn't read bytes left in the reused buffer
  // by an earlier block.
  if (classic_lzss(block + 4, length - 4, stream_length, stream) != stream_length) return 0;
  return classic_rle(stream, out, room);
}

// Timing loops. Each checks once, after timing, that it yields the picture.

void check_output(benchmark::State& state, const PictureInput& input, const uint8_t* out) {
  // The DIFF counter is added only on a mismatch. The byte rate is counted in picture bytes
  // whatever the stored size, which makes the loops that end here comparable.
  if (!std::equal(input.picture.begin(), input.picture.end(), out)) state.counters["DIFF"] = 1;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPictureBytes));
}

// The input's library opened and its member's entry found, or the benchmark
// skipped with the reason.
bool open_member(benchmark::State& state, const PictureInput& input, LibraryFile& lib,
                 LibraryEntry& entry) {
  if (library_open(lib, input.library_path.c_str()) != kLibraryOk) {
    state.SkipWithError("cannot open the library");
    return false;
  }
  // The entry goes into the lookup with just its name set; afterwards the callers use it to locate
  // and load the member.
  entry_init(entry, input.member_name.c_str(), 0, 0, 0);
  if (library_lookup(lib, entry) != kLibraryOk) {
    state.SkipWithError("no such member");
    return false;
  }
  return true;
}

// Opening the library and finding the entry happen once, outside the timing. The Member lives
// inside the loop, so its construction and destruction are part of each measured load.
void load_from_library(benchmark::State& state, const PictureInput& input) {
  LibraryFile lib;
  LibraryEntry entry;
  if (!open_member(state, input, lib, entry)) return;
  for (auto _ : state) {
    Member member;
    if (member_load_entry(entry, member, lib) != kLibraryOk) {
      state.SkipWithError("load failed");
      return;
    }
    benchmark::DoNotOptimize(member.data());
  }
  // The members loaded in the loop are gone by now, so one more untimed load supplies the bytes to
  // compare.
  Member check;
  member_load_entry(entry, check, lib);
  check_output(state, input, check.data());
  state.counters["stored"] = double(input.chain.size());
  state.counters["ratio"] = double(kPictureBytes) / double(input.chain.size());
  if (input.greedy_bytes != 0) {
    state.counters["greedy_stored"] = double(input.greedy_bytes);
    state.counters["greedy_ratio"] = double(kPictureBytes) / double(input.greedy_bytes);
  }
}

// The classic decoder fed the way the loader is: each block read from the
// open library into a buffer of its own, then decoded.
void classic_load_from_library(benchmark::State& state, const PictureInput& input) {
  LibraryFile lib;
  LibraryEntry entry;
  if (!open_member(state, input, lib, entry)) return;
  std::vector<uint8_t> out(kPictureBytes);
  for (auto _ : state) {
    // Allocated as the loader allocates, and left as they come.
    const auto block = std::make_unique_for_overwrite<uint8_t[]>(65536);
    // 65536 bytes hold any block or stream, since their lengths are 16-bit words.
    const auto stream = std::make_unique_for_overwrite<uint8_t[]>(65536);
    size_t produced = 0;
    for (uint32_t at = 0; at < uint32_t(entry.stored_size);) {
      uint8_t header[2];
      library_read_at(lib, entry.data_offset + at, header, 2);
      const uint16_t length = word_at(header);
      // Reads the block again from its start, header included, because classic_block takes both
      // length words from the buffer.
      library_read_at(lib, entry.data_offset + at, block.get(), length);
      produced +=
          classic_block(block.get(), stream.get(), out.data() + produced, out.size() - produced);
      at += length;
    }
    benchmark::DoNotOptimize(out.data());
  }
  check_output(state, input, out.data());
}

// Runs the two library stages without file access and with buffers allocated before the timing,
// which leaves the decoding itself.
void stages_in_memory(benchmark::State& state, const PictureInput& input) {
  std::vector<uint8_t> stream(65536 + 64);
  std::vector<uint8_t> out(kPictureBytes);
  for (auto _ : state) {
    size_t produced = 0;
    for (size_t at = 0; at < input.chain.size(); at += word_at(input.chain.data() + at)) {
      const uint16_t length = word_at(input.chain.data() + at);
      const uint16_t stream_length = word_at(input.chain.data() + at + 2);
      lzss_decode({input.chain.data() + at, length}, stream);
      // The RLE stage is given exactly this block's stream, not the whole buffer, whose tail may
      // hold bytes of an earlier block.
      produced += rle_decode({stream.data(), stream_length},
                             {out.data() + produced, out.size() - produced});
    }
    benchmark::DoNotOptimize(out.data());
  }
  check_output(state, input, out.data());
}

void classic_stages_in_memory(benchmark::State& state, const PictureInput& input) {
  std::vector<uint8_t> stream(65536);
  std::vector<uint8_t> out(kPictureBytes);
  for (auto _ : state) {
    size_t produced = 0;
    for (size_t at = 0; at < input.chain.size(); at += word_at(input.chain.data() + at))
      produced += classic_block(input.chain.data() + at, stream.data(), out.data() + produced,
                                out.size() - produced);
    benchmark::DoNotOptimize(out.data());
  }
  check_output(state, input, out.data());
}

// The items of a chain's LZSS code: literals and matches.
void count_lzss_items(benchmark::State& state, const std::vector<uint8_t>& chain) {
  size_t literals = 0;
  size_t matches = 0;
  size_t matched_bytes = 0;
  for (size_t at = 0; at < chain.size(); at += word_at(chain.data() + at)) {
    const uint8_t* code = chain.data() + at + 4;
    // Counted in decoded bytes, not code bytes: a literal takes off one and a match its length.
    // The walk steps over the items without decoding them, and it ends when the stream length is
    // used up.
    size_t left = word_at(chain.data() + at + 2);
    size_t in = 0;
    unsigned flags = 0;
    while (left > 0) {
      if (((flags >>= 1) & 256) == 0) flags = code[in++] | 0xFF00u;
      if (flags & 1) {
        ++literals;
        ++in;
        --left;
      } else {
        // The last match may run past the end of the stream, so only the part that counts is
        // added, as classic_lzss does when it stops at output_length.
        const size_t length = std::min<size_t>((code[in + 1] & 0x0F) + 3u, left);
        ++matches;
        matched_bytes += length;
        left -= length;
        in += 2;
      }
    }
  }
  state.counters["literals"] = double(literals);
  state.counters["matches"] = double(matches);
  // The maximum keeps a chain without matches from dividing by zero; the average is then 0.
  state.counters["match_length"] = double(matched_bytes) / double(std::max<size_t>(matches, 1));
}

// The LZSS stage alone, counted in the bytes it yields (the RLE streams).
void lzss_stage(benchmark::State& state, const PictureInput& input) {
  count_lzss_items(state, input.chain);
  std::vector<uint8_t> stream(65536 + 64);
  size_t stream_total = 0;
  for (auto _ : state) {
    // Reset on each pass, so that after the loop it holds the total of one pass, which is then
    // multiplied by the iterations.
    stream_total = 0;
    for (size_t at = 0; at < input.chain.size(); at += word_at(input.chain.data() + at))
      stream_total +=
          size_t(lzss_decode({input.chain.data() + at, word_at(input.chain.data() + at)}, stream));
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream_total));
  state.counters["stream"] = double(stream_total);
}

// The items of RLE streams: literal bytes and runs.
void count_items(benchmark::State& state, const std::vector<std::vector<uint8_t>>& streams) {
  size_t literals = 0;
  size_t runs = 0;
  for (const auto& stream : streams) {
    for (size_t in = 5; in < stream.size();) {
      if (stream[in] != stream[4]) {
        ++literals;
        ++in;
      } else if (stream[in + 1] == 0) {
        // An escape with a zero count yields one byte, so it counts as a literal although it takes
        // two bytes.
        ++literals;
        in += 2;
      } else {
        ++runs;
        in += 3;
      }
    }
  }
  state.counters["literals"] = double(literals);
  state.counters["runs"] = double(runs);
}

// The RLE stage alone, from the blocks' streams decoded beforehand.
void rle_stage(benchmark::State& state, const PictureInput& input) {
  // Decoded before the timing loop, so the LZSS work is not part of this measurement.
  const auto streams = block_streams(input.chain);
  count_items(state, streams);
  std::vector<uint8_t> out(kPictureBytes);
  for (auto _ : state) {
    size_t produced = 0;
    for (const auto& stream : streams)
      produced += rle_decode(stream, {out.data() + produced, out.size() - produced});
    benchmark::DoNotOptimize(out.data());
  }
  check_output(state, input, out.data());
}

void lz4_decode(benchmark::State& state, const PictureInput& input) {
  std::vector<uint8_t> out(kPictureBytes);
  for (auto _ : state) {
    const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(input.lz4.data()),
                                             reinterpret_cast<char*>(out.data()),
                                             int(input.lz4.size()), int(out.size()));
    benchmark::DoNotOptimize(produced);
    benchmark::DoNotOptimize(out.data());
  }
  check_output(state, input, out.data());
  state.counters["stored"] = double(input.lz4.size());
}

void zlib_inflate(benchmark::State& state, const PictureInput& input) {
  std::vector<uint8_t> out(kPictureBytes);
  for (auto _ : state) {
    // Must be set again on every pass: uncompress takes the capacity from it and overwrites it
    // with the decoded size.
    uLongf out_size = kPictureBytes;
    if (uncompress(out.data(), &out_size, input.zlib.data(), input.zlib.size()) != Z_OK) {
      state.SkipWithError("inflate failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  check_output(state, input, out.data());
  state.counters["stored"] = double(input.zlib.size());
}

void copy_picture(benchmark::State& state, const PictureInput& input) {
  std::vector<uint8_t> out(kPictureBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), input.picture.data(), kPictureBytes);
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the copied bytes as observed, so it can't drop the copy whose
    // result is otherwise unread inside the loop.
    benchmark::ClobberMemory();
  }
  check_output(state, input, out.data());
}

using TimingLoop = void (*)(benchmark::State&, const PictureInput&);

struct NamedLoop {
  const char* name;
  TimingLoop loop;
};

constexpr NamedLoop kLoops[] = {
    {"Load", load_from_library},  {"ClassicLoad", classic_load_from_library},
    {"Stages", stages_in_memory}, {"ClassicStages", classic_stages_in_memory},
    {"LzssStage", lzss_stage},    {"RleStage", rle_stage},
    {"Lz4", lz4_decode},          {"Zlib", zlib_inflate},
    {"Memcpy", copy_picture},
};

// The sample's pictures.rpk: RPK_DEMO_DIR in the environment, else the one
// this build compiled.
std::string sample_pictures_path() {
  // The variable is read when the program runs, whereas RPK_BUILD_DEMO_DIR is fixed at compile
  // time.
  if (const char* dir = std::getenv("RPK_DEMO_DIR")) return std::string(dir) + "/pictures.rpk";
  return std::string(RPK_BUILD_DEMO_DIR) + "/pictures.rpk";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Owns the pictures for the whole run: the registered benchmarks keep plain pointers into it, so
  // it must outlive RunSpecifiedBenchmarks. Its destruction when main returns removes the
  // temporary libraries.
  std::vector<std::unique_ptr<PictureInput>> inputs = sample_inputs(sample_pictures_path());
  inputs.push_back(synthetic_input(make_picture(photograph_indices()), "photograph"));
  inputs.push_back(synthetic_input(make_picture(flat_indices()), "flat"));
  // With the loops outside and the pictures inside, all pictures of one decoder are registered
  // together, under names such as "Load/synthetic/flat".
  for (const NamedLoop& named : kLoops) {
    for (const auto& input : inputs) {
      const PictureInput* picture = input.get();
      const TimingLoop loop = named.loop;
      benchmark::RegisterBenchmark(
          (std::string(named.name) + "/" + picture->name).c_str(),
          [picture, loop](benchmark::State& state) { loop(state, *picture); });
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
