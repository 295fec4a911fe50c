// What a translator uses of the connection-bound object (statement, result
// set) it serves: the connection's allocator and settings, and the object's
// error list. Connection-bound objects implement it; translators never reach
// further into the connection.
#pragma once

#include <cstdint>
#include <memory>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Error/ErrorCode.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR {
class LOBReadHost;
class Tracer;
namespace Conversion {

// The connection settings that decide how translators are built.
struct TranslatorSettings {
  std::int32_t spatialTypes = 0;  // SPATIALTYPES: 0 off, 1 on, 2
  bool cesu8Sql = true;           // CESU8SQL: column names arrive in CESU-8
  bool chopBlanks = false;        // CHOPBLANKS
  bool chopBlanksInput = false;   // CHOPBLANKSINPUT
  bool spaceOption = false;       // SPACEOPTION
  std::int32_t dataFormatVersion = 1;
  char decimalPointSeparator = '.';  // DECIMALPOINTSEPARATOR: read as '.' in DECIMAL texts
  std::int32_t sqlMode = 2;          // SQLMODE: 2 INTERNAL ... 6 ZYRCL
};

// What the trailing-blank check reports of the connection; "null" where unknown.
struct TrailingBlankHistory {
  static constexpr unsigned TextSize = 64;
  bool everZyrcl = false;
  char sqlMode[TextSize] = "null";
  std::uint64_t sqlModeChanges = 0;
  std::uint64_t initialisations = 0;
  char initialConnect[TextSize] = "null";
  char lastConnect[TextSize] = "null";
  char disconnect[TextSize] = "null";
  char lastCommError[TextSize] = "null";
  int dataFormatVersion = 0;
  char propertyDataFormat[TextSize] = "null";
  char propertySqlMode[TextSize] = "null";
  char propertyChopBlanksInput[TextSize] = "null";
};

class ColumnCipher;

class TranslatorHost {
 public:
  virtual ~TranslatorHost() = default;
  [[nodiscard]] virtual mion::allocator& getTranslatorAllocator() noexcept = 0;
  [[nodiscard]] virtual TranslatorSettings getTranslatorSettings() const noexcept = 0;
  // Blank removal on input is expected by the connection (ZYRCL mode seen, or CHOPBLANKSINPUT).
  [[nodiscard]] virtual bool expectsChoppedInput() const noexcept { return false; }
  virtual void getTrailingBlankHistory(TrailingBlankHistory&) const noexcept {}
  // Adds one client error entry beside those already held.
  virtual void addClientError(ErrorCode code, std::int32_t nativeCode, const char* sqlState,
                              const char* message) noexcept = 0;
  // Records that memory ran out ("Memory allocation failed.", -10760, HY001): a shortage is
  // never reported as a failed read or conversion. Hosts with an error object count it there
  // without allocating.
  virtual void addMemoryAllocationFailed() noexcept {
    addClientError(ERR_UNKNOWN_ERROR, Error::MEMORY_ALLOCATION_FAILED_CODE, "HY001",
                   Error::MEMORY_ALLOCATION_FAILED_MESSAGE);
  }
  // The cipher of a client-side encrypted column from its encryption
  // information (flag byte, 16-byte key id); null, with the reason recorded,
  // when the column key cannot be had.
  [[nodiscard]] virtual std::shared_ptr<ColumnCipher> getColumnCipher(const unsigned char* encryptionInfo) {
    return nullptr;
  }
  // The connection's tracer for the translators' method frames; none by default.
  [[nodiscard]] virtual Tracer* getTranslatorTracer() const noexcept { return nullptr; }
  // The host of the LOB handles that values read with a LOB host type
  // become; none: such reads are refused.
  [[nodiscard]] virtual LOBReadHost* getLOBOutputHost() noexcept { return nullptr; }
};

}  // namespace Conversion
}  // namespace VELQOR
