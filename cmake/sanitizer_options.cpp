// Compiled into every executable of a sanitized build (PelranoTargets.cmake): the options
// AddressSanitizer starts with when the environment names none. With PELRANO_UBSAN_TRAP an
// undefined-behaviour check that fails executes a trap instruction; handle_sigill lets
// AddressSanitizer report it, with the stack that led there (the failed check's file and line),
// instead of the process dying without a word. Weak: a program that needs options of its own
// defines the function itself (and names handle_sigill=1 there too).
extern "C" const char* __asan_default_options();

extern "C" __attribute__((weak)) const char* __asan_default_options()
{
    return "handle_sigill=1";
}
