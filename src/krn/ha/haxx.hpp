// The kernel runtime's message digests: MD5, SHA-1, SHA-256, SHA-384,
// SHA-512 and CRC-32 through one caller-owned context, plus the per-algorithm
// entry points. Declared in the installed header, with their return codes.
#pragma once

#include <cstdint>

#include "krn/include/kintar_kernel.h"
