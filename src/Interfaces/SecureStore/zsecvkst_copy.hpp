// The secure store module: flat functions over parameter blocks that read,
// write, delete and list records of the store files, change the store key,
// and hold the store's inter-process lock. Every parameter-block call leaves
// a result code and an error text in a ZSecProcessingInfo.
//
// The module keeps process-wide state without locks and is not re-entrant:
// callers serialise every call within the process (the runtime's
// secure-store mutex). Between processes the store lock protects the files:
// put, delete, list and the change of key take it themselves, get does not.
#pragma once

#include <cstdint>

// The exported part, installed beside kintar.h: result codes, parameter
// blocks and the functions libkintar.so exports under their own names (its
// linker map lists them).
#include "Interfaces/SecureStore/include/kintar_store.h"

static_assert(sizeof(ZSecVKStEnvironmentInfo) == 56);

extern "C" {

void zsecvkst_getEnvironmentInfo(ZSecVKStEnvironmentInfo* info);

}  // extern "C"
