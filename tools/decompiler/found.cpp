// SPDX-License-Identifier: MIT
// Reading a library's directory and loading each name the way a lookup
// would: the last entry of a name wins, a name must end with zeros.
#include "tools/decompiler/found.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "library/library.h"

namespace {

// Turns the libraries of a presentation into lists of members as a lookup would see them, from
// files on disk or from a compilation in memory. On disk, each library's whole directory is read
// first, because an entry can only be judged once the later ones are known; each entry then passes
// the name checks, the search for a later double, and loading. An entry that fails one of these
// costs a warning, while a library that cannot be opened or listed ends the read with an error.
// Names are escaped before they go into a warning, so control and non-ASCII bytes show as \x07 or
// \xE9.
std::string printable(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02X", c);
      out += text;
    }
  }
  return out;
}

std::string load_problem(int16_t status) {
  switch (status) {
    case kLibraryBadBlocks:
      return "its blocks do not decode to its sizes, or its pointer table points outside it";
    case kLibraryNoMemory:
      return "not enough memory to load it";
    case kLibraryReadFailed:
      return "its data runs past the end of the file";
    case kLibrarySeekFailed:
      return "its data lies outside the file";
    default:
      return "it does not load (status " + std::to_string(status) + ")";
  }
}

bool read_library(const std::string& path, const std::string& file_name,
                  std::vector<FoundMember>& members, std::vector<std::string>& warnings,
                  std::string* error) {
  LibraryFile lib;
  const int16_t status = library_open(lib, path.c_str());
  if (status != kLibraryOk) {
    *error = file_name + (status == kLibraryNotALibrary
                              ? ": not a library (shorter than 32 bytes, or its version word is "
                                "not 1)"
                              : ": cannot be opened");
    return false;
  }
  // Must come before the directory buffer is sized: the count is from the file, and the read below
  // passes its length as 16 bits, so kMaxEntries times kEntryBytes has to stay within 65535.
  if (lib.entry_count > kMaxEntries) {
    *error = file_name + ": " + std::to_string(lib.entry_count) +
             " directory entries, more than 780: no member can be found";
    return false;
  }
  std::vector<uint8_t> directory(static_cast<size_t>(lib.entry_count) * kEntryBytes);
  // A library with no entries skips the read and succeeds with no members.
  if (!directory.empty() &&
      library_read_at(lib, lib.directory_offset, directory.data(),
                      static_cast<uint16_t>(directory.size())) != kLibraryOk) {
    *error = file_name + ": its directory runs past the end of the file";
    return false;
  }
  std::vector<LibraryEntry> entries;
  for (size_t i = 0; i < lib.entry_count; ++i)
    entries.push_back(parse_entry(directory.data() + i * kEntryBytes));
  for (size_t i = 0; i < entries.size(); ++i) {
    const LibraryEntry& entry = entries[i];
    // strnlen stops at the field's end, since a name that fills the field has no zero to stop at.
    const size_t length = strnlen(entry.name, kNameField);
    const std::string name(entry.name, length);
    const std::string where =
        file_name + ": entry " + std::to_string(i) + " \"" + printable(name) + "\": left out: ";
    // Every byte from the first zero to the end of the field must be zero too: "AB", a zero and
    // then "X" is refused, although it prints as AB.
    bool tail_clean = true;
    for (size_t b = length; b < kNameField; ++b)
      tail_clean = tail_clean && entry.name[b] == 0;
    if (length == 0) {
      warnings.push_back(where + "its name is empty, so no script can name it");
      continue;
    }
    if (length > static_cast<size_t>(kMaxNameLength) || !tail_clean) {
      warnings.push_back(where +
                         "its name field holds bytes after the name, so no lookup finds it");
      continue;
    }
    // The whole field is compared, not just the text, so a later entry with stray bytes after the
    // same name does not shadow this one. The check comes before loading: if the later entry then
    // fails to load, the name is missing altogether, and the earlier entry does not stand in for
    // it.
    bool shadowed = false;
    for (size_t later = i + 1; later < entries.size() && !shadowed; ++later)
      shadowed = std::memcmp(entries[later].name, entry.name, kNameField) == 0;
    if (shadowed) {
      warnings.push_back(where + "a later entry of the same name is the one a lookup finds");
      continue;
    }
    Member member;
    const int16_t loaded = member_load_entry(entry, member, lib);
    if (loaded != kLibraryOk) {
      warnings.push_back(where + load_problem(loaded));
      continue;
    }
    // The decoded bytes are copied out because member lives only for this pass of the loop.
    members.push_back({name, entry.kind, entry.item_count,
                       std::vector<uint8_t>(member.bytes().begin(), member.bytes().end())});
  }
  return true;
}

}  // namespace

// Stops at the first library that fails. The lists before it are then filled, its own is empty and
// those after it are untouched, so found is only usable when this returns true. Warnings are
// appended to what the caller already has.
bool read_found_members(const std::string& dir, FoundLibraries& found,
                        std::vector<std::string>& warnings, std::string* error) {
  for (int library = 0; library < kLibraryCount; ++library) {
    const std::string file_name = library_file_name(static_cast<LibraryId>(library));
    auto& members = found[static_cast<size_t>(library)];
    members.clear();
    if (!read_library(dir + "/" + file_name, file_name, members, warnings, error)) return false;
  }
  return true;
}

FoundLibraries found_in_compilation(const Compilation& compilation) {
  FoundLibraries found;
  for (int library = 0; library < kLibraryCount; ++library) {
    // Maps a name to its place in out. A repeated name overwrites that place, so sources A, B, A
    // give two members: the third source's A, then B.
    std::map<std::string, size_t> index;
    auto& out = found[static_cast<size_t>(library)];
    for (const MemberSource& source : compilation.libraries[static_cast<size_t>(library)]) {
      FoundMember member{source.name, source.kind, source.item_count, source.bytes};
      const auto it = index.find(source.name);
      if (it != index.end()) {
        out[it->second] = std::move(member);
      } else {
        index[source.name] = out.size();
        out.push_back(std::move(member));
      }
    }
  }
  return found;
}

// The pointer leads into the caller's vector and holds only until that vector is changed or
// destroyed.
const FoundMember* find_member(const std::vector<FoundMember>& members, const std::string& name) {
  for (const FoundMember& member : members) {
    if (member.name == name) return &member;
  }
  return nullptr;
}

bool same_member(const FoundMember& a, const FoundMember& b) {
  return a.name == b.name && a.kind == b.kind && a.items == b.items && a.bytes == b.bytes;
}
