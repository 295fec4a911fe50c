// Hexadecimal dumps into a trace file (declared in the installed header) and
// the conversion tables behind their character column.
#pragma once

#include <cstddef>

#include "krn/include/kintar_kernel.h"

extern "C" {

extern const unsigned char ct_ascii_to_ebcdic[256];
extern const unsigned char ct_ebcdic_to_ascii[256];

}  // extern "C"
