// Base64 (RFC 4648 section 4), Base64url (section 5) and Base16 codecs,
// declared in the installed header with their kinds, flags and return codes.
#pragma once

#include <cstdint>

#include "krn/include/kintar_kernel.h"

extern "C" {

// Builds the decoding tables once; every decoder calls it first.
void ha_initialize_rtables();

}  // extern "C"
