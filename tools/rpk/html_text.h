// SPDX-License-Identifier: MIT
// Text put into the pages rpk writes.
#pragma once

#include <string>

// The text made safe inside HTML elements and quoted attributes.
std::string html_escaped(const std::string& text);
