// HMAC (RFC 2104) and PBKDF2 (RFC 8018 section 5.2) over the generic hash
// interface; every algorithm of haxx.hpp serves, CRC-32 included. Declared in
// the installed header. Secrets on the stack are wiped before return.
#pragma once

#include "krn/ha/haxx.hpp"
