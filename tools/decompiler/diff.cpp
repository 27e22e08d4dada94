// SPDX-License-Identifier: MIT
#include "tools/decompiler/diff.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "display/display.h"
#include "tools/compiler/compile.h"
#include "tools/compiler/cp866.h"
#include "tools/decompiler/tree_files.h"
#include "tools/writer/libwriter.h"
#include "tools/writer/members.h"

namespace {

// Longest common subsequences beyond this many cells are not searched: the
// texts are then shown as all lines removed and all added.
constexpr size_t kMaxDiffCells = 16'000'000;

// Names are held in CP866 and converted only here for display; lookups and comparisons use the raw
// bytes.
std::string shown(const std::string& name) {
  return "\"" + cp866_to_utf8(name) + "\"";
}

std::string described(const FoundMember& m) {
  return "kind " + std::to_string(m.kind) + ", " + std::to_string(m.items) + " items, " +
         std::to_string(m.bytes.size()) + " bytes";
}

// The changed lines of two texts, "-N: line" and "+N: line" with the line
// numbers of each side, from a longest common subsequence.
std::string line_diff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const size_t n = a.size();
  const size_t m = b.size();
  std::string out;
  // The table has one extra row and column for the empty tails. Two texts of 3999 lines need 4000
  // * 4000 = 16,000,000 cells, which is just within the limit; at four bytes a cell that is 64 MB.
  if ((n + 1) * (m + 1) > kMaxDiffCells) {
    for (size_t i = 0; i < n; ++i)
      out += "  -" + std::to_string(i + 1) + ": " + cp866_to_utf8(a[i]) + "\n";
    for (size_t j = 0; j < m; ++j)
      out += "  +" + std::to_string(j + 1) + ": " + cp866_to_utf8(b[j]) + "\n";
    return out;
  }
  // common[i][j]: the longest common subsequence of a[i..] and b[j..].
  std::vector<uint32_t> common((n + 1) * (m + 1), 0);
  // The table is stored row by row, m + 1 cells to a row. Row n and column m stay zero: nothing is
  // in common with an empty tail.
  const auto at = [&](size_t i, size_t j) -> uint32_t& { return common[i * (m + 1) + j]; };
  // Runs backwards because each cell is computed from the cells below, to the right and diagonally
  // below it.
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;)
      at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
  }
  size_t i = 0;
  size_t j = 0;
  while (i < n || j < m) {
    // Walks forward from the start, dropping the line whose loss keeps the longer common rest. A
    // tie goes to removal, so a replaced line prints its old form first: x, y against x, z gives
    // "-2: y" and then "+2: z". Testing i == n before the table is read keeps row i + 1 in range.
    if (i < n && j < m && a[i] == b[j]) {
      ++i;
      ++j;
    } else if (j < m && (i == n || at(i, j + 1) > at(i + 1, j))) {
      out += "  +" + std::to_string(j + 1) + ": " + cp866_to_utf8(b[j]) + "\n";
      ++j;
    } else {
      out += "  -" + std::to_string(i + 1) + ": " + cp866_to_utf8(a[i]) + "\n";
      ++i;
    }
  }
  return out;
}

// The picture b faded to the greys (black, dark grey, light grey, white, by
// how light each colour looks), so that it places the changes, with its
// changed pixels in light red over it.
IndexedImage marked(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Colour 12 is not among these values, so a marked pixel cannot be mistaken for a faded one. A
  // pixel that is 12 in both pictures comes out as 7.
  static constexpr uint8_t kFaded[16] = {0, 8, 7, 7, 8, 8, 8, 7, 8, 8, 15, 15, 7, 7, 15, 15};
  IndexedImage image{kScreenWidth, kScreenHeight, std::vector<uint8_t>(b.size())};
  // a is read at b's indices, so it must be at least as long as b. The mask keeps the lookup
  // within the 16 entries.
  for (size_t i = 0; i < b.size(); ++i)
    image.pixels[i] = a[i] != b[i] ? 12 : kFaded[b[i] & 15];
  return image;
}

// Only whether each item decodes matters here; sizes and pixels are discarded. An empty list
// passes.
bool all_image_blocks(const std::vector<std::vector<uint8_t>>& items) {
  return std::all_of(items.begin(), items.end(), [](const std::vector<uint8_t>& item) {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;
    return read_image_block(item, width, height, indices);
  });
}

// The file name of a member's marked picture: letters, digits and '-' as
// they are, every other byte as '_' and two hex digits, so that no two
// names share a file.
std::string picture_file_name(int library, const std::string& name) {
  std::string file = std::string(library_file_name(static_cast<LibraryId>(library))) + "-";
  // Read as unsigned char because isalnum is undefined for negative values, and so that %02X gives
  // exactly two digits. The underscore is itself escaped, as _5F, which keeps the names distinct;
  // "A.1" becomes "A_2E1".
  for (const unsigned char c : name) {
    if (std::isalnum(c) || c == '-') {
      file.push_back(static_cast<char>(c));
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "_%02X", c);
      file += escape;
    }
  }
  return file + ".png";
}

// Tries the most readable form first and returns at the first that fits both members: text lines,
// picture pixels, frames, then a plain byte count. A member whose kind or item count changed goes
// straight to the byte count.
void describe_change(int library, const FoundMember& a, const FoundMember& b,
                     const OutputFolder* png_folder, DiffReport& report) {
  std::string& out = report.text;
  const std::string head =
      std::string(library_file_name(static_cast<LibraryId>(library))) + ": " + shown(a.name);
  std::vector<std::string> lines_a;
  std::vector<std::string> lines_b;
  if (a.kind == b.kind && a.items == b.items && (a.kind == 3 || a.kind == 4) &&
      read_string_list(a.bytes, a.items, lines_a) && read_string_list(b.bytes, b.items, lines_b)) {
    out += head + ": text changed\n" + line_diff(lines_a, lines_b);
    return;
  }
  std::vector<uint8_t> pixels_a;
  std::vector<uint8_t> pixels_b;
  if (a.kind == b.kind && a.items == b.items && read_picture(a.bytes, pixels_a) &&
      read_picture(b.bytes, pixels_b)) {
    size_t changed = 0;
    for (size_t i = 0; i < pixels_a.size(); ++i)
      changed += pixels_a[i] != pixels_b[i];
    out += head + ": picture changed: " + std::to_string(changed) + " of " +
           std::to_string(pixels_a.size()) + " pixels";
    if (png_folder != nullptr) {
      const std::string file = picture_file_name(library, a.name);
      std::vector<uint8_t> png;
      std::string problem;
      // The picture is written only if encoding succeeded. A failure of either step goes to the
      // problems list, and the text still reports the pixel count.
      if (indexed_png(marked(pixels_a, pixels_b), &png, &problem) &&
          png_folder->write(file, png, &problem)) {
        out += " (marked in " + png_folder->path() + "/" + file + ")";
      } else {
        report.problems.push_back(problem);
      }
    }
    out += "\n";
    return;
  }
  std::vector<std::vector<uint8_t>> frames_a;
  std::vector<std::vector<uint8_t>> frames_b;
  if (a.kind == b.kind && a.items == b.items && (a.kind == 3 || a.kind == 4) &&
      read_pointer_table_member(a.bytes, a.items, frames_a) &&
      read_pointer_table_member(b.bytes, b.items, frames_b) && all_image_blocks(frames_a) &&
      all_image_blocks(frames_b)) {
    std::string changed;
    for (size_t i = 0; i < frames_a.size(); ++i) {
      // Frames are numbered from 0, unlike text lines, which are numbered from 1.
      if (frames_a[i] != frames_b[i]) changed += (changed.empty() ? "" : ", ") + std::to_string(i);
    }
    out += head + ": frames changed: " + changed + " of " + std::to_string(frames_a.size()) + "\n";
    return;
  }
  // Bytes are compared by position, without realigning: 1 2 3 against 9 1 2 3 counts three
  // differing bytes, though only one was inserted.
  size_t differing = 0;
  for (size_t i = 0; i < std::min(a.bytes.size(), b.bytes.size()); ++i)
    differing += a.bytes[i] != b.bytes[i];
  out += head + ": changed from " + described(a) + " to " + described(b) + " (" +
         std::to_string(differing) + " bytes of the common length differ)\n";
}

}  // namespace

// A folder holding a manifest is compiled in memory as a source tree; any other path is read as
// built libraries. Both give the same structure, so a tree can be compared with libraries.
// Warnings are filled only when libraries are read.
bool load_presentation(const std::string& path, FoundLibraries& found,
                       std::vector<std::string>& warnings, std::string* error) {
  if (std::filesystem::exists(path + "/" + kManifestName)) {
    Findings findings(path);
    Compilation compilation;
    if (!compile_presentation(path, findings, compilation)) {
      *error = path + ": the source tree does not build";
      for (const Finding& finding : findings.all()) {
        // Only errors explain the failed build; lesser findings are left out.
        if (finding.severity == Severity::kError) {
          *error += "\n" + findings.format(finding);
        }
      }
      return false;
    }
    found = found_in_compilation(compilation);
    return true;
  }
  if (!read_found_members(path, found, warnings, error)) {
    *error = path + "/" + *error;
    return false;
  }
  return true;
}

// Treats a as the old side and b as the new. For each library, removed and changed members come
// first in a's order, then added ones in b's order. Each member counts as one difference, however
// much of it changed.
void diff_presentations(const FoundLibraries& a, const FoundLibraries& b,
                        const OutputFolder* png_folder, DiffReport& report) {
  report = {};
  for (int library = 0; library < kLibraryCount; ++library) {
    const std::string file = library_file_name(static_cast<LibraryId>(library));
    const auto& members_a = a[static_cast<size_t>(library)];
    const auto& members_b = b[static_cast<size_t>(library)];
    for (const FoundMember& member : members_a) {
      const FoundMember* other = find_member(members_b, member.name);
      if (!other) {
        report.text += file + ": " + shown(member.name) + ": removed (" + described(member) + ")\n";
        ++report.differences;
      } else if (!same_member(member, *other)) {
        describe_change(library, member, *other, png_folder, report);
        ++report.differences;
      }
    }
    // Members present on both sides were handled above, so this pass looks only for names a lacks.
    for (const FoundMember& member : members_b) {
      if (!find_member(members_a, member.name)) {
        report.text += file + ": " + shown(member.name) + ": added (" + described(member) + ")\n";
        ++report.differences;
      }
    }
  }
  if (report.differences == 0) report.text = "no difference\n";
}
