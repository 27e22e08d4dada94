// SPDX-License-Identifier: MIT
// PSF1 and PSF2 console fonts into the viewer's glyph tables. The files may
// be gzip-compressed; zlib's gz functions read both forms.
#include "tools/compiler/psf.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#endif

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "tools/compiler/cp866.h"
#include "tools/writer/source_file.h"

namespace {

// Rearranges a PSF font's glyphs into a table of 256 glyphs, one for each code page 866 byte.
// read_psf_font leads: read_whole loads and unpacks the file, parse_header finds and checks where
// the glyphs lie, and unicode_table with cp866_byte decides which glyph belongs to which byte. The
// later steps index the bytes by the layout's offsets, so they may run only once parse_header has
// accepted it. Failures come back as false with a text for the user.
constexpr int kGlyphs = 256;

struct GzCloser {
  void operator()(gzFile file) const { gzclose(file); }
};

// A pipe in the font's place is refused, not waited on.
bool read_whole(const std::string& path, std::vector<uint8_t>& bytes, std::string* problem) {
  const int descriptor = open_source_file(path, problem);
  if (descriptor < 0) return false;
  // From here the gzFile owns the descriptor and gzclose closes it; only when gzdopen fails must
  // it be closed by hand.
  std::unique_ptr<gzFile_s, GzCloser> file(gzdopen(descriptor, "rb"));
  if (!file) {
    ::close(descriptor);
    *problem = "cannot read";
    return false;
  }
  uint8_t chunk[8192];
  for (;;) {
    const int got = gzread(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      *problem = "its compressed data is damaged";
      return false;
    }
    if (got == 0) return true;
    bytes.insert(bytes.end(), chunk, chunk + got);
    // Checked after each chunk of unpacked data, so a small compressed file cannot grow without
    // bound in memory.
    if (bytes.size() > kMostFontBytes) {  // no console font is this large
      *problem = "too large (more than " + std::to_string(kMostFontBytes) + " bytes)";
      return false;
    }
  }
}

// Little-endian, whatever the machine. The caller makes sure that four bytes exist at offset.
uint32_t dword_at(const std::vector<uint8_t>& bytes, size_t offset) {
  return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
         uint32_t{bytes[offset + 2]} << 16 | uint32_t{bytes[offset + 3]} << 24;
}

// Handles code points below 0x10000 and gives an empty string for larger ones. For example 0x0410
// becomes D0 90: 0xC0 | 0x10, then 0x80 | 0x10.
std::string utf8_of(uint32_t point) {
  std::string text;
  if (point < 0x80) {
    text += static_cast<char>(point);
  } else if (point < 0x800) {
    text += static_cast<char>(0xC0 | point >> 6);
    text += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    text += static_cast<char>(0xE0 | point >> 12);
    text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (point & 0x3F));
  }
  return text;
}

// The code page 866 byte that shows this code point, or -1. The Latin i and
// I stand for the Ukrainian letters, so a glyph mapped only to those is not
// moved onto the Latin places.
int cp866_byte(uint32_t point) {
  if (point == 0 || point >= 0x10000 || point == 0x0456 || point == 0x0406) return -1;
  std::string out;
  if (!utf8_to_cp866(utf8_of(point), out, nullptr) || out.size() != 1) return -1;
  return static_cast<unsigned char>(out[0]);
}

// What the two header forms have in common, so that the code after parse_header need not tell them
// apart, except for unicode_table, whose encoding depends on psf2. Offsets count from the start of
// the unpacked file.
struct PsfLayout {
  size_t glyph_offset = 0;
  size_t glyph_count = 0;
  size_t glyph_bytes = 0;
  int height = 0;
  int width = 0;
  bool has_unicode = false;
  size_t unicode_offset = 0;
  bool psf2 = false;
};

bool parse_header(const std::vector<uint8_t>& bytes, PsfLayout& layout, std::string* error) {
  if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
    const uint8_t mode = bytes[2];
    layout.glyph_offset = 4;
    layout.glyph_count = (mode & 1) ? 512 : 256;
    layout.height = bytes[3];
    layout.width = 8;
    layout.glyph_bytes = bytes[3];
    layout.has_unicode = (mode & 2) != 0;
  } else if (bytes.size() >= 32 && dword_at(bytes, 0) == 0x864AB572u) {
    layout.psf2 = true;
    layout.glyph_offset = dword_at(bytes, 8);
    layout.has_unicode = (dword_at(bytes, 12) & 1) != 0;
    layout.glyph_count = dword_at(bytes, 16);
    layout.glyph_bytes = dword_at(bytes, 20);
    layout.height = static_cast<int>(dword_at(bytes, 24));
    layout.width = static_cast<int>(dword_at(bytes, 28));
  } else {
    if (error) *error = "not a PSF font";
    return false;
  }
  // A row 8 pixels wide takes one byte, so a glyph has as many bytes as rows. read_psf_font relies
  // on this when it copies height bytes for each glyph.
  if (layout.width != 8 || layout.glyph_bytes != static_cast<size_t>(layout.height)) {
    if (error) *error = "its glyphs are not 8 pixels wide";
    return false;
  }
  // A byte without a mapping takes the glyph of its own number, so numbers up to 255 must exist.
  if (layout.glyph_count < kGlyphs || layout.glyph_count > 65536) {
    if (error) *error = "it has fewer than 256 glyphs";
    return false;
  }
  // The Unicode table follows the last glyph directly: a PSF1 font of 256 glyphs and 16 rows has
  // it at 4 + 256 * 16 = 4100. The check below also keeps every glyph copy inside the file.
  layout.unicode_offset = layout.glyph_offset + layout.glyph_count * layout.glyph_bytes;
  if (layout.unicode_offset > bytes.size()) {
    if (error) *error = "the file ends inside its glyphs";
    return false;
  }
  return true;
}

// The code points of each glyph, from the font's Unicode table. Sequences of
// several code points (combining forms) are skipped.
std::vector<std::vector<uint32_t>> unicode_table(const std::vector<uint8_t>& bytes,
                                                 const PsfLayout& layout) {
  std::vector<std::vector<uint32_t>> points(layout.glyph_count);
  size_t at = layout.unicode_offset;
  // A table that ends early leaves the remaining glyphs without code points.
  for (size_t glyph = 0; glyph < layout.glyph_count && at < bytes.size(); ++glyph) {
    bool in_sequence = false;
    if (!layout.psf2) {
      while (at + 1 < bytes.size()) {
        const uint32_t value = bytes[at] | bytes[at + 1] << 8;
        at += 2;
        if (value == 0xFFFF) break;
        // From this mark on, the rest of the glyph's entry is skipped; single code points stand
        // before it.
        if (value == 0xFFFE) in_sequence = true;
        if (!in_sequence) points[glyph].push_back(value);
      }
    } else {
      while (at < bytes.size()) {
        const uint8_t lead = bytes[at];
        if (lead == 0xFF) {
          ++at;
          break;
        }
        if (lead == 0xFE) {
          in_sequence = true;
          ++at;
          continue;
        }
        int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
        // A character cut off by the end of the file is read only as far as its bytes go.
        if (at + length > bytes.size()) length = static_cast<int>(bytes.size() - at);
        // The mask keeps the lead byte's payload: for D0 90, 0xD0 & 0x1F is 0x10, and the next
        // byte makes it 0x0410.
        uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length; ++i)
          value = value << 6 | (bytes[at + i] & 0x3F);
        at += length;
        if (!in_sequence) points[glyph].push_back(value);
      }
    }
  }
  return points;
}

}  // namespace

// Debian's console-cyrillic fonts; on Windows the same files, which the
// programs' zip and installer carry in a fonts folder beside rpk.exe.
#ifdef _WIN32
static std::string font_folder() {
  wchar_t program[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  // A length of MAX_PATH means the path was cut short, so the current folder is used instead.
  const std::filesystem::path folder =
      length > 0 && length < MAX_PATH ? std::filesystem::path(program).parent_path() : ".";
  const std::u8string place = (folder / "fonts").u8string() + u8"\\";
  return std::string(place.begin(), place.end());
}
const std::string kFontFolder = font_folder();
#else
constexpr std::string_view kFontFolder = "/usr/share/console-cyrillic/";
#endif

std::string default_font_path(int height) {
  // Height 16 gives the file name 866_8x16.psf; the folder must already end in its separator.
  return std::string(kFontFolder) + "866_8x" + std::to_string(height) + ".psf";
}

bool read_psf_font(const std::string& path, int height, std::vector<uint8_t>& table,
                   std::string* error) {
  std::vector<uint8_t> bytes;
  std::string problem;
  if (!read_whole(path, bytes, &problem)) {
    std::string compressed_problem;
    bytes.clear();
    // Only a missing file leads to the ".gz" name; one that is damaged or too large fails at once.
    // The bytes are cleared first because read_whole appends.
    if (problem != "no such file" || !read_whole(path + ".gz", bytes, &compressed_problem)) {
      if (error) *error = "cannot read the font file: " + problem;
      // The fonts every presentation starts with come in a package.
      if (error && problem == "no such file" && path.rfind(kFontFolder, 0) == 0)
        *error += " (it comes with the package console-cyrillic)";
      return false;
    }
  }
  PsfLayout layout;
  if (!parse_header(bytes, layout, error)) return false;
  if (layout.height != height) {
    if (error) {
      *error = "its cells are " + std::to_string(layout.height) + " rows high, not " +
               std::to_string(height);
    }
    return false;
  }
  std::vector<int> glyph_of_byte(kGlyphs, -1);
  if (layout.has_unicode) {
    const auto points = unicode_table(bytes, layout);
    for (size_t glyph = 0; glyph < points.size(); ++glyph) {
      for (uint32_t point : points[glyph]) {
        const int byte = cp866_byte(point);
        // When several glyphs claim the same byte, the first in the font keeps it.
        if (byte >= 0 && glyph_of_byte[byte] < 0) glyph_of_byte[byte] = static_cast<int>(glyph);
      }
    }
  }
  table.assign(static_cast<size_t>(kGlyphs) * height, 0);
  for (int byte = 0; byte < kGlyphs; ++byte) {
    // Without a mapping, or without a Unicode table at all, the byte takes the glyph at its own
    // position.
    const int glyph = glyph_of_byte[byte] >= 0 ? glyph_of_byte[byte] : byte;
    const size_t from = layout.glyph_offset + static_cast<size_t>(glyph) * layout.glyph_bytes;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), height,
                table.begin() + static_cast<std::ptrdiff_t>(byte) * height);
  }
  return true;
}
