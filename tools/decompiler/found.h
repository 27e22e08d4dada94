// SPDX-License-Identifier: MIT
// The members of a presentation as the viewer finds them: for each library,
// every name a lookup can find, with the decoded bytes, kind and item count
// that loading it gives. Entries no lookup reaches and members that do not
// load are left out with a warning that says why.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/compiler/compile.h"

struct FoundMember {
  std::string name;
  int16_t kind = 1;
  int16_t items = 0;
  std::vector<uint8_t> bytes;  // decoded; a pointer table as stored
};

// By LibraryId, in directory order.
using FoundLibraries = std::array<std::vector<FoundMember>, kLibraryCount>;

// Reads present.rpk, pictures.rpk and binary.rpk in dir. False with *error
// set when a library cannot be opened or its directory cannot be read;
// warnings name the entries that were left out.
bool read_found_members(const std::string& dir, FoundLibraries& found,
                        std::vector<std::string>& warnings, std::string* error);

// The members a compilation makes, as a lookup in the written libraries
// would find them (a name given twice: the later one).
FoundLibraries found_in_compilation(const Compilation& compilation);

// The member of that name, or null.
const FoundMember* find_member(const std::vector<FoundMember>& members, const std::string& name);

bool same_member(const FoundMember& a, const FoundMember& b);
