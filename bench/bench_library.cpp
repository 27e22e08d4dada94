// Loading a full-screen picture (112000 bytes, stored in several blocks) from
// an open library, for a dithered photograph and a flat-coloured picture,
// next to zlib's inflate of the same bytes as the yardstick; and the two
// decoding stages alone. The pictures are made here: the photograph is a
// smooth synthetic scene dithered to the 16 colours by error diffusion, the
// flat picture a few large areas of solid colour. A classic byte-by-byte
// ring decoder gives the LZSS stage's yardstick.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/library.h"
#include "tools/writer/libwriter.h"
#include "tools/writer/members.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 350;
constexpr size_t kPictureBytes = 112000;

struct Rgb {
  double r, g, b;
};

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
  Rgb c{90 + 120 * fy, 140 + 80 * fy, 250 - 60 * fy};  // sky
  const double sun = std::hypot(fx - 0.75, fy - 0.25);
  if (sun < 0.08) c = {255, 230 - 300 * sun, 120};
  const double hill = 0.55 + 0.08 * std::sin(fx * 9.0) + 0.04 * std::sin(fx * 23.0 + 1.0);
  if (fy > hill) {
    const double depth = (fy - hill) * 3;
    const double texture = 20 * std::sin(x * 0.37 + y * 0.11) * std::cos(y * 0.23);
    c = {60 + 80 * depth + texture, 140 - 40 * depth + texture, 50 + 20 * depth};
  }
  const double lake = std::hypot((fx - 0.3) * 2.0, (fy - 0.85) * 5.0);
  if (lake < 0.5) c = {40 + 60 * lake, 90 + 80 * lake, 200 - 40 * lake};
  return c;
}

// Floyd-Steinberg error diffusion to the 16 colours.
std::vector<uint8_t> photograph_indices() {
  std::vector<Rgb> image(size_t{kWidth} * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      image[size_t(y) * kWidth + x] = scene(x, y);
  }
  std::vector<uint8_t> indices(image.size());
  auto spread = [&](int x, int y, const Rgb& e, double w) {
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

// The picture written into a library in a temporary file.
struct PictureLibrary {
  std::vector<uint8_t> picture;
  std::vector<uint8_t> chain;
  std::string path;
  size_t block_count = 0;
  size_t greedy_bytes = 0;

  explicit PictureLibrary(std::vector<uint8_t> bytes, const std::string& tag)
      : picture(std::move(bytes)) {
    chain = encode_member(picture);
    path = (std::filesystem::temp_directory_path() /
            ("bench_library_" + tag + "_" + std::to_string(::getpid()) + ".rpk"))
               .string();
    std::string error;
    if (!write_library(path, {{"title", 1, 0, picture}}, &error)) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
      std::abort();
    }
    // The same blocks' streams coded by a plain greedy parse.
    for (size_t at = 0; at < chain.size();) {
      const uint16_t length = static_cast<uint16_t>(chain[at] | (chain[at + 1] << 8));
      const uint16_t stream_length = static_cast<uint16_t>(chain[at + 2] | (chain[at + 3] << 8));
      std::vector<uint8_t> stream(stream_length);
      lzss_decode({chain.data() + at, length}, stream);
      greedy_bytes += lzss_encode_block_greedy(stream).size();
      ++block_count;
      at += length;
    }
  }
  ~PictureLibrary() { std::filesystem::remove(path); }
};

PictureLibrary& photograph() {
  static PictureLibrary library(make_picture(photograph_indices()), "photo");
  return library;
}

PictureLibrary& flat() {
  static PictureLibrary library(make_picture(flat_indices()), "flat");
  return library;
}

void ratios(benchmark::State& state, const PictureLibrary& library) {
  state.counters["blocks"] = double(library.block_count);
  state.counters["stored"] = double(library.chain.size());
  state.counters["greedy_stored"] = double(library.greedy_bytes);
  state.counters["ratio"] = double(kPictureBytes) / double(library.chain.size());
  state.counters["greedy_ratio"] = double(kPictureBytes) / double(library.greedy_bytes);
}

void load_picture(benchmark::State& state, PictureLibrary& library) {
  LibraryFile lib;
  if (library_open(lib, library.path.c_str()) != kLibraryOk) {
    state.SkipWithError("cannot open the library");
    return;
  }
  for (auto _ : state) {
    Member member;
    if (load_member(lib, "title", member) != kLibraryOk) {
      state.SkipWithError("load failed");
      return;
    }
    benchmark::DoNotOptimize(member.data());
  }
  Member check;
  load_member(lib, "title", check);
  if (!std::equal(library.picture.begin(), library.picture.end(), check.data())) {
    state.SkipWithError("loaded bytes differ");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPictureBytes));
  ratios(state, library);
}

// The two stages alone, from the stored blocks in memory.
void decode_stages(benchmark::State& state, PictureLibrary& library, bool rle_too) {
  std::vector<uint8_t> stream(65536 + 64);
  std::vector<uint8_t> out(kPictureBytes);
  size_t stream_total = 0;
  for (auto _ : state) {
    size_t produced = 0;
    stream_total = 0;
    for (size_t at = 0; at < library.chain.size();) {
      const uint16_t length =
          static_cast<uint16_t>(library.chain[at] | (library.chain[at + 1] << 8));
      const uint16_t stream_length =
          static_cast<uint16_t>(library.chain[at + 2] | (library.chain[at + 3] << 8));
      lzss_decode({library.chain.data() + at, length}, stream);
      stream_total += stream_length;
      if (rle_too) {
        produced += rle_decode({stream.data(), stream_length},
                               {out.data() + produced, out.size() - produced});
      }
      at += length;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(stream.data());
  }
  // The LZSS stage alone is counted in the bytes it yields (the RLE stream).
  const size_t per_load = rle_too ? kPictureBytes : stream_total;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(per_load));
  state.counters["stream"] = double(stream_total);
}

// The classic ring decoder, byte by byte through the 4096-byte ring: the
// yardstick for the LZSS stage alone.
size_t classic_lzss(const uint8_t* code, size_t code_length, size_t output_length, uint8_t* out) {
  uint8_t ring[4096];
  std::memset(ring, 0x20, sizeof ring);
  unsigned r = 4078;
  unsigned flags = 0;
  size_t in = 0;
  size_t produced = 0;
  while (produced < output_length) {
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
      i |= (j & 0xF0) << 4;
      j = (j & 0x0F) + 2;
      for (unsigned k = 0; k <= j && produced < output_length; ++k) {
        const uint8_t c = ring[(i + k) & 4095];
        out[produced++] = c;
        ring[r++] = c;
        r &= 4095;
      }
    }
  }
  return produced;
}

void classic_stage(benchmark::State& state, PictureLibrary& library) {
  std::vector<uint8_t> stream(65536);
  size_t stream_total = 0;
  for (auto _ : state) {
    stream_total = 0;
    for (size_t at = 0; at < library.chain.size();) {
      const uint16_t length =
          static_cast<uint16_t>(library.chain[at] | (library.chain[at + 1] << 8));
      const uint16_t stream_length =
          static_cast<uint16_t>(library.chain[at + 2] | (library.chain[at + 3] << 8));
      stream_total +=
          classic_lzss(library.chain.data() + at + 4, length - 4u, stream_length, stream.data());
      at += length;
    }
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream_total));
}

void zlib_inflate(benchmark::State& state, const PictureLibrary& library) {
  uLongf packed_size = compressBound(kPictureBytes);
  std::vector<uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, library.picture.data(), kPictureBytes, Z_BEST_COMPRESSION);
  packed.resize(packed_size);
  std::vector<uint8_t> out(kPictureBytes);
  for (auto _ : state) {
    uLongf out_size = kPictureBytes;
    if (uncompress(out.data(), &out_size, packed.data(), packed.size()) != Z_OK) {
      state.SkipWithError("inflate failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPictureBytes));
  state.counters["stored"] = double(packed.size());
  state.counters["ratio"] = double(kPictureBytes) / double(packed.size());
}

void BM_LoadPicture_Photograph(benchmark::State& state) {
  load_picture(state, photograph());
}
void BM_LoadPicture_Flat(benchmark::State& state) {
  load_picture(state, flat());
}
void BM_Stages_Photograph(benchmark::State& state) {
  decode_stages(state, photograph(), true);
}
void BM_Stages_Flat(benchmark::State& state) {
  decode_stages(state, flat(), true);
}
void BM_LzssStage_Photograph(benchmark::State& state) {
  decode_stages(state, photograph(), false);
}
void BM_LzssStage_Flat(benchmark::State& state) {
  decode_stages(state, flat(), false);
}
void BM_ClassicLzss_Photograph(benchmark::State& state) {
  classic_stage(state, photograph());
}
void BM_ClassicLzss_Flat(benchmark::State& state) {
  classic_stage(state, flat());
}
void BM_ZlibInflate_Photograph(benchmark::State& state) {
  zlib_inflate(state, photograph());
}
void BM_ZlibInflate_Flat(benchmark::State& state) {
  zlib_inflate(state, flat());
}

BENCHMARK(BM_LoadPicture_Photograph);
BENCHMARK(BM_LoadPicture_Flat);
BENCHMARK(BM_Stages_Photograph);
BENCHMARK(BM_Stages_Flat);
BENCHMARK(BM_LzssStage_Photograph);
BENCHMARK(BM_LzssStage_Flat);
BENCHMARK(BM_ClassicLzss_Photograph);
BENCHMARK(BM_ClassicLzss_Flat);
BENCHMARK(BM_ZlibInflate_Photograph);
BENCHMARK(BM_ZlibInflate_Flat);

}  // namespace

BENCHMARK_MAIN();
