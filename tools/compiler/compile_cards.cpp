// SPDX-License-Identifier: MIT
// Cards and animation scripts: what a card shows, its texts against its
// text box and the status line, and every animation record's walk.
#include "tools/compiler/compile_passes.h"

#include "tools/writer/members.h"

namespace compiler {

// Checks what cards and animation scripts draw against the screen, then turns each one into a
// script member. check_card looks up the names a card uses, passes its status line, texts and
// records to the helpers, and adds the script at the end whether or not errors were found.
// check_animation does the same for a script that is just a frame table and records, and shares
// check_records with it. Text lines, frame sizes and tune sizes come from texts_, frame_tables_
// and tune_bytes_, so these must be filled beforehand; a name absent from them is passed over by
// the measuring code.
std::string place_text(const SourcePlace& place) {
  std::string text = place.file;
  if (place.line > 0) text += ":" + std::to_string(place.line);
  if (place.column > 0) text += ":" + std::to_string(place.column);
  return text;
}

// Texts of up to 22 lines keep the full font height from line to line; from 23 lines on each step
// is one row less. Both the drawing rows and the comparison of a translation with its text depend
// on this one limit, so 22 against 23 lines gives two spacings while 10 against 22 gives one.
int card_spacing(size_t lines) {
  return lines <= 22 ? kFontHeight : kFontHeight - 1;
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
      error(decl.place, record_who + ": a frame list holds at most 21 entries, this one " +
                            std::to_string(record.frames.size()));
      // Skipping the record here keeps the copy below within the fixed list.
      continue;
    }
    // Only a 0 with entries on both sides is worth a warning: 1, 2, 0, 3 never reaches the 3,
    // while 1, 2, 0 simply ends. A leading 0 is left out because the walk takes it as frame 0 and
    // moves on, so the entries after it are reached.
    const auto zero = std::find(record.frames.begin(), record.frames.end(), 0);
    if (zero != record.frames.end() && zero != record.frames.begin() &&
        zero + 1 != record.frames.end()) {
      warning(decl.place, record_who + ": a 0 ends the frame list, so the entries after it " +
                              "are never shown");
    }
    // Unused entries stay 0, so a short list ends itself: frames 5, 6 are walked as 5, 6, 5, 6 and
    // so on. An empty list reads as frame 0 at each step, which is then checked against the table
    // like any other.
    std::array<int16_t, kFrameListEntries> list{};
    std::copy(record.frames.begin(), record.frames.end(), list.begin());
    // A card's record has one position more than its steps: 4 steps give 5 positions and a walk of
    // 5 x 22 = 110, while in an animation script they give 4 positions, walked once. The cap of
    // 200000 bounds the time spent on records with very many steps.
    const int64_t positions = card ? int64_t{record.steps} + 1 : record.steps;
    // A card's records repeat; walking steps x list length covers every
    // combination of position and list entry.
    const int64_t walk =
        card ? std::min<int64_t>(positions * (kFrameListEntries + 1), 200000) : positions;
    // The list index runs on from one pass over the positions to the next and is not reset with
    // them, so a later pass can pair the same position with another frame. That is why a card has
    // to be walked for more than one pass.
    int h = 0;
    bool reported = false;
    // One error per record is enough: the flag also ends the loop, since the same fault would come
    // back on later passes.
    const auto report = [&](const std::string& message) {
      if (!reported) error(decl.place, record_who + ": " + message);
      reported = true;
    };
    for (int64_t n = 0; n < walk && !reported; ++n) {
      // The lower bound of 1 keeps the divisor valid when a record has no positions.
      const int64_t s = n % std::max<int64_t>(positions, 1);
      // Positions are cut to 16 bits, so a long walk wraps: x0 600 with dx 100 reaches 32800 at
      // step 322, which becomes -32736 and counts as off the left side.
      const int x = static_cast<int16_t>(record.x0 + record.dx * s);
      const int y = static_cast<int16_t>(record.y0 + record.dy * s);
      // A list of 21 entries without a 0 has nothing to send the walk back. An animation script
      // may use it for exactly 21 steps, but a card, which repeats, walks at least 22 and so ends
      // up here unless another fault stops it first.
      if (h >= kFrameListEntries) {
        report("the frame list runs past its 21 entries; end it with fewer frames");
        break;
      }
      int e = list[static_cast<size_t>(h)];
      if (e == 0) {
        h = 0;
        e = list[0];
      }
      // A negative entry opens a masked pair: its positive value is one frame and the next entry
      // the overlay, so -3, 4 uses frames 3 and 4 in a single step and takes two places in the
      // list.
      const bool masked = e < 0;
      if (masked) e = -e;
      // With a negative x or y nothing is checked, and the index moves on by just one even at a
      // masked entry, so the overlay is read as an entry of its own in the next step.
      if (x >= 0 && y >= 0) {
        if (e >= frame_count) {
          report("frame " + std::to_string(e) + " is not a frame of " + quoted(table) +
                 " (it has " + std::to_string(frame_count) + ")");
          break;
        }
        FrameSize size = frames[static_cast<size_t>(e)];
        if (masked) {
          // The pair must not be split by the end of the list, so the index is tested again before
          // the overlay is read. A 0 in the overlay's place is taken as frame 0 and does not send
          // the walk back.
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
        // Both edges are inclusive, hence the -1: a frame 10 rows high at y 340 ends on row 349
        // and fits, one of 11 rows does not.
        if (x + size.width - 1 > kScreenRight || y + size.height - 1 > kScreenBottom) {
          report("at step " + std::to_string(s) + " the frame at " + std::to_string(x) + ", " +
                 std::to_string(y) + " leaves the screen: " + size_text(size.width, size.height) +
                 ", it " + reach_fault(x, y, size.width, size.height));
          break;
        }
      }
      ++h;
    }
  }
}

// Measures the card's text and each language's translation against the text box, the status line
// and the screen. Needs a box that lies on the screen, which check_card makes sure of before
// calling.
void Compiler::check_card_texts(const CardDecl& card) {
  if (cards_shown_others_text_.count(card.name)) return;
  const std::string who = "card " + quoted(card.name);
  // Stays null when the card names no text or the text is not in texts_. The translations are
  // still measured on their own then, and just the comparisons with the text are skipped.
  const TextInfo* text = nullptr;
  if (!card.text.empty()) {
    const auto it = texts_.find(card.text.name);
    if (it != texts_.end()) text = &it->second;
  }
  // Text starts on a multiple of 8 pixels, rounded up from the box's left edge: x1 17 gives 24, x1
  // 16 stays 16.
  const int margin = (card.box.x1 + 7) & ~7;
  const auto check_lines = [&](const TextInfo& info, const std::string& name) {
    const size_t n = info.lines.size();
    const int spacing = card_spacing(n);
    // Each line but the last adds the spacing, and the last adds the full font height, because
    // with the tighter spacing the glyphs are still drawn at full height.
    const int bottom = card.box.y1 + static_cast<int>(n - 1) * spacing + kFontHeight - 1;
    // Paragraphs that do not fit their box were told so as they were laid out.
    bool hidden = info.laid_out();
    for (size_t i = 0; i < n && !hidden; ++i) {
      const int top = card.box.y1 + static_cast<int>(i) * spacing;
      // A line without drawn cells may lie under the status line, as nothing of it is lost. The
      // first line that does lose something ends the search, so a long text gives one error and
      // not one per line.
      if (markup_cells(info.lines[i]) == 0 || top + kFontHeight - 1 < kStatusLineTop) continue;
      hidden = true;
      error(line_place(info, i),
            quoted(name) + " on " + who + ": the line is drawn at rows " + std::to_string(top) +
                " to " + std::to_string(top + kFontHeight - 1) + ", under the status line " +
                "(rows " + std::to_string(kStatusLineTop) + " to 349), where it cannot be read");
    }
    // A line under the status line says enough about where the text ends.
    if (!hidden && bottom > kScreenBottom) {
      error(line_place(info, n - 1), quoted(name) + " on " + who + ": its last line reaches row " +
                                         std::to_string(bottom) +
                                         ", below the screen, whose last row is 349");
    } else if (!hidden && bottom > card.box.y2) {
      warning(line_place(info, n - 1),
              quoted(name) + " on " + who + ": its " + std::to_string(n) + " lines reach row " +
                  std::to_string(bottom) + ", below the text box, whose last row is " +
                  std::to_string(card.box.y2) + " (defined at " + place_text(card.box_place) + ")");
    }
    for (size_t i = 0; i < n; ++i) {
      const int cells = markup_cells(info.lines[i]);
      const int right = margin + cells * kCellWidth - 1;
      // The limit is the edge named in the message: the screen's when the line leaves the screen,
      // otherwise the box's. With 8-pixel cells, a margin of 24 and a limit of 103, (103 - 24 + 1)
      // / 8 = 10 columns fit.
      const int limit = right > kScreenRight ? kScreenRight : card.box.x2;
      const int fit = std::max(0, (limit - margin + 1) / kCellWidth);
      const SourcePlace place = text_place(info, i, right > limit ? fit : -1);
      const std::string measure = ": " + std::to_string(cells) + " columns; " +
                                  std::to_string(fit) + " fit between x " + std::to_string(margin) +
                                  " and x " + std::to_string(limit);
      if (right > kScreenRight) {
        error(place, quoted(name) + " on " + who + ": the line runs past the right edge of the " +
                         "screen" + measure);
      } else if (right > card.box.x2) {
        warning(place, quoted(name) + " on " + who + ": the line runs past the text box" + measure +
                           " of the text box defined at " + place_text(card.box_place));
      }
      if (markup_lines(info.lines[i]) > 1) {
        SourcePlace at_break = place;
        // The column of the break can be looked up only where a text line matches a source line,
        // which is not so for text laid out from paragraphs; those keep the place found above.
        if (!info.laid_out() && i < info.source_lines.size())
          at_break.column = column_of_line_break(info.source_lines[i]);
        warning(at_break, quoted(name) + " on " + who + ": a line break inside the line draws " +
                              "over the next line");
      }
      check_contrast(info, i, -1, card.box_colour, quoted(name) + " on " + who, "the text box's");
    }
  };
  if (text) check_lines(*text, card.text.name);
  if (card.translation.empty()) return;
  for (const int language : manifest_.languages) {
    const std::string name = card.translation.name + language_suffix(language);
    const auto it = texts_.find(name);
    if (it == texts_.end()) continue;
    const TextInfo& translation = it->second;
    check_lines(translation, name);
    if (!text) continue;
    // Only the spacing matters, not the number of lines: 12 against 20 lines passes, 22 against 23
    // warns, because the two would drift apart row by row.
    if (card_spacing(translation.lines.size()) != card_spacing(text->lines.size())) {
      warning(line_place(translation, 0),
              quoted(name) + " on " + who + ": the translation has " +
                  std::to_string(translation.lines.size()) + " lines and the text " +
                  std::to_string(text->lines.size()) + ", so they have different line " +
                  "spacings (22 lines or fewer, or 23 or more)");
    }
    for (size_t i = 0; i < translation.lines.size(); i += 2) {
      if (markup_cells(translation.lines[i]) == 0) continue;
      const bool on_text = i < text->lines.size() && markup_cells(text->lines[i]) > 0;
      warning(line_place(translation, i),
              quoted(name) + " on " + who +
                  (on_text ? ": the line is drawn over line " + std::to_string(i + 1) +
                                 " of the text, and hiding the translation"
                           : ": the line lies in a band of the text; hiding the translation") +
                  " clears only the bands between the text's lines (2, 4, ...)");
      break;
    }
  }
}

// The status line names the keys the card answers to; wider than the 80
// columns of a row, it wraps over its own start.
void Compiler::check_status_line(const CardDecl& card) {
  struct Piece {
    int columns;  // its visible characters and the separator after it
    bool present;
  };
  const std::vector<Piece> pieces = {
      {8, true},                         // F1-Help
      {16, !card.tune.empty()},          // F2-Music On/Off
      {13, !card.animation.empty()},     // F3-Animation
      {10, !card.text.empty()},          // F4-Transl
      {11, !card.illustration.empty()},  // F5-Illustr
      {10, true},                        // PgUp-Prev
      {10, true},                        // PgDn-Next
      {13, true},                        // Home-MainMenu
  };
  int columns = 0;
  for (const Piece& piece : pieces)
    columns += piece.present ? piece.columns : 0;
  // The four keys that are always there take 8 + 10 + 10 + 13 = 41 columns. Tune, animation and
  // illustration bring that to 81, one too many, and a text makes it 91. Leaving out any one of
  // those three gives 80 or less, even with a text.
  if (columns <= kStatusColumns) return;
  warning(card.place, "card " + quoted(card.name) + ": its status line has " +
                          std::to_string(columns) + " columns; " + std::to_string(kStatusColumns) +
                          " fit in the row, so its end wraps over its start (the tune, the " +
                          "animation and the illustration each add their key)");
}

void Compiler::check_card(const CardDecl& card) {
  const std::string who = "card " + quoted(card.name);
  check_status_line(card);
  require(LibraryId::kPictures, MemberType::kPicture, card.picture, who, "picture");
  // The order of the conditions matters: the size is looked at only for a tune that require has
  // accepted.
  if (!card.tune.empty() &&
      require(LibraryId::kPresent, MemberType::kTune, card.tune, who, "tune")) {
    const auto it = tune_bytes_.find(card.tune.name);
    // A note takes four bytes, so the message divides by 4: 32768 bytes are told as 8192 notes.
    if (it != tune_bytes_.end() && it->second > kMostTuneBytes) {
      error(card.tune.place, who + ": a card's tune stays below 32768 bytes (this one has " +
                                 std::to_string(it->second / 4) + " notes)");
    }
  }
  if (!card.text.empty()) require(LibraryId::kPresent, MemberType::kText, card.text, who, "text");
  if (!card.translation.empty()) {
    // The names looked up are the base name plus a language suffix, so a base that already fills
    // the limit could match none of them, and the search by language is skipped.
    if (card.translation.name.size() >= kMaxName) {
      error(card.translation.place, who + ": the translation's base name leaves no room for " +
                                        "its language suffix in 25 bytes");
    } else {
      for (const int language : manifest_.languages) {
        NameRef localized = card.translation;
        localized.name += language_suffix(language);
        // Lives until the end of this turn of the loop, so it covers the lookup for this one
        // language.
        LanguageScope scope(findings_, language,
                            localized_names(language, localized.name, card.translation.name));
        require(LibraryId::kPresent, MemberType::kText, localized, who, "translation");
      }
    }
  }
  if (!card.illustration.empty()) {
    require(LibraryId::kPictures, MemberType::kPicture, card.illustration, who, "illustration");
  }
  // The text checks take their margins and limits from the box, so with a box off the screen they
  // would only repeat its fault in other words.
  if (!rect_on_screen(card.box)) {
    error(card.box_place, who + ": the text box " + rect_text(card.box) + rect_fault(card.box));
  } else {
    check_card_texts(card);
  }
  if (card.records.size() > kMaxCardRecords) {
    // The place given is that of the first record over the limit, which exists because the size is
    // greater.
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
  // The base name goes into the script without a suffix, so one card script serves all languages.
  source.translation = card.translation.name;
  source.illustration = card.illustration.name;
  source.animation = card.animation.name;
  for (const RecordDecl& record : card.records)
    source.records.push_back(record.record);
  // Cutting the list keeps the script within its layout; the error above has already made the
  // compilation fail.
  if (source.records.size() > kMaxCardRecords) source.records.resize(kMaxCardRecords);
  add(LibraryId::kPresent, card.name, card.kind, 0, make_card_script(source));
}

// Passes false for card, so each record is walked once through its positions and its frame list
// need not repeat.
void Compiler::check_animation(const AnimationDecl& animation) {
  const std::string who = "animation " + quoted(animation.name);
  if (require(LibraryId::kPresent, MemberType::kFrameTable, animation.frames, who, "frame table")) {
    check_records(animation.records, animation.frames.name, false, who);
  }
  if (animation.records.empty()) warning(animation.place, who + " has no records");
  std::vector<AnimationRecordSource> records;
  for (const RecordDecl& record : animation.records)
    records.push_back(record.record);
  add(LibraryId::kPresent, animation.name, animation.kind, 0,
      make_animation_script(animation.frames.name, records));
}

}  // namespace compiler
