// SPDX-License-Identifier: MIT
// The shown page on its way to people: the presenter's pace (at most one
// picture every 16 ms, and only when the page changed) and the pictures that
// a run with --snap-dir leaves behind.
#include <cstdio>
#include <vector>

#include "display/pixels.h"
#include "platform/internal.h"
#include "platform/output_files.h"
#include "platform/xdg.h"

namespace platform {
namespace {

// Keeps one presenter state and shows pages from it through the backend, as PNG snaps or as a
// reader's screenshot. video_open sets the frame source that everything else draws on, and
// video_close clears it. The frame's change counter tells whether there is anything new, and is
// compared separately for the screen and for the snaps, so neither uses up the other's change.
// wait_until_ns ties this to the main flow by presenting before and after each wait.
constexpr int kPageWidth = 640;
constexpr int kPageHeight = 350;
constexpr int64_t kFrameIntervalNs = 16'000'000;
// How long a paced drawing step stays on the screen.
constexpr int64_t kPacedFrameNs = 5'000'000;

// The presented_ fields belong to the screen, the snapped_ fields to the snaps. Each "once" flag
// makes the first page count as new whatever its counter says.
struct PresenterState {
  FrameSource source = nullptr;
  bool presented_once = false;
  uint32_t presented_count = 0;
  int64_t presented_at_ns = 0;
  int64_t on_screen_ns = 0;
  // --snap-dir
  OutputFolder snap_folder;
  int snap_number = 0;
  bool snapped_once = false;
  uint32_t snapped_count = 0;
  std::vector<uint8_t> snapped_indices;
};

PresenterState& presenter() {
  static PresenterState state;
  return state;
}

bool frame_changed(const PresenterState& p, const ShownFrame& frame) {
  return !p.presented_once || frame.change_count != p.presented_count;
}

// False, with the vector untouched, when no video is open.
bool shown_indices(std::vector<uint8_t>* indices) {
  if (!video_is_open()) return false;
  const ShownFrame frame = current_frame();
  indices->resize(kPageWidth * kPageHeight);
  page_to_indices(frame.planes, *indices);
  return true;
}

// The page's PNG; seen: at the 4:3 shape the page was seen at, 640 x 480.
// error (may be null) says why it failed.
bool page_png(std::vector<uint8_t> indices, bool seen, std::vector<uint8_t>* png,
              std::string* error) {
  IndexedImage image;
  image.width = kPageWidth;
  image.height = kPageHeight;
  image.pixels = std::move(indices);
  return png_bytes(seen ? as_seen(image) : image, png, error);
}

// A picture of --snap-dir; a failure is the run's lost capture.
void write_snap(const std::string& name, std::vector<uint8_t> indices) {
  const OutputFolder& folder = presenter().snap_folder;
  std::vector<uint8_t> png;
  std::string error;
  if (!page_png(std::move(indices), options().snap_as_seen, &png, &error) ||
      !folder.write(name, png, &error))
    capture_failed(CaptureKind::kPictures, folder.path() + "/" + name + ": " + error);
}

std::string numbered_snap_name(PresenterState& p) {
  char name[32];
  // Counted up before use, so the first picture is 0001.png.
  std::snprintf(name, sizeof name, "%04d.png", ++p.snap_number);
  return name;
}

}  // namespace

bool video_is_open() {
  return presenter().source != nullptr;
}

// Calls the source without a check, so video_is_open must hold first.
ShownFrame current_frame() {
  return presenter().source();
}

// force passes over the 16 ms pace, but an unchanged page is still not shown.
void present_if_changed(bool force) {
  PresenterState& p = presenter();
  if (p.source == nullptr || !backend().shows_pictures()) return;
  const ShownFrame frame = p.source();
  if (!frame_changed(p, frame)) return;
  // The pace runs from before the drawing: if that takes 5 ms, the next picture may follow 11 ms
  // after it ends.
  const int64_t now = monotonic_ns();
  if (!force && p.presented_once && now - p.presented_at_ns < kFrameIntervalNs) return;
  backend().present(frame);
  p.presented_once = true;
  p.presented_count = frame.change_count;
  p.presented_at_ns = now;
  p.on_screen_ns = monotonic_ns();
}

// The time the waiting page may be shown: after a picture at 100 ms that is 116 ms. 0 means at
// once, kNoDeadline that nothing waits.
int64_t present_due_ns() {
  PresenterState& p = presenter();
  if (p.source == nullptr || !backend().shows_pictures()) return kNoDeadline;
  if (!frame_changed(p, p.source())) return kNoDeadline;
  return p.presented_once ? p.presented_at_ns + kFrameIntervalNs : 0;
}

std::string save_screenshot() {
  std::vector<uint8_t> indices;
  std::vector<uint8_t> png;
  OutputFolder folder;
  if (!shown_indices(&indices) || !page_png(std::move(indices), true, &png, nullptr) ||
      !folder.open(pictures_folder(), nullptr)) {
    return {};
  }
  for (int number = 1; number <= 9999; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "rpkview-%04d.png", number);
    // A name taken, if only by a dangling link, is passed over.
    bool exists = false;
    if (folder.write_new(name, png, &exists, nullptr)) return folder.path() + "/" + name;
    // A failure other than a taken name would meet every further number too.
    if (!exists) return {};
  }
  return {};
}

bool open_snap_folder(const std::string& dir, std::string* error) {
  return presenter().snap_folder.open(dir, error);
}

void snap_if_changed() {
  PresenterState& p = presenter();
  if (options().snap_dir.empty() || !video_is_open()) return;
  const ShownFrame frame = current_frame();
  if (p.snapped_once && frame.change_count == p.snapped_count) return;
  std::vector<uint8_t> indices;
  shown_indices(&indices);
  // Noted before the pictures are compared, so an unchanged picture is compared only once for each
  // count.
  p.snapped_count = frame.change_count;
  // The counter also moves when the same picture is shown again.
  if (p.snapped_once && indices == p.snapped_indices) return;
  p.snapped_once = true;
  p.snapped_indices = indices;
  write_snap(numbered_snap_name(p), std::move(indices));
}

// Writes even an unchanged page and leaves the snapped_ fields alone, so snap_if_changed may still
// write the same page afterwards.
void snap_now(const std::string& name) {
  PresenterState& p = presenter();
  if (options().snap_dir.empty()) return;
  std::vector<uint8_t> indices;
  // Without video the picture is a full page of index 0.
  if (!shown_indices(&indices)) indices.assign(kPageWidth * kPageHeight, 0);
  std::string file;
  if (name.empty()) {
    file = numbered_snap_name(p);
  } else {
    // "a.png" stays as it is and "a" becomes "a.png"; the bare name ".png" is too short to count
    // as having the suffix.
    const bool has_suffix = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    file = name + (has_suffix ? "" : ".png");
  }
  write_snap(file, std::move(indices));
}

int64_t last_present_ns() {
  return presenter().on_screen_ns;
}

void present_reset() {
  // The assignment also closes the snap folder and forgets the source, without telling the
  // backend.
  presenter() = PresenterState{};
}

void wait_until_ns(int64_t deadline_ns) {
  present_if_changed(false);
  const int64_t due = present_due_ns();
  // Waits once, to the nearer time: with a picture due at 116 ms and a deadline of 130 ms it ends
  // at 116, so callers may get control back early.
  backend().wait(due < deadline_ns ? due : deadline_ns);
  take_notice();
  present_if_changed(false);
}

}  // namespace platform

using namespace platform;

void video_open(FrameSource source) {
  PresenterState& p = presenter();
  p.source = source;
  // A new source's counter may equal the old one's, and its first page must still be shown.
  p.presented_once = false;
  backend().open_video();
}

void video_close() {
  PresenterState& p = presenter();
  // A second close does nothing.
  if (p.source == nullptr) return;
  backend().close_video();
  p.source = nullptr;
}

void video_pace_frame() {
  if (virtual_clock() || !video_is_open()) return;
  present_if_changed(false);
  const int64_t until = monotonic_ns() + kPacedFrameNs;
  // The wait may end before its time, so the clock decides.
  while (monotonic_ns() < until) {
    backend().wait(until);
    take_quit_request();
  }
}
