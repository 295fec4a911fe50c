// The 16-bit string unit shared by the 16-bit layer and the modules above it.
#pragma once

#include <cstdint>

// One UTF-16 code unit in host byte order; 16-bit strings end with a zero unit.
typedef std::uint16_t ZYR_UTF16;
