#ifndef BANDTILE_LEAK_CHECK_HPP
#define BANDTILE_LEAK_CHECK_HPP

// LeakSanitizer's verdict on the heap right now, where the build has it.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BANDTILE_HAS_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(BANDTILE_HAS_LSAN)
#define BANDTILE_HAS_LSAN 1
#endif

#ifdef BANDTILE_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

/* true when LeakSanitizer finds an unreachable block (it prints each one);
   always false in a build without it */
inline bool leakSanitizerFindsLeaks() {
#ifdef BANDTILE_HAS_LSAN
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

#endif
