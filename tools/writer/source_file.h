// SPDX-License-Identifier: MIT
// Reading the files that libraries are made from (a presentation's manifest,
// texts, tunes and fonts, the inputs of `rpk pack`): only regular files, opened
// without waiting, so that a pipe or a device in a file's place is refused
// instead of blocking the tool or filling its memory, and only up to a limit
// that fits what the file becomes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The manifest, a text and a tune in the notation: a text member's pointer
// table reaches 1 MiB at most, and the converted text is never longer than
// its UTF-8 source; no tune or manifest comes near it.
inline constexpr uint64_t kMostSourceTextBytes = uint64_t{1} << 20;
// A member file of `rpk pack`: the largest member a viewer holds is a
// 112,000-byte picture; 16 MiB leaves room for any layout and still loads
// within the viewer's memory.
inline constexpr uint64_t kMostPackedMemberBytes = uint64_t{16} << 20;
// A console font, even uncompressed.
inline constexpr uint64_t kMostFontBytes = uint64_t{16} << 20;

// Opens a regular file for reading without waiting; -1 with *error set
// ("no such file", "not a regular file", "cannot read: why") otherwise. The
// caller closes the descriptor.
int open_source_file(const std::string& path, std::string* error);

// The whole file, when it is a regular file of at most most_bytes; false
// with *error set otherwise ("too large (N bytes, at most M)" among them).
bool read_source_file(const std::string& path, uint64_t most_bytes, std::string& bytes,
                      std::string* error);
bool read_source_file(const std::string& path, uint64_t most_bytes, std::vector<uint8_t>& bytes,
                      std::string* error);
