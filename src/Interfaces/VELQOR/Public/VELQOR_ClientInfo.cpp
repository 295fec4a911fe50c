/*
 * Passes client info calls on to an implementation that the view only points at, so without one a
 * store is dropped and a read finds no key. The shorter setProperty forms end in the one that
 * takes a length, which holds the null check and the handling of lack of memory.
 */
#include "Interfaces/VELQOR/Public/VELQOR_ClientInfo.hpp"

#include "Interfaces/VELQOR/Connection/ClientInfo.hpp"

#include <new>

namespace VELQOR {

void VELQOR_ClientInfo::setProperty(const char* key, const char* value) {
  setProperty(key, value, EncodedString::NullTerminated, VELQOR_StringEncodingType::Ascii);
}

void VELQOR_ClientInfo::setProperty(const char* key, const char* value, VELQOR_StringEncodingType::Encoding encoding) {
  setProperty(key, value, EncodedString::NullTerminated, encoding);
}

void VELQOR_ClientInfo::setProperty(const char* key, const char* value, std::int64_t length,
                                    VELQOR_StringEncodingType::Encoding encoding) {
  if (m_clientInfo == nullptr) return;
  try {
    m_clientInfo->setProperty(key, value, length, encoding);
  } catch (const std::bad_alloc&) {
    m_clientInfo->setAllocationFailed();
  }
}

const char* VELQOR_ClientInfo::getProperty(const char* key, const char* defaultValue) const {
  if (m_clientInfo == nullptr) return defaultValue;
  return m_clientInfo->getProperty(key, defaultValue, true);
}

VELQOR_Retcode VELQOR_ClientInfo::getProperty(const char* key, char* buffer, std::int64_t* length,
                                              std::size_t bufferSize, VELQOR_StringEncodingType::Encoding encoding,
                                              bool terminate) const {
  // Returns before buffer or length is written, so both keep what the caller had in them.
  if (m_clientInfo == nullptr) return VELQOR_NO_DATA_FOUND;
  try {
    return m_clientInfo->getProperty(key, buffer, length, bufferSize, encoding, terminate);
  } catch (const std::bad_alloc&) {
    // Other exceptions pass through; only lack of memory is turned into a code.
    return VELQOR_NOT_OK;
  }
}

}  // namespace VELQOR
