// SPDX-License-Identifier: MIT
#include "tools/rpk/first_bytes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "library/library.h"

namespace {

struct FirstReads {
  const char* library;
  std::vector<const char*> members;
};

// What the viewer's start reads, up to the title picture: the fonts and the
// icon's frames, the title tune, the two title pictures and the busy picture.
const FirstReads kFirstReads[] = {
    {"present.rpk", {"Title.snd"}},
    {"pictures.rpk", {"title", "titles", "Watch"}},
    {"binary.rpk", {"Icon", "Font8x8", "Font8x14", "Font8x16"}},
};

// Pieces closer than this are asked for as one: a request costs more than
// the bytes between.
constexpr uint64_t kJoinGap = 2048;

using Span = std::pair<uint64_t, uint64_t>;

std::vector<Span> joined(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end());
  std::vector<Span> out;
  for (const Span& span : spans) {
    if (!out.empty() && span.first <= out.back().second + kJoinGap)
      out.back().second = std::max(out.back().second, span.second);
    else
      out.push_back(span);
  }
  return out;
}

}  // namespace

std::string first_screen_bytes(const std::filesystem::path& libraries) {
  std::string text;
  for (const FirstReads& reads : kFirstReads) {
    const std::filesystem::path path = libraries / reads.library;
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    LibraryFile library;
    library_init(library);
    if (error || library_open(library, path.string().c_str()) != kLibraryOk) continue;
    const auto within = [size](uint64_t from, uint64_t count) {
      return Span{std::min(from, size), std::min(from + count, size)};
    };
    std::vector<Span> spans = {
        within(0, kHeaderBytes),
        within(library.directory_offset, uint64_t{library.entry_count} * kEntryBytes)};
    for (const char* name : reads.members) {
      LibraryEntry entry;
      entry_init(entry, name, 0, 0, 0);
      if (library_lookup(library, entry) != kLibraryOk || entry.stored_size <= 0) continue;
      spans.push_back(within(entry.data_offset, static_cast<uint64_t>(entry.stored_size)));
    }
    if (!text.empty()) text += ';';
    text += std::string(reads.library) + ' ' + std::to_string(size);
    for (const auto& [from, to] : joined(std::move(spans)))
      if (from < to) text += ' ' + std::to_string(from) + '-' + std::to_string(to);
  }
  return text;
}
