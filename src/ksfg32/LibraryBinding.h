// Binding a library's functions by name (dlsym), for the camera libraries
// the camera library loads at run time.
#pragma once

#include <dlfcn.h>

namespace ksfg {

// True when `library` exports `name`; `function` then points to it.
template <typename F>
bool Bind(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace ksfg
