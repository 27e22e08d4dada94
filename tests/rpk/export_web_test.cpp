// SPDX-License-Identifier: MIT
// `rpk export --web` as a person runs it: the folder it writes (the viewer's
// files as the web build made them, the libraries byte for byte, the title in
// the page), and the faults and usage errors that write nothing useful.
#ifdef _WIN32
#include "tests/support/win32_compat.h"
#else
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/library.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string rather than a fault. Binary mode keeps NUL
// bytes and line ends as they are, which the byte-for-byte comparisons need.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parent folders are made first because an output stream creates none. An existing file is
// truncated, so a test can replace what SetUp wrote.
void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The unnamed stream is closed at the end of this statement, so the bytes are written out before
  // a following rpk run reads them.
  std::ofstream(path, std::ios::binary) << text;
}

// What one run of the tool left: its exit status and all it wrote to standard error. The status
// stays -1 until a run sets it.
struct ExportRun {
  int status = -1;
  std::string err;
};

class ExportWebTest : public ::testing::Test {
 protected:
  // Gives each test a fresh folder with a small viewer in viewer/ and three libraries in "Harbour
  // Lights", a name with a space in it.
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
    // string; afterwards it holds the real path.
    std::string pattern = (fs::temp_directory_path() / "rpk-export-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    put(dir_ / "viewer/index.html", "<html><head><title>rpkview</title></head></html>\n");
    put(dir_ / "viewer/rpkview.js", "var Module;\n");
    // The length is given because the text begins with a NUL byte; without it the string would
    // come out empty.
    put(dir_ / "viewer/rpkview.wasm", std::string("\0asm\1\0\0\0", 8));
    put(dir_ / "viewer/rpkview-sound.js", "registerProcessor();\n");
    // These are not real libraries, only "library " and the file name followed by three NULs.
    // Tests that need a directory or an About text write a real library over one of them.
    for (const char* name : {"present.rpk", "pictures.rpk", "binary.rpk"})
      put(dir_ / "Harbour Lights" / name, std::string("library ") + name + std::string(3, '\0'));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program with dir_ as its working folder, so relative arguments such as "site" and
  // "--viewer=viewer" resolve there. The program is the built tool unless a test passes another
  // path.
  ExportRun rpk(const std::vector<std::string>& args,
                const std::string& program = RPK_TOOL_PATH) const {
#ifdef _WIN32
    const test::RunResult result = test::run_program(program, args, dir_.string());
    return {result.status, result.err};
#else
    // The file lies beside the site, not in it, so it never counts among the exported files. Each
    // run opens it with "w" and so drops the messages of the run before.
    const fs::path err = dir_ / ".err";
    const pid_t child = ::fork();
    if (child == 0) {
      // The child leaves with _exit, which skips the exit handlers and stdio buffers inherited
      // from the test program; exit could print buffered test output twice. 127 matches no status
      // that a test expects.
      if (::chdir(dir_.c_str()) != 0 || !std::freopen(err.c_str(), "w", stderr) ||
          !std::freopen("/dev/null", "w", stdout))
        ::_exit(127);
      // execv takes pointers to writable characters, so the arguments are copied. The copies are
      // not changed after their addresses are taken, which keeps the pointers valid.
      std::vector<std::string> copies(args);
      std::string path = program;
      std::vector<char*> argv{path.data()};
      for (std::string& a : copies)
        argv.push_back(a.data());
      // execv finds the end of the arguments by this null pointer, and it returns only when it
      // fails, hence the _exit after it.
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status means something only after a normal exit; a child killed by a signal yields
    // 128, which no test accepts. The messages are read after waitpid, when the child has finished
    // writing them.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, slurp(err)};
#endif
  }

  // The temporary root of one test: working folder of each run, home of its inputs and outputs,
  // and removed whole by TearDown.
  fs::path dir_;
};

TEST_F(ExportWebTest, AFolderOfLibrariesBecomesAStaticSite) {
  // The title holds an ampersand, angle brackets and quotes, all of which must be escaped in the
  // page.
  const ExportRun run = rpk({"export", "--web", "Harbour Lights", "-o", "site", "--viewer=viewer",
                             "--title=Lights & <Boats> \"at night\""});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"present.rpk", "pictures.rpk", "binary.rpk"})
    EXPECT_EQ(slurp(dir_ / "site" / name), slurp(dir_ / "Harbour Lights" / name)) << name;
  for (const char* name : {"rpkview.js", "rpkview.wasm", "rpkview-sound.js"})
    EXPECT_EQ(slurp(dir_ / "site" / name), slurp(dir_ / "viewer" / name)) << name;
  // The whole page is compared, so the export may change nothing but the text between the title
  // tags: & becomes &amp;, < and > become &lt; and &gt;, and each quote becomes &quot;.
  EXPECT_EQ(slurp(dir_ / "site/index.html"),
            "<html><head><title>Lights &amp; &lt;Boats&gt; &quot;at night&quot;</title></head>"
            "</html>\n");
  EXPECT_EQ(slurp(dir_ / "site/LICENSE.txt"), slurp(fs::path(RPK_SOURCE_DIR) / "LICENSE"));
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "site"))
    files += entry.is_regular_file() ? 1 : 0;
  // Three libraries, three viewer files, index.html and LICENSE.txt make eight, so a stray file
  // fails the test. The service worker and manifest are absent because this viewer has none.
  EXPECT_EQ(files, 8u);
}

// The page with no presentation beside it, where a reader opens their own;
// the installable page's files come along when the viewer has them.
TEST_F(ExportWebTest, TheViewerAloneForAReadersOwnFiles) {
  // SetUp leaves these two files out, so only this test shows that they are copied when present.
  put(dir_ / "viewer/rpkview-sw.js", "self.addEventListener();\n");
  put(dir_ / "viewer/rpkview.webmanifest", "{}\n");
  const ExportRun run = rpk({"export", "--web", "--viewer-only", "-o", "site", "--viewer=viewer"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ / "site"))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no set order, so the names are sorted first. By byte value capitals
  // come before small letters and '-' before '.', which puts rpkview-sound.js ahead of rpkview.js.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LICENSE.txt", "index.html", "rpkview-sound.js",
                                             "rpkview-sw.js", "rpkview.js", "rpkview.wasm",
                                             "rpkview.webmanifest"}));
  EXPECT_EQ(slurp(dir_ / "site/rpkview-sw.js"), slurp(dir_ / "viewer/rpkview-sw.js"));
  // With no presentation and no --title, the page keeps the viewer's own title.
  EXPECT_NE(slurp(dir_ / "site/index.html").find("<title>rpkview</title>"), std::string::npos);
}

TEST_F(ExportWebTest, TheTitleIsTheFolderNameUnlessGiven) {
  // The trailing slash matters: std::filesystem gives such a path an empty last component, yet the
  // title must still be "Harbour Lights".
  ASSERT_EQ(rpk({"export", "--web", "Harbour Lights/", "-o", "site", "--viewer=viewer"}).status, 0);
  EXPECT_NE(slurp(dir_ / "site/index.html").find("<title>Harbour Lights</title>"),
            std::string::npos);
}

// Without --title the page takes the first line of the About text that shows
// anything (colour codes and line breaks left out, code page 866 made
// UTF-8), and the folder's name when no line does.
TEST_F(ExportWebTest, TheTitleIsTheAboutTextsFirstLineElseTheFolderName) {
  // In the first case the empty line is passed over, "@e" is dropped, double spaces become one,
  // and the title stops at the backslash. In the second, "@1" and the blank show nothing and the
  // third line has nothing before its backslash, so the folder's name is used.
  struct Case {
    std::vector<std::string> about;
    std::string title;
  } cases[] = {
      {{"", "@e  \x8c\xa0\xef\xaa  &  the sea \\ second", "third"},
       "\xd0\x9c\xd0\xb0\xd1\x8f\xd0\xba & the sea"},
      {{"@1", " ", "\\not first"}, "Harbour Lights"},
  };
  for (const Case& c : cases) {
    std::vector<MemberSource> members = test::standard_binary_members({"About"});
    members.push_back(test::string_list_member("About", c.about));
    test::write_library_file((dir_ / "Harbour Lights/binary.rpk").string(), members);
    // The site of the previous case is removed so that the page checked below can only come from
    // this run.
    fs::remove_all(dir_ / "site");
    const ExportRun run =
        rpk({"export", "--web", "Harbour Lights", "-o", "site", "--viewer=viewer"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Only the ampersand is escaped here, since the expected titles hold no other character that
    // the page would escape.
    std::string escaped;
    for (const char ch : c.title)
      escaped += ch == '&' ? std::string("&amp;") : std::string(1, ch);
    EXPECT_NE(slurp(dir_ / "site/index.html").find("<title>" + escaped + "</title>"),
              std::string::npos)
        << c.title << " in " << slurp(dir_ / "site/index.html");
  }
}

// The page names the bytes its first screen reads: each library's header and
// directory and the start-up members it holds (the title pictures and the
// busy picture here, not the picture stored between them); a library that
// is not one is left out.
TEST_F(ExportWebTest, ThePageNamesTheBytesOfTheFirstScreen) {
  uint32_t seed = 7;
  // A linear congruential generator with a fixed start, so each run of the test gets the same
  // bytes. Bits 16 to 23 are taken because the lowest bits of such a generator repeat after short
  // periods.
  const auto noise = [&seed](size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
      seed = seed * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
  };
  const fs::path pictures = dir_ / "Harbour Lights/pictures.rpk";
  // The large "coast" lies between two start-up members, so one span from "title" to "titles"
  // would wrongly take it in.
  test::write_library_file(
      pictures.string(),
      {test::plain_member("title", noise(3000)), test::plain_member("coast", noise(20000)),
       test::plain_member("titles", noise(3000)), test::plain_member("Watch", noise(200))});
  const ExportRun run = rpk({"export", "--web", "Harbour Lights", "-o", "site", "--viewer=viewer"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = slurp(dir_ / "site/index.html");
  // The marker includes the library's name and the space after it, so what follows begins with the
  // size.
  const std::string marker = "name=\"rpk-first-bytes\" content=\"pictures.rpk ";
  const size_t at = page.find(marker);
  ASSERT_NE(at, std::string::npos) << page;
  EXPECT_EQ(page.find("present.rpk"), std::string::npos) << "not a library, so not named";
  // Cuts out the text between the marker and the closing quote: the file size, then spans,
  // separated by spaces.
  std::istringstream named(
      page.substr(at + marker.size(), page.find('"', at + marker.size()) - at - marker.size()));
  uint64_t size = 0;
  named >> size;
  EXPECT_EQ(size, fs::file_size(pictures));
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  // stoull stops at the first character that is not a digit, so a span "100-250" gives 100 from
  // the whole text and 250 from the part after the dash.
  for (std::string span; named >> span;)
    spans.emplace_back(std::stoull(span), std::stoull(span.substr(span.find('-') + 1)));
  // A range counts as covered only when a single span holds all of it; two spans that meet inside
  // it do not.
  const auto covered = [&spans](uint64_t from, uint64_t to) {
    return std::any_of(spans.begin(), spans.end(),
                       [&](const auto& s) { return s.first <= from && to <= s.second; });
  };
  // True when any byte is shared. The ends are exclusive, so a span 20-30 does not touch the range
  // 10 to 20.
  const auto touched = [&spans](uint64_t from, uint64_t to) {
    return std::any_of(spans.begin(), spans.end(),
                       [&](const auto& s) { return s.first < to && from < s.second; });
  };
  // The library is opened with the reader's own code to learn the true offsets, against which the
  // page's spans are checked.
  LibraryFile library;
  library_init(library);
  ASSERT_EQ(library_open(library, pictures.string().c_str()), kLibraryOk);
  EXPECT_TRUE(covered(0, kHeaderBytes));
  EXPECT_TRUE(covered(library.directory_offset,
                      library.directory_offset + library.entry_count * kEntryBytes));
  for (const char* name : {"title", "coast", "titles", "Watch"}) {
    LibraryEntry entry;
    entry_init(entry, name, 0, 0, 0);
    ASSERT_EQ(library_lookup(library, entry), kLibraryOk) << name;
    const uint64_t end = entry.data_offset + static_cast<uint64_t>(entry.stored_size);
    // A span may run up to 2048 bytes into either end of "coast", but its middle must stay
    // unnamed. The start-up members must be covered in full.
    if (std::string_view(name) == "coast")
      EXPECT_FALSE(touched(entry.data_offset + 2048, end - 2048)) << name;
    else
      EXPECT_TRUE(covered(entry.data_offset, end)) << name;
  }
}

// An installed rpk finds the viewer where the installation puts it, with no
// --viewer: its own page (not the source tree's web build) is the one used.
TEST_F(ExportWebTest, AnInstalledRpkFindsTheInstalledViewer) {
#ifdef _WIN32
  GTEST_SKIP() << "the installed layout (bin/ beside share/rpkview/web/) is the Linux one; on "
                  "Windows rpk.exe and the web viewer come in one folder";
#else
  const fs::path prefix = dir_ / "prefix";
  const fs::path installed_rpk = prefix / RPK_INSTALL_BINDIR / "rpk";
  fs::create_directories(installed_rpk.parent_path());
  // The tool is copied, not linked, so the running program really lies under the prefix. copy_file
  // carries the permissions over, which keeps it executable.
  fs::copy_file(RPK_TOOL_PATH, installed_rpk);
  const fs::path web = prefix / RPK_WEB_INSTALL_DIR;
  // The word "installed" in the page and files tells this viewer from any other that the tool
  // could find.
  put(web / "index.html", "<html><head><title>rpkview</title></head><body>installed</body>\n");
  for (const char* name : {"rpkview.js", "rpkview.wasm", "rpkview-sound.js"})
    put(web / name, std::string("installed ") + name);
  const ExportRun run =
      rpk({"export", "--web", "Harbour Lights", "-o", "site"}, installed_rpk.string());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(slurp(dir_ / "site/index.html"),
            "<html><head><title>Harbour Lights</title></head><body>installed</body>\n");
  for (const char* name : {"rpkview.js", "rpkview.wasm", "rpkview-sound.js"})
    EXPECT_EQ(slurp(dir_ / "site" / name), std::string("installed ") + name) << name;
#endif
}

TEST_F(ExportWebTest, FaultsAndUsageErrors) {
  fs::create_directories(dir_ / "empty");
  // This viewer has every file it needs but no title element, so its case can fail only over the
  // title.
  put(dir_ / "untitled/index.html", "<html></html>\n");
  for (const char* name : {"rpkview.js", "rpkview.wasm", "rpkview-sound.js"})
    put(dir_ / "untitled" / name, "x");
  // A starter tree with one warning, which --strict makes an error.
  ASSERT_EQ(rpk({"new", "Starter"}).status, 0);
  const fs::path manifest = dir_ / "Starter/presentation.toml";
  put(manifest, "frobnicate = 1\n" + slurp(manifest));
  // Status 1 stands for a fault met in the work and 2 for a wrong command line. The text need only
  // occur somewhere in the messages.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"export", "--web", "Harbour Lights", "-o", "out", "--viewer=empty"},
       1,
       "no web viewer found (it comes with the package rpkview"},
      {{"export", "--web", "Harbour Lights", "-o", "out", "--viewer=untitled"}, 1, "no title"},
      {{"export", "--web", "nowhere", "-o", "out", "--viewer=viewer"}, 1, "not a folder"},
      {{"export", "Harbour Lights", "-o", "out", "--viewer=viewer"}, 2, "--web"},
      {{"export", "--web", "Harbour Lights", "--viewer=viewer"}, 2, "-o OUT"},
      {{"export", "--web", "Harbour Lights", "viewer", "-o", "out"}, 2, "one source"},
      {{"export", "--web", "Harbour Lights", "-o"}, 2, "-o needs"},
      {{"export", "--web", "--zip", "Harbour Lights", "-o", "out"}, 2, "unknown option --zip"},
      {{"export", "--web", "--viewer-only", "Harbour Lights", "-o", "out"}, 2, "no presentation"},
      {{"export", "--web", "--strict", "Starter", "-o", "out", "--viewer=viewer"},
       1,
       "Starter/presentation.toml:1:1: error: the manifest: unknown key \"frobnicate\""},
      {{"export", "--web", "--strikt", "Starter", "-o", "out"}, 2, "(did you mean \"--strict\"?)"},
      {{"biuld", "Starter"}, 2, "unknown command biuld (did you mean \"build\"?)"},
      {{"build", "--chek", "Starter"}, 2, "unknown option --chek (did you mean \"--check\"?)"},
      {{"export", "--web", "Harbour Lights", "-o", "Harbour Lights/", "--viewer=viewer"},
       1,
       "Harbour Lights/: is the folder being exported; the site goes into another folder"},
  };
  for (const auto& c : cases) {
    const ExportRun run = rpk(c.args);
    EXPECT_EQ(run.status, c.status) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // Checked once after all the cases: none that names "out" may have created it, not even as an
  // empty folder.
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// Links planted in the site's folder are replaced by the files, never
// written through.
TEST_F(ExportWebTest, LinksInTheSiteRedirectNothing) {
  SKIP_WITHOUT_LINKS();
  put(dir_ / "elsewhere/kept", "kept");
  fs::create_directories(dir_ / "site");
  // Several links share one target, so writing through any of them would change "kept".
  for (const char* name : {"index.html", "rpkview.js", "present.rpk"})
    fs::create_symlink(dir_ / "elsewhere/kept", dir_ / "site" / name);
  // Opening this link for writing would create its missing target, so the absence of "made" shows
  // that it was not followed.
  fs::create_symlink(dir_ / "elsewhere/made", dir_ / "site/rpkview.wasm");  // dangling
  const ExportRun run = rpk({"export", "--web", "Harbour Lights", "-o", "site", "--viewer=viewer"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(slurp(dir_ / "elsewhere/kept"), "kept");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere/made"));
  // is_symlink looks at the entry itself and not at its target, so it tells a replaced link from
  // one left in place.
  for (const char* name : {"index.html", "rpkview.js", "rpkview.wasm", "present.rpk"})
    EXPECT_FALSE(fs::is_symlink(dir_ / "site" / name)) << name;
  EXPECT_EQ(slurp(dir_ / "site/rpkview.js"), "var Module;\n");
}

TEST_F(ExportWebTest, AFullDiskLeavesNoPartialSiteAndSaysSo) {
  // At 96 KiB this one file is larger than the 64 KiB disk, so the export must fail on it whatever
  // order the files are written in.
  put(dir_ / "viewer/rpkview.wasm", std::string(96 * 1024, 'w'));
  fs::create_directories(dir_ / "disk");
  const test::SmallDiskRun full = test::run_on_small_disk(
      (dir_ / "disk").string(), 64 * 1024, RPK_TOOL_PATH,
      {"export", "--web", "Harbour Lights", "-o", (dir_ / "disk/site").string(), "--viewer=viewer"},
      dir_.string());
  // Mounting a small disk may be impossible where the tests run; the test is then skipped, not
  // failed.
  if (!full.available) GTEST_SKIP() << "no file system can be mounted here";
  EXPECT_EQ(full.run.status, 1);
  EXPECT_NE(full.run.err.find("rpkview.wasm: cannot write: No space left on device"),
            std::string::npos)
      << full.run.err;
  // Files that did fit before the failure must be gone as well.
  EXPECT_EQ(full.left, "");
}

}  // namespace
