// SPDX-License-Identifier: MIT
// `rpk`, the library tool: lists a library's directory, extracts a member's
// decoded bytes (or its picture), checks that every member loads, packs raw
// files into a library, and hands `build` to the presentation compiler.
// Faults go to stderr as "rpk: FILE: what is wrong" with exit status 1;
// a wrong command line exits with 2. Output files are written through a
// temporary file, so a failure leaves none behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/library.h"
#include "tools/compiler/compiler.h"
#include "tools/compiler/findings.h"
#include "tools/rpk/commands.h"
#include "tools/rpk/export_web.h"
#include "tools/rpk/png_render.h"
#include "tools/rpk/preview.h"
#include "tools/rpk/shots.h"
#include "tools/rpk/starter.h"
#include "tools/writer/libwriter.h"
#include "tools/writer/source_file.h"

#ifndef RPK_VERSION
// The build may define this itself. It must be a string, because --version prints it through %s.
#define RPK_VERSION "0"
#endif

namespace {

// The status for a command line that was understood but whose work failed. Commands return it
// through fault(), or directly when a helper has already reported the problem.
constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

// Goes to stderr after the message on a wrong command line, and to stdout ahead of kCommands on
// --help. An option added to a command needs its line here too.
const char kUsage[] =
    "usage: rpk list LIB\n"
    "       rpk extract LIB NAME -o FILE [--png [--as-seen]]\n"
    "       rpk check LIB...\n"
    "       rpk pack -o LIB [--kind=K --items=N] NAME=FILE ...\n"
    "       rpk build [--strict] [--cache=DIR] SRC -o DIR\n"
    "       rpk build --check [--strict] SRC\n"
    "       rpk new DIR\n"
    "       rpk export --web SRC_OR_DIR -o OUT [--title=TEXT] [--viewer=DIR]\n"
    "       rpk export --web --viewer-only -o OUT [--viewer=DIR]\n"
    "       rpk decompile DIR -o SRC [--force]\n"
    "       rpk diff A B [--png DIR]\n"
    "       rpk preview SRC [--start=NAME] [-- VIEWER-OPTIONS...]\n"
    "       rpk shots SRC|DIR -o OUT [--diff OLD]\n";

// What `rpk --help` says: one line per command with its purpose.
const char kCommands[] =
    "\n"
    "commands:\n"
    "  list      the directory: index, name, kind, stored size, size, items\n"
    "  extract   a member's decoded bytes, or with --png its picture (--as-seen:\n"
    "            at the screen's 4:3 shape, as the viewer shows it)\n"
    "  check     load every member of each library; one line per fault\n"
    "  pack      a library from raw member files\n"
    "  build     compile a presentation's source tree (or its presentation.toml)\n"
    "            into its three libraries (--check only checks it, --strict takes\n"
    "            warnings as errors, --cache=DIR keeps what it made for rebuilds)\n"
    "  new       a starter presentation to begin from, in a new or empty folder\n"
    "  export    a presentation as a folder of files for the web (--web)\n"
    "  decompile a presentation's libraries back into a source tree that builds\n"
    "            into the same members\n"
    "  diff      what differs between two presentations (libraries or sources);\n"
    "            exits 0 when alike, 1 when they differ, 2 when one cannot be read\n"
    "  preview   build a source tree, show it, and rebuild and show it again on every\n"
    "            save (--start=NAME: the script to show first)\n"
    "  shots     every screen in every language, as the viewer shows it, as PNGs\n"
    "            with a contact sheet OUT/index.html (--diff OLD: marks the screens\n"
    "            that differ from an earlier OUT)\n"
    "\n"
    "  --help, --version   say so and stop\n"
    "Faults exit with 1, a wrong command line with 2. See rpk(1) and rpk-presentation(5).\n";

// Prints the message and the whole usage text, then returns 2, so a command can end with "return
// usage_error(...)" in one statement.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "rpk: %s\n%s", what.c_str(), kUsage);
  return kExitUsage;
}

// Prints one line and returns 1, which an int command can pass straight on. Helpers that return
// bool drop that value and return false, so the fault is printed once, where it was found.
int fault(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "rpk: %s: %s\n", file.c_str(), what.c_str());
  return kExitFault;
}

std::string quoted(const std::string& name) {
  return "\"" + name + "\"";
}

// What a failed open means, in words.
std::string open_problem(int16_t status, int open_errno) {
  // The errno text is used for kLibraryCannotOpen only; the other statuses describe the file's
  // contents, about which errno has nothing to say. An unlisted status is still reported, by its
  // number.
  switch (status) {
    case kLibraryCannotOpen:
      return std::string("cannot open: ") + std::strerror(open_errno);
    case kLibraryNotALibrary:
      return "not a library (shorter than 32 bytes, or its version word is not 1)";
    case kLibraryReadFailed:
      return "the header cannot be read";
    default:
      return "cannot open (status " + std::to_string(status) + ")";
  }
}

// What a failed load of a member means, in words.
std::string load_problem(int16_t status) {
  switch (status) {
    case kLibraryBadBlocks:
      return "damaged: its blocks do not decode to its stored and decoded sizes, or its pointer "
             "table designates bytes outside it";
    case kLibraryNoMemory:
      return "not enough memory to load it";
    case kLibraryNotFound:
      return "no member of that name";
    case kLibraryReadFailed:
      return "damaged: its data runs past the end of the file";
    case kLibrarySeekFailed:
      return "damaged: its data lies outside the file";
    default:
      return "cannot be loaded (status " + std::to_string(status) + ")";
  }
}

// The limit is spelled out in the text while callers compare against kMaxEntries, so the two have
// to change together.
std::string too_many_entries(size_t count) {
  return std::to_string(count) + " directory entries, more than 780: no member can be found";
}

// Reports its own failure, so a caller only returns its failing status and must not print a second
// fault.
bool open_library(LibraryFile& lib, const std::string& path) {
  // Cleared first so that an error left over from an earlier call cannot be reported as the reason
  // for this one.
  errno = 0;
  const int16_t status = library_open(lib, path.c_str());
  if (status != kLibraryOk) {
    struct stat info {};
    // Whatever status the open gave, a path that is a folder is reported as one, which tells the
    // user more than a failed read or a bad header would.
    const bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    fault(path, folder ? "is a folder, not a library" : open_problem(status, errno));
    return false;
  }
  return true;
}

// The whole directory, read in pieces that each stay within one 16-bit read.
bool read_directory(LibraryFile& lib, const std::string& path, std::vector<LibraryEntry>& entries) {
  entries.clear();
  // The length handed to library_read_at is 16 bits wide, so a piece holds as many whole entries
  // as fit in 65535 bytes. With 42-byte entries that is 1560 entries, or 65520 bytes.
  constexpr uint32_t kEntriesPerRead = 65535 / kEntryBytes;
  std::vector<uint8_t> piece(size_t{kEntriesPerRead} * kEntryBytes);
  for (uint32_t first = 0; first < lib.entry_count; first += kEntriesPerRead) {
    // The last piece is shorter. For 4000 entries the reads take 1560, 1560 and 880.
    const uint32_t count = std::min<uint32_t>(kEntriesPerRead, lib.entry_count - first);
    // Worked out in 64 bits, because the offset and count come from the file and a damaged header
    // could make a 32-bit sum wrap round to a valid-looking position. The range test comes first
    // in the condition below, so the narrowing cast runs only on a position that fits.
    const uint64_t position = uint64_t{lib.directory_offset} + uint64_t{first} * kEntryBytes;
    if (position > UINT32_MAX ||
        library_read_at(lib, static_cast<uint32_t>(position), piece.data(),
                        static_cast<uint16_t>(count * kEntryBytes)) != kLibraryOk) {
      // Entries from earlier pieces may already be in the vector at this point, so a caller must
      // not use it after false.
      fault(path, "the directory (" + std::to_string(lib.entry_count) +
                      " entries) runs past the end of the file");
      return false;
    }
    // The step of 42 bytes must equal kEntryBytes, which sized the read above.
    for (uint32_t i = 0; i < count; ++i)
      entries.push_back(parse_entry(piece.data() + i * 42));
  }
  return true;
}

// Stops at the end of the field, since a name from a file need not have a closing NUL. A result
// equal to kNameField therefore means that no NUL was found.
size_t name_length(const LibraryEntry& entry) {
  size_t length = 0;
  while (length < static_cast<size_t>(kNameField) && entry.name[length] != '\0')
    ++length;
  return length;
}

// The name as it can be shown: bytes that are not printable as \xNN.
std::string shown_name(const LibraryEntry& entry) {
  std::string shown;
  for (size_t i = 0; i < name_length(entry); ++i) {
    // Plain char may be signed, in which case a byte such as 0xE9 would be negative and would be
    // escaped as more than two digits.
    const auto byte = static_cast<unsigned char>(entry.name[i]);
    // The backslash is escaped as well, as \x5C, so that a shown \x always begins an escape. A tab
    // becomes \x09 and cannot break the columns that list prints.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += static_cast<char>(byte);
    } else {
      // An escape takes four characters and the closing NUL.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

// Why a directory entry can never be found by a lookup, or empty.
std::string unreachable_reason(const LibraryEntry& entry) {
  const size_t length = name_length(entry);
  // The order of the tests matters: after the empty and the full name are dealt with, the field is
  // known to hold a NUL at index length, and the loop looks for anything but zeros from there on.
  if (length == 0) return "the entry has an empty name";
  if (length == static_cast<size_t>(kNameField)) {
    return "the name fills all 26 bytes of its field, so no lookup can match it";
  }
  for (size_t i = length; i < static_cast<size_t>(kNameField); ++i) {
    if (entry.name[i] != '\0') {
      return "the name field holds bytes after the name, so no lookup can match it";
    }
  }
  // An empty text means that the name itself does not prevent a lookup. A later entry with the
  // same name still can, which check_library tests separately.
  return {};
}

// Reads the directory without loading a member, so it also works on a library whose members are
// damaged or whose directory is too large to search. The whole directory is read before the first
// row is printed, so a damaged one gives a fault and no partial listing.
int command_list(int argc, char** argv) {
  if (argc != 1) return usage_error("list takes one library");
  const std::string path = argv[0];
  LibraryFile lib;
  if (!open_library(lib, path)) return kExitFault;
  std::vector<LibraryEntry> entries;
  if (!read_directory(lib, path, entries)) return kExitFault;
  for (size_t i = 0; i < entries.size(); ++i) {
    const LibraryEntry& e = entries[i];
    // The columns are separated by tabs: index, name, kind, stored size, size, items. The index
    // counts from 0 and is the same number that check gives as "entry N".
    std::printf("%zu\t%s\t%d\t%d\t%u\t%d\n", i, shown_name(e).c_str(), e.kind, e.stored_size,
                e.size, e.item_count);
  }
  return 0;
}

// Renders the picture and writes its PNG as write_file_atomically does.
bool render_png_atomically(const Member& member, const LibraryEntry& entry, const std::string& path,
                           std::string* error, bool as_seen) {
  IndexedImage image;
  std::vector<uint8_t> png;
  // Each step runs only if the one before it succeeded, so nothing is written to path unless the
  // picture was rendered and encoded.
  return render_member_image(member, entry, image, error, as_seen) &&
         png_bytes(image, &png, error) && write_file_atomically(path, png, error);
}

// Options and the two names may come in any order, so the rules that involve several of them are
// tested after the loop, before the library is opened.
int command_extract(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string output;
  bool png = false;
  bool as_seen = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o") {
      if (i + 1 >= argc) return usage_error("-o needs a file name");
      // Takes the next argument whatever it looks like, even one that starts with a dash. If -o is
      // repeated, the last one counts.
      output = argv[++i];
    } else if (arg == "--png") {
      png = true;
    } else if (arg == "--as-seen") {
      // Only noted here, since --png may still follow it on the command line.
      as_seen = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return usage_error("extract takes a library and a member name");
  if (output.empty()) return usage_error("extract needs -o FILE");
  if (as_seen && !png) return usage_error("--as-seen goes with --png");
  const std::string& path = positional[0];
  const std::string& name = positional[1];
  // The name field has 26 bytes and a lookup needs a NUL among them, so a longer name could not
  // match. Refusing it here gives a clearer message than "no member of that name".
  if (name.size() > static_cast<size_t>(kMaxNameLength)) {
    return fault(path, "member name " + quoted(name) + " is longer than 25 bytes");
  }
  LibraryFile lib;
  if (!open_library(lib, path)) return kExitFault;
  Member member;
  LibraryEntry entry;
  // The directory entry is fetched along with the member because rendering the picture needs both.
  const int16_t status = load_member(lib, name.c_str(), member, &entry);
  if (status != kLibraryOk) {
    // Status 3 also stands for a directory too large to search.
    const std::string problem = status == kLibraryNoMemory && lib.entry_count > kMaxEntries
                                    ? too_many_entries(lib.entry_count)
                                    : load_problem(status);
    return fault(path, "member " + quoted(name) + ": " + problem);
  }
  std::string error;
  if (png) {
    // From here on the fault names the output file instead of the library.
    if (!render_png_atomically(member, entry, output, &error, as_seen)) {
      return fault(output, "member " + quoted(name) + ": " + error);
    }
    return 0;
  }
  if (!write_file_atomically(output, member.bytes(), &error)) return fault(output, error);
  return 0;
}

// Checks one library; true when every member a lookup can reach loads.
bool check_library(const std::string& path) {
  // Carries on after a bad entry, so that one run reports the faults of the whole library. Only a
  // library that cannot be opened, a directory that cannot be read or one too large to search ends
  // it early.
  LibraryFile lib;
  if (!open_library(lib, path)) return false;
  std::vector<LibraryEntry> entries;
  if (!read_directory(lib, path, entries)) return false;
  // Above this limit a lookup finds nothing, so one fault stands for the lot instead of one for
  // each entry.
  if (entries.size() > static_cast<size_t>(kMaxEntries)) {
    fault(path, too_many_entries(entries.size()));
    return false;
  }
  bool all_load = true;
  size_t checked = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const LibraryEntry& entry = entries[i];
    const std::string label = "entry " + std::to_string(i) + " " + quoted(shown_name(entry));
    const std::string unreachable = unreachable_reason(entry);
    if (!unreachable.empty()) {
      fault(path, label + ": " + unreachable);
      all_load = false;
      continue;
    }
    // An earlier entry of a name that repeats is never the one a lookup finds.
    bool shadowed = false;
    // Comparing the whole field is enough, because this entry has already been found to hold only
    // zeros after its name. If entries 0 and 4 are both named A, entry 0 is passed over and entry
    // 4 is loaded.
    for (size_t later = i + 1; later < entries.size() && !shadowed; ++later) {
      shadowed = std::memcmp(entries[later].name, entry.name, kNameField) == 0;
    }
    // A shadowed entry is neither a fault nor counted, so the total printed can be smaller than
    // the number of rows in list.
    if (shadowed) continue;
    Member member;
    // Loads from the entry at hand instead of looking its name up again.
    const int16_t status = member_load_entry(entry, member, lib);
    ++checked;
    if (status != kLibraryOk) {
      fault(path, label + ": " + load_problem(status));
      all_load = false;
    }
  }
  // Printed only when there was no fault, so the count then equals the members that loaded. A
  // library without entries reports 0 members and passes.
  if (all_load) std::printf("%s: %zu members, all load\n", path.c_str(), checked);
  return all_load;
}

int command_check(int argc, char** argv) {
  if (argc < 1) return usage_error("check takes one or more libraries");
  bool all_good = true;
  // The call stands to the left of &&, so the remaining libraries are still checked after one has
  // failed. The other way round, the first failure would skip them.
  for (int i = 0; i < argc; ++i)
    all_good = check_library(argv[i]) && all_good;
  return all_good ? 0 : kExitFault;
}

// Accepts a whole decimal number from -32768 to 32767 and leaves value unchanged on failure. Empty
// text is refused first, because strtol would return 0 for it with nothing left over.
bool parse_int16(const std::string& text, int16_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // errno catches numbers too large for long, the end pointer catches trailing text as in "12x",
  // and the range test catches numbers such as 40000 that fit a long but not 16 bits.
  if (errno != 0 || *end != '\0' || parsed < INT16_MIN || parsed > INT16_MAX) return false;
  value = static_cast<int16_t>(parsed);
  return true;
}

// Works in two passes: the command line is read completely, then the files. A usage mistake is
// thus reported before any file is opened.
int command_pack(int argc, char** argv) {
  std::string output;
  // The kind and item count in force apply to the members that follow them on the command line. In
  // "A=a.bin --kind=3 B=b.bin", A gets kind 1 and B gets kind 3.
  int16_t kind = 1;
  int16_t items = 0;
  std::vector<MemberSource> members;
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o") {
      if (i + 1 >= argc) return usage_error("-o needs a file name");
      output = argv[++i];
    } else if (arg.rfind("--kind=", 0) == 0) {
      if (!parse_int16(arg.substr(7), kind)) return usage_error("bad kind in " + arg);
    } else if (arg.rfind("--items=", 0) == 0) {
      if (!parse_int16(arg.substr(8), items)) return usage_error("bad item count in " + arg);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else {
      // Splits at the first equals sign, so a file name may contain others: "A=b=c" is member A
      // from file "b=c". A missing file name is refused.
      const size_t equals = arg.find('=');
      if (equals == std::string::npos || equals + 1 == arg.size()) {
        return usage_error("a member is given as NAME=FILE, not " + arg);
      }
      MemberSource member;
      member.name = arg.substr(0, equals);
      member.kind = kind;
      member.item_count = items;
      members.push_back(std::move(member));
      // members and files grow together, and the second pass relies on index i meaning the same
      // member in both.
      files.push_back(arg.substr(equals + 1));
    }
  }
  if (output.empty()) return usage_error("pack needs -o LIB");
  if (members.empty()) return usage_error("pack needs at least one NAME=FILE");
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].name.size() > static_cast<size_t>(kMaxNameLength)) {
      return fault(files[i], "member name " + quoted(members[i].name) + " is longer than 25 bytes");
    }
    std::string error;
    // Reads straight into the member, with kMostPackedMemberBytes as the size limit.
    if (!read_source_file(files[i], kMostPackedMemberBytes, members[i].bytes, &error)) {
      return fault(files[i], error);
    }
  }
  std::string error;
  // Reached only when all files have been read, so a missing or oversized input leaves an existing
  // library at output as it was.
  if (!write_library(output, members, &error)) return fault(output, error);
  return 0;
}

}  // namespace

// What went to standard output must have arrived there: a listing lost on a
// full disk is a fault like any other.
int with_output_checked(int status) {
  // Output is buffered, so a failed write may show only at the flush; ferror also catches one that
  // failed earlier. Either replaces the command's own status with 1.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    const int reason = errno;
    fault("standard output", std::string("cannot write: ") + std::strerror(reason));
    return kExitFault;
  }
  return status;
}

int run_command(int argc, char** argv) {
  // argv[0] is the program and argv[1] the command. Each command receives what follows, so its own
  // arguments start at index 0.
  if (argc < 2) return usage_error("no command given");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    // Help that was asked for goes to stdout with status 0, unlike the usage text after a mistake.
    std::fputs(kUsage, stdout);
    std::fputs(kCommands, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("rpk %s\n", RPK_VERSION);
    return 0;
  }
  if (command == "list") return command_list(argc - 2, argv + 2);
  if (command == "extract") return command_extract(argc - 2, argv + 2);
  if (command == "check") return command_check(argc - 2, argv + 2);
  if (command == "pack") return command_pack(argc - 2, argv + 2);
  if (command == "build") return rpk_build_command(argc - 2, argv + 2);
  if (command == "new") return rpk_new_command(argc - 2, argv + 2);
  if (command == "export") return rpk_export_command(argc - 2, argv + 2);
  if (command == "decompile") return rpk_decompile_command(argc - 2, argv + 2);
  if (command == "diff") return rpk_diff_command(argc - 2, argv + 2);
  if (command == "preview") return rpk_preview_command(argc - 2, argv + 2);
  if (command == "shots") return rpk_shots_command(argc - 2, argv + 2);
  // The list of names repeats the dispatch above. A new command belongs in both, and in kUsage and
  // kCommands.
  return usage_error("unknown command " + command +
                     did_you_mean(command, {"list", "extract", "check", "pack", "build", "new",
                                            "export", "decompile", "diff", "preview", "shots"}));
}

int main(int argc, char** argv) {
  // A write beyond a file-size limit (ulimit -f) fails with EFBIG like one
  // to a full disk, and is reported so, instead of ending the tool midway
  // with its temporary files left behind.
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // Commands return their status up to here instead of ending the process themselves, so that the
  // check of standard output covers them.
  return with_output_checked(run_command(argc, argv));
}
