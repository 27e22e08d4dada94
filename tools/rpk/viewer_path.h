// SPDX-License-Identifier: MIT
// The viewer that rpk's commands run: the one beside this rpk (installed),
// the one in the build tree's app/ folder, or rpkview on PATH.
#pragma once

#include <string>

std::string viewer_beside_rpk();
