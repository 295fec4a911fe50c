// Lock objects of the kernel thread layer over POSIX mutexes and condition
// variables, declared in the installed header. Results are the thread layer's
// codes (krn/thr/thrxx.hpp).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "krn/include/kintar_kernel.h"
