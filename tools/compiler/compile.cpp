// The compiler's passes: declare every member, make each one in its layout,
// then check the scripts against what exists and against the screen.
#include "tools/compiler/compile.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tools/compiler/images.h"
#include "tools/compiler/psf.h"
#include "tools/compiler/tune_notation.h"
#include "tools/writer/members.h"
#include "tools/writer/source_file.h"

namespace {

constexpr int kMaxName = 25;
constexpr int kMaxCardRecords = 50;
constexpr int kFrameListEntries = 21;
constexpr int kCellWidth = 8;
constexpr int kFontHeight = 14;  // the viewer draws everything with the 8 x 14 font
// The viewer takes a tune's note count from the low 16 bits of its size (a
// card's as a signed number): a tune of 32768 bytes or more plays wrongly.
constexpr size_t kMostTuneBytes = 32767;
constexpr int kScreenRight = kScreenWidth - 1;
constexpr int kScreenBottom = kScreenHeight - 1;
constexpr int kBusyX = 310;
constexpr int kBusyY = 160;
// The help window's inside: text starts one cell in from 112, 56 and must stay
// within the inner frame at 538, 316.
constexpr int kHelpCells = (538 - 120) / kCellWidth;
constexpr int kHelpLines = (316 - 70) / kFontHeight;

enum class MemberType { kPicture, kBusy, kFrameTable, kTune, kText, kFont, kScript };

const char* type_name(MemberType type) {
  switch (type) {
    case MemberType::kPicture:
      return "picture";
    case MemberType::kBusy:
      return "busy picture";
    case MemberType::kFrameTable:
      return "frame table";
    case MemberType::kTune:
      return "tune";
    case MemberType::kText:
      return "text";
    case MemberType::kFont:
      return "font";
    case MemberType::kScript:
      return "script";
  }
  return "";
}

std::string quoted(const std::string& name) {
  return "\"" + name + "\"";
}

struct Declared {
  MemberType type = MemberType::kScript;
  SourcePlace place;
};

struct FrameSize {
  int width = 0;
  int height = 0;
};

struct TextInfo {
  std::vector<std::string> lines;  // code page 866 markup
  std::string file;                // relative to the source tree
};

bool rect_on_screen(const Rect& r) {
  return r.x1 >= 0 && r.y1 >= 0 && r.x1 <= r.x2 && r.y1 <= r.y2 && r.x2 <= kScreenRight &&
         r.y2 <= kScreenBottom;
}

std::string rect_text(const Rect& r) {
  return "[" + std::to_string(r.x1) + ", " + std::to_string(r.y1) + ", " + std::to_string(r.x2) +
         ", " + std::to_string(r.y2) + "]";
}

bool overlap(const Rect& a, const Rect& b) {
  return !(a.x2 < b.x1 || b.x2 < a.x1 || a.y2 < b.y1 || b.y2 < a.y1);
}

// Line spacing of a card's text of n lines (the viewer packs 23 lines or more
// one pixel closer).
int card_spacing(size_t lines) {
  return lines <= 22 ? kFontHeight : kFontHeight - 1;
}

class Compiler {
 public:
  Compiler(std::string root, Findings& findings) : root_(std::move(root)), findings_(findings) {}
  bool run(Compilation& compilation);

 private:
  std::string path_of(const std::string& file) const {
    return !file.empty() && file[0] == '/' ? file : root_ + "/" + file;
  }
  void error(const SourcePlace& place, const std::string& message) {
    findings_.error(place, message);
  }
  void warning(const SourcePlace& place, const std::string& message) {
    findings_.warning(place, message);
  }
  SourcePlace manifest_line(int line) const { return {kManifestName, line}; }

  bool valid_name(const std::string& name, const SourcePlace& place, const std::string& what);
  void declare(LibraryId library, const std::string& name, MemberType type,
               const SourcePlace& place);
  void declare_all();
  void add(LibraryId library, const std::string& name, int16_t kind, int16_t items,
           std::vector<uint8_t> bytes);

  bool require(LibraryId library, MemberType type, const NameRef& ref, const std::string& who,
               const std::string& role);
  void mark_used(LibraryId library, const std::string& name) {
    used_.insert({static_cast<int>(library), name});
  }

  void make_pictures();
  bool frames_of(const SpriteFrameSource& source, std::vector<IndexedImage>& frames);
  void make_sprites();
  void make_tunes();
  bool read_text_file(const std::string& file, const SourcePlace& declared_at, TextInfo& info);
  void make_texts();
  void make_fonts();
  void make_scripts();

  void check_sequence(const SequenceDecl& sequence);
  void check_menu(const MenuDecl& menu);
  void check_card(const CardDecl& card);
  void check_card_texts(const CardDecl& card);
  void check_animation(const AnimationDecl& animation);
  void check_records(const std::vector<RecordDecl>& records, const std::string& table, bool card,
                     const std::string& who);
  void check_fixed_members();
  void check_unused();

  std::string root_;
  Findings& findings_;
  Manifest manifest_;
  std::array<std::map<std::string, Declared>, kLibraryCount> declared_;
  std::array<std::vector<MemberSource>, kLibraryCount> members_;
  std::map<std::string, IndexedImage> picture_images_;
  std::map<std::string, std::vector<FrameSize>> frame_tables_;
  std::map<std::string, TextInfo> texts_;  // present.rpk and binary.rpk texts by member name
  std::map<std::string, size_t> tune_bytes_;
  std::set<std::pair<int, std::string>> used_;
};

bool Compiler::valid_name(const std::string& name, const SourcePlace& place,
                          const std::string& what) {
  if (name.empty() || name.size() > kMaxName) {
    error(place, what + " " + quoted(name) + ": a member name has 1 to 25 bytes, this one has " +
                     std::to_string(name.size()));
    return false;
  }
  for (char c : name) {
    if (c <= ' ' || c > '~') {
      error(place, what + " " + quoted(name) + ": a member name is written in printable ASCII " +
                       "without blanks");
      return false;
    }
  }
  return true;
}

void Compiler::declare(LibraryId library, const std::string& name, MemberType type,
                       const SourcePlace& place) {
  if (!valid_name(name, place, type_name(type))) return;
  auto& names = declared_[static_cast<size_t>(library)];
  const auto [it, inserted] = names.insert({name, {type, place}});
  if (!inserted) {
    error(place, std::string(type_name(type)) + " " + quoted(name) + ": " +
                     library_file_name(library) + " already has a member of that name (the " +
                     type_name(it->second.type) + " of line " +
                     std::to_string(it->second.place.line) + ")");
  }
}

void Compiler::declare_all() {
  for (const PictureDecl& picture : manifest_.pictures)
    declare(LibraryId::kPictures, picture.name, MemberType::kPicture, picture.place);
  for (const SpriteDecl& sprite : manifest_.sprites) {
    declare(sprite.library, sprite.name, sprite.table ? MemberType::kFrameTable : MemberType::kBusy,
            sprite.place);
  }
  for (const TuneDecl& tune : manifest_.tunes)
    declare(LibraryId::kPresent, tune.name, MemberType::kTune, tune.place);
  for (const TextDecl& text : manifest_.texts) {
    if (!text.localized) {
      declare(text.library, text.name, MemberType::kText, text.place);
      continue;
    }
    if (text.name.size() >= kMaxName) {
      error(text.place, "text " + quoted(text.name) + ": with its language suffix the name " +
                            "would be longer than 25 bytes");
      continue;
    }
    for (char suffix : kLanguageSuffixes)
      declare(text.library, text.name + suffix, MemberType::kText, text.place);
  }
  for (const FontDecl& font : manifest_.fonts)
    declare(LibraryId::kBinary, font.name, MemberType::kFont, font.place);
  for (const SequenceDecl& s : manifest_.sequences)
    declare(LibraryId::kPresent, s.name, MemberType::kScript, s.place);
  for (const MenuDecl& m : manifest_.menus)
    declare(LibraryId::kPresent, m.name, MemberType::kScript, m.place);
  for (const SlideDecl& s : manifest_.slides)
    declare(LibraryId::kPresent, s.name, MemberType::kScript, s.place);
  for (const CardDecl& c : manifest_.cards)
    declare(LibraryId::kPresent, c.name, MemberType::kScript, c.place);
  for (const AnimationDecl& a : manifest_.animations)
    declare(LibraryId::kPresent, a.name, MemberType::kScript, a.place);
}

void Compiler::add(LibraryId library, const std::string& name, int16_t kind, int16_t items,
                   std::vector<uint8_t> bytes) {
  members_[static_cast<size_t>(library)].push_back({name, kind, items, std::move(bytes)});
}

bool Compiler::require(LibraryId library, MemberType type, const NameRef& ref,
                       const std::string& who, const std::string& role) {
  const auto& names = declared_[static_cast<size_t>(library)];
  const auto it = names.find(ref.name);
  if (it == names.end()) {
    std::string hint;
    for (int other = 0; other < kLibraryCount; ++other) {
      if (declared_[static_cast<size_t>(other)].count(ref.name) &&
          other != static_cast<int>(library)) {
        hint = std::string(" (there is one in ") +
               library_file_name(static_cast<LibraryId>(other)) +
               ", where the viewer does not look for it)";
      }
    }
    if (ref.name.size() > kMaxName) hint = " (a member name has at most 25 bytes)";
    error(ref.place, who + ": the " + role + " " + quoted(ref.name) + " is not a " +
                         type_name(type) + " in " + library_file_name(library) + hint);
    return false;
  }
  mark_used(library, ref.name);
  if (it->second.type != type) {
    error(ref.place, who + ": the " + role + " " + quoted(ref.name) + " is a " +
                         type_name(it->second.type) + ", not a " + type_name(type));
    return false;
  }
  return true;
}

void Compiler::make_pictures() {
  for (const PictureDecl& picture : manifest_.pictures) {
    RgbaImage rgba;
    std::string problem;
    if (!load_rgba(path_of(picture.file), rgba, &problem)) {
      error(picture.place,
            "picture " + quoted(picture.name) + ": " + picture.file + ": " + problem);
      continue;
    }
    IndexedImage indices =
        map_to_palette(fit_image(rgba, kScreenWidth, kScreenHeight), ColourMapping::kDither);
    add(LibraryId::kPictures, picture.name, 1, 0, make_picture(indices.pixels));
    picture_images_[picture.name] = std::move(indices);
  }
}

bool Compiler::frames_of(const SpriteFrameSource& source, std::vector<IndexedImage>& frames) {
  if (!source.picture.empty()) {
    const auto it = picture_images_.find(source.picture.name);
    if (it == picture_images_.end()) {
      error(source.place, "a frame is cut from " + quoted(source.picture.name) +
                              ", which is not a picture of this presentation");
      return false;
    }
    mark_used(LibraryId::kPictures, source.picture.name);
    if (!rect_on_screen(source.cut)) {
      error(source.place, "the cut " + rect_text(source.cut) + " does not lie on the screen");
      return false;
    }
    IndexedImage frame = crop(it->second, source.cut.x1, source.cut.y1,
                              source.cut.x2 - source.cut.x1 + 1, source.cut.y2 - source.cut.y1 + 1);
    if (!source.overlay.empty()) {
      RgbaImage rgba;
      std::string problem;
      if (!load_rgba(path_of(source.overlay), rgba, &problem)) {
        error(source.place, source.overlay + ": " + problem);
        return false;
      }
      if (rgba.width != frame.width || rgba.height != frame.height) {
        error(source.place, source.overlay + ": the overlay is " + std::to_string(rgba.width) +
                                " x " + std::to_string(rgba.height) + ", the cut " +
                                std::to_string(frame.width) + " x " + std::to_string(frame.height));
        return false;
      }
      const IndexedImage over = map_to_palette(rgba, source.mapping);
      for (size_t i = 0; i < frame.pixels.size(); ++i) {
        if (over.pixels[i] != 0) frame.pixels[i] = over.pixels[i];
      }
    }
    frames.push_back(std::move(frame));
    return true;
  }
  RgbaImage rgba;
  std::string problem;
  if (!load_rgba(path_of(source.file), rgba, &problem)) {
    error(source.place, source.file + ": " + problem);
    return false;
  }
  const IndexedImage image = map_to_palette(rgba, source.mapping);
  if (source.sheet_width == 0) {
    frames.push_back(image);
    return true;
  }
  const int across = image.width / source.sheet_width;
  const int down = image.height / source.sheet_height;
  const int available = across * down;
  const int wanted = source.sheet_count > 0 ? source.sheet_count : available;
  if (wanted > available || available == 0) {
    error(source.place, source.file + ": the sheet of " + std::to_string(image.width) + " x " +
                            std::to_string(image.height) + " holds " + std::to_string(available) +
                            " frames of " + std::to_string(source.sheet_width) + " x " +
                            std::to_string(source.sheet_height) + ", not " +
                            std::to_string(wanted));
    return false;
  }
  for (int i = 0; i < wanted; ++i) {
    frames.push_back(crop(image, (i % across) * source.sheet_width,
                          (i / across) * source.sheet_height, source.sheet_width,
                          source.sheet_height));
  }
  return true;
}

void Compiler::make_sprites() {
  for (const SpriteDecl& sprite : manifest_.sprites) {
    std::vector<IndexedImage> frames;
    bool ok = true;
    for (const SpriteFrameSource& source : sprite.frames)
      ok = frames_of(source, frames) && ok;
    if (!ok) continue;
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
      const size_t bytes = 4 + 4 * static_cast<size_t>((frame.width - 1) / 8 + 1) * frame.height;
      if (frame.width > kScreenWidth || frame.height > kScreenHeight || bytes >= 65536) {
        error(sprite.place, who + ": frame " + std::to_string(i) + " (" +
                                std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                                ") is larger than an image block can be");
        ok = false;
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
      if (kBusyX + sizes[0].width - 1 > kScreenRight ||
          kBusyY + sizes[0].height - 1 > kScreenBottom) {
        error(sprite.place, who + ": drawn at 310, 160 it leaves the screen");
        continue;
      }
      add(sprite.library, sprite.name, 1, 0, std::move(blocks[0]));
      continue;
    }
    if (blocks.size() > 32767) {
      error(sprite.place, who + " has too many frames");
      continue;
    }
    add(sprite.library, sprite.name, 3, static_cast<int16_t>(blocks.size()),
        make_pointer_table_member(blocks));
    frame_tables_[sprite.name] = sizes;
  }
}

void Compiler::make_tunes() {
  for (const TuneDecl& tune : manifest_.tunes) {
    std::string text = tune.notes;
    std::string problem_reading;
    if (!tune.file.empty() &&
        !read_source_file(path_of(tune.file), kMostSourceTextBytes, text, &problem_reading)) {
      error(tune.place, "tune " + quoted(tune.name) + ": " + tune.file + ": " + problem_reading);
      continue;
    }
    std::vector<Note> notes;
    TuneProblem problem;
    if (!compile_tune(text, notes, &problem)) {
      const SourcePlace place = tune.file.empty()
                                    ? manifest_line(tune.notes_line + problem.line - 1)
                                    : SourcePlace{tune.file, problem.line};
      error(place, "tune " + quoted(tune.name) + ": column " + std::to_string(problem.column) +
                       ": " + problem.message);
      continue;
    }
    std::vector<uint8_t> bytes = make_tune(notes);
    if (tune.name == "Title.snd" && bytes.size() > kMostTuneBytes) {
      error(tune.place, "tune " + quoted(tune.name) +
                            ": the title tune stays below 32768 bytes (this one has " +
                            std::to_string(bytes.size() / 4) + " notes)");
    }
    tune_bytes_[tune.name] = bytes.size();
    add(LibraryId::kPresent, tune.name, 1, 0, std::move(bytes));
  }
}

bool Compiler::read_text_file(const std::string& file, const SourcePlace& declared_at,
                              TextInfo& info) {
  std::string text;
  std::string problem;
  if (!read_source_file(path_of(file), kMostSourceTextBytes, text, &problem)) {
    error(declared_at, file + ": " + problem);
    return false;
  }
  info.file = file;
  info.lines.clear();
  bool ok = true;
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    std::string converted;
    ok = convert_text(line, {file, number}, 0, converted, findings_) && ok;
    info.lines.push_back(converted);
    start = end + 1;
  }
  if (ok && info.lines.empty()) {
    error({file, 1}, "the text has no lines");
    return false;
  }
  if (info.lines.size() > 32767) {
    error({file, 1}, "the text has too many lines");
    return false;
  }
  return ok;
}

void Compiler::make_texts() {
  for (const TextDecl& text : manifest_.texts) {
    const int versions = text.localized ? 4 : 1;
    for (int language = 0; language < versions; ++language) {
      std::string file = text.file;
      std::string name = text.name;
      if (text.localized) {
        const size_t at = file.find("{lang}");
        file.replace(at, 6, 1, kLanguageSuffixes[static_cast<size_t>(language)]);
        name += kLanguageSuffixes[static_cast<size_t>(language)];
      }
      TextInfo info;
      if (!read_text_file(file, text.place, info)) continue;
      for (std::string& line : info.lines) {
        if (!line.empty()) line.insert(0, text.colour_prefix);
      }
      add(text.library, name, 3, static_cast<int16_t>(info.lines.size()),
          make_string_list(info.lines));
      texts_[name] = std::move(info);
    }
  }
}

void Compiler::make_fonts() {
  for (const FontDecl& font : manifest_.fonts) {
    std::vector<uint8_t> table;
    std::string problem;
    if (!read_psf_font(path_of(font.file), font.height, table, &problem)) {
      error(font.place, "font " + quoted(font.name) + ": " + font.file + ": " + problem);
      continue;
    }
    add(LibraryId::kBinary, font.name, 1, 0, std::move(table));
  }
}

void Compiler::check_sequence(const SequenceDecl& sequence) {
  const std::string who = "sequence " + quoted(sequence.name);
  std::vector<std::string> names;
  for (const NameRef& script : sequence.scripts) {
    require(LibraryId::kPresent, MemberType::kScript, script, who, "script");
    names.push_back(script.name);
  }
  if (sequence.scripts.size() > 32767) error(sequence.place, who + " has too many entries");
  add(LibraryId::kPresent, sequence.name, 1, 0, make_sequence_script(names));
}

void Compiler::check_menu(const MenuDecl& menu) {
  const std::string who = "menu " + quoted(menu.name);
  require(LibraryId::kPictures, MemberType::kPicture, menu.picture, who, "picture");
  const int count = static_cast<int>(menu.items.size());
  if (count == 0) error(menu.place, who + " has no items ([[menu.item]])");
  if (count > 0 && (menu.start_index < 0 || menu.start_index >= count)) {
    error(menu.start_place, who + ": the start index " + std::to_string(menu.start_index) +
                                " is not an item (0 to " + std::to_string(count - 1) + ")");
  }
  if (count > 0 && (menu.exit_index < 0 || menu.exit_index >= count)) {
    error(menu.exit_place, who + ": the exit index " + std::to_string(menu.exit_index) +
                               " is not an item (0 to " + std::to_string(count - 1) + ")");
  }
  MenuScriptSource source;
  source.picture = menu.picture.name;
  source.start_index = static_cast<int16_t>(menu.start_index);
  source.exit_index = static_cast<int16_t>(menu.exit_index);
  source.normal_text = menu.normal_text;
  source.normal_box = menu.normal_box;
  source.highlight_text = menu.highlight_text;
  source.highlight_box = menu.highlight_box;
  source.page_copy = menu.page_copy ? 1 : 0;
  source.caption_x = static_cast<int16_t>(menu.caption_x);
  source.caption_y = static_cast<int16_t>(menu.caption_y);
  source.caption = menu.caption;
  if (!menu.caption.empty()) {
    const int right = menu.caption_x + markup_cells(menu.caption) * kCellWidth - 1;
    const int bottom = menu.caption_y + markup_lines(menu.caption) * kFontHeight - 1;
    if (menu.caption_x < 0 || menu.caption_y < 0 || right > kScreenRight ||
        bottom > kScreenBottom) {
      error(menu.caption_place, who + ": the caption at " + std::to_string(menu.caption_x) + ", " +
                                    std::to_string(menu.caption_y) + " does not lie on the screen");
    }
  }
  for (int i = 0; i < count; ++i) {
    const MenuItemDecl& item = menu.items[static_cast<size_t>(i)];
    const std::string item_who = who + " item " + std::to_string(i);
    if (!item.script.empty()) {
      require(LibraryId::kPresent, MemberType::kScript, item.script, item_who, "script");
    } else if (i != menu.exit_index) {
      error(item.place, item_who + " names no script (only the exit item may go without)");
    }
    if (!rect_on_screen(item.rect)) {
      error(item.rect_place,
            item_who + ": the rectangle " + rect_text(item.rect) + " does not lie on the screen");
    } else {
      const int width = item.rect.x2 - item.rect.x1 + 1;
      const int height = item.rect.y2 - item.rect.y1 + 1;
      if (markup_cells(item.text) * kCellWidth > width ||
          markup_lines(item.text) * kFontHeight > height) {
        warning(item.rect_place,
                item_who + ": the text does not fit its rectangle " + rect_text(item.rect));
      }
    }
    for (int j = 0; j < i; ++j) {
      if (overlap(menu.items[static_cast<size_t>(j)].rect, item.rect)) {
        error(item.rect_place, item_who + ": the rectangle " + rect_text(item.rect) +
                                   " overlaps that of item " + std::to_string(j));
      }
    }
    source.items.push_back({item.text, item.script.name, item.rect});
  }
  add(LibraryId::kPresent, menu.name, 1, 0, make_menu_script(source));
}

// A card animation steps every record from its first position again and
// again; an animation script plays each record once. Both walk the frame
// list as stored: 21 entries, a 0 sending the walk back to the first.
void Compiler::check_records(const std::vector<RecordDecl>& records, const std::string& table,
                             bool card, const std::string& who) {
  const auto frames_it = frame_tables_.find(table);
  if (frames_it == frame_tables_.end()) return;  // reported where the table is named
  const std::vector<FrameSize>& frames = frames_it->second;
  const int frame_count = static_cast<int>(frames.size());
  for (size_t r = 0; r < records.size(); ++r) {
    const RecordDecl& decl = records[r];
    const AnimationRecordSource& record = decl.record;
    const std::string record_who = who + " record " + std::to_string(r);
    if (record.frames.size() > kFrameListEntries) {
      error(decl.place, record_who + ": a frame list holds at most 21 entries");
      continue;
    }
    const auto zero = std::find(record.frames.begin(), record.frames.end(), 0);
    if (zero != record.frames.end() && zero != record.frames.begin() &&
        zero + 1 != record.frames.end()) {
      warning(decl.place, record_who + ": a 0 ends the frame list, so the entries after it " +
                              "are never shown");
    }
    std::array<int16_t, kFrameListEntries> list{};
    std::copy(record.frames.begin(), record.frames.end(), list.begin());
    const int64_t positions = card ? int64_t{record.steps} + 1 : record.steps;
    // A card's records repeat; walking steps x list length covers every
    // combination of position and list entry.
    const int64_t walk =
        card ? std::min<int64_t>(positions * (kFrameListEntries + 1), 200000) : positions;
    int h = 0;
    bool reported = false;
    const auto report = [&](const std::string& message) {
      if (!reported) error(decl.place, record_who + ": " + message);
      reported = true;
    };
    for (int64_t n = 0; n < walk && !reported; ++n) {
      const int64_t s = n % std::max<int64_t>(positions, 1);
      const int x = static_cast<int16_t>(record.x0 + record.dx * s);
      const int y = static_cast<int16_t>(record.y0 + record.dy * s);
      if (h >= kFrameListEntries) {
        report("the frame list runs past its 21 entries; end it with fewer frames");
        break;
      }
      int e = list[static_cast<size_t>(h)];
      if (e == 0) {
        h = 0;
        e = list[0];
      }
      const bool masked = e < 0;
      if (masked) e = -e;
      if (x >= 0 && y >= 0) {
        if (e >= frame_count) {
          report("frame " + std::to_string(e) + " is not a frame of " + quoted(table) +
                 " (it has " + std::to_string(frame_count) + ")");
          break;
        }
        FrameSize size = frames[static_cast<size_t>(e)];
        if (masked) {
          ++h;
          if (h >= kFrameListEntries) {
            report("the masked pair at the end of the frame list has no overlay");
            break;
          }
          const int overlay = std::abs(list[static_cast<size_t>(h)]);
          if (overlay >= frame_count) {
            report("frame " + std::to_string(overlay) + " is not a frame of " + quoted(table) +
                   " (it has " + std::to_string(frame_count) + ")");
            break;
          }
          const FrameSize over = frames[static_cast<size_t>(overlay)];
          if (over.width != size.width || over.height != size.height) {
            report("the masked pair " + std::to_string(e) + ", " + std::to_string(overlay) +
                   " has frames of different sizes");
            break;
          }
          size = over;
        }
        if (x + size.width - 1 > kScreenRight || y + size.height - 1 > kScreenBottom) {
          report("at step " + std::to_string(s) + " the frame at " + std::to_string(x) + ", " +
                 std::to_string(y) + " leaves the screen");
          break;
        }
      }
      ++h;
    }
  }
}

void Compiler::check_card_texts(const CardDecl& card) {
  const std::string who = "card " + quoted(card.name);
  const TextInfo* text = nullptr;
  if (!card.text.empty()) {
    const auto it = texts_.find(card.text.name);
    if (it != texts_.end()) text = &it->second;
  }
  const int margin = (card.box.x1 + 7) & ~7;
  const auto check_lines = [&](const TextInfo& info, const std::string& name) {
    const size_t n = info.lines.size();
    const int spacing = card_spacing(n);
    const int bottom = card.box.y1 + static_cast<int>(n - 1) * spacing + kFontHeight - 1;
    if (bottom > kScreenBottom) {
      error({info.file, static_cast<int>(n)}, quoted(name) + " on " + who +
                                                  ": its last line reaches row " +
                                                  std::to_string(bottom) + ", below the screen");
    } else if (bottom > card.box.y2) {
      warning({info.file, static_cast<int>(n)},
              quoted(name) + " on " + who + ": its " + std::to_string(n) + " lines reach row " +
                  std::to_string(bottom) + ", below the text box");
    }
    for (size_t i = 0; i < n; ++i) {
      const SourcePlace place{info.file, static_cast<int>(i + 1)};
      const int right = margin + markup_cells(info.lines[i]) * kCellWidth - 1;
      if (right > kScreenRight) {
        error(place, quoted(name) + " on " + who + ": the line runs past the right edge of the " +
                         "screen");
      } else if (right > card.box.x2) {
        warning(place, quoted(name) + " on " + who + ": the line runs past the text box");
      }
      if (markup_lines(info.lines[i]) > 1) {
        warning(place, quoted(name) + " on " + who + ": a line break inside the line draws " +
                           "over the next line");
      }
    }
  };
  if (text) check_lines(*text, card.text.name);
  if (card.translation.empty()) return;
  for (size_t language = 0; language < kLanguageSuffixes.size(); ++language) {
    const std::string name = card.translation.name + kLanguageSuffixes[language];
    const auto it = texts_.find(name);
    if (it == texts_.end()) continue;
    const TextInfo& translation = it->second;
    check_lines(translation, name);
    if (!text) continue;
    if (card_spacing(translation.lines.size()) != card_spacing(text->lines.size())) {
      warning({translation.file, 1}, quoted(name) + " on " + who + ": the translation and the " +
                                         "text have different line spacings (22 lines or " +
                                         "fewer, or 23 or more)");
    }
    for (size_t i = 0; i < translation.lines.size(); i += 2) {
      if (markup_cells(translation.lines[i]) > 0) {
        warning({translation.file, static_cast<int>(i + 1)},
                quoted(name) + " on " + who + ": the line lies in a band of the text; hiding " +
                    "the translation clears only the bands between the text's lines (2, 4, ...)");
        break;
      }
    }
  }
}

void Compiler::check_card(const CardDecl& card) {
  const std::string who = "card " + quoted(card.name);
  require(LibraryId::kPictures, MemberType::kPicture, card.picture, who, "picture");
  if (!card.tune.empty() &&
      require(LibraryId::kPresent, MemberType::kTune, card.tune, who, "tune")) {
    const auto it = tune_bytes_.find(card.tune.name);
    if (it != tune_bytes_.end() && it->second > kMostTuneBytes) {
      error(card.tune.place, who + ": a card's tune stays below 32768 bytes (this one has " +
                                 std::to_string(it->second / 4) + " notes)");
    }
  }
  if (!card.text.empty()) require(LibraryId::kPresent, MemberType::kText, card.text, who, "text");
  if (!card.translation.empty()) {
    if (card.translation.name.size() >= kMaxName) {
      error(card.translation.place, who + ": the translation's base name leaves no room for " +
                                        "its language suffix in 25 bytes");
    } else {
      for (size_t language = 0; language < kLanguageSuffixes.size(); ++language) {
        NameRef localized = card.translation;
        localized.name += kLanguageSuffixes[language];
        require(LibraryId::kPresent, MemberType::kText, localized, who,
                std::string(language_name(static_cast<int>(language))) + " translation");
      }
    }
  }
  if (!card.illustration.empty()) {
    require(LibraryId::kPictures, MemberType::kPicture, card.illustration, who, "illustration");
  }
  if (!rect_on_screen(card.box)) {
    error(card.box_place,
          who + ": the text box " + rect_text(card.box) + " does not lie on the screen");
  } else {
    check_card_texts(card);
  }
  if (card.records.size() > kMaxCardRecords) {
    error(card.records[kMaxCardRecords].place,
          who + ": a card names at most 50 animation records, this one " +
              std::to_string(card.records.size()));
  }
  if (!card.animation.empty()) {
    if (require(LibraryId::kPresent, MemberType::kFrameTable, card.animation, who, "animation")) {
      if (card.records.empty()) {
        warning(card.animation.place, who + ": the animation has no records ([[card.record]])");
      }
      check_records(card.records, card.animation.name, true, who);
    }
  } else if (!card.records.empty()) {
    warning(card.records[0].place,
            who + ": the records play only with animation frames " + "(\"animation\")");
  }
  CardScriptSource source;
  source.picture = card.picture.name;
  source.tune = card.tune.name;
  source.box = card.box;
  source.box_colour = card.box_colour;
  source.text = card.text.name;
  source.translation = card.translation.name;
  source.illustration = card.illustration.name;
  source.animation = card.animation.name;
  for (const RecordDecl& record : card.records)
    source.records.push_back(record.record);
  if (source.records.size() > kMaxCardRecords) source.records.resize(kMaxCardRecords);
  add(LibraryId::kPresent, card.name, 1, 0, make_card_script(source));
}

void Compiler::check_animation(const AnimationDecl& animation) {
  const std::string who = "animation " + quoted(animation.name);
  if (require(LibraryId::kPresent, MemberType::kFrameTable, animation.frames, who, "frame table")) {
    check_records(animation.records, animation.frames.name, false, who);
  }
  if (animation.records.empty()) warning(animation.place, who + " has no records");
  std::vector<AnimationRecordSource> records;
  for (const RecordDecl& record : animation.records)
    records.push_back(record.record);
  add(LibraryId::kPresent, animation.name, 1, 0,
      make_animation_script(animation.frames.name, records));
}

void Compiler::make_scripts() {
  for (const SequenceDecl& s : manifest_.sequences)
    check_sequence(s);
  for (const MenuDecl& m : manifest_.menus)
    check_menu(m);
  for (const SlideDecl& slide : manifest_.slides) {
    require(LibraryId::kPictures, MemberType::kPicture, slide.picture,
            "slide " + quoted(slide.name), "picture");
    add(LibraryId::kPresent, slide.name, 1, 0, make_slide_script(slide.picture.name));
  }
  for (const CardDecl& c : manifest_.cards)
    check_card(c);
  for (const AnimationDecl& a : manifest_.animations)
    check_animation(a);
}

void Compiler::check_fixed_members() {
  const SourcePlace top = manifest_line(1);
  const auto exists = [&](LibraryId library, const std::string& name, MemberType type) {
    const auto& names = declared_[static_cast<size_t>(library)];
    const auto it = names.find(name);
    if (it != names.end()) mark_used(library, name);
    return it != names.end() && it->second.type == type;
  };
  const auto need = [&](bool is_error, LibraryId library, const std::string& name, MemberType type,
                        const std::string& why) {
    if (exists(library, name, type)) return;
    const std::string message = std::string(library_file_name(library)) + " has no " +
                                type_name(type) + " " + quoted(name) + ": " + why;
    if (is_error) {
      error(top, message);
    } else {
      warning(top, message);
    }
  };
  for (size_t language = 0; language < kLanguageSuffixes.size(); ++language) {
    const std::string lang = language_name(static_cast<int>(language));
    need(true, LibraryId::kPresent, std::string("MAIN") + kLanguageSuffixes[language],
         MemberType::kScript, "the main script in " + lang);
    const auto help = [&](bool is_error, const std::string& base, const std::string& why) {
      need(is_error, LibraryId::kBinary, base + kLanguageSuffixes[language], MemberType::kText,
           why + " in " + lang);
    };
    help(!manifest_.cards.empty(), "CardHelp", "the help of cards");
    help(!manifest_.menus.empty(), "AllMenu", "the help of menus");
    help(false, "VertMenu", "the help of the system menu");
    help(false, "HorizMenu", "the help of the exit question");
  }
  need(false, LibraryId::kPictures, "title", MemberType::kPicture, "the first title picture");
  need(false, LibraryId::kPictures, "titles", MemberType::kPicture, "the second title picture");
  need(false, LibraryId::kPresent, "Title.snd", MemberType::kTune, "the title tune");
  need(false, LibraryId::kPictures, "Watch", MemberType::kBusy,
       "the busy picture ([busy]); pictures load without one");
  need(true, LibraryId::kBinary, "Icon", MemberType::kFrameTable,
       "the icon's frames ([icon]); the viewer does not start without them");
  need(false, LibraryId::kBinary, "About", MemberType::kText, "the About text ([about])");
  for (const char* font : {"Font8x8", "Font8x14", "Font8x16"})
    exists(LibraryId::kBinary, font, MemberType::kFont);

  for (const auto& [name, info] : texts_) {
    const bool help = name.rfind("CardHelp", 0) == 0 || name.rfind("AllMenu", 0) == 0 ||
                      name.rfind("VertMenu", 0) == 0 || name.rfind("HorizMenu", 0) == 0;
    if (help && declared_[static_cast<size_t>(LibraryId::kBinary)].count(name)) {
      if (info.lines.size() > kHelpLines) {
        warning({info.file, kHelpLines + 1}, "help " + quoted(name) + ": the help window shows " +
                                                 std::to_string(kHelpLines) + " lines");
      }
      for (size_t i = 0; i < info.lines.size(); ++i) {
        if (markup_cells(info.lines[i]) > kHelpCells) {
          warning({info.file, static_cast<int>(i + 1)},
                  "help " + quoted(name) + ": the line is wider than the help window (" +
                      std::to_string(kHelpCells) + " characters)");
        }
      }
    }
    if (name == "About" && declared_[static_cast<size_t>(LibraryId::kBinary)].count(name)) {
      // The About window is sized from the text: the longest line counted
      // with its colour codes, and the number of lines.
      const int n = static_cast<int>(info.lines.size());
      size_t widest = 0;
      for (const std::string& line : info.lines)
        widest = std::max(widest, static_cast<size_t>(std::count_if(
                                      line.begin(), line.end(), [](char c) { return c != '@'; })));
      const int s = static_cast<int>(widest) / 2 + 1;
      if ((41 + s) * kCellWidth > kScreenRight || 40 - s < 0) {
        error({info.file, 1}, "the About window for lines this long leaves the screen");
      }
      if (11 - n / 2 < 0 || (n - n / 2 + 13) * kFontHeight > kScreenBottom) {
        error({info.file, n},
              "the About window for " + std::to_string(n) + " lines leaves the screen");
      }
    }
  }
}

void Compiler::check_unused() {
  for (int library = 0; library < kLibraryCount; ++library) {
    for (const auto& [name, declared] : declared_[static_cast<size_t>(library)]) {
      if (declared.type == MemberType::kFont) continue;
      if (used_.count({library, name})) continue;
      warning(declared.place,
              std::string(type_name(declared.type)) + " " + quoted(name) + " is never used");
    }
  }
}

bool Compiler::run(Compilation& compilation) {
  manifest_ = read_manifest(root_, findings_);
  if (findings_.error_count() > 0) return false;
  declare_all();
  make_pictures();
  make_sprites();
  make_tunes();
  make_texts();
  make_fonts();
  make_scripts();
  check_fixed_members();
  check_unused();
  if (findings_.error_count() > 0) return false;
  compilation.libraries = std::move(members_);
  return true;
}

}  // namespace

int markup_cells(const std::string& line) {
  int widest = 0;
  int cells = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '@') {
      ++i;  // the colour code is consumed with it
    } else if (c == '\n' || c == '\r' || c == '\\') {
      widest = std::max(widest, cells);
      cells = 0;
    } else {
      ++cells;
    }
  }
  return std::max(widest, cells);
}

int markup_lines(const std::string& text) {
  int lines = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@') {
      ++i;
    } else if (text[i] == '\n' || text[i] == '\r' || text[i] == '\\') {
      ++lines;
    }
  }
  return lines;
}

bool compile_presentation(const std::string& source_root, Findings& findings,
                          Compilation& compilation) {
  return Compiler(source_root, findings).run(compilation);
}
