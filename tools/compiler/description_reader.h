// SPDX-License-Identifier: MIT
// Reading the "description" key of a manifest section (the manifest's reader
// and nothing else uses this).
#pragma once

#include <toml++/toml.h>

#include <string>
#include <vector>

#include "tools/compiler/descriptions.h"

// A string (in the fallback language, the first of languages) or a table of
// the presentation's language letters; problems become findings. A text may
// have at most kLongestDescription characters.
Description read_description(const toml::table& table, const std::string& section,
                             const std::vector<int>& languages, Findings& findings);
