// SPDX-License-Identifier: MIT
// `rpk extract --png`: a member drawn as a picture. A full-screen picture
// (112000 bytes) becomes a 640 x 350 PNG, an ImageBlock its own size, and a
// pointer-table member whose items are ImageBlocks a sheet of its frames side
// by side; anything else is refused with a reason.
#pragma once

#include <string>

class Member;
struct LibraryEntry;

#include "display/pixels.h"

// True when the PNG was written; otherwise *error says why. as_seen: the
// picture as a person sees it on the 4:3 screen, each row of the page 480 /
// 350 times as tall (a full-screen picture becomes 640 x 480).
bool render_member_png(const Member& member, const LibraryEntry& entry, const std::string& path,
                       std::string* error, bool as_seen = false);
// The same picture in memory, for a writer that puts its PNG in place itself.
bool render_member_image(const Member& member, const LibraryEntry& entry, IndexedImage& image,
                         std::string* error, bool as_seen = false);

