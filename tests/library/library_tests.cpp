// SPDX-License-Identifier: MIT
// Opening libraries, looking members up and loading them: the statuses, the
// directory rules (last entry wins, exact 26-byte names, the 780-entry
// limit), block chains, pointer tables, and the malformed members that must
// fail without leaving anything allocated.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "library/library.h"
#include "tests/library/library_fixtures.h"
#include "tools/writer/libwriter.h"

using libtest::Bytes;
using libtest::RawMember;
using libtest::TempFile;

namespace {

// The tests build a library image in memory, often with one field wrong, write it to a temporary
// file, and go through library_open and load_member to check the status and the loaded bytes. This
// helper makes the usual well-formed member, one literal block with a matching size, which tests
// then alter or extend. Whoever appends blocks or sets a table must also correct size or
// item_count, since nothing updates them. A few tests work below that path, on directory entries,
// or around it, by changing the heap budget or the file while the library is open.
RawMember plain(const std::string& name, const Bytes& bytes, int16_t kind = 1) {
  RawMember member;
  member.name = name;
  member.kind = kind;
  member.stored = libtest::plain_block(bytes);
  member.size = static_cast<int64_t>(bytes.size());
  return member;
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Opens the file, loads name, closes; the status of the load.
int16_t load_from(const Bytes& image, const char* name, Member& member) {
  // The file is declared before the library, so the library is destroyed first and the folder is
  // removed after it.
  TempFile file(image);
  LibraryFile lib;
  const int16_t opened = library_open(lib, file.path().c_str());
  // A failed open is moved up by 1000, so a test expecting a load status cannot take one for the
  // other.
  if (opened != kLibraryOk) return static_cast<int16_t>(1000 + opened);
  return load_member(lib, name, member);
}

TEST(LibraryOpen, StatusesOfOpeningAndClosing) {
  LibraryFile lib;
  EXPECT_EQ(library_open(lib, "/nonexistent/nothing.rpk"), kLibraryCannotOpen);
  EXPECT_EQ(lib.handle, 0);
  EXPECT_EQ(library_close(lib), kLibraryOk);

  Bytes header = libtest::raw_library({});
  ASSERT_EQ(header.size(), 32u);
  {
    // One byte short of the 32-byte header is enough to be refused, and the handle has to be back
    // at zero afterwards.
    TempFile short_file(Bytes(header.begin(), header.end() - 1));
    EXPECT_EQ(library_open(lib, short_file.path().c_str()), kLibraryNotALibrary);
    EXPECT_EQ(lib.handle, 0);
  }
  {
    TempFile version2(libtest::raw_library({}, 2));
    EXPECT_EQ(library_open(lib, version2.path().c_str()), kLibraryNotALibrary);
    EXPECT_EQ(lib.handle, 0);
  }
  {
    Bytes odd_signature = header;
    // Only the 24 signature bytes are overwritten. The version, count and directory offset behind
    // them stay valid, and the open succeeds, so the signature text does not decide it.
    std::memset(odd_signature.data(), 'x', 24);
    TempFile file(odd_signature);
    ASSERT_EQ(library_open(lib, file.path().c_str()), kLibraryOk);
    EXPECT_GT(lib.handle, 0);
    EXPECT_EQ(lib.entry_count, 0);
    EXPECT_EQ(lib.directory_offset, 32u);
    Member member;
    EXPECT_EQ(load_member(lib, "anything", member), kLibraryNotFound);
    EXPECT_FALSE(member);
    EXPECT_EQ(library_close(lib), kLibraryOk);
    EXPECT_EQ(lib.handle, 0);
  }
  EXPECT_EQ(library_open(lib, "/"), kLibraryCannotOpen);  // a folder is no file
}

TEST(LibraryOpen, AReadOnlyLibraryOpens) {
#ifdef _WIN32
  GTEST_SKIP() << "setuid and mode bits are POSIX; the Windows side opens every library for "
                  "reading and sharing only";
#else
  TempFile file(libtest::raw_library({plain("Font8x8", text("glyphs"))}));
  ASSERT_EQ(::chmod(file.path().c_str(), 0444), 0);
  // mkdtemp makes a folder that only its owner may enter. Without this the child that gives up
  // root could not reach the file at all.
  ASSERT_EQ(::chmod(file.dir().c_str(), 0755), 0);
  // Run where write access is really refused: as root, in a child that has
  // given up root.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because a process that has already given up root may no longer
    // change it. Each failing step leaves with its own code, and _exit keeps the child from
    // removing the parent's folder.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    if (::access(file.path().c_str(), W_OK) == 0) ::_exit(11);  // the test would prove nothing
    LibraryFile lib;
    if (library_open(lib, file.path().c_str()) != kLibraryOk) ::_exit(12);
    Member member;
    if (load_member(lib, "Font8x8", member) != kLibraryOk) ::_exit(13);
    if (member.size() != 6 || std::memcmp(member.data(), "glyphs", 6) != 0) ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 writable, 12 open, 13 load, 14 bytes";
#endif
}

TEST(LibraryLookup, LastEntryOfANameWinsAndNamesMatchExactly) {
  // 25 characters are the longest name that still leaves room for an ending zero in the 26-byte
  // field.
  const std::string name25 = "abcdefghijklmnopqrstuvwxy";
  const Bytes image = libtest::raw_library({
      plain("Font8x8", text("first")),
      plain("font8x8", text("lower")),
      plain("Font8x8", text("second")),
      plain(name25, text("long")),
      [] {
        RawMember hidden = plain("", text("hidden"));
        // The length of 10 is given because a plain C string would stop at the zero and lose the
        // four bytes after it.
        const std::string field("Watch\0junk", 10);  // bytes after the name
        hidden.name_field.assign(field.begin(), field.end());
        return hidden;
      }(),
  });
  Member member;
  ASSERT_EQ(load_from(image, "Font8x8", member), kLibraryOk);
  EXPECT_EQ(Bytes(member.bytes().begin(), member.bytes().end()), text("second"));
  ASSERT_EQ(load_from(image, "font8x8", member), kLibraryOk);
  EXPECT_EQ(Bytes(member.bytes().begin(), member.bytes().end()), text("lower"));
  EXPECT_EQ(load_from(image, "FONT8X8", member), kLibraryNotFound);
  EXPECT_EQ(load_from(image, "Font8x", member), kLibraryNotFound);
  // The text before the zero is the same, but the bytes after it differ from the zeros of a
  // searched name. The whole field has to match, so this entry is not found.
  EXPECT_EQ(load_from(image, "Watch", member), kLibraryNotFound);
  ASSERT_EQ(load_from(image, name25.c_str(), member), kLibraryOk);
  // A longer name is cut to its first 25 bytes.
  ASSERT_EQ(load_from(image, (name25 + "zzz").c_str(), member), kLibraryOk);
  EXPECT_EQ(Bytes(member.bytes().begin(), member.bytes().end()), text("long"));
}

TEST(LibraryLookup, AFoundEntryIsCopiedAndAMissOrFailureLeavesItAlone) {
  const Bytes image = libtest::raw_library({plain("Tune", text("abcd"), 2)});
  TempFile file(image);
  LibraryFile lib;
  ASSERT_EQ(library_open(lib, file.path().c_str()), kLibraryOk);
  LibraryEntry entry;
  // Only the name is filled in. The lookup has to supply the rest, and the checks below compare it
  // with what the image holds.
  entry_init(entry, "Tune", 0, 0, 0);
  ASSERT_EQ(library_lookup(lib, entry), kLibraryOk);
  EXPECT_EQ(entry.kind, 2);
  // A single member's data follow the 32-byte header directly.
  EXPECT_EQ(entry.data_offset, 32u);
  EXPECT_EQ(entry_data_size(entry), 4u);
  EXPECT_EQ(entry_item_count(entry), 0);
  LibraryEntry missing;
  // The odd values 7, 99 and 3 are there to be found again: a miss that cleared or half filled the
  // entry would change them.
  entry_init(missing, "Nope", 7, 99, 3);
  EXPECT_EQ(library_lookup(lib, missing), kLibraryNotFound);
  EXPECT_EQ(missing.kind, 7);
  EXPECT_EQ(missing.size, 99u);
  EXPECT_EQ(missing.item_count, 3);
  LibraryEntry none;
  entry_init(none, nullptr, 0, 0, 0);
  EXPECT_EQ(none.name[0], 0);
}

TEST(LibraryLookup, SevenHundredEightyEntriesAreSearchedAndMoreAreNot) {
  // At 42 bytes an entry, 780 entries make a directory of 32760 bytes and 781 make 32802.
  for (int count : {780, 781}) {
    std::vector<RawMember> members;
    for (int i = 0; i < count; ++i)
      members.push_back(plain("m" + std::to_string(i), {1, 2, 3}));
    TempFile file(libtest::raw_library(members));
    LibraryFile lib;
    // Opening succeeds for both counts. The limit only shows when a member is looked up.
    ASSERT_EQ(library_open(lib, file.path().c_str()), kLibraryOk) << count;
    Member member;
    const int16_t expected = count == 780 ? kLibraryOk : kLibraryNoMemory;
    // The first and the last entry are both tried. With 781 entries neither is found, so the
    // directory is refused as a whole and not searched up to the limit.
    EXPECT_EQ(load_member(lib, "m0", member), expected) << count;
    EXPECT_EQ(load_member(lib, ("m" + std::to_string(count - 1)).c_str(), member), expected)
        << count;
  }
}

TEST(MemberLoad, SeveralBlocksFillOneBufferBackToBack) {
  // 112000 bytes in blocks of 40000, 40000 and 32000.
  Bytes picture(112000);
  std::mt19937 rng(3);
  // Values stay below 200, which leaves plain_block a free escape value in each piece. The fixed
  // seed gives the same picture in every run.
  for (auto& b : picture)
    b = static_cast<uint8_t>(rng() % 200);
  RawMember member;
  member.name = "title";
  for (size_t at = 0; at < picture.size(); at += 40000) {
    // The last piece is what remains: 112000 - 80000 = 32000 bytes.
    const size_t n = std::min<size_t>(40000, picture.size() - at);
    const Bytes piece(picture.begin() + at, picture.begin() + at + n);
    const Bytes stored = libtest::plain_block(piece);
    member.stored.insert(member.stored.end(), stored.begin(), stored.end());
  }
  member.size = 112000;
  Member loaded;
  ASSERT_EQ(load_from(libtest::raw_library({member}), "title", loaded), kLibraryOk);
  ASSERT_EQ(loaded.size(), 112000u);
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), loaded.data()));
  EXPECT_EQ(loaded.data()[112000], 0) << "spare byte";
  EXPECT_EQ(loaded.item_count(), 0);
}

TEST(MemberLoad, TheSmallestAndTheLargestBlock) {
  // A 10-byte block: three literals and a 3-byte match make the stream
  // 06 00 01 00 01 00 (escape 0x01, payload 0x00): one member byte 0x00.
  const Bytes ten = libtest::block(6, {0x07, 0x06, 0x00, 0x01, 0xEF, 0xF0});
  // Flag byte 0x07 marks three literals, which land at ring positions 4078 to 4080. The pair EF F0
  // then copies three bytes from 4079: 00, 01, and the 00 it has just written itself. With the
  // 4-byte header the six code bytes make 10.
  ASSERT_EQ(ten.size(), 10u);
  RawMember small;
  small.name = "tiny";
  small.stored = ten;
  small.size = 1;
  Member loaded;
  // The block is the last thing in the file: the directory comes first.
  ASSERT_EQ(load_from(libtest::raw_library_directory_first({small}), "tiny", loaded), kLibraryOk);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.data()[0], 0x00);

  // A block of 65534 bytes: literal code for a 58248-byte stream (65529
  // code bytes) and one trailing byte that the decoder never reads.
  Bytes payload(58243);
  std::mt19937 rng(5);
  // Zero is kept out of the payload because it serves as the escape, so every byte stands for
  // itself.
  for (auto& b : payload)
    b = static_cast<uint8_t>(1 + rng() % 255);
  const Bytes stream = libtest::rle_stream(58243, 0x00, payload);
  // The stream is 58243 + 5 = 58248 bytes and needs 58248 / 8 = 7281 flag bytes, which makes
  // 65529. The extra byte and the 4-byte header bring the block to 65534.
  Bytes code = libtest::literal_code(stream);
  code.push_back(0x5A);
  const Bytes large = libtest::block(static_cast<uint16_t>(stream.size()), code);
  ASSERT_EQ(large.size(), 65534u);
  RawMember big;
  big.name = "big";
  big.stored = large;
  big.size = 58243;
  ASSERT_EQ(load_from(libtest::raw_library({big}), "big", loaded), kLibraryOk);
  EXPECT_EQ(Bytes(loaded.bytes().begin(), loaded.bytes().end()), payload);
}

TEST(MemberLoad, PointerTablesBecomeItemAddresses) {
  // Kind 3: entry 0 as H = 1, L = 2 (offset 18), entry 1 as H = 0, L = 8.
  Bytes bytes = {0x02, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00};
  // The explicit length keeps the zeros inside the text. After the 8 table bytes, "one" starts at
  // 8 and "three" at 8 + 4 + 4 + 2 = 18.
  const std::string tail("one\0two\0--three\0", 16);
  bytes.insert(bytes.end(), tail.begin(), tail.end());  // offset 8 "one", offset 18 "three"
  RawMember member = plain("CardHelpe", bytes, 3);
  member.item_count = 2;
  Member loaded;
  ASSERT_EQ(load_from(libtest::raw_library({member}), "CardHelpe", loaded), kLibraryOk);
  ASSERT_EQ(loaded.item_count(), 2);
  // Each pair is stored as L and then H, and the offset is H * 16 + L: 1 * 16 + 2 = 18 for entry
  // 0, and 0 * 16 + 8 = 8 for entry 1. Items need not be in rising order.
  EXPECT_EQ(loaded.item(0), loaded.data() + 18);
  EXPECT_EQ(loaded.item(1), loaded.data() + 8);
  EXPECT_STREQ(loaded.lines()[0], "three");
  EXPECT_STREQ(loaded.lines()[1], "one");
  EXPECT_EQ(loaded.item(2), nullptr);
  EXPECT_EQ(loaded.item(-1), nullptr);
  // An item's bytes run to the end of the member, not to the next item or the first zero, so a
  // reader must find the item's own end.
  EXPECT_EQ(loaded.item_bytes(0).size(), loaded.size() - 18);
  // The stored pairs stay as they were.
  EXPECT_EQ(loaded.data()[2], 0x01);

  // H = 0x1000, L = 0 designates offset 65536 (kind 4).
  Bytes wide(65600, 0x11);
  // L comes first and is 0, then H is 0x1000, and 0x1000 * 16 = 65536. An offset kept in 16 bits
  // would wrap to 0 and point back at the table.
  const uint8_t pair[4] = {0x00, 0x00, 0x00, 0x10};
  std::memcpy(wide.data(), pair, 4);
  wide[65536] = 0x77;
  // The 65600 bytes do not fit one block with its 16-bit lengths, so they are split at 40000. The
  // size must then be set by hand, because plain only counted the first piece.
  RawMember far = plain("Icon", Bytes(wide.begin(), wide.begin() + 40000), 4);
  const Bytes rest = libtest::plain_block(Bytes(wide.begin() + 40000, wide.end()));
  far.stored.insert(far.stored.end(), rest.begin(), rest.end());
  far.size = static_cast<int64_t>(wide.size());
  far.item_count = 1;
  ASSERT_EQ(load_from(libtest::raw_library({far}), "Icon", loaded), kLibraryOk);
  ASSERT_EQ(loaded.item_count(), 1);
  EXPECT_EQ(loaded.item(0), loaded.data() + 65536);
  EXPECT_EQ(*loaded.item(0), 0x77);
}

TEST(MemberLoad, OnlyKindsThreeAndFourCarryATable) {
  // The first four bytes would be a valid table with one item at offset 4. The other kinds
  // therefore give no items because of their kind, not because the table is bad.
  const Bytes bytes = {0x04, 0x00, 0x00, 0x00, 0x41, 0x42};
  for (int16_t kind : {int16_t{0}, int16_t{1}, int16_t{2}, int16_t{5}, int16_t{-3}}) {
    RawMember member = plain("m", bytes, kind);
    member.item_count = 1;
    Member loaded;
    ASSERT_EQ(load_from(libtest::raw_library({member}), "m", loaded), kLibraryOk) << kind;
    EXPECT_EQ(loaded.item_count(), 0) << kind;
    EXPECT_EQ(Bytes(loaded.bytes().begin(), loaded.bytes().end()), bytes) << kind;
  }
  RawMember empty_table = plain("m", bytes, 3);  // item count 0: no relocation
  Member loaded;
  ASSERT_EQ(load_from(libtest::raw_library({empty_table}), "m", loaded), kLibraryOk);
  EXPECT_EQ(loaded.item_count(), 0);
}

// Every malformed member fails with its status, hands back no buffer and
// leaves the heap as it found it.
TEST(MemberLoad, MalformedMembersFailAndLeaveNothingAllocated) {
  const Bytes good = text("hello, world");
  const Bytes good_block = libtest::plain_block(good);
  // Starts from a member that loads and applies one change, so a failure can be put down to that
  // change.
  auto with = [&](auto change) {
    RawMember member = plain("m", good);
    change(member);
    return member;
  };
  struct Case {
    const char* what;
    RawMember member;
    int16_t status;
  };
  // The stream ends after the escape and the count, before the byte to repeat. Its output length
  // is still 3, to match the size set in the case.
  Bytes cut_item = libtest::literal_block(libtest::rle_stream(3, 0x90, {0x41, 0x90, 0x02}));
  // The count of 0x10 asks for more than the 12 bytes of output the stream declares.
  Bytes long_run = libtest::literal_block(libtest::rle_stream(12, 0x90, {0x90, 0x10, 0x41}));
  // The header promises 200 decoded bytes, but the code holds one flag byte and six literals.
  Bytes lzss_short = libtest::block(200, {0xFF, 0x0B, 0x00, 0x0C, 0x00, 0x90, 0x41});
  // The stream claims 255 bytes of its own, while the block decodes to only the 6 given here.
  Bytes stream_long = libtest::literal_block({0xFF, 0x00, 0x0C, 0x00, 0x90, 0x41});
  Bytes length_9 = good_block;
  length_9[0] = 9;
  length_9[1] = 0;
  Bytes length_0 = good_block;
  length_0[0] = 0;
  length_0[1] = 0;
  Bytes lzss_mismatch = good_block;
  // The stream is 5 + 12 = 17 bytes long, and the block now claims 18. The stream's own length
  // word is untouched, so the two disagree.
  lzss_mismatch[2] = static_cast<uint8_t>(lzss_mismatch[2] + 1);
  // Three table pairs need 12 bytes and this member has 8, so the count has to be refused before
  // the third pair is read.
  Bytes table = {0x08, 0x00, 0x00, 0x00, 0x41, 0x42, 0x43, 0x44};
  Bytes outside = {0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00};  // entry 1 -> 16
  Bytes high_outside = {0x00, 0x00, 0x01, 0x00, 0x41, 0x42};         // 16 of 6
  const std::vector<Case> cases = {
      {"stored size below the first block",
       with([](RawMember& m) { m.stored_size = static_cast<int64_t>(m.stored.size()) - 1; }),
       kLibraryBadBlocks},
      {"stored size above the blocks",
       with([](RawMember& m) { m.stored_size = static_cast<int64_t>(m.stored.size()) + 1; }),
       kLibraryReadFailed},
      {"size above the decoded bytes", with([](RawMember& m) { m.size += 1; }), kLibraryBadBlocks},
      {"size below the decoded bytes", with([](RawMember& m) { m.size -= 1; }), kLibraryBadBlocks},
      {"block length below 10", with([&](RawMember& m) { m.stored = length_9; }),
       kLibraryBadBlocks},
      {"block length 0", with([&](RawMember& m) { m.stored = length_0; }), kLibraryBadBlocks},
      {"RLE item cut by the stream's end", with([&](RawMember& m) {
         m.stored = cut_item;
         m.size = 3;
       }),
       kLibraryBadBlocks},
      {"RLE run past the output", with([&](RawMember& m) {
         m.stored = long_run;
         m.size = 12;
       }),
       kLibraryBadBlocks},
      {"LZSS code runs out", with([&](RawMember& m) {
         m.stored = lzss_short;
         m.size = 12;
       }),
       kLibraryBadBlocks},
      {"LZSS output length differs from the stream",
       with([&](RawMember& m) { m.stored = lzss_mismatch; }), kLibraryBadBlocks},
      {"stream length past the LZSS output", with([&](RawMember& m) {
         m.stored = stream_long;
         m.size = 12;
       }),
       kLibraryBadBlocks},
      {"block past the end of the file", with([](RawMember& m) { m.data_offset = 1 << 20; }),
       kLibraryReadFailed},
      {"data offset beyond any seek", with([](RawMember& m) { m.data_offset = 0x90000000LL; }),
       kLibrarySeekFailed},
      {"a block whose RLE stage fails, made up for by the next", with([&](RawMember& m) {
         // The good block behind the bad one still yields the full 12 bytes. If the first block's
         // failure were passed over, the total would look right.
         m.stored.insert(m.stored.begin(), cut_item.begin(), cut_item.end());
       }),
       kLibraryBadBlocks},
      {"a block whose code runs out, made up for by the next", with([&](RawMember& m) {
         m.stored.insert(m.stored.begin(), lzss_short.begin(), lzss_short.end());
       }),
       kLibraryBadBlocks},
      {"table item outside the member", with([&](RawMember& m) {
         // The assignment replaces the whole member, including its item count, so the count has to
         // be set after it.
         m = plain("m", outside, 3);
         m.item_count = 2;
       }),
       kLibraryBadBlocks},
      {"table item beyond the member through H", with([&](RawMember& m) {
         m = plain("m", high_outside, 4);
         m.item_count = 1;
       }),
       kLibraryBadBlocks},
      {"item count above what the member holds", with([&](RawMember& m) {
         m = plain("m", table, 3);
         m.item_count = 3;
       }),
       kLibraryBadBlocks},
      {"size too large for the heap", with([](RawMember& m) { m.size = 0xFFFFFFF0LL; }),
       kLibraryNoMemory},
  };
  for (const Case& c : cases) {
    // Measured before the load and compared after it, so a work buffer kept on a failure path
    // shows as missing heap.
    const size_t before = heap_left();
    Member loaded;
    EXPECT_EQ(load_from(libtest::raw_library({c.member}), "m", loaded), c.status) << c.what;
    EXPECT_FALSE(loaded) << c.what;
    EXPECT_EQ(loaded.item_count(), 0) << c.what;
    EXPECT_EQ(heap_left(), before) << c.what;
  }
}

TEST(MemberLoad, AFailedLoadEmptiesAMemberThatWasLoaded) {
  Member member;
  ASSERT_EQ(load_from(libtest::raw_library({plain("a", text("abc"))}), "a", member), kLibraryOk);
  RawMember bad = plain("a", text("abc"));
  // The block decodes to three bytes, so a size of 4 makes this load fail in a member that still
  // holds the earlier result. The old bytes must go rather than pass for the new ones.
  bad.size = 4;
  EXPECT_EQ(load_from(libtest::raw_library({bad}), "a", member), kLibraryBadBlocks);
  EXPECT_FALSE(member);
}

TEST(MemberLoad, DirectoryOutsideTheFileFailsTheLookup) {
  Bytes image = libtest::raw_library({plain("a", text("abc"))});
  // Bytes 28 to 31 of the header hold the directory offset, low byte first, so 00 10 in the low
  // two gives 0x1000, or 4096.
  image[28] = 0x00;
  image[29] = 0x10;  // directory offset 4096, past the end
  Member member;
  // The status comes without the 1000 that load_from adds for a failed open, so the library opened
  // and only the load noticed the bad offset.
  EXPECT_EQ(load_from(image, "a", member), kLibraryReadFailed);
}

TEST(MemberLoad, TooLittleMemoryIsStatusThree) {
  const Bytes image = libtest::raw_library({plain("a", Bytes(5000, 0x41))});
  TempFile file(image);
  LibraryFile lib;
  ASSERT_EQ(library_open(lib, file.path().c_str()), kLibraryOk);
  const size_t budget = heap_budget();
  // The memory already in use is counted in, so that the allowances below are what is left for the
  // load itself.
  const size_t taken = budget - heap_left();
  // Even 10100 bytes, more than twice the 5000-byte member, are too few, so the load needs working
  // room beyond its result.
  for (size_t allowed : {size_t{0}, size_t{100}, size_t{5100}, size_t{10100}}) {
    heap_set_budget(taken + allowed);
    Member member;
    EXPECT_EQ(load_member(lib, "a", member), kLibraryNoMemory) << allowed;
    EXPECT_FALSE(member);
  }
  // The budget outlives this test, so it must be restored for those that follow. The last load
  // also shows that the failed attempts left the open library usable.
  heap_set_budget(budget);
  Member member;
  EXPECT_EQ(load_member(lib, "a", member), kLibraryOk);
}

// The library is read as the file now stands, whatever was done to it in
// place after it was opened: cut shorter (the bytes gone are a failed read,
// never the end of the process), written over, or made longer.
TEST(MemberLoad, ALibraryChangedInPlaceWhileOpenIsReadAsItNowStands) {
  const auto member_of = [](uint8_t seed) {
    RawMember member = plain("pic", Bytes(3000, seed));
    // The second block holds the next higher value, so the first and last byte of the member tell
    // which block they came from.
    const Bytes second = libtest::plain_block(Bytes(3000, static_cast<uint8_t>(seed + 1)));
    member.stored.insert(member.stored.end(), second.begin(), second.end());
    member.size = 6000;
    return member;
  };
  // With the directory in front, cutting the end of the file removes only block data, and the
  // lookup still works.
  const Bytes image = libtest::raw_library_directory_first({member_of(0x41)});
  const Bytes rewritten = libtest::raw_library_directory_first({member_of(0x61)});
  // Equal lengths mean that writing one image over the other leaves no old tail and moves no
  // offset.
  ASSERT_EQ(image.size(), rewritten.size());
  const struct {
    const char* what;
    std::function<void(const std::string& path)> change;
    int16_t status;
    uint8_t first_byte;
  } cases[] = {
      {"cut inside the last block",
       [&](const std::string& path) {
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(image.size() - 100)), 0);
       },
       kLibraryReadFailed, 0},
      {"cut inside the first block",
       [&](const std::string& path) {
         // Each block takes 3385 bytes: 3005 stream bytes, 376 flag bytes and a 4-byte header. The
         // image is 74 + 2 * 3385 = 6844 bytes, so cutting 4000 leaves 2844, inside the first
         // block, while cutting 100 only reaches the second.
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(image.size() - 4000)), 0);
       },
       kLibraryReadFailed, 0},
      {"written over, the same length",
       [&](const std::string& path) {
         // Opening for both reading and writing keeps the file's contents and writes over them in
         // place. An output stream alone would empty the file first.
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.write(reinterpret_cast<const char*>(rewritten.data()),
                    static_cast<std::streamsize>(rewritten.size()));
       },
       kLibraryOk, 0x61},
      {"made longer",
       [&](const std::string& path) {
         std::ofstream(path, std::ios::app | std::ios::binary) << std::string(5000, 'x');
       },
       kLibraryOk, 0x41},
  };
  for (const auto& c : cases) {
    TempFile file(image);
    LibraryFile lib;
    ASSERT_EQ(library_open(lib, file.path().c_str()), kLibraryOk) << c.what;
    Member before;
    // The first load shows that the image is good before the change, and gives the library a
    // chance to hold on to old bytes that the second load would then wrongly return.
    ASSERT_EQ(load_member(lib, "pic", before), kLibraryOk) << c.what;
    c.change(file.path());
    Member after;
    EXPECT_EQ(load_member(lib, "pic", after), c.status) << c.what;
    if (c.status == kLibraryOk) {
      ASSERT_EQ(after.size(), 6000u) << c.what;
      EXPECT_EQ(after.data()[0], c.first_byte) << c.what;
      EXPECT_EQ(after.data()[5999], c.first_byte + 1) << c.what;
    }
  }
}

TEST(MemberLoad, AMemberOutlivesItsLibrary) {
  // Declared outside the inner block, so it is still there after the library and its file are
  // gone. Its bytes must therefore be its own and not a view into either.
  Member member;
  {
    TempFile file(libtest::raw_library({plain("a", text("kept"))}));
    LibraryFile lib;
    ASSERT_EQ(library_open(lib, file.path().c_str()), kLibraryOk);
    ASSERT_EQ(load_member(lib, "a", member), kLibraryOk);
  }
  EXPECT_EQ(Bytes(member.bytes().begin(), member.bytes().end()), text("kept"));
}

TEST(Entries, StoredFormRoundTrips) {
  LibraryEntry entry;
  // The values are picked to show mistakes: negative numbers for the sign, and a size of four
  // different bytes for their order.
  entry_init(entry, "Watch", -2, 0x12345678, -7);
  entry.data_offset = 0xCAFEBABE;
  entry.stored_size = -5;
  uint8_t stored[kEntryBytes] = {};
  store_entry(entry, stored);
  // The kind follows the 26-byte name. -2 is 0xFFFE, so its low byte FE comes first.
  EXPECT_EQ(stored[26], 0xFE);
  // The size starts at 26 + 2 + 4 + 4 = 36, again with its low byte first.
  EXPECT_EQ(stored[36], 0x78);
  const LibraryEntry back = parse_entry(stored);
  // The whole field is compared, so the zeros after the name have to survive as well as the text.
  EXPECT_EQ(std::memcmp(back.name, entry.name, kNameField), 0);
  EXPECT_EQ(back.kind, -2);
  EXPECT_EQ(back.data_offset, 0xCAFEBABEu);
  EXPECT_EQ(back.stored_size, -5);
  EXPECT_EQ(back.size, 0x12345678u);
  EXPECT_EQ(back.item_count, -7);
}

}  // namespace
