// The build cache: what a build made from given bytes (a member's chain of
// compressed blocks, an SVG file's rendered pixels), kept by those bytes, so
// that a rebuild after a small change redoes only the work whose input
// changed. Entries live in memory and, when a folder is given, in files there
// that later builds read. A found entry is one whose stored input equals the
// bytes asked about, byte for byte; a hash only chooses where to look.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/writer/libwriter.h"

class BuildCache {
 public:
  // folder empty: in memory only. The folder is made when first written.
  explicit BuildCache(std::string folder = {});

  // The value kept for input under kind ("chain", "svg"), if any.
  std::optional<std::vector<uint8_t>> find(std::string_view kind, std::span<const uint8_t> input);
  void keep(std::string_view kind, std::span<const uint8_t> input, std::vector<uint8_t> value);

  // encode_member through the cache: a chain is compressed only for bytes
  // not seen before.
  MemberEncoder member_encoder();

  size_t hits() const { return hits_; }
  size_t misses() const { return misses_; }

 private:
  struct Entry {
    std::vector<uint8_t> input;
    std::vector<uint8_t> value;
  };
  std::string file_for(std::string_view kind, uint64_t hash) const;
  std::optional<std::vector<uint8_t>> find_in_file(const std::string& path,
                                                   std::span<const uint8_t> input) const;

  std::string folder_;
  std::unordered_map<std::string, std::vector<Entry>> memory_;  // by kind and hash
  size_t hits_ = 0;
  size_t misses_ = 0;
};
