// SPDX-License-Identifier: MIT
// The functions of a library opened at run time (open_shared_library), for
// what the viewer uses only when it is there: the speech synthesizer, the
// desktop's settings.
#pragma once

#include <type_traits>

#include "platform/system.h"

namespace platform {

// Points function at the library's function of that name; false when the
// library has none.
template <typename Function>
bool find_function(void* library, Function& function, const char* name) {
  function =
      reinterpret_cast<std::remove_reference_t<Function>>(shared_library_function(library, name));
  return function != nullptr;
}

}  // namespace platform
