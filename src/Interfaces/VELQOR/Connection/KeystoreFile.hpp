#pragma once
// The file of the local key store that client-side encryption opens: the
// connection names it from its connect properties; the key administration,
// which keeps the process-wide key store, defines this.

namespace VELQOR::ClientEncryption {

// Process-wide: the last connect with a key store password decides the file (null: the default).
void useKeystoreFile(const char* name);

}  // namespace VELQOR::ClientEncryption
