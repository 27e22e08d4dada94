// The functions of a library opened at run time (dlopen), for what the
// viewer uses only when it is there: the speech synthesizer, the desktop's
// settings.
#pragma once

#include <dlfcn.h>

#include <type_traits>

namespace platform {

// Points function at the library's function of that name; false when the
// library has none.
template <typename Function>
bool find_function(void* library, Function& function, const char* name) {
  function = reinterpret_cast<std::remove_reference_t<Function>>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace platform
