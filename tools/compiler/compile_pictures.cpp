// SPDX-License-Identifier: MIT
// Pictures, busy pictures and frame tables: each made from its image files
// in the viewer's layout, and checked against the screen it is drawn on.
#include "tools/compiler/compile_passes.h"

#include "tools/compiler/parallel.h"
#include "tools/writer/members.h"

namespace compiler {

void Compiler::make_pictures() {
  // Made on every core, each into its own place, then taken in the
  // manifest's order, so the members and the findings come in that order.
  struct Made {
    IndexedImage indices;
    std::vector<uint8_t> planes;
    StoredChain stored;
    std::string problem;
    bool ok = false;
  };
  // Sized before the jobs start, so each job writes only to its own element and the vector never
  // moves under them.
  std::vector<Made> made(manifest_.pictures.size());
  // Only the pictures that frames are cut from are kept beyond their member.
  const std::set<std::string> cut = pictures_cut_for_frames();
  // Jobs leave their failures in problem instead of reporting them, because findings made here
  // would come in whatever order the cores finish.
  run_jobs(made.size(), [&](size_t i) {
    const PictureDecl& picture = manifest_.pictures[i];
    Made& one = made[i];
    one.ok = load_indexed(path_of(picture.file), Shaping::kPicture, picture.aspect,
                          ColourMapping::kDither, one.indices, &one.problem);
    if (one.ok) one.planes = picture_planes(one.indices);
    // This has to follow the making of the planes, which reads the indices. Dropping them here
    // keeps memory down while other pictures are still being made.
    if (!cut.count(picture.name)) one.indices = IndexedImage{};
    if (one.ok && encode_ != nullptr) {
      // Held until the libraries are written: the chain alone, at its size.
      one.stored = {(*encode_)(one.planes), one.planes.size()};
      one.stored.blocks.shrink_to_fit();
      // Swapping with an empty vector gives the memory back, which clear() need not do. The member
      // is then added with no bytes, and check_library_limits takes its size from the stored
      // chain's decoded_size.
      std::vector<uint8_t>().swap(one.planes);
    }
  });
  for (size_t i = 0; i < made.size(); ++i) {
    const PictureDecl& picture = manifest_.pictures[i];
    if (!made[i].ok) {
      error(picture.place,
            "picture " + quoted(picture.name) + ": " + picture.file + ": " + made[i].problem);
      // Lets frames_of stay silent about frames cut from this picture, whose own error has just
      // been given.
      mark_failed(LibraryId::kPictures, picture.name);
      continue;
    }
    add(LibraryId::kPictures, picture.name, picture.kind, 0, std::move(made[i].planes));
    if (encode_ != nullptr)
      stored_[static_cast<size_t>(LibraryId::kPictures)][picture.name] = std::move(made[i].stored);
    // frames_of cuts from these images, so the pictures must be made before the sprites.
    if (cut.count(picture.name)) picture_images_[picture.name] = std::move(made[i].indices);
  }
}

std::set<std::string> Compiler::pictures_cut_for_frames() const {
  std::set<std::string> names;
  for (const SpriteDecl& sprite : manifest_.sprites) {
    for (const SpriteFrameSource& source : sprite.frames)
      if (!source.picture.empty()) names.insert(source.picture.name);
  }
  return names;
}

// Appends one or more frames for a source, which is either a cut from a picture, perhaps with an
// overlay, or an image file, perhaps a sheet. False means that no frame was added and that a
// finding already tells why.
bool Compiler::frames_of(const SpriteFrameSource& source, std::vector<IndexedImage>& frames) {
  if (!source.picture.empty()) {
    const auto it = picture_images_.find(source.picture.name);
    if (it == picture_images_.end() && failed(LibraryId::kPictures, source.picture.name)) {
      return false;  // the picture's own finding says why
    }
    if (it == picture_images_.end()) {
      error(source.place, "a frame is cut from " + quoted(source.picture.name) +
                              ", which is not a picture of this presentation");
      return false;
    }
    // Marked before the cut is checked, so a picture with a bad cut is not reported as unused
    // besides.
    mark_used(LibraryId::kPictures, source.picture.name);
    if (!rect_on_screen(source.cut)) {
      error(source.place, "the cut " + rect_text(source.cut) + rect_fault(source.cut));
      return false;
    }
    // The corners are inclusive, hence the + 1: x1 32 to x2 63 is 32 pixels wide.
    IndexedImage frame = crop(it->second, source.cut.x1, source.cut.y1,
                              source.cut.x2 - source.cut.x1 + 1, source.cut.y2 - source.cut.y1 + 1);
    if (!source.overlay.empty()) {
      const FrameFile& over_file = frame_file(source.overlay, Shaping::kAsIs, source);
      if (!over_file.ok) {
        error(source.place, source.overlay + ": " + over_file.problem);
        return false;
      }
      const IndexedImage& over = over_file.image;
      // The loop below walks both images with one index, so their sizes must be equal.
      if (over.width != frame.width || over.height != frame.height) {
        error(source.place, source.overlay + ": the overlay is " + std::to_string(over.width) +
                                " x " + std::to_string(over.height) + ", the cut " +
                                std::to_string(frame.width) + " x " + std::to_string(frame.height));
        return false;
      }
      for (size_t i = 0; i < frame.pixels.size(); ++i) {
        // Colour 0 in the overlay is see-through: over a cut pixel of 5, an overlay pixel of 0
        // leaves 5 and one of 12 gives 12.
        if (over.pixels[i] != 0) frame.pixels[i] = over.pixels[i];
      }
    }
    frames.push_back(std::move(frame));
    return true;
  }
  const FrameFile& file = frame_file(source.file, Shaping::kSprite, source);
  if (!file.ok) {
    error(source.place, source.file + ": " + file.problem);
    return false;
  }
  const IndexedImage& image = file.image;
  // A sheet width of 0 means that the file is a single frame. The test also keeps 0 out of the
  // division by the width below.
  if (source.sheet_width == 0) {
    frames.push_back(image);
    return true;
  }
  // Whole frames only: a 100 x 40 sheet of 32 x 20 frames gives 3 across and 2 down, 6 in all, and
  // the last 4 columns are ignored.
  const int across = image.width / source.sheet_width;
  const int down = image.height / source.sheet_height;
  const int available = across * down;
  const int wanted = source.sheet_count > 0 ? source.sheet_count : available;
  // The second test is for an image smaller than one frame with no count given, where wanted and
  // available are both 0.
  if (wanted > available || available == 0) {
    error(source.place, source.file + ": the sheet of " + std::to_string(image.width) + " x " +
                            std::to_string(image.height) + " holds " + std::to_string(available) +
                            " frames of " + std::to_string(source.sheet_width) + " x " +
                            std::to_string(source.sheet_height) + ", not " +
                            std::to_string(wanted));
    return false;
  }
  for (int i = 0; i < wanted; ++i) {
    // Frames are numbered row by row: with 3 across and frames of 32 x 20, frame 4 is cut at x 32,
    // y 20.
    frames.push_back(crop(image, (i % across) * source.sheet_width,
                          (i / across) * source.sheet_height, source.sheet_width,
                          source.sheet_height));
  }
  return true;
}

// The key of a frame file's indexed image: the file and what is done to it.
Compiler::FrameFileKey Compiler::frame_file_key(const std::string& file, Shaping shaping,
                                                const SpriteFrameSource& source) {
  // The source's aspect enters the key only for sprite shaping. Overlays that differ in nothing
  // but their source's aspect then share one load.
  const Aspect aspect = shaping == Shaping::kSprite ? source.aspect : Aspect::kDefault;
  return {file, static_cast<int>(shaping), static_cast<int>(aspect),
          static_cast<int>(source.mapping)};
}

const Compiler::FrameFile& Compiler::frame_file(const std::string& file, Shaping shaping,
                                                const SpriteFrameSource& source) {
  // Relies on load_frame_files having entered the same key. A key not entered there would yield a
  // new entry that is not ok and has an empty problem.
  return frame_files_[frame_file_key(file, shaping, source)];
}

// Every file the frames are drawn from, loaded on every core before the
// frames are put together in order.
void Compiler::load_frame_files() {
  for (const SpriteDecl& sprite : manifest_.sprites) {
    for (const SpriteFrameSource& source : sprite.frames) {
      // These two conditions must match the way frames_of chooses its files and shapings. Naming
      // the key is enough to create the entry, and a file used by several frames gets just one.
      if (!source.picture.empty() && !source.overlay.empty())
        frame_files_[frame_file_key(source.overlay, Shaping::kAsIs, source)];
      if (source.picture.empty())
        frame_files_[frame_file_key(source.file, Shaping::kSprite, source)];
    }
  }
  // Pointers into a std::map stay valid, and all entries exist by now, so the jobs fill their own
  // values without changing the map itself.
  std::vector<std::pair<const FrameFileKey*, FrameFile*>> jobs;
  for (auto& [key, file] : frame_files_)
    jobs.emplace_back(&key, &file);
  run_jobs(jobs.size(), [&](size_t i) {
    const auto& [file, shaping, aspect, mapping] = *jobs[i].first;
    FrameFile& loaded = *jobs[i].second;
    loaded.ok =
        load_indexed(path_of(file), static_cast<Shaping>(shaping), static_cast<Aspect>(aspect),
                     static_cast<ColourMapping>(mapping), loaded.image, &loaded.problem);
  });
}

void Compiler::make_sprites() {
  load_frame_files();
  for (const SpriteDecl& sprite : manifest_.sprites) {
    std::vector<IndexedImage> frames;
    bool ok = true;
    for (const SpriteFrameSource& source : sprite.frames)
      ok = frames_of(source, frames) && ok;
    if (!ok) {
      mark_failed(sprite.library, sprite.name);
      continue;
    }
    const std::string who =
        std::string(sprite.table ? "frame table " : "busy picture ") + quoted(sprite.name);
    if (frames.empty()) {
      error(sprite.place, who + " has no frames");
      continue;
    }
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<FrameSize> sizes;
    for (size_t i = 0; i < frames.size(); ++i) {
      const IndexedImage& frame = frames[i];
      // Each row is rounded up to whole bytes and counted four times: a frame of 33 x 10 takes 5
      // bytes a row, 4 + 4 * 5 * 10 = 204 in all. The size limit can thus refuse a frame that
      // would fit the screen.
      const size_t bytes = 4 + 4 * static_cast<size_t>((frame.width - 1) / 8 + 1) * frame.height;
      if (frame.width > kScreenWidth || frame.height > kScreenHeight || bytes >= 65536) {
        error(sprite.place, who + ": frame " + std::to_string(i) + " (" +
                                std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                                ") is larger than an image block can be");
        ok = false;
        // Goes on to the next frame so that each one too large is named; the sprite is given up
        // after the loop.
        continue;
      }
      blocks.push_back(make_image_block(frame.width, frame.height, frame.pixels));
      sizes.push_back({frame.width, frame.height});
    }
    if (!ok) continue;
    if (!sprite.table) {
      if (blocks.size() != 1) {
        error(sprite.place, who + " is one image, not " + std::to_string(blocks.size()));
        continue;
      }
      // Drawn from 310, 160, an image may be at most 330 x 190: 310 + 330 - 1 is 639, the last
      // column.
      if (kBusyX + sizes[0].width - 1 > kScreenRight ||
          kBusyY + sizes[0].height - 1 > kScreenBottom) {
        error(sprite.place, who + ": drawn at 310, 160 it leaves the screen: " +
                                size_text(sizes[0].width, sizes[0].height) + ", it " +
                                reach_fault(kBusyX, kBusyY, sizes[0].width, sizes[0].height));
        continue;
      }
      add(sprite.library, sprite.name, sprite.kind, 0, std::move(blocks[0]));
      continue;
    }
    // Checked before the count is narrowed to 16 bits for the member's item number.
    if (blocks.size() > 32767) {
      error(sprite.place, who + " has " + std::to_string(blocks.size()) +
                              " frames; a frame table holds at most 32767");
      continue;
    }
    std::vector<uint8_t> table = make_pointer_table_member(blocks);
    if (table.empty()) {
      // Adds up the size for the message: 4 bytes of table for each frame, then the blocks
      // themselves.
      size_t bytes = 4 * blocks.size();
      for (const std::vector<uint8_t>& block : blocks)
        bytes += block.size();
      error(sprite.place, who + ": " + beyond_table_reach(blocks.size(), "frames", bytes));
      continue;
    }
    add(sprite.library, sprite.name, sprite.kind, static_cast<int16_t>(blocks.size()),
        std::move(table));
    // icon_covers reads the first size kept here for "Icon", so the menu checks need the sprites
    // made before them. A table given up earlier leaves no sizes, and no icon warnings follow.
    frame_tables_[sprite.name] = sizes;
  }
}

}  // namespace compiler
