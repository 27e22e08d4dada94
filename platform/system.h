// SPDX-License-Identifier: MIT
// What differs from one operating system to the next, behind one small
// header: posix/ holds the Linux (and other POSIX) side, win32/ the Windows
// side. Everything else in the platform layer is shared.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Sleeps until the monotonic clock (monotonic_ns) reaches deadline_ns; a
// signal or an early wake-up of the system's timer does not cut it short.
void sleep_until_ns(int64_t deadline_ns);

// For the tick thread: asks the system to wake it on time (a timer slack of
// its own, a priority above ordinary work where the system allows it).
void prefer_punctual_wakeups();

// Break and end requests from outside: Ctrl-C and Ctrl-Break become
// request_break, the signals or console events that would end the process
// become request_quit (the orderly end); wake is then called from a thread
// of the platform's own. Installed once.
void install_end_requests(void (*wake)());

// Sets the process up before anything else runs: writes beyond the
// file-size limit or into a pipe that nobody reads fail with an error
// instead of ending the process; a windowed program started from a console
// still writes its messages there.
void prepare_process();

// A descriptor open for writing on the system's null device, for the output
// a window's run keeps quiet; -1 when it cannot be opened.
int open_null_device();

// Makes one folder (one that only its user may enter, when private_to_user);
// false with errno set when it cannot.
bool make_directory(const std::string& path, bool private_to_user = false);

// The program's name as the person typed it: no folder, no ".exe".
std::string program_name_of(const char* argv0);

// A path made absolute against the current folder (unchanged when it is so
// already, or when the current folder cannot be known).
std::string absolute_path(const std::string& path);

// The path with every link followed and every "." and ".." resolved; empty
// when it cannot be found.
std::string real_path(const std::string& path);

// A library of the system's, opened when first wanted rather than linked:
// its handle (null when it is not there), and one of its functions (null
// when it lacks it). Libraries stay open for the life of the process.
void* open_shared_library(const std::string& name);
void* shared_library_function(void* library, const char* name);

}  // namespace platform
