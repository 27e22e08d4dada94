// SPDX-License-Identifier: MIT
// What each system's output files (output_files.cpp on POSIX systems,
// output_files_win32.cpp on Windows) give to the part every system shares
// (output_files_shared.cpp).
#pragma once

namespace output_files_system {

// Closes a descriptor that is open; gives -1, the value of one that is not.
int close_quietly(int fd);

}  // namespace output_files_system
