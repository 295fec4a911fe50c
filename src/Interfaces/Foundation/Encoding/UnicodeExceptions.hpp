// Exceptions of the Unicode helpers. Only invalid_character_encoding is
// raised (malformed text, unsupported encoding); the other three exist for
// callers that want to report such conditions themselves.
#pragma once

#include "mio/base/impl/exception_classes.hpp"

namespace support {
namespace UC {

#define QESA_UC_EXCEPTION(cls)                                                   \
  class cls : public mion::runtime_error {                                       \
   public:                                                                       \
    cls(const char* file, int line, const mion::error_code& definition) noexcept \
        : mion::runtime_error(file, line, definition) {}                         \
    cls(const cls&) noexcept = default;                                          \
    cls& operator=(const cls&) noexcept = default;                               \
    ~cls() override = default;                                                   \
    [[noreturn]] void do_throw() override { mion::do_throw(*this); }             \
  }

QESA_UC_EXCEPTION(invalid_character);
QESA_UC_EXCEPTION(incomplete_character);
QESA_UC_EXCEPTION(character_output_overflow);

#undef QESA_UC_EXCEPTION

// ERR_SUPPORT_INVALID_CHARACTER_ENCODING (200901) for the raise site.
class invalid_character_encoding : public mion::runtime_error {
 public:
  invalid_character_encoding(const char* file, int line) noexcept;
  invalid_character_encoding(const invalid_character_encoding&) noexcept = default;
  invalid_character_encoding& operator=(const invalid_character_encoding&) noexcept = default;
  ~invalid_character_encoding() override = default;
  [[noreturn]] void do_throw() override { mion::do_throw(*this); }
};

}  // namespace UC
}  // namespace support
