// SPDX-License-Identifier: MIT
// Laying out the texts written in paragraphs: each card that shows one lays
// out its text and translation in every language together, help and About
// for their windows, and the findings say where a paragraph does not fit.
#include "tools/compiler/wrap_pass.h"

#include <algorithm>
#include <optional>

#include "tools/compiler/compile_passes.h"

namespace {

using namespace compiler;

// Breaks wrapped texts into rows for the place that shows them and reports those that do not fit.
// run() takes the cards first: lay_out_card turns the card's box into a width in cells, wraps the
// text and its translations to it, interleaves them and passes the rows to keep. The wrapped texts
// left over go one member at a time through lay_out_alone, which skips members already laid out or
// failed, so the cards have to come first. Results are keyed by member name, the text's name with
// its language suffix. A text that overflows still has its rows stored; the finding alone reports
// it.
constexpr int kScreenColumns = kScreenWidth / kCellWidth;
// The About window, sized from its text, stays on the screen up to 22 lines.
constexpr int kAboutLines = 22;
constexpr size_t kMostLines = 32767;  // a text's item count is a signed 16-bit number

// A negative language stands for a text without languages, whose member carries the plain name.
// This name is the key for reading, for the results and for the failed set.
std::string member_name(const TextDecl& text, int language) {
  if (language < 0) return text.name;
  return text.name + language_suffix(language);
}

// The language suffix replaces the first "{lang}" alone, six characters long. A file name without
// it, or a negative language, gives the name back as it is.
std::string file_name(const TextDecl& text, int language) {
  std::string file = text.file;
  const size_t at = file.find("{lang}");
  if (language >= 0 && at != std::string::npos) file.replace(at, 6, language_suffix(language));
  return file;
}

// The colour each line of the text starts in: its own code's, else unknown.
int start_colour(const TextDecl& text, int otherwise) {
  // Only a prefix of exactly two characters counts as a code, and its second character picks the
  // colour. For any other length the caller's value holds: -1 on cards, 0 in the windows.
  return text.colour_prefix.size() == 2 ? markup_code_colour(text.colour_prefix[1]) : otherwise;
}

std::string lines_said(int n) {
  return std::to_string(n) + (n == 1 ? " line" : " lines");
}

// Findings point at the spot in the author's file where the laid row begins, since a row number of
// the layout would mean nothing to the author.
SourcePlace place_of(const std::string& file, const LaidLine& line) {
  const TextSpot spot = line.start();
  return {file, spot.line, spot.column};
}

// Rows are alike when their number and markup agree; where they came from in the source is not
// compared. The form of std::equal with both ends returns false for lists of different lengths.
bool same_rows(const std::vector<LaidLine>& a, const std::vector<LaidLine>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const LaidLine& x, const LaidLine& y) { return x.markup == y.markup; });
}

// One version of a card's text laid out: the text, or the translation in
// one language.
struct Version {
  const TextDecl* decl = nullptr;
  // -1 for the text itself, else one of the manifest's languages.
  int language = -1;
  // Points into the pass's sources_ map, whose entries keep their address while more files are
  // added. Null when the file cannot be used.
  const TextFile* file = nullptr;
  std::vector<Paragraph> paragraphs;
  // Filled after wrapping, by interleave or by stacked, because a row's position depends on
  // whether the other versions share the box.
  std::vector<LaidLine> rows;
  std::string name() const { return member_name(*decl, language); }
};

// Serves a single run: the manifest, the reader and the findings are held by reference and must
// outlive it, and run() moves the results out of it.
class ParagraphPass {
 public:
  ParagraphPass(const Manifest& manifest, const ReadTextFile& read, Findings& findings)
      : manifest_(manifest), read_(read), findings_(findings) {}

  LaidTexts run() {
    for (const CardDecl& card : manifest_.cards)
      lay_out_card(card);
    for (const TextDecl& text : manifest_.texts) {
      if (!text.wrap) continue;
      for (const int language : languages_of(text))
        lay_out_alone(text, language);
    }
    return std::move(result_);
  }

 private:
  // A text without languages gives a list holding just -1, so callers loop the same way over both
  // sorts.
  std::vector<int> languages_of(const TextDecl& text) const {
    return text.localized ? manifest_.languages : std::vector<int>{-1};
  }

  // The localized flag must match as well as the name, so a card's text and its translation may
  // share a name and still be told apart. Null for an empty reference or when nothing matches.
  const TextDecl* find_text(const NameRef& ref, bool localized) const {
    if (ref.empty()) return nullptr;
    for (const TextDecl& text : manifest_.texts) {
      if (text.name == ref.name && text.localized == localized &&
          text.library == LibraryId::kPresent) {
        return &text;
      }
    }
    return nullptr;
  }

  // The file of one member, read once; null when it cannot be used.
  const TextFile* source(const TextDecl& text, int language) {
    const std::string name = member_name(text, language);
    auto it = sources_.find(name);
    if (it == sources_.end()) {
      TextFile file;
      std::optional<TextFile> read;
      // A failed read leaves the optional empty, and that is stored too. A second request for the
      // member then gets null without calling the reader, so its findings are not repeated.
      if (read_(text, name, file_name(text, language), file)) read = std::move(file);
      it = sources_.emplace(name, std::move(read)).first;
      if (!it->second) result_.failed.insert(name);
    }
    return it->second ? &*it->second : nullptr;
  }

  // Takes null for a reference that names no text. A card problem concerns the text in every
  // language, so each of its members is marked.
  void fail(const TextDecl* text) {
    if (!text) return;
    for (const int language : languages_of(*text))
      result_.failed.insert(member_name(*text, language));
  }

  void lay_out_card(const CardDecl& card);
  bool wraps_both_or_neither(const CardDecl& card, const TextDecl* text,
                             const TextDecl* translation);
  void check_paragraph_pairs(const CardDecl& card, const Version& text,
                             const std::vector<Version>& translations);
  void check_card_fit(const CardDecl& card, const std::vector<Version>& versions);
  void keep(const CardDecl& card, const Version& version, const NameRef& ref);
  void lay_out_alone(const TextDecl& text, int language);
  void store(const std::string& name, const std::string& file, std::vector<LaidLine> rows);

  const Manifest& manifest_;
  const ReadTextFile& read_;
  Findings& findings_;
  LaidTexts result_;
  // By member name; an entry without a value is a read that failed.
  std::map<std::string, std::optional<TextFile>> sources_;
  std::map<std::string, std::string> laid_for_;  // member: the card it is laid out for
};

bool ParagraphPass::wraps_both_or_neither(const CardDecl& card, const TextDecl* text,
                                          const TextDecl* translation) {
  // With wrap on the card both are laid out as paragraphs whatever their own flags say, and with
  // only one of the two there is nothing to disagree with.
  if (card.wrap || !text || !translation || text->wrap == translation->wrap) return true;
  const TextDecl* paragraphs = text->wrap ? text : translation;
  const TextDecl* lines = text->wrap ? translation : text;
  findings_.error(card.place, "card " + quoted(card.name) + ": " + quoted(paragraphs->name) +
                                  " is written in paragraphs (wrap = true) and " +
                                  quoted(lines->name) +
                                  " line by line, but a card's text and translation are laid " +
                                  "out together: give both wrap = true, or the card");
  // Marking the paragraph text failed keeps lay_out_alone from laying it out across the screen
  // later in the run.
  fail(paragraphs);
  return false;
}

void ParagraphPass::lay_out_card(const CardDecl& card) {
  const TextDecl* text_decl = find_text(card.text, false);
  const TextDecl* translation_decl = find_text(card.translation, true);
  // One flag among the three is enough to bring the card into this pass; cards without any are
  // left alone here.
  const bool wraps =
      card.wrap || (text_decl && text_decl->wrap) || (translation_decl && translation_decl->wrap);
  if (!wraps || !wraps_both_or_neither(card, text_decl, translation_decl)) return;
  if (!rect_on_screen(card.box)) {  // the card's own check says what is wrong with it
    fail(text_decl);
    fail(translation_decl);
    return;
  }
  // The left edge moves up to the next multiple of 8: x1 = 13 gives 20 & ~7 = 16, while 16 stays
  // 16.
  const int margin = (card.box.x1 + 7) & ~7;
  // x2 belongs to the box, hence the + 1. With a margin of 16 and x2 = 100 there are 85 pixels,
  // and the division drops a cell that would fit only in part.
  const int width = (std::min<int>(card.box.x2, kScreenRight) - margin + 1) / kCellWidth;
  if (width < 1) {
    findings_.error(card.box_place, "card " + quoted(card.name) + ": the text box leaves no " +
                                        "character cell between x " + std::to_string(margin) +
                                        " and x " + std::to_string(card.box.x2) +
                                        " to break its paragraphs into");
    fail(text_decl);
    fail(translation_decl);
    return;
  }
  Version text;
  // The assignment inside the condition is intended: text.file stays null when there is no text or
  // its file cannot be used, and the steps below test it.
  if (text_decl && (text.file = source(*text_decl, -1))) {
    text.decl = text_decl;
    text.paragraphs = wrap_paragraphs(text.file->lines, text.file->source_lines, width,
                                      start_colour(*text_decl, -1));
  }
  std::vector<Version> translations;
  for (const int language : translation_decl ? manifest_.languages : std::vector<int>{}) {
    Version version;
    version.decl = translation_decl;
    version.language = language;
    version.file = source(*translation_decl, language);
    // A language whose file cannot be used is left out, and the others are still laid out with the
    // text.
    if (!version.file) continue;
    version.paragraphs = wrap_paragraphs(version.file->lines, version.file->source_lines, width,
                                         start_colour(*translation_decl, -1));
    translations.push_back(std::move(version));
  }
  // Interleaving needs both sides. With only the text, or only translations, the paragraphs are
  // simply stacked.
  if (text.file && !translations.empty()) {
    std::vector<std::vector<Paragraph>> others;
    for (const Version& version : translations)
      others.push_back(version.paragraphs);
    Interlinear laid = interleave(text.paragraphs, others);
    text.rows = std::move(laid.text);
    // The laid translations come back in the order of others, which is that of translations, so
    // one index serves both.
    for (size_t t = 0; t < translations.size(); ++t)
      translations[t].rows = std::move(laid.translations[t]);
    check_paragraph_pairs(card, text, translations);
  } else {
    if (text.file) text.rows = stacked(text.paragraphs);
    for (Version& version : translations)
      version.rows = stacked(version.paragraphs);
  }
  std::vector<Version> versions;
  // The text goes in ahead of the translations: check_card_fit reports the first version that
  // overflows and looks at the front entry to see whether a text is there at all.
  if (text.file) versions.push_back(std::move(text));
  for (Version& version : translations)
    versions.push_back(std::move(version));
  check_card_fit(card, versions);
  for (const Version& version : versions)
    keep(card, version, version.language < 0 ? card.text : card.translation);
}

// The text and each translation pair paragraph for paragraph.
void ParagraphPass::check_paragraph_pairs(const CardDecl& card, const Version& text,
                                          const std::vector<Version>& translations) {
  for (const Version& translation : translations) {
    const size_t ours = translation.paragraphs.size();
    const size_t theirs = text.paragraphs.size();
    if (ours == theirs) continue;
    const LanguageScope scope(findings_, translation.language,
                              {{translation.name(), translation.decl->name}});
    // Points at the first paragraph without a partner, on the longer side. With 3 paragraphs in
    // the text and 5 in the translation, index 3 is the translation's fourth.
    const SourcePlace place =
        ours > theirs ? place_of(translation.file->file, translation.paragraphs[theirs][0])
                      : place_of(text.file->file, text.paragraphs[ours][0]);
    findings_.warning(place, quoted(translation.name()) + " on card " + quoted(card.name) +
                                 ": the translation has " + std::to_string(ours) +
                                 " paragraphs and the text " + std::to_string(theirs) +
                                 "; they pair in order, and this paragraph has no other to " +
                                 "pair with");
  }
}

// One finding for a card whose text does not fit its box: at the first line
// outside it, the text's before a translation's.
void ParagraphPass::check_card_fit(const CardDecl& card, const std::vector<Version>& versions) {
  const int bottom = std::min<int>(card.box.y2, kStatusLineTop - 1);
  const Version* first = nullptr;
  std::optional<Overflow> where;
  int fits = 0;
  int beyond = 0;
  int spacing = kFontHeight;
  for (const Version& version : versions) {
    // The spacing follows from this version's own number of rows, so how many lines fit has to be
    // worked out for each version.
    const int rows_apart = card_spacing(version.rows.size());
    const int n = lines_that_fit(card.box.y1, bottom, rows_apart, kFontHeight);
    const std::optional<Overflow> outside = overflow(version.rows, n);
    if (!outside) continue;
    if (!first) {
      first = &version;
      where = outside;
      fits = n;
      spacing = rows_apart;
    }
    // The place, the spacing and the number that fit come from the first version that overflows,
    // but the excess is the largest of all: 1 line over in the text and 3 in a translation is
    // reported as 3.
    beyond = std::max(beyond, outside->rows_beyond);
  }
  if (!first) return;
  const bool pair = versions.size() > 1 && versions.front().language < 0;
  const bool text = first->language < 0;
  const std::string what = !pair  ? (text ? "the text needs " : "the translation needs ")
                           : text ? "with its translation the text needs "
                                  : "under its text the translation needs ";
  findings_.error(place_of(first->file->file, first->rows[where->row]),
                  quoted(first->name()) + " on card " + quoted(card.name) +
                      ": the paragraph does not fit by " + lines_said(beyond) + ": " + what +
                      lines_said(fits + beyond) + ", " + std::to_string(spacing) + " rows apart; " +
                      std::to_string(fits) + " fit between y " + std::to_string(card.box.y1) +
                      " and y " + std::to_string(bottom) +
                      (bottom < card.box.y2 ? " (above the status line)" : "") +
                      " of the text box defined at " + place_text(card.box_place));
}

// A member is laid out once: for the first card that shows it.
void ParagraphPass::keep(const CardDecl& card, const Version& version, const NameRef& ref) {
  const std::string name = version.name();
  if (result_.failed.count(name)) return;
  // emplace leaves an existing entry alone, so the first card keeps the member and later cards
  // only compare their rows with its layout.
  const auto [it, first] = laid_for_.emplace(name, card.name);
  if (first) {
    store(name, version.file->file, version.rows);
    return;
  }
  // The member can be missing here although a card was noted for it, because store refuses a text
  // with too many rows.
  const auto laid = result_.laid.find(name);
  // The insertion stands last on purpose: the card is recorded only once its rows are known to
  // differ. It fails when the card is already there, so a card gets one such finding even if
  // several languages differ.
  if (laid == result_.laid.end() || same_rows(laid->second.rows, version.rows) ||
      !result_.refused_cards.insert(card.name).second) {
    return;
  }
  findings_.error(ref.place, "card " + quoted(card.name) + ": " + quoted(version.decl->name) +
                                 " is written in paragraphs and laid out for the text box of " +
                                 "card " + quoted(it->second) +
                                 "; in this card's box its lines would break otherwise: give " +
                                 "the card a text of its own");
}

// Help and About in their windows; a text no card shows across the row.
void ParagraphPass::lay_out_alone(const TextDecl& text, int language) {
  const std::string name = member_name(text, language);
  // What a card laid out stands, and a failed member is not tried again for another width.
  if (result_.laid.count(name) || result_.failed.count(name)) return;
  const TextFile* file = source(text, language);
  if (!file) return;
  const bool window = text.library == LibraryId::kBinary;
  const bool about = window && text.name == "About" && !text.localized;
  // The windows start each line in black.
  const std::vector<Paragraph> paragraphs =
      wrap_paragraphs(file->lines, file->source_lines, window ? kHelpCells : kScreenColumns,
                      start_colour(text, window ? 0 : -1));
  std::vector<LaidLine> rows = stacked(paragraphs);
  const int fits = about ? kAboutLines : kHelpLines;
  // Only the windows have a height to check here; a text no card shows has none, and the value of
  // fits is then not used.
  if (const std::optional<Overflow> outside = window ? overflow(rows, fits) : std::nullopt) {
    const LanguageScope scope(findings_, language, {{name, text.name}});
    findings_.error(place_of(file->file, rows[outside->row]),
                    (about ? "" : "help ") + quoted(name) + ": the paragraph does not fit by " +
                        lines_said(outside->rows_beyond) + ": the text needs " +
                        lines_said(fits + outside->rows_beyond) +
                        (about ? "; the About window holds " : "; the help window shows ") +
                        std::to_string(fits));
  }
  store(name, file->file, std::move(rows));
}

void ParagraphPass::store(const std::string& name, const std::string& file,
                          std::vector<LaidLine> rows) {
  // Checked after wrapping, since one long source line can become many rows. A text over the limit
  // never enters laid, so callers find it in failed.
  if (rows.size() > kMostLines) {
    findings_.error({file, 1}, quoted(name) + ": laid out, the text has " +
                                   std::to_string(rows.size()) + " lines, more than the " +
                                   std::to_string(kMostLines) + " a text may have");
    result_.failed.insert(name);
    return;
  }
  result_.laid[name] = {file, std::move(rows)};
}

}  // namespace

LaidTexts lay_out_paragraphs(const Manifest& manifest, const ReadTextFile& read,
                             Findings& findings) {
  return ParagraphPass(manifest, read, findings).run();
}
