// SPDX-License-Identifier: MIT
// The two block decoders on hand-made blocks: the ring's starting state and
// wrap, overlapping copies, flag bytes, matches cut by the output length,
// RLE items and every way a stream can be malformed.
#include <gtest/gtest.h>

#include <random>

#include "library/library.h"
#include "tests/library/library_fixtures.h"

using libtest::Bytes;

namespace {

// Runs the LZSS stage on code with the given output length.
int32_t lzss(const Bytes& code, uint16_t output_length, Bytes& out, size_t room = 0) {
  const Bytes stored = libtest::block(output_length, code);
  out.assign(room > 0 ? room : output_length + 64u, 0xEE);
  const int32_t result = lzss_decode(stored, out);
  if (result >= 0) out.resize(output_length);
  return result;
}

TEST(Lzss, FirstItemMatchYieldsSpaces) {
  Bytes out;
  ASSERT_EQ(lzss({0x00, 0x00, 0x0F}, 18, out), 18);
  EXPECT_EQ(out, Bytes(18, 0x20));
}

TEST(Lzss, CopyReadsEachByteAfterTheLastOneIsStored) {
  Bytes out;
  // Literals A, B at ring 4078, 4079; match P = 4079, L = 5.
  ASSERT_EQ(lzss({0x03, 0x41, 0x42, 0xEF, 0xF2}, 7, out), 7);
  EXPECT_EQ(out, (Bytes{0x41, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42}));
  // P two behind the write position repeats a pair.
  ASSERT_EQ(lzss({0x03, 0x41, 0x42, 0xEE, 0xF4}, 9, out), 9);
  EXPECT_EQ(out, (Bytes{0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41}));
}

TEST(Lzss, WritePositionWrapsToZero) {
  // 19 literals: the 19th lands on ring position 0; a match at P = 0 reads
  // it, and a match at P = 4095 reads the 18th and then the 19th.
  Bytes code;
  Bytes expected;
  for (int i = 0; i < 19; ++i) {
    if (i % 8 == 0) code.push_back(i == 16 ? 0x07 : 0xFF);  // items 17-19 literal, then matches
    code.push_back(static_cast<uint8_t>(0x61 + i));
    expected.push_back(static_cast<uint8_t>(0x61 + i));
  }
  code.insert(code.end(), {0x00, 0x00});  // P = 0, L = 3
  code.insert(code.end(), {0xFF, 0xF0});  // P = 4095, L = 3
  expected.insert(expected.end(), {0x73, 0x73, 0x73});
  // The second match reads ring 4095 (the 18th byte), 0 (the 19th) and
  // 1, which the first match wrote.
  expected.insert(expected.end(), {0x72, 0x73, 0x73});
  Bytes out;
  ASSERT_EQ(lzss(code, static_cast<uint16_t>(expected.size()), out), int32_t(expected.size()));
  EXPECT_EQ(out, expected);
}

TEST(Lzss, NinthItemTakesItsFlagFromTheByteAfterTheEighthItem) {
  // Eight literals under 0xFF, then flag byte 0xFE: a match, then literals.
  Bytes code = {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0xFE, 0xF5, 0xF0, 9};
  Bytes out;
  // Match at P = 4085 (the 8th literal) of length 3 repeats byte 8.
  ASSERT_EQ(lzss(code, 12, out), 12);
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 9}));
}

TEST(Lzss, MatchPastTheOutputLengthEndsTheBlockWithoutReadingOn) {
  // Five bytes still missing, a match of 18: only five are produced and the
  // code ends right after the match (nothing more may be read).
  Bytes out;
  ASSERT_EQ(lzss({0x00, 0x00, 0x0F}, 5, out), 5);
  EXPECT_EQ(out, Bytes(5, 0x20));
  // Flag bits past the last item mean nothing.
  ASSERT_EQ(lzss({0x01, 0x41}, 1, out), 1);
  EXPECT_EQ(out, Bytes{0x41});
}

TEST(Lzss, EveryBlockStartsWithAFreshRing) {
  Bytes first;
  ASSERT_EQ(lzss({0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 8, first), 8);
  Bytes second;
  // P = 4078 would see byte 1 of the first block if the ring carried over.
  ASSERT_EQ(lzss({0x00, 0xEE, 0xF0}, 3, second), 3);
  EXPECT_EQ(second, Bytes(3, 0x20));
}

TEST(Lzss, CodeThatRunsOutOrRoomThatLacksFails) {
  Bytes out;
  EXPECT_EQ(lzss({0xFF, 1, 2, 3}, 10, out), -1);    // literals missing
  EXPECT_EQ(lzss({0x00, 0x05}, 10, out), -1);       // half a match
  EXPECT_EQ(lzss({}, 1, out), -1);                  // no flag byte
  EXPECT_EQ(lzss({0xFF, 1, 2, 3}, 3, out, 2), -1);  // destination too small
  const Bytes too_short = {0x03, 0x00};
  Bytes room(16);
  EXPECT_EQ(lzss_decode(too_short, room), -1);
}

TEST(Lzss, AgreesWithALiteralRingDecoderOnRandomCode) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const size_t output_length = 1 + rng() % (round < 200 ? 300 : 9000);
    Bytes code;
    // Plenty of code: random flags, literals and matches anywhere in the ring.
    while (code.size() < output_length * 2 + 16)
      code.push_back(static_cast<uint8_t>(rng()));
    Bytes expected;
    ASSERT_TRUE(libtest::ring_lzss_decode(code, output_length, expected));
    Bytes out;
    ASSERT_EQ(lzss(code, static_cast<uint16_t>(output_length), out), int32_t(output_length))
        << "round " << round;
    ASSERT_EQ(out, expected) << "round " << round;
  }
}

// Code whose matches reach only a few bytes back (1 to 24), so that most
// copies overlap their own output and repeat a short period.
Bytes nearby_match_code(std::mt19937& rng, size_t output_length) {
  Bytes code;
  size_t produced = 0;
  while (produced < output_length) {
    const auto flags = static_cast<uint8_t>(rng() & rng());  // mostly matches
    code.push_back(flags);
    for (int item = 0; item < 8; ++item) {
      if (flags >> item & 1) {
        code.push_back(static_cast<uint8_t>(rng()));
        ++produced;
        continue;
      }
      const unsigned distance = 1 + rng() % 24;
      const unsigned length = 3 + rng() % 16;
      const unsigned position = (4078 + produced - distance) & 4095;
      code.push_back(static_cast<uint8_t>(position));
      code.push_back(static_cast<uint8_t>(((position >> 4) & 0xF0) | (length - 3)));
      produced += length;
    }
  }
  return code;
}

TEST(Lzss, AgreesWithALiteralRingDecoderOnNearbyMatches) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    const size_t output_length = 1 + rng() % (round < 300 ? 200 : 6000);
    const Bytes code = nearby_match_code(rng, output_length);
    Bytes expected;
    ASSERT_TRUE(libtest::ring_lzss_decode(code, output_length, expected));
    // With room to spare past the output, and with none.
    for (const size_t room : {output_length + 64, output_length}) {
      Bytes out;
      ASSERT_EQ(lzss(code, static_cast<uint16_t>(output_length), out, room), int32_t(output_length))
          << "round " << round << ", room " << room;
      ASSERT_EQ(out, expected) << "round " << round << ", room " << room;
    }
  }
}

// --- RLE ---------------------------------------------------------------

uint16_t rle(const Bytes& stream, Bytes& out, size_t room) {
  out.assign(room, 0xEE);
  return rle_decode(stream, out);
}

TEST(Rle, LiteralsEscapedEscapeAndRuns) {
  const Bytes payload = {0x41, 0x90, 0x00, 0x90, 0x02, 0x42};
  Bytes out;
  EXPECT_EQ(rle(libtest::rle_stream(7, 0x90, payload), out, 7), 7);
  EXPECT_EQ(out, (Bytes{0x41, 0x90, 0x42, 0x42, 0x42, 0x42, 0x42}));
  // The same items fall one byte short of a stated 8.
  EXPECT_EQ(rle(libtest::rle_stream(8, 0x90, payload), out, 8), 0);
}

TEST(Rle, RunOfTheEscapeAndTheLongestRun) {
  Bytes out;
  EXPECT_EQ(rle(libtest::rle_stream(4, 0x90, {0x90, 0x01, 0x90}), out, 4), 4);
  EXPECT_EQ(out, Bytes(4, 0x90));
  EXPECT_EQ(rle(libtest::rle_stream(259, 0x00, {0x00, 0xFF, 0x37, 0x38}), out, 259), 259);
  Bytes expected(258, 0x37);
  expected.push_back(0x38);
  EXPECT_EQ(out, expected);
}

TEST(Rle, MalformedStreamsFailInsideTheirBuffers) {
  Bytes long_runs_then_literals = {0x90, 0xFF, 1, 0x90, 0xFF, 2, 0x90, 0xFF, 3};
  long_runs_then_literals.resize(long_runs_then_literals.size() + 20, 0x41);
  struct Case {
    const char* what;
    Bytes stream;
    size_t room;
  };
  const std::vector<Case> cases = {
      {"ends after an escape", libtest::rle_stream(2, 0x90, {0x41, 0x90}), 16},
      {"ends after a run count", libtest::rle_stream(5, 0x90, {0x90, 0x02}), 16},
      {"run longer than the output length", libtest::rle_stream(3, 0x90, {0x90, 0x01, 0x41}), 16},
      {"output length past the destination", libtest::rle_stream(9, 0x90, Bytes(9, 0x41)), 8},
      {"literals past the output length", libtest::rle_stream(2, 0x90, {1, 2, 3}), 16},
      {"escaped escape past the output length", libtest::rle_stream(1, 0x90, {1, 0x90, 0}), 16},
      {"stream length past the buffer", {0x20, 0x00, 0x01, 0x00, 0x90, 0x41}, 16},
      {"stream length below 6", {0x05, 0x00, 0x01, 0x00, 0x90, 0x41}, 16},
      {"no payload at all", {0x05, 0x00, 0x00, 0x00, 0x90}, 16},
      {"a run into no room at all", libtest::rle_stream(0, 0x90, {0x90, 0x01, 0x41}), 0},
      {"runs past the stated length and on past the destination",
       libtest::rle_stream(10, 0x90, long_runs_then_literals), 600},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(rle(c.stream, out, c.room), 0) << c.what;
    EXPECT_EQ(out.size(), c.room) << c.what;
  }
}

// The items of a stream decoded one byte at a time, the way the stream is
// defined: the yardstick for the decoder's word-at-a-time paths.
uint16_t reference_rle(const Bytes& stream, Bytes& out) {
  const size_t length = stream[0] | (stream[1] << 8);
  const size_t output_length = stream[2] | (stream[3] << 8);
  const uint8_t escape = stream[4];
  out.clear();
  for (size_t in = 5; in < length;) {
    if (stream[in] != escape) {
      out.push_back(stream[in++]);
    } else if (in + 1 >= length) {
      return 0;
    } else if (stream[in + 1] == 0) {
      out.push_back(escape);
      in += 2;
    } else if (in + 2 >= length) {
      return 0;
    } else {
      out.insert(out.end(), stream[in + 1] + size_t{3}, stream[in + 2]);
      in += 3;
    }
    if (out.size() > output_length) return 0;
  }
  return out.size() == output_length ? static_cast<uint16_t>(output_length) : 0;
}

// Random payloads of every shape: long stretches of literals, dense runs,
// runs of the escape value and escaped escapes, so that items fall on every
// position of the decoder's 16-byte chunks and 64-byte windows. Each is
// decoded into a destination of exactly its output length (nothing may be
// written past it) and into one with room to spare (which may be).
TEST(Rle, AgreesWithAByteAtATimeDecoderOnRandomStreams) {
  std::mt19937 rng(11);
  for (int round = 0; round < 600; ++round) {
    const uint8_t escape = static_cast<uint8_t>(rng());
    const unsigned run_share = rng() % 100;  // per cent of items that are runs
    Bytes payload;
    size_t output_length = 0;
    const size_t items = 1 + rng() % (round < 400 ? 200 : 4000);
    for (size_t i = 0; i < items && output_length < 60000; ++i) {
      if (rng() % 100 < run_share) {
        const uint8_t count = static_cast<uint8_t>(1 + rng() % 255);
        const uint8_t value = rng() % 4 == 0 ? escape : static_cast<uint8_t>(rng());
        payload.insert(payload.end(), {escape, count, value});
        output_length += count + 3u;
      } else if (rng() % 20 == 0) {
        payload.insert(payload.end(), {escape, 0});
        ++output_length;
      } else {
        uint8_t literal = static_cast<uint8_t>(rng());
        if (literal == escape) ++literal;
        payload.push_back(literal);
        ++output_length;
      }
    }
    const Bytes stream = libtest::rle_stream(static_cast<uint16_t>(output_length), escape, payload);
    Bytes expected;
    ASSERT_EQ(reference_rle(stream, expected), output_length) << "round " << round;
    Bytes exact(output_length);
    ASSERT_EQ(rle_decode(stream, exact), output_length) << "round " << round;
    ASSERT_EQ(exact, expected) << "round " << round;
    Bytes roomy(output_length + 300, 0xEE);
    ASSERT_EQ(rle_decode(stream, roomy), output_length) << "round " << round;
    roomy.resize(output_length);
    ASSERT_EQ(roomy, expected) << "round " << round;
    // Stated one byte or more short, the same items fail however much room
    // there is to spill into.
    const size_t short_length = output_length - 1 - rng() % output_length;
    const Bytes cut = libtest::rle_stream(static_cast<uint16_t>(short_length), escape, payload);
    Bytes spare(output_length + 300);
    ASSERT_EQ(rle_decode(cut, spare), 0) << "round " << round;
  }
}

// Random bytes as a stream: the decoder fails exactly where the items do not
// add up, and succeeds with the same bytes where they do.
TEST(Rle, AgreesWithAByteAtATimeDecoderOnRandomBytes) {
  std::mt19937 rng(13);
  for (int round = 0; round < 2000; ++round) {
    Bytes payload(1 + rng() % 300);
    for (uint8_t& byte : payload)
      byte = static_cast<uint8_t>(rng() % 8 == 0 ? 0x90 : rng());
    const size_t output_length = rng() % 2 == 0 ? payload.size() : rng() % 2000;
    const Bytes stream = libtest::rle_stream(static_cast<uint16_t>(output_length), 0x90, payload);
    Bytes expected;
    const uint16_t expected_result = reference_rle(stream, expected);
    Bytes out(output_length);
    ASSERT_EQ(rle_decode(stream, out), expected_result) << "round " << round;
    if (expected_result != 0) {
      ASSERT_EQ(out, expected) << "round " << round;
    }
  }
}

}  // namespace
