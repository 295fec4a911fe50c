#pragma once
// Public view of a connection's client info; owns nothing. Storing a value
// never raises: lack of memory marks the client info as having lost an entry,
// which the next request reports.

#include <cstddef>
#include <cstdint>

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Public/PublicExport.hpp"

namespace VELQOR {

class ClientInfo;

class VELQOR_EXPORT VELQOR_ClientInfo {
 public:
  VELQOR_ClientInfo() noexcept = default;
  explicit VELQOR_ClientInfo(ClientInfo* clientInfo) noexcept : m_clientInfo(clientInfo) {}
  void setImplementation(ClientInfo* clientInfo) noexcept { m_clientInfo = clientInfo; }

  // Zero-terminated ASCII value.
  void setProperty(const char* key, const char* value);
  void setProperty(const char* key, const char* value, VELQOR_StringEncodingType::Encoding encoding);
  void setProperty(const char* key, const char* value, std::int64_t length,
                   VELQOR_StringEncodingType::Encoding encoding);
  // The stored value, or defaultValue when the key is not set.
  [[nodiscard]] const char* getProperty(const char* key, const char* defaultValue = nullptr) const;
  // The implementation's code; NO_DATA_FOUND without client info or key, NOT_OK without memory.
  VELQOR_Retcode getProperty(const char* key, char* buffer, std::int64_t* length, std::size_t bufferSize,
                             VELQOR_StringEncodingType::Encoding encoding, bool terminate) const;

 private:
  ClientInfo* m_clientInfo = nullptr;
};

}  // namespace VELQOR
