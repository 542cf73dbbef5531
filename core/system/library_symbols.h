#pragma once

#include <dlfcn.h>

namespace pelrano {

// Looks up `name` in a library opened with dlopen and stores it in `slot`, cast to the slot's
// function type (null when the library lacks it). Returns whether the library has it.
template <typename F> bool resolveSymbol(void* library, const char* name, F& slot)
{
    void* symbol = dlsym(library, name);
    slot = reinterpret_cast<F>(symbol);
    return symbol != nullptr;
}

} // namespace pelrano
