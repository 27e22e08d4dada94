// SPDX-License-Identifier: MIT
// The actions behind the global hot keys. read_key runs them, but they are
// the system dialogs of ui/, a layer above: this header is the one place
// where the key reader names what the dialogs define.
#pragma once

#include <cstdint>

void show_about();
int16_t confirm_exit();
int16_t toggle_sound();
int16_t system_menu();
