// SPDX-License-Identifier: MIT
// Helpers of the decompiler tests: a presentation's libraries written from a
// compilation, and a round trip (decompile, build) compared member by member
// through the library layer.
#pragma once

#include <string>

#include "tools/compiler/compile.h"
#include "tools/decompiler/decompile.h"
#include "tools/decompiler/found.h"

namespace test {

// The three libraries of the compilation, written into dir.
void write_compilation(const Compilation& compilation, const std::string& dir);
// The sample presentation built into dir.
void build_sample(const std::string& dir);

// Decompiles dir into src, builds src into rebuilt and expects the same
// members (names, decoded bytes, kinds, item counts) in both, and no more.
void expect_round_trip(const std::string& dir, const std::string& src, const std::string& rebuilt,
                       DecompileReport& report);

// Every member found in a is found alike in b, and b holds no other.
void expect_same_members(const std::string& a, const std::string& b);

std::string slurp(const std::string& path);

}  // namespace test
