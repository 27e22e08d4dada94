// SPDX-License-Identifier: MIT
// The picture sections: full-screen pictures, the busy picture, the icon
// and frame tables, and every frame source they list.
#include "tools/compiler/manifest_reader.h"

#include "tools/compiler/description_reader.h"

namespace compiler {

// Reads one frame source, from either a bare file name or a table. An empty result means that the
// source cannot be used and the caller leaves it out; a bad "colours" or "aspect" is milder and
// leaves the default in place.
std::optional<SpriteFrameSource> ManifestReader::frame_source(const toml::node& node,
                                                              const std::string& section) {
  SpriteFrameSource source;
  source.place = at(node);
  // The short form: only the file is set, so colour mapping and aspect keep their defaults.
  if (node.is_string()) {
    source.file = node.as_string()->get();
    return source;
  }
  const toml::table* table = node.as_table();
  if (!table) {
    error(node, section + ": a frame is a file name or a table (file, sheet, picture)");
    return std::nullopt;
  }
  known_keys(*table, section + " frame",
             {"file", "sheet", "size", "count", "picture", "cut", "overlay", "colours", "aspect"});
  source.aspect = aspect_of(*table, section);
  if (const auto colours = string_of(*table, "colours", section, false)) {
    if (*colours == "nearest") {
      source.mapping = ColourMapping::kNearest;
    } else if (*colours != "dither") {
      // The value is reported but the frame goes on with kDither, the initial mapping, so the
      // checks below still run.
      error(node, section + ": \"colours\" is \"dither\" or \"nearest\"");
    }
  }
  const auto file = string_of(*table, "file", section, false);
  const auto sheet = string_of(*table, "sheet", section, false);
  const toml::node* picture = table->get("picture");
  // Adds up how many of the three keys are there: "file" with "picture" makes 2, none makes 0, and
  // both are refused. "picture" is counted by its presence, whatever its type, and is read as a
  // name only further down.
  if (static_cast<int>(file.has_value()) + static_cast<int>(sheet.has_value()) +
          static_cast<int>(picture != nullptr) !=
      1) {
    error(node, section + ": a frame names exactly one of \"file\", \"sheet\" and \"picture\"");
    return std::nullopt;
  }
  if (file) source.file = *file;
  if (sheet) {
    // A sheet shares the file field with a single image. What tells them apart is sheet_width and
    // sheet_height, which stay 0 for an image and are at least 1 for a sheet.
    source.file = *sheet;
    const toml::node* size = table->get("size");
    std::vector<int64_t> values;
    if (!size) {
      error(node, section + ": a sheet needs \"size\" = [width, height] of its frames");
      return std::nullopt;
    }
    if (!integers_of(*size, 2, values, section + ": \"size\"")) return std::nullopt;
    if (values[0] < 1 || values[1] < 1) {
      error(*size, section + ": a frame size is at least 1 x 1");
      return std::nullopt;
    }
    source.sheet_width = static_cast<int>(values[0]);
    source.sheet_height = static_cast<int>(values[1]);
    // The accepted range starts at 1 because a stored 0 already means every whole frame of the
    // sheet, which is what leaving "count" out gives.
    source.sheet_count =
        static_cast<int>(integer_of(*table, "count", section, false, 1, 1000).value_or(0));
  }
  if (picture) {
    source.picture = name_ref(*table, "picture", section, true);
    const std::optional<Rect> cut = rect_of(*table, "cut", section, true);
    // Unlike a card's box, a missing cut gets no default rectangle: the frame is dropped, as there
    // would be no telling which piece to take.
    if (!cut) return std::nullopt;
    source.cut = *cut;
    source.overlay = string_of(*table, "overlay", section, false).value_or("");
  }
  return source;
}

// Always gives a usable value: an absent key and an unknown word both end as kDefault, the latter
// with a finding, so callers need no error path.
Aspect ManifestReader::aspect_of(const toml::table& table, const std::string& section) {
  const auto aspect = string_of(table, "aspect", section, false);
  if (!aspect) return Aspect::kDefault;
  if (*aspect == "page") return Aspect::kPage;
  if (*aspect == "screen") return Aspect::kScreen;
  // The key is known to exist here, since string_of returned its value, so the dereference holds.
  error(*table.get("aspect"), section + ": \"aspect\" is \"page\" (pixel for pixel) or " +
                                  "\"screen\" (square pixels of the 4:3 screen), not " +
                                  quoted(*aspect));
  return Aspect::kDefault;
}

// Accepts an array of sources or a single one written without brackets. Refused elements are left
// out and the rest close up: of three elements with the second refused, the third becomes the
// second source.
std::vector<SpriteFrameSource> ManifestReader::frame_sources(const toml::node& node,
                                                             const std::string& section) {
  std::vector<SpriteFrameSource> sources;
  if (const toml::array* array = node.as_array()) {
    for (const toml::node& element : *array) {
      if (auto source = frame_source(element, section)) sources.push_back(*source);
    }
  } else if (auto source = frame_source(node, section)) {
    sources.push_back(*source);
  }
  return sources;
}

// Makes a PictureDecl from each [[picture]] that has both a name and a file; without either there
// is nothing to build, so the entry is dropped.
void ManifestReader::pictures(const toml::table& root, Manifest& manifest) {
  for (const toml::table* table : table_array(root, "picture")) {
    known_keys(*table, "[[picture]]", {"name", "file", "aspect", "kind", "description"});
    PictureDecl picture;
    picture.kind = plain_kind(*table, "[[picture]]");
    picture.place = at(*table);
    picture.aspect = aspect_of(*table, "[[picture]]");
    const auto file = string_of(*table, "file", "[[picture]]", true);
    // The file is read before this test, so an entry lacking both name and file gets its findings
    // for both in one run.
    if (!member_name(*table, "[[picture]]", picture.name, picture.place) || !file) continue;
    picture.file = *file;
    picture.description =
        read_description(*table, "[[picture]] " + clipped(picture.name), languages_, findings_);
    manifest.pictures.push_back(picture);
  }
}

// Gathers three kinds of section into the one list of sprites: [busy] and [icon], whose names and
// libraries are fixed here, and the [[frames]] tables, which bring their own names. Faulty frames
// do not keep a sprite out of the list; it is added with those that could be read, possibly none.
void ManifestReader::sprites(const toml::table& root, Manifest& manifest) {
  if (const toml::table* busy = section_table(root, "busy")) {
    known_keys(*busy, "[busy]", {"file", "colours", "aspect", "kind"});
    SpriteDecl sprite{"Watch", LibraryId::kPictures, false, {}, at(*busy)};
    sprite.kind = plain_kind(*busy, "[busy]");
    // The section's own table is handed over as the frame source, as the busy picture is a single
    // image block and has no list of frames.
    if (const auto source = frame_source(*busy, "[busy]")) sprite.frames.push_back(*source);
    manifest.sprites.push_back(sprite);
  }
  if (const toml::table* icon = section_table(root, "icon")) {
    known_keys(*icon, "[icon]", {"frames", "kind"});
    SpriteDecl sprite{"Icon", LibraryId::kBinary, true, {}, at(*icon)};
    // The icon is a frame table, whose kind is 3 or 4, so table_kind is used here and for
    // [[frames]] instead of the plain_kind of the other sections.
    sprite.kind = table_kind(*icon, "[icon]");
    if (const toml::node* frames = icon->get("frames")) {
      sprite.frames = frame_sources(*frames, "[icon]");
    } else {
      error(*icon, "[icon]: \"frames\" is missing");
    }
    manifest.sprites.push_back(sprite);
  }
  for (const toml::table* table : table_array(root, "frames")) {
    known_keys(*table, "[[frames]]", {"name", "frames", "kind"});
    // The library and the table flag are left at their initial values, so these are frame tables
    // in kPresent.
    SpriteDecl sprite;
    sprite.kind = table_kind(*table, "[[frames]]");
    sprite.place = at(*table);
    if (!member_name(*table, "[[frames]]", sprite.name, sprite.place)) continue;
    if (const toml::node* frames = table->get("frames")) {
      sprite.frames = frame_sources(*frames, "[[frames]] " + clipped(sprite.name));
    } else {
      // The sprite is still added below without frames, which keeps its name in the manifest for
      // the checks between members.
      error(*table, "[[frames]]: \"frames\" is missing");
    }
    manifest.sprites.push_back(sprite);
  }
}

}  // namespace compiler
