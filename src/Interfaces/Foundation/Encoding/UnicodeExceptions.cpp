/*
 * Constructs the malformed-text exception: the raise site gives only file and line, and the error
 * definition is fixed here.
 */
#include "Interfaces/Foundation/Encoding/UnicodeExceptions.hpp"

#include "Interfaces/Foundation/Encoding/SupportErrors.hpp"

namespace support {
namespace UC {

invalid_character_encoding::invalid_character_encoding(const char* file, int line) noexcept
    : mion::runtime_error(file, line, support__ERR_SUPPORT_INVALID_CHARACTER_ENCODING()) {}

}  // namespace UC
}  // namespace support
