// SPDX-License-Identifier: MIT
// The library writer: what the encoders produce is read back byte for byte
// by the loader and by the classic ring decoder, blocks stay within their
// limits, runs and escapes are coded as intended, and members that cannot
// be stored are refused without leaving a file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "library/library.h"
#include "tests/library/library_fixtures.h"
#include "tools/writer/libwriter.h"
#include "tools/writer/members.h"

using libtest::Bytes;
using libtest::TempFile;

namespace {

uint16_t word(const Bytes& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Sample members of the kinds the viewer stores.
struct Sample {
  std::string what;
  Bytes bytes;
};

// Runs of 9 of a few values, one byte in four replaced by a random one: the
// runs' pieces recur at many lengths, which the LZSS stage matches better
// than RLE items of as many counts.
Bytes short_runs_among_noise() {
  std::mt19937 rng(13);
  Bytes bytes(30000);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : (i / 9) % 7);
  return bytes;
}

std::vector<Sample> make_samples() {
  std::mt19937 rng(11);
  std::vector<Sample> out;
  auto add = [&](std::string what, size_t n, auto make) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
      bytes[i] = static_cast<uint8_t>(make(i));
    out.push_back({std::move(what), std::move(bytes)});
  };
  for (size_t n : {1, 2, 3, 4, 17, 18, 19, 257, 258, 259, 4096, 4097, 65535, 65536}) {
    add("random " + std::to_string(n), n, [&](size_t) { return rng(); });
  }
  add("one value 140000", 140000, [](size_t) { return 0x55; });
  add("spaces 5000", 5000, [](size_t) { return 0x20; });
  add("every value equally", 256 * 40, [](size_t i) { return i % 256; });
  add("stripes", 30000, [](size_t i) { return (i / 80) % 3 == 0 ? 0xFF : (i % 7); });
  add("runs of every length", 33000, [](size_t i) {
    size_t k = 0;
    size_t edge = 0;
    while (edge + k + 1 <= i)
      edge += ++k;
    return k % 2 ? 0x90 : k;
  });
  add("text", 10000,
      [](size_t i) { return "the card's tune restarts from its first note. "[i % 46]; });
  add("few values", 10000, [&](size_t) { return "\x00\x01\x11\xFF"[rng() % 4]; });
  out.push_back({"short runs among noise", short_runs_among_noise()});
  return out;
}

const std::vector<Sample>& samples() {
  static const std::vector<Sample> all = make_samples();
  return all;
}

TEST(Writer, MembersRoundTripThroughTheLoader) {
  std::vector<MemberSource> members;
  for (const Sample& s : samples()) {
    MemberSource m;
    m.name = "m" + std::to_string(members.size());
    m.bytes = s.bytes;
    members.push_back(std::move(m));
  }
  Bytes image;
  std::string error;
  ASSERT_TRUE(build_library_image(members, image, &error)) << error;
  TempFile file(image);
  LibraryFile lib;
  ASSERT_EQ(library_open(lib, file.path().c_str()), kLibraryOk);
  const std::vector<Sample>& all = samples();
  for (size_t i = 0; i < members.size(); ++i) {
    Member loaded;
    LibraryEntry entry;
    ASSERT_EQ(load_member(lib, members[i].name.c_str(), loaded, &entry), kLibraryOk) << all[i].what;
    EXPECT_EQ(Bytes(loaded.bytes().begin(), loaded.bytes().end()), members[i].bytes) << all[i].what;
    EXPECT_EQ(entry.size, members[i].bytes.size());
  }
}

// Walks a member's chain and checks every block against the limits, the
// loader's decoders and the classic decoder.
TEST(Writer, BlocksStayWithinTheLimitsAndDecodeClassically) {
  for (const Sample& s : samples()) {
    const Bytes chain = encode_member(s.bytes);
    size_t at = 0;
    Bytes decoded;
    while (at < chain.size()) {
      ASSERT_GE(chain.size() - at, 10u) << s.what;
      const uint16_t length = word(chain, at);
      const uint16_t lzss_length = word(chain, at + 2);
      ASSERT_GE(length, 10u) << s.what;
      ASSERT_LE(length, 65534u) << s.what;
      ASSERT_LE(lzss_length, 65534u) << s.what;
      ASSERT_LE(at + length, chain.size()) << s.what;
      const Bytes code(chain.begin() + at + 4, chain.begin() + at + length);
      // A decoder that leaves ring bytes 4078..4095 unset and stops at the
      // end of the code reads exactly the stream.
      const Bytes classic = libtest::classic_lzss_decode(code, 0xA5);
      ASSERT_EQ(classic.size(), lzss_length) << s.what;
      Bytes stream(lzss_length);
      ASSERT_EQ(lzss_decode({chain.data() + at, length}, stream), lzss_length) << s.what;
      ASSERT_EQ(stream, classic) << s.what;
      ASSERT_EQ(word(stream, 0), lzss_length) << s.what;
      const uint16_t output = word(stream, 2);
      ASSERT_GE(output, 1u);
      const size_t before = decoded.size();
      decoded.resize(before + output);
      ASSERT_EQ(rle_decode(stream, {decoded.data() + before, output}), output) << s.what;
      at += length;
    }
    EXPECT_EQ(decoded, s.bytes) << s.what;
  }
}

TEST(Writer, RunsAndEscapesAreCodedAsIntended) {
  // All values but 0x37 appear: 0x37 becomes the escape and costs nothing.
  Bytes all_but;
  for (int v = 0; v < 256; ++v) {
    if (v != 0x37) all_but.push_back(static_cast<uint8_t>(v));
  }
  Bytes stream = rle_encode(all_but);
  EXPECT_EQ(stream[4], 0x37);
  EXPECT_EQ(stream.size(), 5 + all_but.size());
  EXPECT_EQ(word(stream, 0), stream.size());
  EXPECT_EQ(word(stream, 2), all_but.size());

  // A run of 258 is one item; 259 is that item and a literal; 3 stay literal.
  const Bytes run258(258, 0x41);
  stream = rle_encode(run258);
  ASSERT_EQ(stream.size(), 8u);
  EXPECT_EQ(stream[5], stream[4]);
  EXPECT_EQ(stream[6], 255);
  EXPECT_EQ(stream[7], 0x41);
  EXPECT_EQ(rle_encode(Bytes(259, 0x41)).size(), 9u);
  EXPECT_EQ(rle_encode(Bytes(3, 0x41)).size(), 8u);

  // When every value is used, the escape that is rarest outside runs wins,
  // and its literals are written as escape, 0.
  Bytes mixed;
  for (int v = 0; v < 256; ++v) {
    for (int k = 0; k < (v == 0x90 ? 1 : 2); ++k)
      mixed.push_back(static_cast<uint8_t>(v));
  }
  mixed.insert(mixed.end(), 40, 0x91);
  stream = rle_encode(mixed);
  EXPECT_EQ(stream[4], 0x90);
  Bytes back(mixed.size());
  ASSERT_EQ(rle_decode(stream, back), mixed.size());
  EXPECT_EQ(back, mixed);
  EXPECT_TRUE(rle_encode(Bytes(65536, 0)).empty()) << "more than one block's output";
}

TEST(Writer, OptimalParseIsNeverWorseThanGreedy) {
  size_t optimal_total = 0;
  size_t greedy_total = 0;
  for (const Sample& s : samples()) {
    const Bytes stream = rle_encode(
        Bytes(s.bytes.begin(), s.bytes.begin() + std::min<size_t>(s.bytes.size(), 60000)));
    const size_t optimal = lzss_encode_block(stream).size();
    const size_t greedy = lzss_encode_block_greedy(stream).size();
    EXPECT_LE(optimal, greedy + 1) << s.what;  // flag-byte rounding only
    optimal_total += optimal;
    greedy_total += greedy;
    const Bytes greedy_block = lzss_encode_block_greedy(stream);
    Bytes out;
    ASSERT_TRUE(libtest::ring_lzss_decode(Bytes(greedy_block.begin() + 4, greedy_block.end()),
                                          stream.size(), out));
    EXPECT_EQ(out, stream) << s.what;
  }
  EXPECT_LT(optimal_total, greedy_total);
}

TEST(Writer, ShortRunsAreLeftToTheLzssStageWhereThatCodesSmaller) {
  const Bytes bytes = short_runs_among_noise();
  const size_t with_every_run_coded = lzss_encode_block(rle_encode(bytes)).size();
  const Bytes chain = encode_member(bytes);
  EXPECT_LT(chain.size(), with_every_run_coded);
  ASSERT_EQ(word(chain, 0), chain.size()) << "one block";
  Bytes stream(word(chain, 2));
  ASSERT_EQ(lzss_decode(chain, stream), int32_t(stream.size()));
  Bytes back(bytes.size());
  ASSERT_EQ(rle_decode(stream, back), bytes.size());
  EXPECT_EQ(back, bytes);
}

TEST(Writer, PointerTablesAndStringLists) {
  std::vector<Bytes> items = {Bytes(70000, 0x01), {0x02, 0x03}, {0x04}};
  const Bytes member = make_pointer_table_member(items);
  ASSERT_EQ(member.size(), 12u + 70003u);
  // The third item lies past 65535: H carries it, L stays below 16.
  const uint32_t offset = word(member, 8) + 16u * word(member, 10);
  EXPECT_EQ(offset, 12u + 70002u);
  EXPECT_LT(word(member, 8), 16);
  EXPECT_EQ(word(member, 0), 12);
  EXPECT_EQ(word(member, 2), 0);

  std::vector<MemberSource> sources = {
      {"Icon", 4, 3, member},
      {"About", 3, 2, make_string_list({"@1Hello", ""})},
  };
  Bytes image;
  ASSERT_TRUE(build_library_image(sources, image, nullptr));
  TempFile file(image);
  LibraryFile lib;
  ASSERT_EQ(library_open(lib, file.path().c_str()), kLibraryOk);
  Member icon;
  ASSERT_EQ(load_member(lib, "Icon", icon), kLibraryOk);
  ASSERT_EQ(icon.item_count(), 3);
  EXPECT_EQ(*icon.item(1), 0x02);
  EXPECT_EQ(*icon.item(2), 0x04);
  EXPECT_EQ(icon.item_bytes(2).size(), 1u);
  Member about;
  ASSERT_EQ(load_member(lib, "About", about), kLibraryOk);
  ASSERT_EQ(about.item_count(), 2);
  EXPECT_STREQ(about.lines()[0], "@1Hello");
  EXPECT_STREQ(about.lines()[1], "");
}

TEST(Writer, MembersThatCannotBeStoredAreRefused) {
  struct Case {
    const char* what;
    std::vector<MemberSource> members;
  };
  std::vector<MemberSource> too_many;
  for (int i = 0; i < 781; ++i)
    too_many.push_back({"m" + std::to_string(i), 1, 0, {1}});
  const std::vector<Case> cases = {
      {"name of 26 bytes", {{std::string(26, 'a'), 1, 0, {1}}}},
      {"empty name", {{"", 1, 0, {1}}}},
      {"zero byte in the name", {{std::string("a\0b", 3), 1, 0, {1}}}},
      {"empty member", {{"a", 1, 0, {}}}},
      {"table longer than the member", {{"a", 3, 2, {4, 0, 0, 0}}}},
      {"table item outside the member", {{"a", 4, 1, {4, 0, 0, 0}}}},
      {"negative item count", {{"a", 3, -1, {4, 0, 0, 0, 1}}}},
      {"more than 780 members", too_many},
  };
  for (const Case& c : cases) {
    Bytes image = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(build_library_image(c.members, image, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(image.empty()) << c.what;
  }
  // A 25-byte name and 780 members are fine.
  too_many.pop_back();
  too_many[0].name = std::string(25, 'z');
  Bytes image;
  EXPECT_TRUE(build_library_image(too_many, image, nullptr));
}

TEST(Writer, WritingReplacesTheFileOrLeavesNothing) {
  TempFile existing(Bytes{9, 9, 9});
  std::string error;
  ASSERT_TRUE(write_library(existing.path(), {{"a", 1, 0, {1, 2}}}, &error)) << error;
  LibraryFile lib;
  ASSERT_EQ(library_open(lib, existing.path().c_str()), kLibraryOk);
  library_close(lib);
  // A refused member leaves the old file alone and no temporary behind.
  EXPECT_FALSE(write_library(existing.path(), {{"", 1, 0, {1}}}, &error));
  EXPECT_EQ(library_open(lib, existing.path().c_str()), kLibraryOk);
  library_close(lib);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(existing.dir())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
  EXPECT_FALSE(write_library(existing.dir() + "/missing/x.rpk", {{"a", 1, 0, {1}}}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(existing.dir() + "/missing"));
}

TEST(Writer, EmptyLibraryIsJustTheHeader) {
  Bytes image;
  ASSERT_TRUE(build_library_image({}, image, nullptr));
  ASSERT_EQ(image.size(), 32u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 20), "QOR 91 library file.");
  EXPECT_EQ(image[20], 0x0D);
  EXPECT_EQ(image[23], 0x00);
  EXPECT_EQ(word(image, 24), 1);
  EXPECT_EQ(word(image, 26), 0);
  EXPECT_EQ(word(image, 28), 32);
}

// A cache may stand in for the encoder: the library it gives is the same, and
// a member whose bytes repeat can reuse the chain made for the first.
TEST(LibraryWriter, AnEncoderThatKeepsChainsByContentGivesTheSameLibrary) {
  const std::vector<MemberSource> members = {{"One", 1, 0, Bytes(3000, 7)},
                                             {"Two", 1, 0, Bytes(70000, 9)},
                                             {"Again", 1, 0, Bytes(3000, 7)}};
  Bytes plain;
  ASSERT_TRUE(build_library_image(members, plain, nullptr));
  std::map<Bytes, Bytes> kept;
  int encoded = 0;
  const MemberEncoder cached = [&](std::span<const uint8_t> bytes) {
    Bytes key(bytes.begin(), bytes.end());
    auto it = kept.find(key);
    if (it == kept.end()) {
      ++encoded;
      it = kept.emplace(std::move(key), encode_member(bytes)).first;
    }
    return it->second;
  };
  Bytes with_cache;
  ASSERT_TRUE(build_library_image(members, with_cache, nullptr, cached));
  EXPECT_EQ(with_cache, plain);
  EXPECT_EQ(encoded, 2);
}

// A library laid out around chains made before (their members' bytes gone)
// is, header, chains and directory one after the other, the library the
// writer makes from the bytes; a member it cannot store is refused.
TEST(LibraryWriter, AFrameAroundChainsMadeBeforeIsTheLibraryOfTheirBytes) {
  const std::vector<MemberSource> members = {{"One", 1, 0, Bytes(3000, 7)},
                                             {"Two", 2, 0, Bytes(70000, 9)},
                                             {"Three", 1, 0, Bytes{1, 2, 3}}};
  Bytes plain;
  ASSERT_TRUE(build_library_image(members, plain, nullptr));
  std::vector<MemberSource> emptied = members;
  std::vector<StoredChain> chains;
  for (MemberSource& member : emptied) {
    chains.push_back({encode_member(member.bytes), member.bytes.size()});
    member.bytes.clear();
  }
  LibraryFrame frame;
  std::string error;
  ASSERT_TRUE(frame_library(emptied, chains, frame, &error)) << error;
  Bytes pieced = frame.header;
  for (const StoredChain& chain : chains)
    pieced.insert(pieced.end(), chain.blocks.begin(), chain.blocks.end());
  pieced.insert(pieced.end(), frame.directory.begin(), frame.directory.end());
  EXPECT_EQ(pieced, plain);

  struct Case {
    const char* what;
    size_t member;
    std::string name;
    size_t decoded_size;
    bool drop_chain;
  };
  for (const Case& c : {Case{"a name too long", 1, std::string(26, 'x'), 70000, false},
                        Case{"nothing to decode to", 2, "Three", 0, false},
                        Case{"no chain", 0, "One", 3000, true}}) {
    std::vector<MemberSource> bad = emptied;
    std::vector<StoredChain> bad_chains = chains;
    bad[c.member].name = c.name;
    bad_chains[c.member].decoded_size = c.decoded_size;
    if (c.drop_chain) bad_chains[c.member].blocks.clear();
    error.clear();
    EXPECT_FALSE(frame_library(bad, bad_chains, frame, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  chains.pop_back();
  EXPECT_FALSE(frame_library(emptied, chains, frame, &error));
}

// Planes are made eight pixels at a time and the rest of a row bit by bit:
// random indices come back from the layout's reader at every width (whole
// bytes, a few pixels more, fewer than eight) and for a full-screen picture.
TEST(LibraryWriter, PlanesHoldEveryPixelsIndexAtEveryWidth) {
  std::mt19937 random(26);
  std::uniform_int_distribution<int> colour(0, 15);
  const auto random_indices = [&](size_t count) {
    Bytes indices(count);
    for (uint8_t& index : indices)
      index = static_cast<uint8_t>(colour(random));
    return indices;
  };
  for (const int width : {1, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 640}) {
    const Bytes indices = random_indices(static_cast<size_t>(width) * 5);
    int read_width = 0;
    int read_height = 0;
    Bytes read;
    ASSERT_TRUE(
        read_image_block(make_image_block(width, 5, indices), read_width, read_height, read))
        << width;
    EXPECT_EQ(read_width, width);
    EXPECT_EQ(read_height, 5);
    EXPECT_EQ(read, indices) << width;
  }
  const Bytes page = random_indices(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  Bytes read;
  ASSERT_TRUE(read_picture(make_picture(page), read));
  EXPECT_EQ(read, page);
}

}  // namespace
