#pragma once
// Marks a public handle class as part of libkintar.so's interface. The library
// builds with hidden visibility; its export list then names what leaves it.

#if defined(__GNUC__)
#define VELQOR_EXPORT __attribute__((visibility("default")))
// A member of an exported class that stays inside the library.
#define VELQOR_LOCAL __attribute__((visibility("hidden")))
#else
#define VELQOR_EXPORT
#define VELQOR_LOCAL
#endif
