// SPDX-License-Identifier: MIT
// The `rpk` command line as a person uses it: packing files into a library,
// listing it, extracting members byte for byte, checking it, and the
// messages, exit statuses and absent output files of every fault.
#ifdef _WIN32
#include "tests/support/support.h"
#include "tests/support/win32_compat.h"
#else
#include <sys/wait.h>
#endif

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/library.h"
#include "tools/writer/libwriter.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// One finished run of a program. The status starts at -1, which no exit status equals, and out
// stays empty when standard output was sent to a path of the caller's choice.
struct RpkRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller that
// must tell the two apart has to check existence itself.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets a fresh folder that is also the working directory of the programs it runs.
// Relative names in the arguments therefore mean the files that write() puts there and read()
// takes back.
class RpkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "rpk-test-XXXXXX").string();
    // mkdtemp replaces the X's inside the string it is given, so the folder's real name is known
    // only after this call; dir_ is copied from it afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  Bytes read(const std::string& name) const {
    const std::string text = slurp(file(name));
    return Bytes(text.begin(), text.end());
  }

  // Runs rpk in the test's folder with its outputs in files (standard
  // output in stdout_path when one is given).
  RpkRun rpk(const std::vector<std::string>& args, const std::string& stdout_path = "") const {
    return execute(RPK_TOOL_PATH, args, stdout_path);
  }

  // Runs a program to its end and collects its status and outputs. On POSIX the child's streams go
  // to files, not pipes, so a long output cannot block the child while the parent waits for it.
  RpkRun execute(std::string program, const std::vector<std::string>& args,
                 const std::string& stdout_path = "") const {
#ifdef _WIN32
    const test::RunResult result = test::run_program(program, args, dir_);
    RpkRun run;
    run.status = result.status;
    run.err = result.err;
    if (stdout_path.empty()) {
      run.out = result.out;
    } else {
      // The output is copied to the path after the run here, while the POSIX branch lets the child
      // write to it directly. In both, run.out stays empty.
      std::ofstream(stdout_path, std::ios::binary) << result.out;
    }
    return run;
#else
    const std::string out_path = stdout_path.empty() ? file(".out") : stdout_path;
    const std::string err_path = file(".err");
    const pid_t child = ::fork();
    // The child leaves only through execv or _exit. A plain exit would flush stdio buffers
    // inherited from the test process a second time and run its exit handlers. A failed step
    // before the exec shows up as status 127.
    if (child == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      if (!std::freopen(out_path.c_str(), "w", stdout)) ::_exit(127);
      if (!std::freopen(err_path.c_str(), "w", stderr)) ::_exit(127);
      std::vector<char*> argv;
      argv.push_back(program.data());
      // execv wants pointers to mutable characters, so the arguments are copied. The vector must
      // not grow after this, since argv points into its strings.
      std::vector<std::string> copies(args);
      for (std::string& a : copies)
        argv.push_back(a.data());
      // execv finds the end of the arguments by this null pointer.
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    RpkRun run;
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by a signal becomes 128 plus its number, for example 134 for signal 6, so a crash
    // cannot pass for the statuses 0, 1 and 2 the tests expect.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = slurp(err_path);
    fs::remove(err_path);
    // Returning here keeps the caller's file: out_path is then the caller's own path, and the
    // removal below would be aimed at it, even at a device such as /dev/full.
    if (!stdout_path.empty()) return run;
    run.out = slurp(out_path);
    fs::remove(out_path);
    return run;
#endif
  }

  // The names in the folder, apart from the run's own capture files.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    // A directory iterator promises no order; sorting lets two listings be compared directly.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

// Repeatable test data: byte i is the low byte of i * seed, XORed with i / 128. With seed 7, byte
// 200 is 1400 ^ 1 = 1401, stored as 121.
Bytes pattern(size_t n, int seed) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<uint8_t>((i * seed) ^ (i >> 7));
  return bytes;
}

TEST_F(RpkTest, PackListExtractAndCheck) {
  const Bytes picture = pattern(112000, 7);
  const Bytes tune = {0x06, 0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00};
  const Bytes lines = make_string_list({"@1Hello", "second line"});
  write("picture.bin", picture);
  write("tune.bin", tune);
  write("lines.bin", lines);
  // The options stand just before About, so only that member gets kind 3 and two items; the two
  // before it keep the defaults.
  RpkRun run = rpk({"pack", "-o", "out.rpk", "title=picture.bin", "Title.snd=tune.bin", "--kind=3",
                    "--items=2", "About=lines.bin"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  run = rpk({"list", "out.rpk"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream list(run.out);
  std::vector<std::vector<std::string>> rows;
  // Splitting at white space gives the right columns only because no member name here contains a
  // space.
  for (std::string line; std::getline(list, line);) {
    std::vector<std::string> fields;
    std::istringstream columns(line);
    for (std::string f; columns >> f;)
      fields.push_back(f);
    rows.push_back(fields);
  }
  // This has to stop the test on failure, because the checks below index the rows.
  ASSERT_EQ(rows.size(), 3u) << run.out;
  // index, name, kind, stored size, size, item count
  EXPECT_EQ(rows[0][0], "0");
  EXPECT_EQ(rows[0][1], "title");
  EXPECT_EQ(rows[0][2], "1");
  // The stored size must be below the 112000 bytes that went in, which shows that the member was
  // really compressed.
  EXPECT_LT(std::stoul(rows[0][3]), 112000u);
  EXPECT_EQ(rows[0][4], "112000");
  EXPECT_EQ(rows[0][5], "0");
  EXPECT_EQ(rows[1][1], "Title.snd");
  EXPECT_EQ(rows[1][4], "8");
  EXPECT_EQ(rows[2][1], "About");
  EXPECT_EQ(rows[2][2], "3");
  EXPECT_EQ(rows[2][5], "2");

  ASSERT_EQ(rpk({"extract", "out.rpk", "title", "-o", "title.out"}).status, 0);
  EXPECT_EQ(read("title.out"), picture);
  // A pointer table comes out as stored: the L/H pairs, not addresses.
  ASSERT_EQ(rpk({"extract", "out.rpk", "About", "-o", "about.out"}).status, 0);
  EXPECT_EQ(read("about.out"), lines);

  run = rpk({"check", "out.rpk"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(RpkTest, CheckNamesEveryDamagedMember) {
  write("a.bin", pattern(3000, 3));
  write("b.bin", pattern(3000, 5));
  ASSERT_EQ(rpk({"pack", "-o", "lib.rpk", "first=a.bin", "second=b.bin"}).status, 0);
  // Make the second member's decoded size one larger than its blocks give.
  LibraryFile lib;
  // The library is opened only to learn where its directory starts, and closed again before the
  // raw bytes are changed.
  ASSERT_EQ(library_open(lib, file("lib.rpk").c_str()), kLibraryOk);
  const uint32_t directory = lib.directory_offset;
  library_close(lib);
  Bytes image = read("lib.rpk");
  // This skips the first entry and raises the low byte of the size in the second. 3000 is 0x0BB8,
  // so 0xB8 becomes 0xB9 without a carry and the size reads 3001.
  image[directory + kEntryBytes + 36] += 1;
  write("bad.rpk", image);
  // 31 bytes is one short of the 32 that stand before the first member's data.
  write("short.rpk", Bytes(image.begin(), image.begin() + 31));

  // One run takes a good library and three bad ones, so it also shows that check goes on after a
  // fault instead of stopping at the first.
  RpkRun run = rpk({"check", "lib.rpk", "bad.rpk", "short.rpk", "missing.rpk"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.find("rpk: lib.rpk"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("rpk: bad.rpk: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\"second\""), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("\"first\""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("rpk: short.rpk: not a library"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("rpk: missing.rpk: "), std::string::npos) << run.err;
  // One line each for bad.rpk, short.rpk and missing.rpk, and none for the good library.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
}

TEST_F(RpkTest, MoreThan780EntriesAreListedButNeverFound) {
  std::vector<MemberSource> members;
  for (int i = 0; i < 780; ++i)
    members.push_back({"m" + std::to_string(i), 1, 0, {1, 2, 3}});
  Bytes image;
  ASSERT_TRUE(build_library_image(members, image, nullptr));
  // One more entry behind the last, and the count raised to 781.
  image.insert(image.end(), image.end() - kEntryBytes, image.end());
  // An entry begins with its name, so this turns the copied "m779" into "mx79", which the listing
  // must show at index 780.
  image[image.size() - kEntryBytes + 1] = 'x';
  // The count is a little-endian word at offset 26: 781 is 0x030D, so the bytes are 13 and 3.
  image[26] = static_cast<uint8_t>(781 & 0xFF);
  image[27] = static_cast<uint8_t>(781 >> 8);
  write("big.rpk", image);
  const RpkRun list = rpk({"list", "big.rpk"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 781);
  EXPECT_NE(list.out.find("780\tmx79"), std::string::npos);
  const RpkRun check = rpk({"check", "big.rpk"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("rpk: big.rpk: 781 directory entries, more than 780"), std::string::npos)
      << check.err;
  // m0 is the first member and undamaged, yet it must be refused, because the entry count alone
  // rules out the lookup.
  const RpkRun extract = rpk({"extract", "big.rpk", "m0", "-o", "m0.out"});
  EXPECT_EQ(extract.status, 1);
  EXPECT_NE(extract.err.find("rpk: big.rpk: member \"m0\": 781 directory entries, more than 780"),
            std::string::npos)
      << extract.err;
  EXPECT_FALSE(fs::exists(file("m0.out")));
}

TEST_F(RpkTest, FaultsSayWhatIsWrongAndLeaveNoOutput) {
  write("a.bin", pattern(100, 3));
  write("empty.bin", {});
  fs::create_directory(file("folder"));
  ASSERT_EQ(rpk({"pack", "-o", "lib.rpk", "Font8x8=a.bin"}).status, 0);
  Bytes damaged = read("lib.rpk");
  damaged[32] = 9;  // the first block's length, below the smallest block
  damaged[33] = 0;
  write("damaged.rpk", damaged);
  // Taken once all the inputs exist, so a partial output or a leftover temporary file of any case
  // below shows up as a difference.
  const auto before = listing();
  struct Case {
    std::vector<std::string> args;
    std::string message_start;
  };
  // Each message must begin with the file at fault, which may be the library, an input or the
  // output. The first case differs from the stored name only in the case of its F, and the one
  // with missing.bin has a good member before the bad one.
  const std::vector<Case> cases = {
      {{"extract", "lib.rpk", "font8x8", "-o", "x.out"}, "rpk: lib.rpk: "},
      {{"extract", "damaged.rpk", "Font8x8", "-o", "x.out"}, "rpk: damaged.rpk: "},
      {{"extract", "nothere.rpk", "Font8x8", "-o", "x.out"}, "rpk: nothere.rpk: "},
      {{"extract", "a.bin", "Font8x8", "-o", "x.out"}, "rpk: a.bin: "},
      {{"extract", "lib.rpk", std::string(26, 'n'), "-o", "x.out"}, "rpk: lib.rpk: "},
      {{"extract", "lib.rpk", "Font8x8", "-o", "no/such/dir/x.out"}, "rpk: no/such/dir/x.out: "},
      {{"extract", "lib.rpk", "Font8x8", "--png", "-o", "x.png"}, "rpk: x.png: "},
      {{"pack", "-o", "x.rpk", std::string(26, 'n') + "=a.bin"}, "rpk: a.bin: "},
      {{"pack", "-o", "x.rpk", "ok=a.bin", "gone=missing.bin"}, "rpk: missing.bin: "},
      {{"pack", "-o", "x.rpk", "void=empty.bin"}, "rpk: x.rpk: "},
      {{"pack", "-o", "x.rpk", "dir=folder"}, "rpk: folder: "},
      {{"pack", "-o", "x.rpk", "--kind=3", "--items=100", "t=a.bin"}, "rpk: x.rpk: "},
      {{"list", "damaged.rpk.none"}, "rpk: damaged.rpk.none: "},
  };
  for (const Case& c : cases) {
    const RpkRun run = rpk(c.args);
    const std::string shown = c.args[0] + " " + c.args[1] + " ...";
    EXPECT_EQ(run.status, 1) << shown << "\n" << run.err;
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(run.err.rfind(c.message_start, 0), 0u) << shown << "\n" << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown << "\n" << run.err;
    EXPECT_EQ(listing(), before) << shown;
  }
}

// A pipe or device named by -o is written into, never replaced by a file.
TEST_F(RpkTest, ExtractIntoAPipeWritesThroughIt) {
#ifdef _WIN32
  GTEST_SKIP() << "a FIFO among a folder's names is POSIX; Windows' named pipes live in "
                  "\\\\.\\pipe\\ and never stand in a file's place";
#else
  const Bytes bytes = pattern(5000, 9);
  write("a.bin", bytes);
  ASSERT_EQ(rpk({"pack", "-o", "lib.rpk", "m=a.bin"}).status, 0);
  ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
  // The reader is there first, so rpk's open does not wait for one.
  const int reader = ::open(file("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Nothing reads the pipe until rpk has ended, so the whole member must fit in the pipe's buffer;
  // a much larger one would leave both sides waiting.
  const RpkRun run = rpk({"extract", "lib.rpk", "m", "-o", "pipe"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The spare byte lets surplus output show: one byte too many would make got longer than the 5000
  // expected.
  Bytes got(bytes.size() + 1);
  const ssize_t n = ::read(reader, got.data(), got.size());
  ::close(reader);
  // read returns -1 on failure; without this check the cast would turn it into an enormous size.
  got.resize(n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(got, bytes);
  struct stat info {};
  ASSERT_EQ(::stat(file("pipe").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // Besides the pipe itself, this rules out a temporary file left beside it.
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.bin", "lib.rpk", "pipe"}));
#endif
}

TEST_F(RpkTest, AListingThatCannotBeWrittenFails) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/full, a device that refuses every write";
#else
  write("a.bin", pattern(50, 3));
  ASSERT_EQ(rpk({"pack", "-o", "lib.rpk", "m=a.bin"}).status, 0);
  // Writes to /dev/full fail for lack of space, but with buffered output often only at the flush,
  // so the listing passes this test only if late write errors are noticed too.
  const RpkRun run = rpk({"list", "lib.rpk"}, "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("rpk: standard output: ", 0), 0u) << run.err;
#endif
}

TEST_F(RpkTest, WrongCommandLinesAreUsageErrors) {
  write("a.bin", pattern(10, 1));
  // No lib.rpk exists in this test, so status 2 instead of 1 shows that the command line is judged
  // before any library is opened.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"list"},
      {"list", "a.rpk", "b.rpk"},
      {"extract", "lib.rpk", "name"},
      {"extract", "lib.rpk", "-o", "x"},
      {"extract", "lib.rpk", "name", "-o"},
      {"check"},
      {"pack", "name=a.bin"},
      {"pack", "-o", "x.rpk"},
      {"pack", "-o", "x.rpk", "noequals"},
      {"pack", "-o", "x.rpk", "--kind=three", "a=a.bin"},
      {"pack", "-o", "x.rpk", "--items=99999", "a=a.bin"},
      {"pack", "-o", "x.rpk", "--shiny", "a=a.bin"},
  };
  for (const auto& args : cases) {
    const RpkRun run = rpk(args);
    std::string shown;
    for (const auto& a : args)
      shown += a + " ";
    EXPECT_EQ(run.status, 2) << shown << "\n" << run.err;
    EXPECT_NE(run.err.find("usage: rpk"), std::string::npos) << shown;
    EXPECT_FALSE(fs::exists(file("x.rpk"))) << shown;
  }
  const RpkRun help = rpk({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("rpk pack -o LIB"), std::string::npos);
  for (const char* command :
       {"list", "extract", "check", "pack", "build", "new", "export", "decompile", "diff"}) {
    // The line break and indent before the name and the space after it keep a mere mention
    // elsewhere in the help from matching.
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos)
        << command << " has no line of its own in:\n"
        << help.out;
  }
}

TEST_F(RpkTest, VersionIsTheViewersVersion) {
  const RpkRun version = rpk({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  const RpkRun viewer = execute(RPKVIEW_PATH, {"--version"});
  // This must hold before the substr below, which throws when the text is shorter than 8
  // characters.
  ASSERT_EQ(viewer.out.rfind("rpkview ", 0), 0u) << viewer.out;
  // 8 is the length of "rpkview ", so everything after the program name, line ending included,
  // must agree.
  EXPECT_EQ(version.out, "rpk " + viewer.out.substr(8));
  // "rpk " and a line break already make 5 characters; more than that means the version is not
  // empty.
  EXPECT_GT(version.out.size(), 5u);
}

TEST_F(RpkTest, PackedOptionsApplyToTheMembersAfterThem) {
  const Bytes table = make_pointer_table_member({{1, 2, 3}, {4, 5}});
  write("t.bin", table);
  write("p.bin", pattern(40, 2));
  // Options hold until they are changed: again inherits kind 4 and two items from frames, while
  // last has to set both back itself.
  ASSERT_EQ(rpk({"pack", "-o", "lib.rpk", "plain=p.bin", "--kind=4", "--items=2", "frames=t.bin",
                 "again=t.bin", "--kind=2", "--items=0", "last=p.bin"})
                .status,
            0);
  LibraryFile lib;
  ASSERT_EQ(library_open(lib, file("lib.rpk").c_str()), kLibraryOk);
  struct Expect {
    const char* name;
    int16_t kind;
    int items;
  };
  for (const Expect& e : {Expect{"plain", 1, 0}, Expect{"frames", 4, 2}, Expect{"again", 4, 2},
                          Expect{"last", 2, 0}}) {
    Member member;
    LibraryEntry entry;
    ASSERT_EQ(load_member(lib, e.name, member, &entry), kLibraryOk) << e.name;
    EXPECT_EQ(entry.kind, e.kind) << e.name;
    EXPECT_EQ(member.item_count(), e.items) << e.name;
  }
  // Packing again over an existing library replaces it whole (on Windows
  // once it is closed: no file that is open there can be replaced).
#ifdef _WIN32
  library_close(lib);
#endif
  ASSERT_EQ(rpk({"pack", "-o", "lib.rpk", "only=p.bin"}).status, 0);
  const RpkRun run = rpk({"list", "lib.rpk"});
  // With a single member, the file is 32 bytes of header, the stored data and one 42-byte
  // directory entry, so the subtraction leaves the stored size. Data left over from the old
  // library would make it disagree with the listing.
  EXPECT_EQ(run.out, "0\tonly\t1\t" + std::to_string(fs::file_size(file("lib.rpk")) - 32 - 42) +
                         "\t40\t0\n");
}

}  // namespace
