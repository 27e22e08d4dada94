// SPDX-License-Identifier: MIT
// The bytes of each library that the viewer reads before its first screen
// is on view, written into the exported page so that it can ask for exactly
// those at once.
#pragma once

#include <filesystem>
#include <string>

// "NAME SIZE FROM-TO FROM-TO...;NAME ..." ([FROM, TO) in bytes) for the
// three libraries in `libraries`; a library that cannot be opened is left
// out, and so is a member it lacks.
std::string first_screen_bytes(const std::filesystem::path& libraries);
