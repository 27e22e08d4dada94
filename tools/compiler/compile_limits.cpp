// SPDX-License-Identifier: MIT
// What the libraries and their tables can hold, checked before the
// library writer would refuse it.
#include "tools/compiler/compile_passes.h"

namespace compiler {

std::string beyond_table_reach(size_t items, const char* noun, size_t bytes) {
  return std::to_string(items) + " " + noun + " take " + std::to_string(bytes) +
         " bytes with their table, but a table reaches only items that begin in its first " +
         std::to_string(kTableReach) + " bytes (1 MiB)";
}

// What the library writer would refuse, found here where the manifest can
// say where: a library of more members than the viewer finds, and a member
// the writer cannot store. Every such finding is an error, also as found.
void Compiler::check_library_limits() {
  for (int library = 0; library < kLibraryCount; ++library) {
    const LibraryId id = static_cast<LibraryId>(library);
    const std::vector<MemberSource>& members = members_[static_cast<size_t>(library)];
    if (members.size() > static_cast<size_t>(kMaxEntries)) {
      const std::string& first_beyond = members[static_cast<size_t>(kMaxEntries)].name;
      findings_.error(declared_place(id, first_beyond),
                      std::string(library_file_name(id)) + " would hold " +
                          std::to_string(members.size()) + " members, more than the " +
                          std::to_string(kMaxEntries) + " the viewer finds in a library (" +
                          quoted(first_beyond) + " is the " + std::to_string(kMaxEntries + 1) +
                          "st)");
    }
    const auto& stored = stored_[static_cast<size_t>(library)];
    for (const MemberSource& member : members) {
      const auto chain = stored.find(member.name);
      const size_t size = chain != stored.end() ? chain->second.decoded_size : member.bytes.size();
      if (const std::string problem = stored_member_problem(member, size); !problem.empty())
        findings_.error(declared_place(id, member.name), problem);
    }
  }
}

}  // namespace compiler
