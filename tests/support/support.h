// SPDX-License-Identifier: MIT
// Helpers shared by the test suites: temporary folders, the small libraries
// that end-to-end tests run the viewer on, a test font whose glyph rows all
// differ, and running `rpkview --headless` or `rpk` as a person would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tools/writer/libwriter.h"

namespace test {

// A fresh folder under the system's temporary directory, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A glyph table of 256 glyphs of the given height in which every glyph row
// differs from its neighbours: row r of glyph c is (c * 7 + r * 13 + 1) & 0xFF,
// with glyph 0x20 (space) left empty.
std::vector<uint8_t> test_font(int height);
uint8_t test_font_row(uint8_t ch, int row);
// The 8 x 14 test font, kept for the whole process, as the run's font 1.
void use_test_font();

// A 640 x 350 picture of one colour, and one whose every 8-pixel byte carries
// a colour pattern that depends on x, y and the seed, so misplaced bytes show.
std::vector<uint8_t> solid_picture(uint8_t colour);
std::vector<uint8_t> pattern_picture(int seed);
// The colour indices the picture members above are made from (640 * 350).
std::vector<uint8_t> solid_indices(uint8_t colour);
std::vector<uint8_t> pattern_indices(int seed);

MemberSource plain_member(const std::string& name, std::vector<uint8_t> bytes);
MemberSource string_list_member(const std::string& name, const std::vector<std::string>& lines);
MemberSource image_table_member(const std::string& name,
                                const std::vector<std::vector<uint8_t>>& blocks);

// binary.rpk as start-up needs it: the three fonts, a three-frame "Icon"
// (16 x 12 frames of colours 1, 2, 3), help texts "CardHelp", "AllMenu",
// "VertMenu", "HorizMenu" in the four languages and "About". Members named
// in leave_out are not written; extra members are added after the others.
std::vector<MemberSource> standard_binary_members(const std::vector<std::string>& leave_out = {});
// pictures.rpk with "title", "titles" (patterns 1 and 2), "Watch" (a 20 x 16
// block) and the given extra members.
std::vector<MemberSource> standard_picture_members();

// Writes a library into dir/name; fails the calling test when it cannot.
void write_library_file(const std::string& path, const std::vector<MemberSource>& members);

// Writes the three standard libraries into dir: binary.rpk and pictures.rpk
// as above (plus extra_pictures), present.rpk from present_members.
void write_standard_libraries(const std::string& dir,
                              const std::vector<MemberSource>& present_members,
                              const std::vector<MemberSource>& extra_pictures = {});

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// platform_start in this process with the program name "rpkview" and args;
// returns the platform's answer (-1: the program goes on).
int start_platform(const std::vector<std::string>& args);

// What a run may use: a limit on the size of the files it writes (as
// ulimit -f sets it, SIGXFSZ at its default action) and a time after which
// SIGALRM ends a program that waits for ever; 0 is no limit.
struct RunLimits {
  uint64_t file_size_bytes = 0;
  unsigned alarm_seconds = 0;
};

// A program started with arguments in a folder, its outputs captured; it
// runs until finish() (or the destructor) waits for it.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd, const RunLimits& limits = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  int pid() const { return pid_; }
  // Reads both outputs to their ends and waits for the program.
  RunResult finish();

 private:
  int pid_ = -1;
#ifdef _WIN32
  // The process and the read ends of its output pipes (Windows handles),
  // and how long finish() lets it run.
  void* process_ = nullptr;
  void* out_ = nullptr;
  void* err_ = nullptr;
  unsigned wait_ms_ = 0;
#else
  int out_fd_ = -1;
  int err_fd_ = -1;
#endif
};

// Runs a program with arguments in a folder, capturing both outputs.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const RunLimits& limits = {});
// rpkview --headless --dir=DIR --keys=KEYS plus extra arguments.
RunResult run_viewer(const std::string& dir, const std::string& keys,
                     const std::vector<std::string>& extra = {}, const RunLimits& limits = {});
RunResult run_rpk(const std::vector<std::string>& args, const std::string& cwd = ".",
                  const RunLimits& limits = {});
std::string rpkview_path();
std::string rpk_path();

// A program run in a mount namespace of its own with a file system of
// size_bytes mounted on the folder disk (which must exist), so that what it
// writes there meets a full disk. left lists what it left on that disk
// (one name a line, "-A" as ls gives them); available is false when this
// machine allows no such mount, and the test should then be skipped.
struct SmallDiskRun {
  bool available = false;
  RunResult run;
  std::string left;
};
SmallDiskRun run_on_small_disk(const std::string& disk, uint64_t size_bytes,
                               const std::string& program, const std::vector<std::string>& args,
                               const std::string& cwd);

// Whether this system makes symbolic links: Linux always does; Windows only
// with the privilege or in developer mode, and wine not at all.
#ifdef _WIN32
inline bool can_make_links() {
  static const bool can = [] {
    const std::filesystem::path probe =
        std::filesystem::temp_directory_path() /
        ("rpkview-link-probe-" + std::to_string(std::random_device{}()));
    std::error_code error;
    std::filesystem::create_symlink("target", probe, error);
    std::filesystem::remove(probe, error);
    return std::filesystem::is_symlink(probe, error) || !error;
  }();
  return can;
}
#else
constexpr bool can_make_links() {
  return true;
}
#endif
#define SKIP_WITHOUT_LINKS() \
  if (!test::can_make_links()) GTEST_SKIP() << "this system makes no symbolic links"

// Pictures drawn as SVGs need a renderer, which the Windows build lacks (it
// asks for a PNG instead): tests built on them skip there, or leave out
// their SVG cases.
#ifdef _WIN32
inline constexpr bool kRendersSvg = false;
#else
inline constexpr bool kRendersSvg = true;
#endif
#define SKIP_WITHOUT_SVG() \
  if (!test::kRendersSvg) GTEST_SKIP() << "the Windows build renders no SVG picture"

// A page of the display model as colour indices (640 * 350), a pixel of it,
// and where two such screens first differ ("" when they are the same).
using Screen = std::vector<uint8_t>;
Screen screen(uint16_t page = 0);
uint8_t pixel(const Screen& s, int x, int y);
std::string first_difference(const Screen& a, const Screen& b);

// A snapshot PNG as colour indices (640 * 350); empty when it cannot be read
// or holds a colour outside the palette.
std::vector<uint8_t> read_snapshot(const std::string& png_path);
// The PNG files of a --snap-dir folder, sorted by name.
std::vector<std::string> snapshots(const std::string& dir);
// Writes indices (640 * 350) as a PNG next to a failing expectation.
void save_indices_png(const std::vector<uint8_t>& indices, const std::string& path);

}  // namespace test
