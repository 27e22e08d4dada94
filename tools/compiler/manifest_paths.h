// SPDX-License-Identifier: MIT
// The files a manifest names lie in the presentation's folder: a path is
// relative to it and stays inside it once every link on its way is followed,
// so that a source tree cannot pull another file of the machine into the
// libraries (and from there onto a web page). The fonts the build takes from
// the system when the manifest names none are the build's own choice and are
// not checked.
#pragma once

#include <filesystem>
#include <string>

#include "tools/compiler/findings.h"
#include "tools/compiler/manifest.h"

// Empty when file, named in the manifest of the tree at canonical_root (a
// path without links, as std::filesystem::canonical gives it), lies inside
// the tree; otherwise what is wrong with it.
std::string path_outside_tree(const std::filesystem::path& canonical_root, const std::string& file);

// One error at its declaration for every file of the manifest that lies
// outside source_root.
void check_manifest_paths(const std::string& source_root, const Manifest& manifest,
                          Findings& findings);
