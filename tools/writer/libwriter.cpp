// SPDX-License-Identifier: MIT
// The library writer: members are cut into blocks, each block run-length
// coded and then LZSS coded so that the loader's decoders give back the
// bytes exactly, and the blocks are laid out after the header with the
// directory behind them. The LZSS coder parses each block optimally (fewest
// code bits for the longest matches found) and never refers to ring bytes
// that a decoder could leave unset: it uses only the bytes of the block
// itself and the ring's initial spaces at positions 0 to 4077. Each block
// is coded with a few thresholds for the run length that RLE takes on, and
// the smallest result is kept (in a large block, among those a quick
// estimate does not rule out).
#include "tools/writer/libwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include "platform/win32/posix_compat.h"
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "library/library.h"
#include "tools/writer/output_files.h"

namespace {

constexpr size_t kRleHeader = 5;
constexpr size_t kMinRun = 4;
// The run lengths from which a block's runs are coded as RLE items. A
// shorter run is left to the LZSS stage (a literal and a match one byte
// back), which can also match those bytes where they repeat; which
// threshold codes a block smallest depends on its bytes, so each is tried.
constexpr std::array<size_t, 3> kRunThresholds = {kMinRun, 8, 19};
constexpr size_t kMaxRun = 258;
constexpr size_t kMaxBlockOutput = 65535;
constexpr size_t kMaxStream = 65534;

constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 18;
constexpr int kChainDepth = 1024;
// The quick estimate of a threshold's block looks this deep, and a
// threshold is coded in full only when its estimate is within 1/divisor of
// the best one.
constexpr int kEstimateChainDepth = 8;
constexpr size_t kEstimateMarginDivisor = 200;
// Smaller blocks are quick to code every way: all their thresholds are.
constexpr size_t kEstimatedFrom = 16384;
constexpr int kHashBits = 15;

const char kSignature[24] = {'Q', 'O', 'R', ' ', '9', '1', ' ', 'l', 'i',  'b',  'r',  'a',
                             'r', 'y', ' ', 'f', 'i', 'l', 'e', '.', 0x0D, 0x0A, 0x1A, 0x00};

void put_word(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put_dword(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

size_t run_length(std::span<const uint8_t> input, size_t at) {
  size_t end = at + 1;
  while (end < input.size() && input[end] == input[at])
    ++end;
  return end - at;
}

// The escape that costs least: a byte value that appears as a literal makes
// that literal two bytes long, so the rarest such value wins.
uint8_t choose_escape(std::span<const uint8_t> input, size_t min_run) {
  std::array<size_t, 256> literal_count{};
  for (size_t at = 0; at < input.size();) {
    const size_t run = run_length(input, at);
    if (run < min_run) literal_count[input[at]] += run;
    at += run;
  }
  return static_cast<uint8_t>(std::min_element(literal_count.begin(), literal_count.end()) -
                              literal_count.begin());
}

// The RLE stream of up to 65535 bytes with runs of min_run or more (at
// least 4) coded as items; its length field is only right when the stream
// fits in a word (callers check the size).
std::vector<uint8_t> rle_stream(std::span<const uint8_t> input, size_t min_run) {
  const uint8_t escape = choose_escape(input, min_run);
  std::vector<uint8_t> stream(kRleHeader, 0);
  stream.reserve(input.size() + input.size() / 64 + 16);
  for (size_t at = 0; at < input.size();) {
    const uint8_t value = input[at];
    size_t run = run_length(input, at);
    at += run;
    while (run >= min_run) {
      const size_t piece = std::min(run, kMaxRun);
      stream.push_back(escape);
      stream.push_back(static_cast<uint8_t>(piece - 3));
      stream.push_back(value);
      run -= piece;
    }
    for (; run > 0; --run) {
      stream.push_back(value);
      if (value == escape) stream.push_back(0);
    }
  }
  put_word(stream, 0, static_cast<uint16_t>(stream.size()));
  put_word(stream, 2, static_cast<uint16_t>(input.size()));
  stream[4] = escape;
  return stream;
}

// ---------------------------------------------------------------------------
// LZSS match finding over the block's stream with the ring's initial spaces
// in front of it (only positions 0 to 4077 of the ring start as spaces for
// every decoder, so only those 4078 are placed in front).

struct Match {
  uint16_t length = 0;    // 0 = none of at least kMinMatch
  uint16_t distance = 0;  // 1 to 4096 bytes back
};

class MatchFinder {
 public:
  explicit MatchFinder(std::span<const uint8_t> stream, int chain_depth = kChainDepth)
      : data_(kRingStart + stream.size()), chain_depth_(chain_depth) {
    std::fill_n(data_.begin(), kRingStart, kRingFill);
    std::copy(stream.begin(), stream.end(), data_.begin() + kRingStart);
    head_.assign(size_t{1} << kHashBits, -1);
    previous_.assign(data_.size(), -1);
    for (size_t at = 0; at < kRingStart; ++at)
      insert(at);
  }

  // The longest match for the stream byte at index i (all lengths from 3 up
  // to it are then available at the same distance); inserts position i.
  Match find_and_insert(size_t i) {
    const size_t at = i + kRingStart;
    Match best;
    const size_t left = data_.size() - at;
    const size_t limit = std::min<size_t>(kMaxMatch, left);
    if (limit >= kMinMatch) {
      int32_t candidate = head_[hash(at)];
      int depth = chain_depth_;
      while (candidate >= 0 && depth-- > 0) {
        const size_t from = static_cast<size_t>(candidate);
        if (at - from > kRingSize) break;
        // A candidate that differs at the best length so far cannot beat it.
        if (data_[from + best.length] != data_[at + best.length]) {
          candidate = previous_[from];
          continue;
        }
        size_t length = 0;
        while (length < limit && data_[from + length] == data_[at + length])
          ++length;
        if (length > best.length) {
          best.length = static_cast<uint16_t>(length);
          best.distance = static_cast<uint16_t>(at - from);
          if (length == limit) break;
        }
        candidate = previous_[from];
      }
      if (best.length < kMinMatch) best = Match{};
    }
    insert(at);
    return best;
  }

 private:
  uint32_t hash(size_t at) const {
    if (at + 2 >= data_.size()) return 0;
    const uint32_t key = data_[at] | (data_[at + 1] << 8) | (data_[at + 2] << 16);
    return (key * 2654435761u) >> (32 - kHashBits);
  }
  void insert(size_t at) {
    if (at + 2 >= data_.size()) return;
    const uint32_t h = hash(at);
    previous_[at] = head_[h];
    head_[h] = static_cast<int32_t>(at);
  }

  std::vector<uint8_t> data_;
  int chain_depth_;
  std::vector<int32_t> head_;
  std::vector<int32_t> previous_;
};

std::vector<Match> longest_matches(std::span<const uint8_t> stream, int chain_depth = kChainDepth) {
  MatchFinder finder(stream, chain_depth);
  std::vector<Match> matches(stream.size());
  for (size_t i = 0; i < stream.size(); ++i)
    matches[i] = finder.find_and_insert(i);
  return matches;
}

// The items of a parse: at each chosen position either a literal (length 1)
// or a match.
struct Item {
  uint16_t length = 1;
  uint16_t distance = 0;
};

std::vector<Item> parse_greedy(std::span<const uint8_t> stream) {
  const std::vector<Match> matches = longest_matches(stream);
  std::vector<Item> items;
  for (size_t i = 0; i < stream.size();) {
    const Match& m = matches[i];
    if (m.length >= kMinMatch) {
      items.push_back({m.length, m.distance});
      i += m.length;
    } else {
      items.push_back({});
      ++i;
    }
  }
  return items;
}

// Fewest code bits: a literal costs 9 (flag bit and byte), a match 17.
std::vector<Item> parse_optimal(std::span<const uint8_t> stream, int chain_depth = kChainDepth) {
  const std::vector<Match> matches = longest_matches(stream, chain_depth);
  const size_t n = stream.size();
  std::vector<uint32_t> cost(n + 1, 0);
  std::vector<Item> choice(n);
  for (size_t i = n; i-- > 0;) {
    cost[i] = cost[i + 1] + 9;
    choice[i] = Item{};
    for (uint32_t length = kMinMatch; length <= matches[i].length; ++length) {
      const uint32_t with_match = cost[i + length] + 17;
      if (with_match < cost[i]) {
        cost[i] = with_match;
        choice[i] = {static_cast<uint16_t>(length), matches[i].distance};
      }
    }
  }
  std::vector<Item> items;
  for (size_t i = 0; i < n; i += choice[i].length)
    items.push_back(choice[i]);
  return items;
}

std::vector<uint8_t> emit_block(std::span<const uint8_t> stream, const std::vector<Item>& items) {
  std::vector<uint8_t> block(4, 0);
  size_t produced = 0;
  size_t flag_at = 0;
  for (size_t n = 0; n < items.size(); ++n) {
    if (n % 8 == 0) {
      flag_at = block.size();
      block.push_back(0);
    }
    const Item& item = items[n];
    if (item.length == 1) {
      block[flag_at] |= static_cast<uint8_t>(1u << (n % 8));
      block.push_back(stream[produced]);
    } else {
      const uint32_t write_position = (kRingStart + static_cast<uint32_t>(produced)) & kRingMask;
      const uint32_t position = (write_position - item.distance) & kRingMask;
      block.push_back(static_cast<uint8_t>(position & 0xFF));
      block.push_back(static_cast<uint8_t>(((position >> 8) << 4) | (item.length - kMinMatch)));
    }
    produced += item.length;
  }
  put_word(block, 0, static_cast<uint16_t>(std::min<size_t>(block.size(), 0xFFFF)));
  put_word(block, 2, static_cast<uint16_t>(stream.size()));
  return block;
}

// The size of a stream's block from a quick parse that looks at few
// earlier places for each match: a close estimate of the full parse's size
// (never smaller), for choosing which thresholds are worth coding in full.
size_t estimated_block_size(std::span<const uint8_t> stream) {
  return emit_block(stream, parse_optimal(stream, kEstimateChainDepth)).size();
}

// One block for as many of the bytes as fit, the smallest among the run
// thresholds; false when not even one byte fits. In a large block a
// threshold whose quick estimate is above the best estimate by more than
// about the estimates' own error is not coded in full: such a threshold
// seldom codes the block smaller, and then by a few bytes (the sample's
// pictures come out 0.03 % larger than with every threshold coded).
bool encode_block(std::span<const uint8_t> bytes, size_t& used, std::vector<uint8_t>& block) {
  size_t chunk = std::min(bytes.size(), kMaxBlockOutput);
  while (chunk > 0) {
    std::vector<std::vector<uint8_t>> streams;
    size_t longest_stream = 0;
    for (const size_t min_run : kRunThresholds) {
      std::vector<uint8_t> stream = rle_stream(bytes.first(chunk), min_run);
      longest_stream = std::max(longest_stream, stream.size());
      // The same stream again (no runs between the thresholds), or one too long.
      if (stream.size() > kMaxStream || (!streams.empty() && stream == streams.back())) continue;
      streams.push_back(std::move(stream));
    }
    std::vector<size_t> estimates(streams.size(), 0);
    if (streams.size() > 1 && chunk >= kEstimatedFrom) {
      for (size_t i = 0; i < streams.size(); ++i)
        estimates[i] = estimated_block_size(streams[i]);
    }
    const size_t best_estimate =
        estimates.empty() ? 0 : *std::min_element(estimates.begin(), estimates.end());
    std::vector<uint8_t> best;
    for (size_t i = 0; i < streams.size(); ++i) {
      if (estimates[i] > best_estimate + best_estimate / kEstimateMarginDivisor) continue;
      std::vector<uint8_t> candidate = lzss_encode_block(streams[i]);
      if (best.empty() || candidate.size() < best.size()) best = std::move(candidate);
    }
    if (!best.empty() && best.size() <= static_cast<size_t>(kMaxBlockLength)) {
      block = std::move(best);
      used = chunk;
      return true;
    }
    // Too long a stream or block: shrink in proportion to the overshoot.
    const size_t shrunk = best.empty() ? chunk * kMaxStream / longest_stream
                                       : chunk * static_cast<size_t>(kMaxBlockLength) / best.size();
    chunk = std::min(chunk - 1, shrunk);
  }
  return false;
}

bool fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// Whether a member's pointer table designates bytes inside the member.
bool table_fits(const MemberSource& member, std::string* error) {
  if (member.kind != 3 && member.kind != 4) return true;
  if (member.item_count < 0) {
    return fail(error, "member \"" + member.name + "\": negative item count");
  }
  const size_t count = static_cast<size_t>(member.item_count);
  if (count * 4 > member.bytes.size()) {
    return fail(error, "member \"" + member.name + "\": a table of " + std::to_string(count) +
                           " items does not fit in " + std::to_string(member.bytes.size()) +
                           " bytes");
  }
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = member.bytes.data() + 4 * i;
    const uint32_t offset = static_cast<uint32_t>(entry[0] | (entry[1] << 8)) +
                            16u * static_cast<uint32_t>(entry[2] | (entry[3] << 8));
    if (offset >= member.bytes.size()) {
      return fail(error, "member \"" + member.name + "\": item " + std::to_string(i) +
                             " designates offset " + std::to_string(offset) +
                             ", outside the member");
    }
  }
  return true;
}

bool name_fits(const std::string& name, std::string* error) {
  if (name.empty()) return fail(error, "a member name is empty");
  if (name.size() > static_cast<size_t>(kMaxNameLength)) {
    return fail(error, "member name \"" + name + "\" is longer than 25 bytes");
  }
  if (name.find('\0') != std::string::npos) {
    return fail(error, "member name \"" + name + "\" holds a zero byte");
  }
  return true;
}

}  // namespace

std::string member_storage_problem(const MemberSource& member) {
  return stored_member_problem(member, member.bytes.size());
}

std::string stored_member_problem(const MemberSource& member, size_t decoded_size) {
  std::string problem;
  if (!name_fits(member.name, &problem) || !table_fits(member, &problem)) return problem;
  if (decoded_size == 0) return "member \"" + member.name + "\" is empty";
  if (decoded_size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return "member \"" + member.name + "\" is larger than a library can hold";
  }
  return {};
}

std::vector<uint8_t> rle_encode(std::span<const uint8_t> input) {
  if (input.size() > kMaxBlockOutput) return {};
  std::vector<uint8_t> stream = rle_stream(input, kMinRun);
  if (stream.size() > 0xFFFF) return {};
  return stream;
}

std::vector<uint8_t> lzss_encode_block(std::span<const uint8_t> stream) {
  return emit_block(stream, parse_optimal(stream));
}

std::vector<uint8_t> lzss_encode_block_greedy(std::span<const uint8_t> stream) {
  return emit_block(stream, parse_greedy(stream));
}

std::vector<uint8_t> encode_member(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> chain;
  for (size_t at = 0; at < bytes.size();) {
    size_t used = 0;
    std::vector<uint8_t> block;
    if (!encode_block(bytes.subspan(at), used, block)) return {};
    chain.insert(chain.end(), block.begin(), block.end());
    at += used;
  }
  return chain;
}

namespace {

// The library laid out with chain_of(i) as member i's stored blocks.
bool assemble_library_image(const std::vector<MemberSource>& members,
                            const std::function<StoredChain(size_t)>& chain_of,
                            std::vector<uint8_t>& image, std::string* error);

// The directory entry of a member whose chain starts at file offset at;
// false when the member cannot be stored or would end beyond 2 GiB.
bool place_member(const MemberSource& member, const StoredChain& chain, size_t at,
                  LibraryEntry& entry, std::string* error) {
  if (const std::string problem = stored_member_problem(member, chain.decoded_size);
      !problem.empty()) {
    return fail(error, problem);
  }
  if (chain.blocks.empty() || at + chain.blocks.size() > static_cast<size_t>(INT32_MAX)) {
    return fail(error, "member \"" + member.name + "\" is larger than a library can hold");
  }
  entry_init(entry, member.name.c_str(), member.kind, static_cast<uint32_t>(chain.decoded_size),
             member.item_count);
  entry.data_offset = static_cast<uint32_t>(at);
  entry.stored_size = static_cast<int32_t>(chain.blocks.size());
  return true;
}

// The header and the directory of entries, the directory at file offset
// directory_at (where the members' chains end).
bool finish_library(const std::vector<LibraryEntry>& entries, size_t directory_at,
                    LibraryFrame& frame, std::string* error) {
  if (directory_at + entries.size() * kEntryBytes > static_cast<size_t>(INT32_MAX)) {
    return fail(error, "the library would be larger than 2 GiB");
  }
  frame.directory.assign(entries.size() * kEntryBytes, 0);
  for (size_t i = 0; i < entries.size(); ++i)
    store_entry(entries[i], frame.directory.data() + i * kEntryBytes);
  frame.header.assign(kHeaderBytes, 0);
  std::memcpy(frame.header.data(), kSignature, sizeof kSignature);
  put_word(frame.header, kVersionOffset, kLibraryVersion);
  put_word(frame.header, 26, static_cast<uint16_t>(entries.size()));
  put_dword(frame.header, 28, static_cast<uint32_t>(directory_at));
  return true;
}

}  // namespace

bool build_library_image(const std::vector<MemberSource>& members, std::vector<uint8_t>& image,
                         std::string* error) {
  return build_library_image(members, image, error, encode_member);
}

bool build_library_image(const std::vector<MemberSource>& members, std::vector<uint8_t>& image,
                         std::string* error, const MemberEncoder& encode) {
  return assemble_library_image(
      members,
      [&](size_t i) {
        return StoredChain{encode(members[i].bytes), members[i].bytes.size()};
      },
      image, error);
}

bool frame_library(const std::vector<MemberSource>& members, const std::vector<StoredChain>& chains,
                   LibraryFrame& frame, std::string* error) {
  if (chains.size() != members.size()) return fail(error, "a chain is missing");
  if (members.size() > static_cast<size_t>(kMaxEntries)) {
    return fail(error, "more than 780 members: no member could be found");
  }
  std::vector<LibraryEntry> entries;
  size_t at = kHeaderBytes;
  for (size_t index = 0; index < members.size(); ++index) {
    LibraryEntry entry;
    if (!place_member(members[index], chains[index], at, entry, error)) return false;
    entries.push_back(entry);
    at += chains[index].blocks.size();
  }
  return finish_library(entries, at, frame, error);
}

namespace {

bool assemble_library_image(const std::vector<MemberSource>& members,
                            const std::function<StoredChain(size_t)>& chain_of,
                            std::vector<uint8_t>& image, std::string* error) {
  image.clear();
  if (members.size() > static_cast<size_t>(kMaxEntries)) {
    return fail(error, "more than 780 members: no member could be found");
  }
  std::vector<uint8_t> out(kHeaderBytes, 0);
  std::vector<LibraryEntry> entries;
  for (size_t index = 0; index < members.size(); ++index) {
    const StoredChain chain = chain_of(index);
    LibraryEntry entry;
    if (!place_member(members[index], chain, out.size(), entry, error)) return false;
    entries.push_back(entry);
    out.insert(out.end(), chain.blocks.begin(), chain.blocks.end());
  }
  LibraryFrame frame;
  if (!finish_library(entries, out.size(), frame, error)) return false;
  std::copy(frame.header.begin(), frame.header.end(), out.begin());
  out.insert(out.end(), frame.directory.begin(), frame.directory.end());
  image = std::move(out);
  return true;
}

// A pipe or a device is written into: renaming a file over it would take
// its place instead of sending the bytes through it.
bool write_into_special_file(const std::string& path, std::span<const uint8_t> bytes,
                             std::string* error) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return fail(error, std::string("cannot open: ") + std::strerror(errno));
  const bool written = write_all(descriptor, bytes);
  const int reason = errno;
  if (::close(descriptor) != 0 && written) {
    return fail(error, std::string("cannot write: ") + std::strerror(errno));
  }
  if (!written) return fail(error, std::string("cannot write: ") + std::strerror(reason));
  return true;
}

}  // namespace

bool write_file_atomically(const std::string& path, std::span<const uint8_t> bytes,
                           std::string* error) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
      !S_ISDIR(existing.st_mode)) {
    return write_into_special_file(path, bytes, error);
  }
  const std::filesystem::path place(path);
  OutputFolder folder;
  std::string problem;
  if (folder.open(place.has_parent_path() ? place.parent_path().string() : ".", false, &problem) &&
      folder.write(place.filename().string(), bytes, &problem)) {
    return true;
  }
  // The callers name the file themselves: *error says only why.
  const size_t named = problem.find(": ");
  return fail(error, named == std::string::npos ? problem : problem.substr(named + 2));
}

bool write_library(const std::string& path, const std::vector<MemberSource>& members,
                   std::string* error) {
  std::vector<uint8_t> image;
  if (!build_library_image(members, image, error)) return false;
  return write_file_atomically(path, image, error);
}

std::vector<uint8_t> make_pointer_table_member(const std::vector<std::vector<uint8_t>>& items) {
  std::vector<uint8_t> member(items.size() * 4, 0);
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t offset = member.size();
    // Offsets above 65535 need H; L then stays below 16.
    if (offset >= kTableReach) return {};
    const uint32_t high = offset > 0xFFFF ? static_cast<uint32_t>(offset >> 4) : 0;
    const uint32_t low = static_cast<uint32_t>(offset - size_t{high} * 16);
    put_word(member, 4 * i, static_cast<uint16_t>(low));
    put_word(member, 4 * i + 2, static_cast<uint16_t>(high));
    member.insert(member.end(), items[i].begin(), items[i].end());
  }
  return member;
}

std::vector<uint8_t> make_string_list(const std::vector<std::string>& lines) {
  std::vector<std::vector<uint8_t>> items;
  items.reserve(lines.size());
  for (const std::string& line : lines) {
    std::vector<uint8_t> item(line.begin(), line.end());
    item.push_back(0);
    items.push_back(std::move(item));
  }
  return make_pointer_table_member(items);
}

bool write_all(int descriptor, std::span<const uint8_t> bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}
