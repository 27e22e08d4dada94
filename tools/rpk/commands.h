// SPDX-License-Identifier: MIT
// The rpk commands that live in files of their own; argv starts after the
// command's name, and each returns the exit status.
#pragma once

int rpk_decompile_command(int argc, char** argv);
int rpk_diff_command(int argc, char** argv);
