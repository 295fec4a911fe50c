// The operating system's generator (getrandom, else /dev/urandom): the runtime
// generator mixes these bytes into everything it hands out.
#pragma once

#include <cstddef>

extern "C" {

// 0 when all `length` bytes were filled, 2 when the kernel could not deliver.
int Rng_KernelRandom(void* buffer, std::size_t length);

}  // extern "C"
