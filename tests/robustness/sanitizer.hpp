// VISCOHYPER_ADDRESS_SANITIZER is defined when AddressSanitizer instruments
// this build (GCC's macro or clang's feature test), so the longest tests can
// run a shorter history there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VISCOHYPER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VISCOHYPER_ADDRESS_SANITIZER 1
#endif
#endif
