// `rpk extract --png`: a member drawn as a picture. A full-screen picture
// (112000 bytes) becomes a 640 x 350 PNG, an ImageBlock its own size, and a
// pointer-table member whose items are ImageBlocks a sheet of its frames side
// by side; anything else is refused with a reason.
#pragma once

#include <string>

class Member;
struct LibraryEntry;

// True when the PNG was written; otherwise *error says why.
bool render_member_png(const Member& member, const LibraryEntry& entry, const std::string& path,
                       std::string* error);
