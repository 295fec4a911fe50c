#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Interfaces/VELQOR/Connection/KeyCase.hpp"

namespace VELQOR {

const ConnectPropertyAlias connectPropertyAlias[9] = {
    {"proxyHostname", "PROXY_HOST"},
    {"proxyPort", "PROXY_PORT"},
    {"proxyUserName", "PROXY_USERID"},
    {"proxyPassword", "PROXY_PASSWORD"},
    {"proxyRvnAccount", "PROXY_RVN_ACCOUNT"},
    {"staleParameterReexecute", "STALE_PARAMETER_REEXECUTE"},
    {"cseKeyStorePassword", "CLIENTSIDE_ENCRYPTION_KEYSTORE_PASSWORD"},
    {"cseKeyStoreFilename", "CLIENTSIDE_ENCRYPTION_KEYSTORE_FILENAME"},
    {"cseAlterTableBatchsize", "CLIENTSIDE_ENCRYPTION_ALTER_TABLE_BATCHSIZE"},
};

const char* const ConnectProperties::SENSITIVE_PROPERTIES[9] = {
    "KEY",
    "CLIENTSIDE_ENCRYPTION_KEYSTORE_PASSWORD",
    "PROXY_PASSWORD",
    "sslKeyStore",
    "sslInternalKeyStore",
    "sslTrustStore",
    "sslUseDefaultTrustStore",
    "sslInternalTrustStore",
    "authenticationX509",
};

namespace {

constexpr char SessionVariablePrefix[] = "SESSIONVARIABLE:";
constexpr std::size_t SessionVariablePrefixLength = sizeof(SessionVariablePrefix) - 1;

bool isTrueText(const char* value) noexcept {
  return strcasecmp(value, "1") == 0 || strcasecmp(value, "TRUE") == 0 || strcasecmp(value, "YES") == 0;
}

}  // namespace

ConnectProperties::Value::Value(mion::allocator& allocator) : text(allocator, false) {}

ConnectProperties::Value::Value(const Value& other, mion::allocator& allocator) : text(other.text, allocator, false) {
  if (other.text.isNull()) text.set(nullptr, 0, other.text.getEncoding());
}

ConnectProperties::Value::~Value() { wipe(); }

void ConnectProperties::Value::wipe() noexcept {
  if (text.length() > 0) Crypto::CryptoUtil::secureZero(const_cast<char*>(text.buffer()), text.length());
}

ConnectProperties::ConnectProperties(mion::allocator& allocator) : m_allocator(allocator), m_properties(allocator) {}

ConnectProperties::ConnectProperties(const ConnectProperties& other, mion::allocator& allocator)
    : m_allocator(allocator), m_properties(other.m_properties, allocator) {}

ConnectProperties::ConnectProperties(const ConnectProperties& other) : ConnectProperties(other, other.m_allocator) {}

ConnectProperties::~ConnectProperties() = default;

void ConnectProperties::findSessionVariable(const char* key, std::size_t& length) const {
  length = strncasecmp(key, SessionVariablePrefix, SessionVariablePrefixLength) == 0 ? SessionVariablePrefixLength
                                                                                     : std::strlen(key);
}

ConnectProperties::String ConnectProperties::normalise(const char* key, bool verbatim) const {
  String result(key, m_allocator);
  if (verbatim) return result;
  std::size_t upper = 0;
  findSessionVariable(key, upper);
  if (upper == 0) return result;
  // The characters made writable once, not once per character.
  foldKey(&*result.begin(), upper);
  return result;
}

ConnectProperties::String ConnectProperties::lookupKey(const char* key, bool verbatim) const {
  std::size_t upper = 0;
  if (!verbatim) findSessionVariable(key, upper);
  // Already in normal form: the caller's text itself, neither copied nor allocated.
  if (isFoldedKey(key, upper)) return String(mion::read_only, key);
  return normalise(key, verbatim);
}

const ConnectProperties::Value* ConnectProperties::find(const char* key, bool verbatim) const {
  if (key == nullptr || *key == '\0') return nullptr;
  return findNormalised(lookupKey(key, verbatim));
}

const ConnectProperties::Value* ConnectProperties::findNormalised(const String& key) const {
  const auto found = m_properties.find(key);
  return found == m_properties.end() ? nullptr : &found->second;
}

const char* ConnectProperties::findOriginalKeyFromAlias(const char* key) const {
  // Every alias starts with a letter: a different first letter cannot match,
  // and most keys looked up are no alias at all.
  const unsigned char first = static_cast<unsigned char>(*key) | 0x20;
  for (const ConnectPropertyAlias& a : connectPropertyAlias) {
    if ((static_cast<unsigned char>(*a.alias) | 0x20) == first && strcasecmp(a.alias, key) == 0) return a.key;
  }
  return nullptr;
}

void ConnectProperties::setProperty(const char* key, const EncodedString& value, bool verbatim) {
  if (key == nullptr || *key == '\0') return;
  if (!verbatim) {
    const char* canonical = findOriginalKeyFromAlias(key);
    if (canonical != nullptr) key = canonical;
  }
  String normalised = normalise(key, verbatim);
  auto found = m_properties.find(normalised);
  if (found == m_properties.end()) {
    Value fresh(m_allocator);
    if (!value.isNull()) fresh.text.set(value.buffer(), static_cast<std::int64_t>(value.length()), value.getEncoding());
    m_properties.insert(normalised, fresh);
    return;
  }
  Value& stored = found->second;
  stored.wipe();
  if (value.isNull()) {
    // An empty ASCII text that stays marked null.
    stored.text.set(nullptr, 0, VELQOR_StringEncodingType::Ascii);
  } else {
    stored.text.set(value.buffer(), static_cast<std::int64_t>(value.length()), value.getEncoding());
  }
}

void ConnectProperties::setProperty(const char* key, const void* value, std::int64_t length, Encoding encoding,
                                    bool verbatim, bool eraseIfEmpty) {
  EncodedString text(m_allocator, true);
  if (value != nullptr) text.set(value, length, encoding);
  if (eraseIfEmpty && (text.isNull() || text.strlen() == 0)) {
    erase(key);
    return;
  }
  setProperty(key, text, verbatim);
  if (text.length() > 0) Crypto::CryptoUtil::secureZero(const_cast<char*>(text.buffer()), text.length());
}

void ConnectProperties::setProperty(const char* key, const void* value, Encoding encoding, bool verbatim,
                                    bool eraseIfEmpty) {
  if (key == nullptr || *key == '\0') return;
  setProperty(key, value, EncodedString::NullTerminated, encoding, verbatim, eraseIfEmpty);
}

void ConnectProperties::put(const char* key, const char* value) {
  setProperty(key, value, VELQOR_StringEncodingType::Ascii, false, true);
}

void ConnectProperties::erase(const char* key) {
  if (key == nullptr || *key == '\0') return;
  m_properties.erase(normalise(key, false));
}

void ConnectProperties::clear() { m_properties.clear(); }

const char* ConnectProperties::getProperty(const char* key) const { return get(key, nullptr); }

const char* ConnectProperties::get(const char* key, const char* defaultValue) const {
  return getProperty(key, defaultValue, false);
}

const EncodedString* ConnectProperties::getEncodedProperty(const char* key, bool verbatim) const {
  if (key == nullptr || *key == '\0') return nullptr;
  // Normalised once for the lookup and, on a miss, the alias search.
  const String normalised = lookupKey(key, verbatim);
  const Value* value = findNormalised(normalised);
  if (value == nullptr && !verbatim) {
    const char* canonical = findOriginalKeyFromAlias(normalised.c_str());
    if (canonical != nullptr) value = find(canonical, false);
  }
  return value == nullptr || value->text.length() == 0 ? nullptr : &value->text;
}

const char* ConnectProperties::getProperty(const char* key, const char* defaultValue, bool verbatim) const {
  const EncodedString* value = getEncodedProperty(key, verbatim);
  return value == nullptr ? defaultValue : value->buffer();
}

bool ConnectProperties::containsProperty(const char* key, bool verbatim) const {
  return find(key, verbatim) != nullptr;
}

bool ConnectProperties::testBooleanProperty(const char* value, bool defaultValue) const {
  return value == nullptr ? defaultValue : isTrueText(value);
}

bool ConnectProperties::getBooleanProperty(const char* key, bool defaultValue) const {
  return testBooleanProperty(getProperty(key, nullptr, false), defaultValue);
}

bool ConnectProperties::isPropertySetExplicitlyFalse(const char* key) const {
  const char* value = getProperty(key, nullptr, false);
  return value != nullptr && (strcasecmp(value, "0") == 0 || strcasecmp(value, "OFF") == 0 ||
                              strcasecmp(value, "NO") == 0 || strcasecmp(value, "FALSE") == 0);
}

std::uint32_t ConnectProperties::getUInt4Property(const char* key, std::uint32_t defaultValue) const {
  const char* value = getProperty(key, nullptr, false);
  return value == nullptr ? defaultValue : static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
}

bool ConnectProperties::isSensitiveProperty(const EncodedString& key) {
  for (const char* ending : SENSITIVE_PROPERTIES) {
    if (key.endsWithAsciiCaseInsensitive(ending)) return true;
  }
  return false;
}

void ConnectProperties::trace(mion::basic_ostream<char, mion::char_traits<char>>& stream) const {
  for (const auto& entry : m_properties) {
    const EncodedString key(entry.first, m_allocator, false);
    stream << "  " << entry.first.c_str();
    if (isSensitiveProperty(key)) {
      stream << ": ***";
    } else {
      stream << ": " << entry.second.text.buffer();
    }
    stream << '\n';
    stream.flush();
  }
}

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const ConnectProperties& properties) {
  properties.trace(os);
  return os;
}

Communication::Protocol::DistributionMode ConnectProperties::StringToDistributionMode(const char* text) {
  using Communication::Protocol::DistributionMode;
  if (text == nullptr) return DistributionMode::Off;
  if (strcasecmp(text, "statement") == 0 || strcasecmp(text, "statement_only") == 0) {
    return DistributionMode::Statement;
  }
  if (strcasecmp(text, "connection") == 0) return DistributionMode::Connection;
  if (strcasecmp(text, "all") == 0) return DistributionMode::All;
  return DistributionMode::Off;
}

const char* ConnectProperties::DistributionModeToString(Communication::Protocol::DistributionMode mode) {
  switch (static_cast<int>(mode)) {
    case 1:
      return "CONNECTION";
    case 2:
      return "STATEMENT";
    case 3:
      return "ALL";
    default:
      return "OFF";
  }
}

}  // namespace VELQOR
