// SPDX-License-Identifier: MIT
// rpk and the files around it, run as a program: sources that are not
// regular files (a pipe, an endless device) or are too large are refused
// with one line instead of blocking or filling the memory; writes cut short
// by a file-size limit are one line and exit 1 with nothing left behind; and
// the title tune, a NUL byte in a text and a broken SVG are findings.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"
#include "tools/writer/source_file.h"

namespace {

namespace fs = std::filesystem;

// Long enough for any honest run; a run that blocks is ended by SIGALRM
// (status 142) instead of holding the suite up.
constexpr test::RunLimits kNoWaitingForEver{0, 20};
constexpr test::RunLimits kSmallFiles{20000, 20};

#ifndef _WIN32
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
#endif

// The lines of findings and summaries, without the quoted source lines
// (and their carets) that follow a finding.
int line_count(const std::string& text) {
  int lines = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at && text[at] != ' ') ++lines;
    at = end + 1;
  }
  return lines;
}

// What stands in a source file's place.
struct Impostor {
  const char* what;
  std::function<void(const std::string& path)> make;
  std::string message;
  bool leads_out = false;  // a link out of the tree, which a file the manifest names may not be
};

std::vector<Impostor> impostors() {
  const std::string too_large = "too large (" + std::to_string(kMostSourceTextBytes + 1) +
                                " bytes, at most " + std::to_string(kMostSourceTextBytes) + ")";
  return {
#ifndef _WIN32
      {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "not a regular file"},
      {"an endless device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "not a regular file", true},
#endif
      {"a folder", [](const std::string& p) { fs::create_directory(p); },
       "is a folder, not a file"},
      {"a file beyond the limit",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary) << "T120 C";
         fs::resize_file(p, kMostSourceTextBytes + 1);
       },
       too_large},
  };
}

TEST(OutsideFiles, SourcesThatAreNotRegularFilesOrTooLargeAreRefusedAtOnce) {
  struct Place {
    const char* file;
    const char* expected;  // the start of the finding after SRC/
  };
  // The manifest as a whole has no line; the others are named where the
  // manifest declares them.
  const Place places[] = {
      {"presentation.toml", "/presentation.toml: error: cannot read the manifest: "},
      {"texts/words.txt", ": error: texts/words.txt: "},
      {"tunes/card.tune", ": error: tune \"Card.snd\": tunes/card.tune: "},
  };
  for (const Place& place : places) {
    for (const Impostor& impostor : impostors()) {
      SCOPED_TRACE(std::string(impostor.what) + " as " + place.file);
      test::TempDir source;
      test::write_source_tree(source.str());
      fs::remove(source.file(place.file));
      impostor.make(source.file(place.file));
      const test::RunResult run =
          test::run_rpk({"build", "--check", source.str()}, ".", kNoWaitingForEver);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(run.err.rfind(source.str() + "/presentation.toml", 0), 0u) << run.err;
      const bool named = std::string(place.file) != "presentation.toml";
      const std::string expected =
          impostor.leads_out && named
              ? std::string(place.file) + "\" lies outside the presentation's folder"
              : place.expected + impostor.message + "\n";
      EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
      EXPECT_EQ(line_count(run.err), 2) << "the finding and the summary";
    }
  }
}

TEST(OutsideFiles, APipeAsAFontOrAPictureIsRefusedAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "a FIFO among a folder's names is POSIX; Windows' named pipes live in "
                  "\\\\.\\pipe\\ and never stand in a file's place";
#else
  test::TempDir source;
  std::string manifest = test::source_manifest() + "\n[fonts]\nFont8x14 = \"art/font.psf\"\n";
  const std::string picture = "file = \"art/back.png\"";
  manifest.replace(manifest.find(picture), picture.size(), "file = \"art/pipe.png\"");
  test::write_source_tree(source.str(), manifest);
  ASSERT_EQ(::mkfifo(source.file("art/font.psf").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(source.file("art/pipe.png").c_str(), 0644), 0);
  const test::RunResult run =
      test::run_rpk({"build", "--check", source.str()}, ".", kNoWaitingForEver);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("art/font.psf: cannot read the font file: not a regular file"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("art/pipe.png: not a regular file"), std::string::npos) << run.err;
#endif
}

TEST(OutsideFiles, PackRefusesInputsThatAreNotRegularFilesOrTooLarge) {
  test::TempDir dir;
  const std::string too_large = "too large (" + std::to_string(kMostPackedMemberBytes + 1) +
                                " bytes, at most " + std::to_string(kMostPackedMemberBytes) + ")";
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
#endif
  std::ofstream(dir.file("huge"), std::ios::binary) << "x";
  fs::resize_file(dir.file("huge"), kMostPackedMemberBytes + 1);
  const std::pair<std::string, std::string> cases[] = {
#ifndef _WIN32
      {dir.file("pipe"), "not a regular file"},
      {"/dev/zero", "not a regular file"},
#endif
      {dir.file("huge"), too_large},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input);
    const test::RunResult run = test::run_rpk(
        {"pack", "-o", dir.file("out.rpk"), "Member=" + input}, dir.str(), kNoWaitingForEver);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "rpk: " + input + ": " + message + "\n");
    EXPECT_FALSE(fs::exists(dir.file("out.rpk")));
  }
}

TEST(OutsideFiles, WritesCutShortByAFileSizeLimitFailInOneLineAndLeaveNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on the size of the files a process writes (RLIMIT_FSIZE)";
#else
  test::TempDir source;
  test::write_source_tree(source.str());
  test::TempDir work;
  // The build: its libraries are larger than 1000 bytes; the output
  // folders it made are removed again.
  const std::string out = work.file("made/out");
  test::RunResult run = test::run_rpk({"build", source.str(), "-o", out}, work.str(), {1000, 20});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(line_count(run.err), 1) << run.err;
  EXPECT_NE(run.err.find(": cannot write: File too large"), std::string::npos) << run.err;
  EXPECT_TRUE(names_in(work.str()).empty()) << names_in(work.str()).front();

  // Without the limit it builds; then extract of a 112,000-byte picture
  // and pack of it (a library of some 250 bytes) run into limits.
  run = test::run_rpk({"build", source.str(), "-o", out}, work.str(), kNoWaitingForEver);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string pictures = out + "/pictures.rpk";
  const std::vector<std::string> before = names_in(work.str());
  run = test::run_rpk({"extract", pictures, "back", "-o", work.file("back.bin")}, work.str(),
                      kSmallFiles);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "rpk: " + work.file("back.bin") + ": cannot write: File too large\n");
  EXPECT_EQ(names_in(work.str()), before);

  run = test::run_rpk({"extract", pictures, "back", "-o", work.file("back.bin")}, work.str());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> with_member = names_in(work.str());
  run = test::run_rpk({"pack", "-o", work.file("one.rpk"), "back=" + work.file("back.bin")},
                      work.str(), {100, 20});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "rpk: " + work.file("one.rpk") + ": cannot write: File too large\n");
  EXPECT_EQ(names_in(work.str()), with_member);
#endif
}

// Links planted in the output folder, under the libraries' names or the
// names a build once used for its temporaries, are replaced or left alone,
// never written through.
TEST(OutsideFiles, LinksInTheOutputFolderRedirectNothing) {
  SKIP_WITHOUT_LINKS();
  test::TempDir source;
  test::write_source_tree(source.str());
  test::TempDir work;
  fs::create_directories(work.file("out"));
  std::ofstream(work.file("theirs")) << "theirs";
  for (const char* name : {"present.rpk.tmp", "pictures.rpk", "binary.rpk.tmp"})
    fs::create_symlink(work.file("theirs"), work.file(std::string("out/") + name));
  const test::RunResult run =
      test::run_rpk({"build", source.str(), "-o", work.file("out")}, work.str(), kNoWaitingForEver);
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream theirs(work.file("theirs"));
  std::string text;
  std::getline(theirs, text);
  EXPECT_EQ(text, "theirs");
  for (const char* name : {"present.rpk", "pictures.rpk", "binary.rpk"})
    EXPECT_FALSE(fs::is_symlink(work.file(std::string("out/") + name))) << name;
}

std::string tune_of(int notes) {
  std::string text = "ML";
  for (int i = 0; i < notes; ++i)
    text += " C";
  return text;
}

TEST(OutsideFiles, TheTitleTuneStaysBelow32768Bytes) {
  // Each legato note is one entry of 4 bytes, and the end one more.
  for (const int notes : {8190, 8191}) {
    SCOPED_TRACE(std::to_string(notes) + " notes");
    test::TempDir source;
    std::string manifest = test::source_manifest();
    const std::string title = "notes = \"T120 L4 C D E\"";
    ASSERT_NE(manifest.find(title), std::string::npos);
    manifest.replace(manifest.find(title), title.size(), "notes = \"" + tune_of(notes) + "\"");
    test::write_source_tree(source.str(), manifest);
    const test::RunResult run = test::run_rpk({"build", "--check", source.str()});
    if (notes == 8190) {
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("presentation.toml:" +
                             std::to_string(test::line_of(manifest, "Title.snd")) + ":"),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find(": error: tune \"Title.snd\": the title tune "
                             "stays below 32768 bytes (this one has 8192 notes)"),
                std::string::npos)
          << run.err;
    }
  }
}

TEST(OutsideFiles, ANulByteInATextIsAFindingAtItsPlace) {
  test::TempDir source;
  test::write_source_tree(source.str());
  std::ofstream(source.file("texts/words.txt"), std::ios::binary)
      << "First line\n\nSec\xC3\xB3nd" << '\0' << "line\n";
  const test::RunResult run = test::run_rpk({"build", "--check", source.str()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(source.str() +
                         "/texts/words.txt:3:7: error: a NUL byte, where the viewer would end "
                         "the line"),
            std::string::npos)
      << run.err;
}

TEST(OutsideFiles, MessagesAboutFilesNameWhatIsWrong) {
  test::TempDir dir;
  test::RunResult run = test::run_rpk({"list", dir.str()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "rpk: " + dir.str() + ": is a folder, not a library\n");

  // A tree without a manifest: the file as a whole, no line.
  run = test::run_rpk({"build", "--check", dir.str()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.err.rfind(
          dir.str() + "/presentation.toml: error: cannot read the manifest: no such file\n", 0),
      0u)
      << run.err;
}

TEST(OutsideFiles, ABrokenSvgIsOneFindingWithTheRenderersFirstWords) {
  SKIP_WITHOUT_SVG();
  test::TempDir source;
  std::string manifest = test::source_manifest();
  const std::string picture = "file = \"art/back.png\"";
  manifest.replace(manifest.find(picture), picture.size(), "file = \"art/back.svg\"");
  test::write_source_tree(source.str(), manifest);
  std::ofstream(source.file("art/back.svg")) << "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect";
  const test::RunResult run = test::run_rpk({"build", "--check", source.str()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(line_count(run.err), 2) << "the finding and the summary:\n" << run.err;
  EXPECT_NE(run.err.find("art/back.svg"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("librsvg could not read the SVG file: "), std::string::npos) << run.err;
}

}  // namespace
