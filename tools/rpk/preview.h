// SPDX-License-Identifier: MIT
// `rpk preview SRC`: the presentation rebuilt on every save and shown anew.
#pragma once

// argv starts after "preview". Returns the exit status (0, 1, 2 on usage).
int rpk_preview_command(int argc, char** argv);
