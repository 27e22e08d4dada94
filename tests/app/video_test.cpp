// SPDX-License-Identifier: MIT
// --video: the run written as a video, read back with FFmpeg's own tools.
// The frames are 640 x 480 as the screen is seen, each page lasts exactly
// the ticks the run kept it (a key script spaces the pages), and the title
// tune is heard in the sound stream at its pitches.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "display/pixels.h"
#include "tests/app/viewer_runs.h"

namespace app_test {
namespace {

constexpr int kSeenWidth = 640;
constexpr int kSeenHeight = 480;
constexpr double kTickSeconds = 1280.0 / 1193182.0;
// Frame times are kept to the millisecond by WebM.
constexpr double kTimeTolerance = 0.0015;

struct Frame {
  double time_s = 0;
  std::vector<uint8_t> rgb;
};

// The video's frames in order, each with its time, as FFmpeg decodes them.
std::vector<Frame> decode_frames(const std::string& video, const test::TempDir& work) {
  const test::RunResult times =
      test::run_program("/usr/bin/ffprobe",
                        {"-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time",
                         "-of", "csv=p=0", video},
                        ".");
  EXPECT_EQ(times.status, 0) << times.err;
  const std::string raw = work.file("frames.rgb");
  const test::RunResult decoded =
      test::run_program("/usr/bin/ffmpeg",
                        {"-v", "error", "-y", "-i", video, "-fps_mode", "passthrough", "-f",
                         "rawvideo", "-pix_fmt", "rgb24", raw},
                        ".");
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::istringstream lines(times.out);
  std::vector<Frame> frames;
  const size_t frame_bytes = size_t{kSeenWidth} * kSeenHeight * 3;
  std::string line;
  for (size_t at = 0; std::getline(lines, line) && at + frame_bytes <= bytes.size();) {
    // A frame with side data (H.264's first) adds lines of its own.
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    Frame frame;
    frame.time_s = std::strtod(line.c_str(), nullptr);
    frame.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + frame_bytes));
    frames.push_back(std::move(frame));
    at += frame_bytes;
  }
  return frames;
}

// Whether the frame shows the palette colour at a spot of the card's
// picture clear of the text box, the icon and the status line (page pixel
// 400, 100), allowing for the video's lossy coding.
bool shows_colour(const Frame& frame, int colour) {
  const int x = 400;
  const int y = 100 * kSeenHeight / 350;
  const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * kSeenWidth + x) * 3];
  const uint32_t argb = kPaletteArgb[static_cast<size_t>(colour)];
  const int want[3] = {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                       static_cast<int>(argb & 0xFF)};
  for (int c = 0; c < 3; ++c) {
    if (std::abs(p[c] - want[c]) > 24) return false;
  }
  return true;
}

// The time of the first frame that shows the colour, or -1.
double first_time_of(const std::vector<Frame>& frames, int colour) {
  for (const Frame& frame : frames) {
    if (shows_colour(frame, colour)) return frame.time_s;
  }
  return -1;
}

std::string stream_field(const std::string& video, const std::string& stream,
                         const std::string& field) {
  const test::RunResult probe =
      test::run_program("/usr/bin/ffprobe",
                        {"-v", "error", "-select_streams", stream, "-show_entries",
                         "stream=" + field, "-of", "csv=p=0", video},
                        ".");
  EXPECT_EQ(probe.status, 0) << probe.err;
  std::string value = probe.out;
  while (!value.empty() && (value.back() == '\n' || value.back() == ','))
    value.pop_back();
  return value;
}

TEST(Video, EachPageLastsTheTicksTheRunKeptItWithItsSound) {
  struct Case {
    const char* file;
    const char* video_codec;
    const char* audio_codec;
  };
  const std::vector<Case> cases = {{"walk.webm", "vp9", "opus"}, {"walk.mp4", "h264", "aac"}};
  Presentation presentation(
      {sequence("MAINe", {"cA", "cB"}), card("cA", "A"), card("cB", "B"), title_tune()});
  for (const Case& c : cases) {
    test::TempDir work;
    const std::string video = work.file(c.file);
    // Card A is left 700 ticks after it came, card B 600 ticks after that,
    // which ends the run.
    const test::RunResult result =
        presentation.run("wait:1000 Enter wait:700 PgDn wait:600 PgDn", {"--video=" + video});
    ASSERT_EQ(result.status, 0) << c.file << ": " << result.err;

    EXPECT_EQ(stream_field(video, "v", "codec_name"), c.video_codec) << c.file;
    EXPECT_EQ(stream_field(video, "v", "width,height"), "640,480") << c.file;
    EXPECT_EQ(stream_field(video, "a", "codec_name"), c.audio_codec) << c.file;

    const std::vector<Frame> frames = decode_frames(video, work);
    ASSERT_GE(frames.size(), 3u) << c.file;
    const double card_a = first_time_of(frames, kFirstColour);
    const double card_b = first_time_of(frames, kSecondColour);
    ASSERT_GE(card_a, 0) << c.file;
    ASSERT_GE(card_b, 0) << c.file;
    EXPECT_NEAR(card_b - card_a, 700 * kTickSeconds, kTimeTolerance) << c.file;
    // The last frame marks the run's end.
    EXPECT_TRUE(shows_colour(frames.back(), kSecondColour)) << c.file;
    EXPECT_NEAR(frames.back().time_s - card_b, 600 * kTickSeconds, kTimeTolerance) << c.file;
    // The first key is read 1000 ticks into the run: card A comes then.
    EXPECT_NEAR(card_a - frames.front().time_s, 1000 * kTickSeconds, kTimeTolerance) << c.file;

    // The sound, back at the WAV's rate: the title tune's two notes.
    const std::string wav = work.file("sound.wav");
    const test::RunResult sound = test::run_program("/usr/bin/ffmpeg",
                                                    {"-v", "error", "-y", "-i", video, "-vn", "-ac",
                                                     "1", "-ar", "44100", "-c:a", "pcm_s16le", wav},
                                                    ".");
    ASSERT_EQ(sound.status, 0) << sound.err;
    const std::vector<PitchRun> runs = pitch_runs(read_wav(wav));
    ASSERT_GE(runs.size(), 2u) << c.file;
    EXPECT_NEAR(runs[0].frequency_hz, kFirstNoteHz, 2.0) << c.file;
    EXPECT_NEAR(runs[1].frequency_hz, kSecondNoteHz, 4.0) << c.file;
  }
}

TEST(Video, AVideoCutShortByALimitSaysSoOnceAndFailsTheRun) {
  constexpr int kCaptureFailedStatus = 3;
  constexpr uint64_t kFileLimit = 20000;
  Presentation presentation(
      {sequence("MAINe", {"cA", "cB"}), card("cA", "A"), card("cB", "B"), title_tune()});
  for (const char* name : {"walk.webm", "walk.mp4"}) {
    test::TempDir work;
    const std::string video = work.file(name);
    const test::RunResult result =
        test::run_viewer(presentation.dir().str(), "wait:1000 Enter wait:700 PgDn wait:600 PgDn",
                         {"--video=" + video}, {kFileLimit});
    EXPECT_EQ(result.status, kCaptureFailedStatus) << name << ": " << result.err;
    EXPECT_EQ(result.err, "rpkview: " + video + ": cannot write the video: File too large\n");
    EXPECT_LE(std::filesystem::file_size(video), kFileLimit) << name;
  }
}

TEST(Video, OnlyAHeadlessRunOnTheVirtualClockAndAKnownKindOfFile) {
  Presentation presentation({sequence("MAINe", {"cA"}), card("cA", "A")});
  test::TempDir work;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--video=" + work.file("walk.avi")},
        std::vector<std::string>{"--clock=real", "--video=" + work.file("walk.webm")}}) {
    const test::RunResult result = presentation.run("Enter", extra);
    EXPECT_EQ(result.status, 2) << extra.back();
    EXPECT_NE(result.err.find("--video"), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace app_test
