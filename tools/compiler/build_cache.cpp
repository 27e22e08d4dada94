// SPDX-License-Identifier: MIT
// The build cache's entries: in memory by kind and hash, and on disk as one
// file per input, "<kind>-<hash>": a signature line, the input's and the
// value's lengths (8 bytes each, little endian), the digest of both (16
// bytes), then the input itself and the value.
#include "tools/compiler/build_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include "platform/win32/posix_compat.h"
#else
#include <pwd.h>
#include <sys/random.h>
#endif
#define XXH_STATIC_LINKING_ONLY  // the streaming state on the stack
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "library/library.h"

namespace {

constexpr char kEntrySignature[12] = {'r', 'p', 'k', ' ', 'c', 'a', 'c', 'h', 'e', ' ', '2', '\n'};
constexpr size_t kLengthBytes = 8;
constexpr size_t kDigestBytes = 16;
constexpr size_t kEntryHeaderBytes = sizeof kEntrySignature + 2 * kLengthBytes + kDigestBytes;
// No entry is larger: a picture's indices and planes at the largest size a
// picture may have stay well inside it.
constexpr uint64_t kMostEntryBytes = uint64_t{256} << 20;
// The digests are keyed with random bytes kept in the folder, readable by
// this user only: an entry put there by someone who cannot read the key
// does not check out. (xxHash is quick, not a cryptographic MAC: the key
// keeps out planted files, the folder's own permissions do the rest.)
constexpr size_t kKeyBytes = 192;

uint64_t input_hash(std::span<const uint8_t> bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

// The digest of an entry's input and value together, so that neither can
// be swapped for another entry's.
std::array<uint8_t, kDigestBytes> entry_digest(std::span<const uint8_t> input,
                                               std::span<const uint8_t> value,
                                               std::span<const uint8_t> key) {
  XXH3_state_t state;
  XXH3_128bits_reset_withSecret(&state, key.data(), key.size());
  XXH3_128bits_update(&state, input.data(), input.size());
  XXH3_128bits_update(&state, value.data(), value.size());
  const XXH128_hash_t digest = XXH3_128bits_digest(&state);
  std::array<uint8_t, kDigestBytes> bytes{};
  for (size_t i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(digest.low64 >> (8 * i));
    bytes[8 + i] = static_cast<uint8_t>(digest.high64 >> (8 * i));
  }
  return bytes;
}

void put_length(uint8_t* out, uint64_t length) {
  for (size_t i = 0; i < kLengthBytes; ++i)
    out[i] = static_cast<uint8_t>(length >> (8 * i));
}

uint64_t length_at(const uint8_t* in) {
  uint64_t length = 0;
  for (size_t i = 0; i < kLengthBytes; ++i)
    length |= uint64_t{in[i]} << (8 * i);
  return length;
}

std::string memory_key(std::string_view kind, uint64_t hash) {
  return std::string(kind) + "-" + std::to_string(hash);
}

bool same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Whether the chain of stored blocks decodes to exactly these bytes, as the
// viewer's loader would decode it.
bool chain_yields(std::span<const uint8_t> chain, std::span<const uint8_t> bytes) {
  constexpr size_t kSlack = 64;  // room for the decoders' whole-word copies
  std::vector<uint8_t> stream(0xFFFF + kSlack);
  std::vector<uint8_t> decoded(bytes.size() + kSlack);
  size_t produced = 0;
  for (size_t at = 0; at < chain.size();) {
    if (chain.size() - at < static_cast<size_t>(kBlockPrefetch)) return false;
    const size_t block_length = chain[at] | size_t{chain[at + 1]} << 8;
    const size_t stream_length = chain[at + 2] | size_t{chain[at + 3]} << 8;
    if (block_length < static_cast<size_t>(kBlockPrefetch) || block_length > chain.size() - at) {
      return false;
    }
    if (lzss_decode(chain.subspan(at, block_length), stream) !=
        static_cast<int32_t>(stream_length)) {
      return false;
    }
    const uint16_t made = rle_decode(std::span<const uint8_t>(stream).first(stream_length),
                                     std::span<uint8_t>(decoded).subspan(produced));
    if (made == 0 || made > bytes.size() - produced) return false;
    produced += made;
    at += block_length;
  }
  return produced == bytes.size() && std::equal(bytes.begin(), bytes.end(), decoded.begin());
}

// The whole of a regular file of min_size to max_size bytes, opened without
// following a link or waiting on a pipe (and, when mine_only, this user's
// and readable by no other); false for anything else, with absent set when
// there is no such file.
bool read_whole_file(const std::string& path, uint64_t min_size, uint64_t max_size, bool mine_only,
                     std::vector<uint8_t>& bytes, bool& absent) {
  absent = false;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    absent = errno == ENOENT;
    return false;
  }
  struct stat status {};
  bool ok = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<uint64_t>(status.st_size) >= min_size &&
            static_cast<uint64_t>(status.st_size) <= max_size &&
            (!mine_only || (status.st_uid == ::geteuid() && (status.st_mode & 077) == 0));
  if (ok) {
    bytes.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    ok = done == bytes.size();
  }
  ::close(descriptor);
  return ok;
}

bool read_key(const std::string& path, std::vector<uint8_t>& key, bool& absent) {
  return read_whole_file(path, kKeyBytes, kKeyBytes, true, key, absent);
}

// A new key of random bytes, made only where none is (a file planted under
// its name is never taken over).
bool make_key(const std::string& path) {
  std::vector<uint8_t> key(kKeyBytes);
  if (::getrandom(key.data(), key.size(), 0) != static_cast<ssize_t>(key.size())) return false;
  const int descriptor =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  const bool written = write_all(descriptor, key);
  if (::close(descriptor) != 0 || !written) {
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

// mkdir 0700, or an existing folder that is this user's and not a link,
// made 0700.
bool private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    return false;
  }
  return (status.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

// The folder named for the cache: made 0700 when it is not there (its
// parents as usual), used as it is when it is.
bool folder_made(const std::string& folder) {
  std::error_code ignored;
  const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return std::filesystem::is_directory(folder, ignored);
}

}  // namespace

BuildCache::BuildCache(std::string folder) : folder_(std::move(folder)) {}

size_t BuildCache::hits() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return hits_;
}

size_t BuildCache::misses() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return misses_;
}

std::string BuildCache::file_for(std::string_view kind, uint64_t hash) const {
  char name[32];
  std::snprintf(name, sizeof name, "-%016llx", static_cast<unsigned long long>(hash));
  return folder_ + "/" + std::string(kind) + name;
}

void BuildCache::note_bad_entry(const std::string& path) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (!noted_.insert(path).second) return;
  std::fprintf(stderr, "rpk: %s: note: a cache entry that does not check out; made again\n",
               path.c_str());
}

bool BuildCache::key_ready(bool make) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (key_state_ == KeyState::kUnknown || (key_state_ == KeyState::kAbsent && make)) {
    const std::string path = folder_ + "/key";
    bool absent = false;
    if (read_key(path, key_, absent)) {
      key_state_ = KeyState::kReady;
    } else if (absent && !make) {
      key_state_ = KeyState::kAbsent;
    } else if (absent && folder_made(folder_) && make_key(path) && read_key(path, key_, absent)) {
      key_state_ = KeyState::kReady;
    } else {
      key_state_ = KeyState::kUnusable;
      std::fprintf(stderr,
                   "rpk: %s: note: the cache's key is not this user's alone; the folder is not "
                   "used\n",
                   path.c_str());
    }
  }
  return key_state_ == KeyState::kReady;
}

std::optional<std::vector<uint8_t>> BuildCache::find_in_file(std::string_view kind,
                                                             const std::string& path,
                                                             std::span<const uint8_t> input) {
  // Without a key no entry can check out: there is nothing to read.
  if (!key_ready(false)) return std::nullopt;
  std::vector<uint8_t> bytes;
  bool absent = false;
  if (!read_whole_file(path, kEntryHeaderBytes, kMostEntryBytes, false, bytes, absent)) {
    if (!absent) note_bad_entry(path);
    return std::nullopt;
  }
  const uint64_t input_length = length_at(bytes.data() + sizeof kEntrySignature);
  const uint64_t value_length = length_at(bytes.data() + sizeof kEntrySignature + kLengthBytes);
  const uint8_t* digest = bytes.data() + sizeof kEntrySignature + 2 * kLengthBytes;
  const size_t body = bytes.size() - kEntryHeaderBytes;
  if (!std::equal(std::begin(kEntrySignature), std::end(kEntrySignature), bytes.begin()) ||
      input_length > body || value_length != body - input_length) {
    note_bad_entry(path);
    return std::nullopt;
  }
  const std::span<const uint8_t> stored(bytes.data() + kEntryHeaderBytes, input_length);
  // Another input of the same hash: not this entry, and no fault.
  if (!same(stored, input)) return std::nullopt;
  const std::span<const uint8_t> value(bytes.data() + kEntryHeaderBytes + input_length,
                                       value_length);
  const auto expected = entry_digest(stored, value, key_);
  if (!std::equal(expected.begin(), expected.end(), digest) ||
      (kind == "chain" && !chain_yields(value, input))) {
    note_bad_entry(path);
    return std::nullopt;
  }
  return std::vector<uint8_t>(value.begin(), value.end());
}

std::optional<std::vector<uint8_t>> BuildCache::find(std::string_view kind,
                                                     std::span<const uint8_t> input) {
  const uint64_t hash = input_hash(input);
  const std::string key = memory_key(kind, hash);
  {
    const std::lock_guard<std::mutex> hold(lock_);
    for (const Entry& entry : memory_[key]) {
      if (same(entry.input, input)) {
        ++hits_;
        return entry.value;
      }
    }
  }
  if (!folder_.empty()) {
    if (auto value = find_in_file(kind, file_for(kind, hash), input)) {
      const std::lock_guard<std::mutex> hold(lock_);
      ++hits_;
      memory_[key].push_back({std::vector<uint8_t>(input.begin(), input.end()), *value});
      return value;
    }
  }
  const std::lock_guard<std::mutex> hold(lock_);
  ++misses_;
  return std::nullopt;
}

void BuildCache::write_entry(const std::string& path, std::span<const uint8_t> input,
                             std::span<const uint8_t> value) {
  if (kEntryHeaderBytes + input.size() + value.size() > kMostEntryBytes) return;
  if (!key_ready(true)) return;
  std::vector<uint8_t> header(kEntryHeaderBytes);
  std::copy(std::begin(kEntrySignature), std::end(kEntrySignature), header.begin());
  put_length(header.data() + sizeof kEntrySignature, input.size());
  put_length(header.data() + sizeof kEntrySignature + kLengthBytes, value.size());
  const auto digest = entry_digest(input, value, key_);
  std::copy(digest.begin(), digest.end(),
            header.begin() + sizeof kEntrySignature + 2 * kLengthBytes);
  // A new file renamed over the old name, so that whatever stood there (a
  // damaged entry, a link, a pipe) is replaced, never written through.
  std::string temporary = folder_ + "/.entry-XXXXXX";
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) return;  // a cache that cannot be written only makes the next build slower
  const bool written =
      write_all(descriptor, header) && write_all(descriptor, input) && write_all(descriptor, value);
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
  }
}

void BuildCache::keep(std::string_view kind, std::span<const uint8_t> input,
                      std::vector<uint8_t> value) {
  const uint64_t hash = input_hash(input);
  if (!folder_.empty()) write_entry(file_for(kind, hash), input, value);
  const std::lock_guard<std::mutex> hold(lock_);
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

std::string private_cache_folder(const std::string& leaf, std::string* error) {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/') {
      const struct passwd* user = ::getpwuid(::geteuid());
      home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || *home != '/') {
      if (error) *error = "no cache folder: neither XDG_CACHE_HOME nor a home folder is known";
      return {};
    }
    base = std::string(home) + "/.cache";
  }
  // The base folder may be shared with other programs: it is made private
  // only when rpk makes it.
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = base + ": cannot make the cache folder: " + std::strerror(errno);
    return {};
  }
  for (const std::string& folder : {base + "/rpk", base + "/rpk/" + leaf}) {
    if (!private_folder(folder)) {
      if (error) *error = folder + ": not a folder of this user's alone";
      return {};
    }
  }
  return base + "/rpk/" + leaf;
}
