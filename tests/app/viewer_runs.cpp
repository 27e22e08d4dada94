// SPDX-License-Identifier: MIT
// Presentations, runs and read-back for the viewer's end-to-end tests.
#include "tests/app/viewer_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace app_test {

namespace {

MemberSource script_member(const std::string& name, std::vector<uint8_t> bytes) {
  return test::plain_member(name, std::move(bytes));
}

// Starts at the highest byte and shifts down, so the bytes 34 12 (hex) read as 0x1234. The caller
// must have checked that at + width lies within the bytes, and width may be at most 4.
uint32_t read_le(const std::vector<uint8_t>& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | bytes[at + i];
  return value;
}

}  // namespace

MemberSource slide(const std::string& name, const std::string& picture) {
  return script_member(name, make_slide_script(picture));
}

MemberSource sequence(const std::string& name, const std::vector<std::string>& entries) {
  return script_member(name, make_sequence_script(entries));
}

MemberSource card(const std::string& name, const std::string& picture) {
  CardScriptSource source;
  source.picture = picture;
  // The box has to stay left of x = 160, where card_colour begins to look, or a card would no
  // longer read as one colour.
  source.box = Rect{40, 40, 119, 79};
  source.box_colour = 7;
  return script_member(name, make_card_script(source));
}

MemberSource title_tune() {
  return test::plain_member("Title.snd",
                            make_tune({{kFirstNoteHz, 200}, {kSecondNoteHz, 200}, {0, 0}}));
}

namespace {

// binary.rpk and pictures.rpk are the same for every presentation; packing
// the pictures takes a while, so they are written once and copied.
const test::TempDir& shared_libraries() {
  static const test::TempDir dir;
  // A static's initialiser runs once per process, so later presentations skip the packing. dir has
  // to be declared first because the lambda writes into it.
  static const bool written = [] {
    std::vector<MemberSource> pictures = test::standard_picture_members();
    for (const auto& [name, colour] : {std::pair{"E", kEnglishColour},
                                       {"S", kSpanishColour},
                                       {"A", kFirstColour},
                                       {"B", kSecondColour}}) {
      pictures.push_back(test::plain_member(name, test::solid_picture(colour)));
    }
    test::write_library_file(dir.file("pictures.rpk"), pictures);
    test::write_library_file(dir.file("binary.rpk"), test::standard_binary_members());
    return true;
  }();
  (void)written;
  return dir;
}

}  // namespace

// Walks the directory for the first entry of that name and rewrites the file at its old length, so
// all offsets stay valid. A failed ASSERT leaves only this function; the calling test goes on
// unless it checks for the failure.
void damage_member(const std::string& library_path, const std::string& name) {
  std::ifstream in(library_path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 32u) << library_path;
  const uint32_t count = read_le(bytes, 26, 2);
  const uint32_t directory = read_le(bytes, 28, 4);
  for (uint32_t i = 0; i < count; ++i) {
    // Entries are 42 bytes each: with a directory at 1000, entry 2 starts at 1084. The name comes
    // first, ended by a zero byte, and the offset of the data is at byte 28.
    const size_t entry = directory + 42 * size_t{i};
    ASSERT_LE(entry + 42, bytes.size());
    if (std::string(reinterpret_cast<const char*>(&bytes[entry])) != name) continue;
    const uint32_t data = read_le(bytes, entry + 28, 4);
    ASSERT_LE(data + 4, bytes.size());
    bytes[data + 2] = 0;  // an LZSS output length of 0
    bytes[data + 3] = 0;
    std::ofstream out(library_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return;
  }
  FAIL() << name << " is not in " << library_path;
}

void cut_file(const std::string& path, size_t size) {
  std::error_code error;
  // resize_file would also lengthen a shorter file with zeros, so size must not exceed the present
  // length for this to be a cut.
  std::filesystem::resize_file(path, size, error);
  ASSERT_FALSE(error) << path << ": " << error.message();
}

Presentation::Presentation(const std::vector<MemberSource>& present_members) {
  for (const char* library : {"pictures.rpk", "binary.rpk"}) {
    std::error_code error;
    // A copy for each presentation keeps damage_member and cut_file from spoiling the libraries of
    // other tests. The check is an EXPECT because ASSERT returns from the function, which a
    // constructor does not allow.
    std::filesystem::copy_file(shared_libraries().file(library), dir_.file(library), error);
    EXPECT_FALSE(error) << library << ": " << error.message();
  }
  test::write_library_file(dir_.file("present.rpk"), present_members);
}

test::RunResult Presentation::run(const std::string& keys,
                                  const std::vector<std::string>& extra) const {
  std::error_code ignored;
  // Without this, a run that captured nothing would be judged by the files of the run before.
  std::filesystem::remove_all(snap_dir(), ignored);
  std::filesystem::create_directories(snap_dir(), ignored);
  std::filesystem::remove(wav_path(), ignored);
  std::vector<std::string> args = {"--snap-dir=" + snap_dir(), "--wav=" + wav_path()};
  args.insert(args.end(), extra.begin(), extra.end());
  return test::run_viewer(dir_.str(), keys, args);
}

std::vector<std::vector<uint8_t>> Presentation::snapshots() const {
  std::vector<std::vector<uint8_t>> pages;
  for (const std::string& file : test::snapshots(snap_dir())) {
    pages.push_back(test::read_snapshot(file));
    // An unreadable snapshot keeps its place as an empty page, so positions still match the order
    // of the files.
    EXPECT_FALSE(pages.back().empty()) << file << " is not a page of the palette's colours";
  }
  return pages;
}

int area_colour(const std::vector<uint8_t>& indices, int x1, int y1, int x2, int y2) {
  // An empty or wrongly sized page also gives -1, which no uint8_t colour can equal. The corners
  // are inclusive and must lie on the screen.
  if (indices.size() != static_cast<size_t>(kScreenWidth) * kScreenHeight) return -1;
  const uint8_t first = indices[static_cast<size_t>(y1) * kScreenWidth + x1];
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      if (indices[static_cast<size_t>(y) * kScreenWidth + x] != first) return -1;
    }
  }
  return first;
}

int page_colour(const std::vector<uint8_t>& indices) {
  return area_colour(indices, 0, 0, kScreenWidth - 1, kScreenHeight - 1);
}

int card_colour(const std::vector<uint8_t>& indices) {
  // Right of the text box and the icon, above the status line.
  return area_colour(indices, 160, 0, kScreenWidth - 1, 320);
}

// The page test must come before the card test, since a solid page passes both. A run might read
// "[t1 page9 card12]", and one without snapshots "[]".
std::string describe(const std::vector<std::vector<uint8_t>>& snaps) {
  const std::vector<uint8_t> title = test::pattern_indices(1);
  const std::vector<uint8_t> titles = test::pattern_indices(2);
  std::string text;
  for (const std::vector<uint8_t>& snap : snaps) {
    if (!text.empty()) text += ' ';
    if (snap == title) {
      text += "t1";
    } else if (snap == titles) {
      text += "t2";
    } else if (page_colour(snap) >= 0) {
      text += "page" + std::to_string(page_colour(snap));
    } else if (card_colour(snap) >= 0) {
      text += "card" + std::to_string(card_colour(snap));
    } else {
      text += '?';
    }
  }
  return "[" + text + "]";
}

Wav read_wav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  Wav wav;
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
      std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE") {
    return wav;
  }
  uint16_t channels = 0;
  uint16_t bits = 0;
  size_t at = 12;
  // Steps from chunk to chunk, each with a 4-byte id and a 4-byte size before its body.
  while (at + 8 <= bytes.size()) {
    const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const uint32_t size = read_le(bytes, at + 4, 4);
    const size_t body = at + 8;
    // A size that runs past the end of the file is cut to what is there: 1000 declared with 400
    // bytes left yields 200 samples.
    const size_t end = std::min(bytes.size(), body + size);
    if (id == "fmt " && end - body >= 16) {
      channels = static_cast<uint16_t>(read_le(bytes, body + 2, 2));
      wav.rate_hz = read_le(bytes, body + 4, 4);
      bits = static_cast<uint16_t>(read_le(bytes, body + 14, 2));
    } else if (id == "data" && channels == 1 && bits == 16) {
      for (size_t i = body; i + 1 < end; i += 2) {
        wav.samples.push_back(static_cast<int16_t>(read_le(bytes, i, 2)));
      }
    }
    // Chunks are padded to an even length: a body at 20 of size 5 is followed by a chunk at 26.
    at = body + size + (size & 1);
  }
  return wav;
}

// Turns the samples into edge positions, the gaps between edges into periods, and neighbouring
// periods of similar length into runs. min_periods must be at least 1, or an empty run would
// divide zero by zero.
std::vector<PitchRun> pitch_runs(const Wav& wav, int min_periods) {
  // Rising edges through zero, with a little hysteresis so that ripple near
  // zero does not count as an edge.
  constexpr int kThreshold = 1000;
  std::vector<size_t> edges;
  bool low = false;
  for (size_t i = 0; i < wav.samples.size(); ++i) {
    if (wav.samples[i] < -kThreshold) low = true;
    if (low && wav.samples[i] > kThreshold) {
      edges.push_back(i);
      low = false;
    }
  }
  std::vector<PitchRun> runs;
  double run_samples = 0;
  int run_periods = 0;
  auto close_run = [&] {
    if (run_periods >= min_periods) {
      // Averaging over the run evens out edges rounded to whole samples: 20 periods in 2000
      // samples at 44100 Hz give 441 Hz.
      runs.push_back({wav.rate_hz * run_periods / run_samples, run_periods});
    }
    run_samples = 0;
    run_periods = 0;
  };
  for (size_t i = 1; i < edges.size(); ++i) {
    const double period = static_cast<double>(edges[i] - edges[i - 1]);
    // The first period of a run is its own mean, so it never closes the run. With a mean of 100, a
    // period of 50 does. A silent gap becomes a single long period, which min_periods drops.
    const double mean = run_periods > 0 ? run_samples / run_periods : period;
    // A period more than 10% off the stretch's mean starts a new stretch
    // (a new note, or a gap of silence).
    if (std::abs(period - mean) > 0.1 * mean) close_run();
    run_samples += period;
    ++run_periods;
  }
  // No differing period follows the last run, so it is closed here.
  close_run();
  return runs;
}

// Counts even samples too quiet for pitch_runs to see as edges; an empty recording has no sound.
bool any_sound(const Wav& wav) {
  for (int16_t sample : wav.samples) {
    if (sample != 0) return true;
  }
  return false;
}

}  // namespace app_test
