#pragma once
// What an application's SQL text allows the key administration that the
// server may ask for in the reply: the statement notes it before it executes.

#include <cstddef>

namespace VELQOR {
namespace ClientEncryption {

// What an SQL text may ask of the local key store through reply options.
enum class KeyAdministrationKind { None, CreateOrAlter, Drop };
KeyAdministrationKind keyAdministrationKind(const char* sql, std::size_t length);

}  // namespace ClientEncryption
}  // namespace VELQOR
