// SPDX-License-Identifier: MIT
// Writing libraries: the encoders (RLE, then LZSS) that the loader reads back
// byte for byte, and the library writer that lays out header, member blocks
// and directory. Used by `rpk pack`, `rpk build` and the tests' fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct MemberSource {
  std::string name;            // 1 to 25 bytes
  int16_t kind = 1;            // 3 or 4: the bytes begin with a pointer table
  int16_t item_count = 0;      // for kinds 3 and 4
  std::vector<uint8_t> bytes;  // the decoded member exactly as the loader yields it
};

// One block's RLE stream (RleHeader included) for up to 65535 input bytes.
std::vector<uint8_t> rle_encode(std::span<const uint8_t> input);
// One stored block (BlockHeader included) whose LZSS code yields stream.
std::vector<uint8_t> lzss_encode_block(std::span<const uint8_t> stream);
// The same block from a plain greedy longest-match parse: the yardstick that
// the block coder above is measured against.
std::vector<uint8_t> lzss_encode_block_greedy(std::span<const uint8_t> stream);
// The member's chain of stored blocks (each at most 65534 bytes); empty for
// no bytes.
std::vector<uint8_t> encode_member(std::span<const uint8_t> bytes);

// Empty when the library writer can store the member as it is (a name of 1
// to 25 bytes without a zero byte, some bytes, and for kinds 3 and 4 a table
// whose items lie in the member); otherwise why not, naming the member.
std::string member_storage_problem(const MemberSource& member);

// The whole library file in memory. False with *error set when a member
// cannot be stored (member_storage_problem, or more members than a library
// holds, or a member or a library too large once encoded).
bool build_library_image(const std::vector<MemberSource>& members, std::vector<uint8_t>& image,
                         std::string* error);
// The same with each member's chain of stored blocks made by encode instead
// of encode_member. The chain depends only on the member's bytes, so a build
// cache can hand back the chain it kept for bytes it has seen before.
using MemberEncoder = std::function<std::vector<uint8_t>(std::span<const uint8_t>)>;
bool build_library_image(const std::vector<MemberSource>& members, std::vector<uint8_t>& image,
                         std::string* error, const MemberEncoder& encode);
// A member's chain of stored blocks (as encode_member makes it), made
// before its library is laid out, and the length of the bytes it decodes
// to: a builder that keeps only this of a large member need not keep the
// member's bytes.
struct StoredChain {
  std::vector<uint8_t> blocks;
  size_t decoded_size = 0;
};
// member_storage_problem for a member whose chain was made already: its
// bytes may be gone (empty), decoded_size stands for their length then.
std::string stored_member_problem(const MemberSource& member, size_t decoded_size);
// What a library file holds around chains made already (chains[i] for
// member i): the header before them and the directory after them, so that
// the file can be written piece by piece (header, the chains in order,
// directory) without an image of it in memory. False with *error set as
// build_library_image.
struct LibraryFrame {
  std::vector<uint8_t> header;
  std::vector<uint8_t> directory;
};
bool frame_library(const std::vector<MemberSource>& members, const std::vector<StoredChain>& chains,
                   LibraryFrame& frame, std::string* error);
// Writes it through a temporary file that is renamed into place, so a failed
// write leaves no partial file behind.
bool write_library(const std::string& path, const std::vector<MemberSource>& members,
                   std::string* error);

// Writes bytes to path through a temporary file in the same folder that is
// renamed into place; on failure nothing is left behind and *error says why.
// An existing pipe or device at path is written into instead of replaced.
bool write_file_atomically(const std::string& path, std::span<const uint8_t> bytes,
                           std::string* error);
// Writes every byte to the descriptor (again after an interruption); false
// with errno set when it cannot.
bool write_all(int descriptor, std::span<const uint8_t> bytes);

// How far a pointer table reaches: an item's L/H pair designates offset
// L + 16 * H, with L below 16 once H is needed, so every item begins in the
// member's first 1 MiB.
inline constexpr size_t kTableReach = size_t{1} << 20;

// A pointer-table member: a table of items.size() L/H pairs, then the items.
// An item's pair designates its first byte (H = 0 up to offset 65535). Empty
// when an item would begin at kTableReach or beyond.
std::vector<uint8_t> make_pointer_table_member(const std::vector<std::vector<uint8_t>>& items);
// A string list: a pointer-table member of zero-terminated lines.
std::vector<uint8_t> make_string_list(const std::vector<std::string>& lines);
