// SPDX-License-Identifier: MIT
// `rpk export --web SRC_OR_DIR -o OUT [--title=TEXT] [--viewer=DIR]`: the
// presentation as a static folder for the web. argv starts after "export".
// Returns the exit status (0, 1 on faults, 2 on usage).
#pragma once

int rpk_export_command(int argc, char** argv);
