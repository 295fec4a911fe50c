/*
 * Stores client-info values under their exact keys and picks out the two keys that steer the
 * client. Values go through the setProperty that takes a length, which updates the steering state,
 * stores through the base class and then signals the bound sessions. The steering state lies
 * outside the property map, so clear leaves it as it is.
 */
#include "Interfaces/VELQOR/Connection/ClientInfo.hpp"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "Interfaces/VELQOR/Connection/PhysicalConnectionSet.hpp"

namespace VELQOR {

namespace {

bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

ClientInfo::ClientInfo(mion::allocator& allocator) : ConnectProperties(allocator) {}

ClientInfo::~ClientInfo() = default;

void ClientInfo::clear() {
  m_allocationFailed = false;
  ConnectProperties::clear();
}

void ClientInfo::setProperty(const char* key, const void* value, Encoding encoding) {
  setProperty(key, value, EncodedString::NullTerminated, encoding);
}

void ClientInfo::setProperty(const char* key, const void* value, std::int64_t length, Encoding encoding) {
  // Handled first because it returns: the key is neither stored nor signalled, and a null value
  // turns the flag off.
  if (key != nullptr && std::strcmp(key, "TEST_ALL_VELQOR_PCONN") == 0) {
    bool enabled = false;
    if (value != nullptr) {
      // Checked: a malformed value is refused, not read by its well-formed start.
      EncodedString text(getAllocator(), true);
      text.set(value, length, encoding);
      String ascii(getAllocator());
      text.convert(ascii, VELQOR_StringEncodingType::Ascii);
      enabled = testBooleanProperty(ascii.c_str(), false);
    }
    m_testAll = enabled;
    return;
  }
  if (key != nullptr && std::strcmp(key, "FORCE_ROUTE_TO_SITE") == 0) setForceRoutedSite(value, length, encoding);
  if (key == nullptr || *key == '\0') return;
  // Verbatim, and an empty value is kept rather than erased, so getProperty can tell it from an
  // absent key.
  ConnectProperties::setProperty(key, value, length, encoding, true, false);
  if (m_physicalConnections != nullptr) m_physicalConnections->signalChangeOfClientInfo();
}

// Starts from no forced site, so refused input also drops an earlier choice: "7" gives 7, "300"
// leaves none.
void ClientInfo::setForceRoutedSite(const void* value, std::int64_t length, Encoding encoding) {
  m_forcedSite = NoForcedSite;
  if (value == nullptr || length == 0) return;
  EncodedString text(getAllocator(), true);
  text.set(value, length, encoding);
  if (text.length() == 0) return;
  char ascii[64] = {};
  std::int64_t written = 0;
  if (text.convert(ascii, VELQOR_StringEncodingType::Ascii, sizeof(ascii), &written, nullptr, true) != VELQOR_OK) {
    return;
  }
  const int site = std::atoi(ascii);
  if (site != 0) {
    if (site >= 1 && site <= 254) m_forcedSite = static_cast<std::uint8_t>(site);
    return;
  }
  // atoi gives 0 for both "0" and "abc"; only a lone 0, with blanks allowed before it and a blank
  // or the end after it, counts as site 0.
  const char* p = ascii;
  while (isBlank(*p)) ++p;
  if (p[0] == '0' && (p[1] == '\0' || isBlank(p[1]))) m_forcedSite = 0;
}

VELQOR_Retcode ClientInfo::getProperty(const char* key, void* buffer, std::int64_t* length, std::size_t bufferSize,
                                       Encoding encoding, bool terminate) const {
  const Value* value = find(key, true);
  if (value == nullptr) return VELQOR_NO_DATA_FOUND;
  if (value->text.length() == 0) {
    if (length != nullptr) *length = -1;
    return VELQOR_OK;
  }
  return value->text.convert(buffer, encoding, bufferSize, length, nullptr, terminate);
}

ClientInfo::String ClientInfo::getCESU8Property(const char* key) const {
  const Value* value = find(key, true);
  if (value == nullptr || value->text.length() == 0) return String("Unknown", getAllocator());
  // ASCII bytes read the same in CESU-8, so they are copied without conversion.
  if (value->text.getEncoding() == VELQOR_StringEncodingType::Ascii) {
    return String(value->text.buffer(), value->text.length(), getAllocator());
  }
  String out(getAllocator());
  value->text.convert(out, VELQOR_StringEncodingType::CESU8);
  return out;
}

}  // namespace VELQOR
