// The build cache's entries: in memory by kind and hash, and on disk as one
// file per input, "<kind>-<hash>", holding the input's length (8 bytes, little
// endian), the input itself and then the value.
#include "tools/compiler/build_cache.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Looks a value up by the hash of its input, first in memory and then in the folder, and takes a
// hit only after comparing the whole stored input. A hit from a file is copied into memory, so the
// next lookup of the same bytes skips the disk. keep writes the file and the memory entry
// together, and member_encoder joins find and keep into one function that encodes on a miss. A
// file that is short, or that holds another input, counts as a miss, and the caller then makes the
// value anew.
constexpr size_t kLengthBytes = 8;

// FNV-1a over the bytes: it only spreads inputs over file names, since an
// entry counts only when its stored input is the same.
uint64_t content_hash(std::span<const uint8_t> bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string memory_key(std::string_view kind, uint64_t hash) {
  return std::string(kind) + "-" + std::to_string(hash);
}

bool same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

BuildCache::BuildCache(std::string folder) : folder_(std::move(folder)) {}

std::string BuildCache::file_for(std::string_view kind, uint64_t hash) const {
  char name[32];
  std::snprintf(name, sizeof name, "-%016llx", static_cast<unsigned long long>(hash));
  return folder_ + "/" + std::string(kind) + name;
}

std::optional<std::vector<uint8_t>> BuildCache::find_in_file(const std::string& path,
                                                             std::span<const uint8_t> input) const {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  if (bytes.size() < kLengthBytes) return std::nullopt;
  uint64_t length = 0;
  for (size_t i = 0; i < kLengthBytes; ++i)
    length |= uint64_t{bytes[i]} << (8 * i);
  // The size test above keeps this subtraction from wrapping below zero. A file of 16 bytes with
  // length 3 passes (3 against 8), and its value is the 5 bytes from offset 11.
  if (length > bytes.size() - kLengthBytes) return std::nullopt;
  const std::span<const uint8_t> stored(bytes.data() + kLengthBytes, length);
  if (!same(stored, input)) return std::nullopt;
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(kLengthBytes + length),
                              bytes.end());
}

std::optional<std::vector<uint8_t>> BuildCache::find(std::string_view kind,
                                                     std::span<const uint8_t> input) {
  const uint64_t hash = content_hash(input);
  // A key not seen before gets an empty list here. The reference stays valid to the end, since
  // nothing below adds to or removes from memory_ itself.
  auto& entries = memory_[memory_key(kind, hash)];
  for (const Entry& entry : entries) {
    if (same(entry.input, input)) {
      ++hits_;
      return entry.value;
    }
  }
  if (!folder_.empty()) {
    if (auto value = find_in_file(file_for(kind, hash), input)) {
      ++hits_;
      entries.push_back({std::vector<uint8_t>(input.begin(), input.end()), *value});
      return value;
    }
  }
  ++misses_;
  return std::nullopt;
}

void BuildCache::keep(std::string_view kind, std::span<const uint8_t> input,
                      std::vector<uint8_t> value) {
  const uint64_t hash = content_hash(input);
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    std::vector<uint8_t> bytes(kLengthBytes);
    for (size_t i = 0; i < kLengthBytes; ++i)
      bytes[i] = static_cast<uint8_t>(uint64_t{input.size()} >> (8 * i));
    bytes.insert(bytes.end(), input.begin(), input.end());
    bytes.insert(bytes.end(), value.begin(), value.end());
    // A cache that cannot be written only makes the next build slower.
    write_file_atomically(file_for(kind, hash), bytes, nullptr);
  }
  // This comes last because it moves value away, and the file's bytes above are copied from it.
  memory_[memory_key(kind, hash)].push_back(
      {std::vector<uint8_t>(input.begin(), input.end()), std::move(value)});
}

MemberEncoder BuildCache::member_encoder() {
  // The function holds a pointer to this cache, so the cache must outlive it. An empty chain is
  // returned but not kept, so the same bytes are encoded again next time.
  return [this](std::span<const uint8_t> bytes) {
    if (auto chain = find("chain", bytes)) return *chain;
    std::vector<uint8_t> chain = encode_member(bytes);
    if (!chain.empty()) keep("chain", bytes, chain);
    return chain;
  };
}
