// SPDX-License-Identifier: MIT
// The build cache: what a build made from given bytes (a member's chain of
// compressed blocks, a picture's colour indices and planes), kept by those
// bytes, so that a rebuild after a small change redoes only the work whose
// input changed. Entries live in memory and, when a folder is given, in
// files there that later builds read. A found entry is one whose stored
// input equals the bytes asked about, byte for byte; a hash only chooses
// where to look. A file is believed only after it checked out: a regular
// file of a bounded size, opened without waiting on it, whose value matches
// the digest stored with it, keyed by the folder's own key (and a chain
// decodes to its input); any other is ignored with one note and written
// again. The cache may be used from
// several threads at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/writer/libwriter.h"

class BuildCache {
 public:
  // folder empty: in memory only. The folder is made (0700) when first
  // written.
  explicit BuildCache(std::string folder = {});

  // The value kept for input under kind ("chain", "picture", "planes"), if
  // any.
  std::optional<std::vector<uint8_t>> find(std::string_view kind, std::span<const uint8_t> input);
  void keep(std::string_view kind, std::span<const uint8_t> input, std::vector<uint8_t> value);

  // encode_member through the cache: a chain is compressed only for bytes
  // not seen before.
  MemberEncoder member_encoder();

  size_t hits() const;
  size_t misses() const;

 private:
  struct Entry {
    std::vector<uint8_t> input;
    std::vector<uint8_t> value;
  };
  std::string file_for(std::string_view kind, uint64_t hash) const;
  std::optional<std::vector<uint8_t>> find_in_file(std::string_view kind, const std::string& path,
                                                   std::span<const uint8_t> input);
  void write_entry(const std::string& path, std::span<const uint8_t> input,
                   std::span<const uint8_t> value);
  void note_bad_entry(const std::string& path);
  // Whether the folder's key is at hand, made first when make is set.
  bool key_ready(bool make);

  std::string folder_;
  mutable std::mutex lock_;                                     // guards what follows
  std::unordered_map<std::string, std::vector<Entry>> memory_;  // by kind and hash
  std::set<std::string> noted_;
  enum class KeyState { kUnknown, kAbsent, kReady, kUnusable };
  KeyState key_state_ = KeyState::kUnknown;
  std::vector<uint8_t> key_;  // read only once ready
  size_t hits_ = 0;
  size_t misses_ = 0;
};

// A folder of this user's cache for what rpk keeps between runs: leaf under
// $XDG_CACHE_HOME/rpk (else ~/.cache/rpk, the home from the password
// database when HOME is not set), each folder made 0700 and an existing one
// of this user's made so, never a symbolic link. Empty with *error set when
// there is no such place or it is not this user's alone.
std::string private_cache_folder(const std::string& leaf, std::string* error);
