// SPDX-License-Identifier: MIT
// The viewer that rpk's commands run: the one beside this rpk (installed),
// the one in the build tree's app/ folder, or rpkview on PATH.
#pragma once

#include <string>

std::string viewer_beside_rpk();
// What to add to "cannot run VIEWER: REASON" when the viewer sought on PATH
// is not there (errno ENOENT): the package that installs it; else nothing.
const char* viewer_package_hint(const std::string& viewer, int error);
