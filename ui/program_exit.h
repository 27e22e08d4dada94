// SPDX-License-Identifier: MIT
// The program's orderly end. The exit confirmation calls it from wherever the
// reader is, but it belongs to the program's start and end in app/; this
// header is where the dialogs name it.
#pragma once

[[noreturn]] void shutdown();
