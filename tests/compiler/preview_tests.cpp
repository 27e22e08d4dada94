// SPDX-License-Identifier: MIT
// rpk preview, run as a program with a headless viewer: the first build
// shows the title; a saved text rebuilds and brings the viewer back on the
// card that shows it; a save with an error prints its findings and leaves
// the libraries and the viewer as they were. The waits below wait for what
// the preview prints and writes, with a generous limit only so that a fault
// cannot hang the suite.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"

#ifdef _WIN32

TEST(Preview, NotOnWindows) {
  GTEST_SKIP()
      << "rpk preview is not there yet on Windows: it says so and names what to do instead";
}

#else

namespace {

constexpr auto kLimit = std::chrono::seconds(60);

// A program whose standard output and error are read line by line.
class Running {
 public:
  explicit Running(std::vector<std::string> args) {
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
  }
  ~Running() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    close(fd_);
  }
  // The next line that holds text, or "" when the program ended or the
  // limit passed; every line read goes to seen.
  std::string line_with(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + kLimit;
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        seen += line + "\n";
        if (line.find(text) != std::string::npos) return line;
        continue;
      }
      if (std::chrono::steady_clock::now() > until) return "";
      pollfd waiting{fd_, POLLIN, 0};
      if (poll(&waiting, 1, 1000) <= 0) continue;
      char bytes[4096];
      const ssize_t got = read(fd_, bytes, sizeof bytes);
      if (got <= 0) return "";
      buffer_.append(bytes, static_cast<size_t>(got));
    }
  }
  int pid() const { return pid_; }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string seen;

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

// The first snapshot of the viewer's run, once it is whole.
std::vector<uint8_t> first_snapshot(const std::string& dir) {
  const auto until = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < until) {
    std::vector<uint8_t> page = test::read_snapshot(dir + "/0001.png");
    if (!page.empty()) return page;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

std::string read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Saved as editors do: a new file renamed over the old one.
void save(const std::string& path, const std::string& text) {
  std::ofstream(path + ".new", std::ios::binary) << text;
  std::filesystem::rename(path + ".new", path);
}

TEST(Preview, ASavedTextBringsTheViewerBackOnItsCard) {
  test::TempDir source;
  test::TempDir out;
  test::TempDir snaps;
  // The card without its animation, so that it waits for a key (and so
  // takes its picture) as soon as it is drawn.
  std::string manifest = test::source_manifest();
  const size_t record = manifest.find("[[card.record]]");
  const size_t next = manifest.find("[[slide]]");
  ASSERT_NE(record, std::string::npos);
  manifest.erase(record, next - record);
  const size_t animation = manifest.find("animation = \"Sprites\"\n");
  ASSERT_NE(animation, std::string::npos);
  manifest.erase(animation, 21);
  test::write_source_tree(source.str(), manifest);

  // A headless viewer on the real clock with one key far away: it shows
  // what it was started on until the preview stops it.
  Running preview({test::rpk_path(), "preview", source.str(), "--out=" + out.str(),
                   "--viewer=" + test::rpkview_path(), "--rebuilds=2", "--", "--headless",
                   "--clock=real", "--keys=wait:100000000", "--snap-dir=" + snaps.str()});
  ASSERT_NE(preview.line_with("viewer on the title"), "") << preview.seen;
  // The title's second picture (colour 2) waits for the first key.
  const std::vector<uint8_t> title = first_snapshot(snaps.str());
  ASSERT_FALSE(title.empty());
  EXPECT_EQ(test::pattern_indices(2).size(), title.size());
  std::filesystem::remove(snaps.file("0001.png"));

  save(source.file("texts/words.txt"), "First line, now changed\n\nSecond line\n");
  const std::string rebuilt = preview.line_with("rebuilt");
  // The card in its place in the sequence that holds it.
  EXPECT_NE(rebuilt.find("viewer on Walk/OneCard"), std::string::npos) << preview.seen;
  const std::vector<uint8_t> card = first_snapshot(snaps.str());
  ASSERT_FALSE(card.empty());
  // The card's picture (colour 3) right of its text box.
  EXPECT_EQ(card[static_cast<size_t>(100) * 640 + 600], 3);
  EXPECT_NE(card, title);

  // A character the code page does not have: the findings, and the
  // libraries as they were.
  const std::string before = read_bytes(out.file("lib/present.rpk"));
  save(source.file("texts/words.txt"), "Now with \xD2\x91\n");
  EXPECT_NE(preview.line_with("the build failed"), "") << preview.seen;
  EXPECT_NE(preview.seen.find("texts/words.txt:1:"), std::string::npos) << preview.seen;
  EXPECT_EQ(read_bytes(out.file("lib/present.rpk")), before);
  EXPECT_EQ(preview.wait(), 0);
}

// Preview with a headless viewer that waits for ever, on the tree at source.
std::vector<std::string> preview_of(const std::string& source, const std::string& out) {
  return {test::rpk_path(),
          "preview",
          source,
          "--out=" + out,
          "--viewer=" + test::rpkview_path(),
          "--",
          "--headless",
          "--clock=real",
          "--keys=wait:100000000"};
}

TEST(Preview, WatchingFollowsTheTreeMadeAgainAndAFolderMovedIn) {
  namespace fs = std::filesystem;
  test::TempDir work;
  test::TempDir out;
  const std::string source = work.file("src");
  test::write_source_tree(source);
  Running preview(preview_of(source, out.str()));
  ASSERT_NE(preview.line_with("viewer on the title"), "") << preview.seen;

  fs::remove_all(source);
  EXPECT_NE(preview.line_with("stopped watching " + source + ": it was removed"), "")
      << preview.seen;
  test::write_source_tree(source);
  EXPECT_NE(preview.line_with(source + " is back; watching it again"), "") << preview.seen;
  // Only a save that was seen names its line in a finding.
  save(source + "/texts/words.txt", "Now with \xD2\x91\n");
  EXPECT_NE(preview.line_with("texts/words.txt:1:"), "") << preview.seen;
  // The viewer on view says so too: a headless one among its messages. The
  // notice of a build that caught the tree half written again may come first.
  std::string notice;
  do
    notice = preview.line_with("(the last good build is on view)");
  while (!notice.empty() && notice.find("texts/words.txt:1:") == std::string::npos);
  EXPECT_EQ(notice.rfind("rpk preview: 1 error", 0), 0) << preview.seen;
  EXPECT_NE(notice.find("texts/words.txt:1:"), std::string::npos) << notice;

  // The texts' folder replaced by one moved in from elsewhere.
  fs::copy(source + "/texts", work.file("incoming"), fs::copy_options::recursive);
  save(work.file("incoming/words.txt"), "First line\n\nSecond line\n");
  fs::remove_all(source + "/texts");
  fs::rename(work.file("incoming"), source + "/texts");
  EXPECT_NE(preview.line_with("rebuilt"), "") << preview.seen;
  save(source + "/texts/words.txt", "Again with \xD2\x91\n");
  EXPECT_NE(preview.line_with("texts/words.txt:1:"), "") << preview.seen;
}

// The processes whose parent is pid.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(line.substr(name_end + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == pid && state != 'Z') children.push_back(std::stoi(entry.path().filename()));
  }
  return children;
}

// Whether the process ends (or is only a zombie left to its new parent)
// within the limit.
bool ends(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t name_end = line.rfind(')');
    if (name_end != std::string::npos && line.compare(name_end + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Preview, TheViewerEndsWithThePreviewWhateverEndsIt) {
  test::TempDir source;
  test::write_source_tree(source.str());
  for (const int signal_number : {SIGHUP, SIGQUIT, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    test::TempDir out;
    Running preview(preview_of(source.str(), out.str()));
    ASSERT_NE(preview.line_with("viewer on the title"), "") << preview.seen;
    std::vector<pid_t> viewers;
    for (int tries = 0; tries < 2000 && viewers.empty(); ++tries) {
      viewers = children_of(preview.pid());
      if (viewers.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(viewers.size(), 1u);
    kill(preview.pid(), signal_number);
    preview.wait();
    EXPECT_TRUE(ends(viewers[0]));
  }
}

// The manifest of the tree with its card waiting for a key as soon as it is
// drawn (no animation).
std::string still_card_manifest() {
  std::string manifest = test::source_manifest();
  const size_t record = manifest.find("[[card.record]]");
  const size_t next = manifest.find("[[slide]]");
  manifest.erase(record, next - record);
  const size_t animation = manifest.find("animation = \"Sprites\"\n");
  manifest.erase(animation, 21);
  return manifest;
}

// Waits until the file holds text; its contents then (or at the limit).
std::string file_once_it_holds(const std::string& path, const std::string& text) {
  const auto until = std::chrono::steady_clock::now() + kLimit;
  std::string contents;
  while (std::chrono::steady_clock::now() < until) {
    contents = read_bytes(path);
    if (contents.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return contents;
}

TEST(Preview, AManifestEditKeepsTheLanguageAndTheTranslationOnView) {
  test::TempDir source;
  test::TempDir out;
  test::TempDir snaps;
  const std::string manifest = still_card_manifest();
  test::write_source_tree(source.str(), manifest);
  // The reader of the first viewer switches to Russian (Alt-L twice) and
  // shows the translation (F4); the viewers after it are only looked at.
  const std::string viewer = out.file("viewer.sh");
  std::ofstream(viewer) << "#!/bin/sh\n"
                        << "if [ -e " << out.file("typed") << " ]; then exec "
                        << test::rpkview_path() << " \"$@\" --keys=wait:100000000; fi\n"
                        << ": > " << out.file("typed") << "\n"
                        << "exec " << test::rpkview_path()
                        << " \"$@\" '--keys=Alt-L Alt-L F4 wait:100000000'\n";
  std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
  Running preview({test::rpk_path(), "preview", source.str(), "--out=" + out.str(),
                   "--viewer=" + viewer, "--start=OneCard", "--", "--headless", "--clock=real",
                   "--snap-dir=" + snaps.str()});
  const std::string state = out.file("view-state");
  EXPECT_NE(
      file_once_it_holds(state, "language=ru\ncard=OneCard\ntranslation=1\n").find("translation=1"),
      std::string::npos)
      << read_bytes(state);
  for (const auto& picture : std::filesystem::directory_iterator(snaps.path()))
    std::filesystem::remove(picture.path());

  // Only the card's box colour changes: the manifest names no file, and the
  // viewer comes back on the card all the same.
  std::string edited = manifest;
  const size_t colour = edited.find("box_colour = 7");
  ASSERT_NE(colour, std::string::npos);
  edited.replace(colour, 14, "box_colour = 5");
  save(source.file("presentation.toml"), edited);
  const std::string rebuilt = preview.line_with("rebuilt");
  EXPECT_NE(rebuilt.find("viewer on Walk/OneCard"), std::string::npos) << preview.seen;
  const std::vector<uint8_t> card = first_snapshot(snaps.str());
  ASSERT_FALSE(card.empty()) << preview.seen;
  // The box in its new colour, and the translation's first line drawn in the
  // band between the text's lines (rows 214 to 227), as F4 left it.
  EXPECT_EQ(card[static_cast<size_t>(320) * 640 + 600], 5);
  int drawn = 0;
  for (size_t y = 214; y < 228; ++y) {
    for (size_t x = 8; x < 120; ++x)
      drawn += card[y * 640 + x] != 5;
  }
  EXPECT_GT(drawn, 0);
  EXPECT_NE(read_bytes(state).find("language=ru\ncard=OneCard\ntranslation=1\n"), std::string::npos)
      << read_bytes(state);
}

TEST(Preview, UsageMistakesExitWithTwo) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"preview"},
                                               {"preview", "/no/such/folder"},
                                               {"preview", ".", "--frobnicate"},
                                               {"preview", ".", "--rebuilds=x"}}) {
    const test::RunResult result = test::run_rpk(args);
    EXPECT_EQ(result.status, 2) << args.back() << ": " << result.err;
  }
}

}  // namespace

#endif  // _WIN32
