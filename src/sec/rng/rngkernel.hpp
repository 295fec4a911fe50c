// The store's one source of random bytes until the runtime's own generator
// exists: the kernel's generator (getrandom, else /dev/urandom). Every
// random byte of the store is drawn through this function and nothing else.
#pragma once

#include <cstddef>

extern "C" {

// 0 when all `length` bytes were filled, 2 when the kernel could not deliver.
int Rng_KernelRandom(void* buffer, std::size_t length);

}  // extern "C"
