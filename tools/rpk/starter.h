// SPDX-License-Identifier: MIT
// `rpk new DIR`: a starter presentation to begin from.
#pragma once

// argv starts after "new". Returns the exit status (0, 1 when the folder
// cannot be written or already holds files, 2 on usage).
int rpk_new_command(int argc, char** argv);
