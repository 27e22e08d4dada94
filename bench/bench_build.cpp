// SPDX-License-Identifier: MIT
// Building the sample presentation: a full build that makes every member
// afresh, next to the rebuilds of the build cache after one card's text or
// one picture changed (the cache warm in memory, as in `rpk preview`, and
// read from its folder by a new cache, as in a later `rpk build --cache`).
// The sources are a copy of content/demo, so the changes touch no real file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/compiler/build_cache.h"
#include "tools/compiler/compiler.h"

namespace {

namespace fs = std::filesystem;

struct Workspace {
  fs::path root;
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "rpk-bench-build-XXXXXX").string();
    root = mkdtemp(pattern.data());
    fs::copy(DEMO_SOURCE_DIR, root / "src", fs::copy_options::recursive);
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::string source() const { return (root / "src").string(); }
  std::string out() const { return (root / "out").string(); }
  std::string cache() const { return (root / "cache").string(); }
};

// The build's progress lines and summary would drown the table.
int quiet_build(const Workspace& w, BuildCache* cache) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = dup(1);
  const int saved_err = dup(2);
  const int null_device = open("/dev/null", O_WRONLY);
  dup2(null_device, 1);
  dup2(null_device, 2);
  BuildRequest request;
  request.source = w.source();
  request.out_dir = w.out();
  request.cache = cache;
  const int status = run_build(request);
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  close(null_device);
  return status;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the SVG's first fill a colour of its own for each edit, so the
// picture's pixels change and it is rendered, dithered and compressed again.
void edit_picture(const std::string& path, uint32_t edit) {
  std::string text = read_all(path);
  const size_t at = text.find("fill=\"#");
  if (at == std::string::npos || at + 13 > text.size()) return;
  char colour[8];
  std::snprintf(colour, sizeof colour, "%06x",
                static_cast<unsigned>((0x555555u ^ (edit * 2654435761u)) & 0xFFFFFFu));
  text.replace(at + 7, 6, colour);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Writes the edit's number as six letters over the text's first six letters,
// as an author's change of a word would change them: each edit is new text.
void edit_text(const std::string& path, uint32_t edit) {
  std::string text = read_all(path);
  int written = 0;
  for (char& c : text) {
    if (written == 6) break;
    if (!std::isalpha(static_cast<unsigned char>(c))) continue;
    c = static_cast<char>('a' + edit % 26);
    edit /= 26;
    ++written;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A card's English text.
std::string text_file(const Workspace& w) {
  return w.source() + "/texts/storm.e.txt";
}
// The card's picture.
std::string picture_file(const Workspace& w) {
  return w.source() + "/art/storm.svg";
}

void BM_FullBuild(benchmark::State& state) {
  Workspace w;
  for (auto _ : state) {
    if (quiet_build(w, nullptr) != 0) state.SkipWithError("the build failed");
  }
}

void rebuild(benchmark::State& state, bool picture, bool from_folder) {
  Workspace w;
  BuildCache warm(w.cache());
  if (quiet_build(w, &warm) != 0) state.SkipWithError("the first build failed");
  uint32_t edit = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++edit;
    if (picture)
      edit_picture(picture_file(w), edit);
    else
      edit_text(text_file(w), edit);
    state.ResumeTiming();
    if (from_folder) {
      BuildCache later(w.cache());
      if (quiet_build(w, &later) != 0) state.SkipWithError("the rebuild failed");
    } else if (quiet_build(w, &warm) != 0) {
      state.SkipWithError("the rebuild failed");
    }
  }
}

void BM_RebuildAfterOneTextChanged(benchmark::State& state) {
  rebuild(state, false, false);
}
void BM_RebuildAfterOnePictureChanged(benchmark::State& state) {
  rebuild(state, true, false);
}
void BM_RebuildAfterOneTextChangedFromCacheFolder(benchmark::State& state) {
  rebuild(state, false, true);
}

BENCHMARK(BM_FullBuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RebuildAfterOneTextChanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RebuildAfterOnePictureChanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RebuildAfterOneTextChangedFromCacheFolder)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
