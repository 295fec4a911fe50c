/*
 * Holds connection settings in a map, with a hash index over the map's entries that serves
 * lookups. A key is first turned into a probe, which fixes how many leading characters are
 * compared without case; setters and getters then resolve aliases unless the key is verbatim.
 * Setters lead to the one taking an EncodedString, which overwrites an entry or adds it to both
 * map and index; these two must change together. The typed getters build on getEncodedProperty.
 * Value bytes are zeroed when replaced or destroyed.
 */
#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "BasisClient/StringFunctions.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Interfaces/VELQOR/Connection/ConnectPropertyKeys.hpp"
#include "Interfaces/VELQOR/Transport/KeyCase.hpp"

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

// isSensitiveProperty matches these as endings, ignoring case, so the entry KEY also covers a name
// such as MYKEY.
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

// The hash of each alias upper-cased: a key whose hash is none of them is no alias.
struct AliasHashes {
  std::uint32_t hash[std::size(connectPropertyAlias)];
  AliasHashes() noexcept {
    for (std::size_t i = 0; i < std::size(connectPropertyAlias); ++i) {
      // Folded throughout, as probe does for ordinary keys, or else the hashes could not match
      // those of incoming keys.
      hash[i] = KeyProbe(connectPropertyAlias[i].alias, KeyProbe::FoldAll).hash;
    }
  }
};

bool startsWithSessionVariable(const char* key) noexcept {
  return (*key == 'S' || *key == 's') &&
         BasisClient::strncasecmp(key, SessionVariablePrefix, SessionVariablePrefixLength) == 0;
}

// The canonical key of an alias given as probe (folded throughout), else null.
const char* aliasedKey(const KeyProbe& key) noexcept {
  // Only fully folded probes qualify: a verbatim key, or a session variable with a name after the
  // prefix, is no alias.
  if (key.folded != key.length) return nullptr;
  static const AliasHashes aliasHashes;
  for (std::size_t i = 0; i < std::size(connectPropertyAlias); ++i) {
    // Equal hashes do not prove equal keys, hence the comparison of the text.
    if (aliasHashes.hash[i] == key.hash && BasisClient::strcasecmp(connectPropertyAlias[i].alias, key.text) == 0) {
      return connectPropertyAlias[i].key;
    }
  }
  return nullptr;
}

bool isTrueText(const char* value) noexcept {
  return BasisClient::strcasecmp(value, "1") == 0 || BasisClient::strcasecmp(value, "TRUE") == 0 ||
         BasisClient::strcasecmp(value, "YES") == 0;
}

}  // namespace

ConnectProperties::Value::Value(mion::allocator& allocator) : text(allocator, false) {}

ConnectProperties::Value::Value(const Value& other, mion::allocator& allocator) : text(other.text, allocator, false) {
  // Keeps the null mark on the copy, so that null and empty stay distinct.
  if (other.text.isNull()) text.set(nullptr, 0, other.text.getEncoding());
}

ConnectProperties::Value::~Value() { wipe(); }

void ConnectProperties::Value::wipe() noexcept {
  if (text.length() > 0) Crypto::CryptoUtil::secureZero(const_cast<char*>(text.buffer()), text.length());
}

ConnectProperties::ConnectProperties(mion::allocator& allocator)
    : m_allocator(allocator), m_properties(allocator), m_index(allocator) {}

ConnectProperties::ConnectProperties(const ConnectProperties& other, mion::allocator& allocator)
    : m_allocator(allocator), m_properties(other.m_properties, allocator), m_index(allocator) {
  // The index refers to entries of its own map, so it is rebuilt over the copied ones rather than
  // copied.
  m_index.rebuild(m_properties);
}

ConnectProperties::ConnectProperties(const ConnectProperties& other) : ConnectProperties(other, other.m_allocator) {}

ConnectProperties::~ConnectProperties() = default;

// Gives the number of leading characters to fold: 16 for SESSIONVARIABLE:myVar, whose name keeps
// its case, and the full length for a key without the prefix.
void ConnectProperties::findSessionVariable(const char* key, std::size_t& length) const {
  length = startsWithSessionVariable(key) ? SessionVariablePrefixLength : std::strlen(key);
}

ConnectProperties::String ConnectProperties::normalise(const char* key, bool verbatim) const {
  String result(key, m_allocator);
  if (verbatim) return result;
  std::size_t upper = 0;
  findSessionVariable(key, upper);
  // An empty key has no first character to take the address of.
  if (upper == 0) return result;
  // The characters made writable once, not once per character.
  foldKey(&*result.begin(), upper);
  return result;
}

// Must fold the same part of the key as normalise: the hash made here is filed in the index for
// the key normalise stores, and a difference could make the entry impossible to find.
KeyProbe ConnectProperties::probe(const char* key, bool verbatim) noexcept {
  if (verbatim) return KeyProbe(key, 0);
  return KeyProbe(key, startsWithSessionVariable(key) ? SessionVariablePrefixLength : KeyProbe::FoldAll);
}

const ConnectProperties::Value* ConnectProperties::find(const char* key, bool verbatim) const {
  if (key == nullptr || *key == '\0') return nullptr;
  return find(probe(key, verbatim));
}

const ConnectProperties::Value* ConnectProperties::find(const KeyProbe& key) const noexcept {
  const auto* entry = m_index.find(key);
  return entry == nullptr ? nullptr : &entry->second;
}

// value must not be the text already stored under key, whose bytes are zeroed before value is
// read. An existing entry is reused, so its place in the index stays valid.
void ConnectProperties::setProperty(const char* key, const EncodedString& value, bool verbatim) {
  if (key == nullptr || *key == '\0') return;
  KeyProbe lookup = probe(key, verbatim);
  if (!verbatim) {
    if (const char* canonical = aliasedKey(lookup)) {
      key = canonical;
      // The first probe holds the alias's hash; the index has to be searched by that of the key it
      // stands for.
      lookup = probe(key, false);
    }
  }
  if (auto* found = m_index.find(lookup)) {
    Value& stored = found->second;
    stored.wipe();
    if (value.isNull()) {
      // An empty ASCII text that stays marked null.
      stored.text.set(nullptr, 0, VELQOR_StringEncodingType::Ascii);
    } else {
      stored.text.set(value.buffer(), static_cast<std::int64_t>(value.length()), value.getEncoding());
    }
    return;
  }
  // A null value is stored as it stands; any other is set in place, and the
  // key leaves again when that fails.
  const Value fresh(m_allocator);
  // Index room comes before the insert: if it cannot be had, the map is still unchanged.
  m_index.reserveOneMore(m_properties);
  auto& entry = *m_properties.insert(normalise(key, verbatim), fresh).first;
  m_index.add(entry, lookup.hash);
  if (value.isNull()) return;
  try {
    entry.second.text.set(value.buffer(), static_cast<std::int64_t>(value.length()), value.getEncoding());
  } catch (...) {
    eraseEntry(entry);
    throw;
  }
}

void ConnectProperties::setProperty(const char* key, const void* value, std::int64_t length, Encoding encoding,
                                    bool verbatim, bool eraseIfEmpty) {
  EncodedString text(m_allocator, true);
  if (value != nullptr) text.set(value, length, encoding);
  // A checked switch keeps an empty text so that the connect refuses it: ENCRYPT= must not
  // mean plain text any more than ENCRYPT=on does.
  if (eraseIfEmpty && (text.isNull() || (text.strlen() == 0 && !isCheckedSwitch(key)))) {
    erase(key);
    return;
  }
  setProperty(key, text, verbatim);
  // The local copy may hold a password, so it is zeroed once the value is stored.
  if (text.length() > 0) Crypto::CryptoUtil::secureZero(const_cast<char*>(text.buffer()), text.length());
}

void ConnectProperties::setProperty(const char* key, const void* value, Encoding encoding, bool verbatim,
                                    bool eraseIfEmpty) {
  if (key == nullptr || *key == '\0') return;
  setProperty(key, value, EncodedString::NullTerminated, encoding, verbatim, eraseIfEmpty);
}

// Takes ASCII text; a null one erases the key instead, and so does an empty one unless the key is
// a checked switch.
void ConnectProperties::put(const char* key, const char* value) {
  setProperty(key, value, VELQOR_StringEncodingType::Ascii, false, true);
}

void ConnectProperties::erase(const char* key) {
  if (key == nullptr || *key == '\0') return;
  if (auto* entry = m_index.find(probe(key, false))) eraseEntry(*entry);
}

void ConnectProperties::eraseEntry(Map::value_type& entry) noexcept {
  // Looked up while the key is still alive. The index lets go before the map frees the entry, or
  // it would refer to freed memory.
  const auto found = m_properties.find(entry.first);
  m_index.remove(entry);
  m_properties.erase(found);
}

void ConnectProperties::clear() {
  // Index first, for it refers to the entries the map is about to free.
  m_index.clear();
  m_properties.clear();
}

const char* ConnectProperties::getProperty(const char* key) const { return get(key, nullptr); }

const char* ConnectProperties::get(const char* key, const char* defaultValue) const {
  return getProperty(key, defaultValue, false);
}

// The result points into the store and holds only until that value is changed or erased. An alias
// is tried only after the key as given finds nothing. An empty value counts as absent, so the
// getters built on this fall back to their default.
const EncodedString* ConnectProperties::getEncodedProperty(const char* key, bool verbatim) const {
  if (key == nullptr || *key == '\0') return nullptr;
  // Hashed once for the lookup and, on a miss, the alias search.
  const KeyProbe lookup = probe(key, verbatim);
  const Value* value = find(lookup);
  if (value == nullptr && !verbatim) {
    const char* canonical = aliasedKey(lookup);
    if (canonical != nullptr) value = find(canonical, false);
  }
  return value == nullptr || value->text.length() == 0 ? nullptr : &value->text;
}

const char* ConnectProperties::getProperty(const char* key, const char* defaultValue, bool verbatim) const {
  const EncodedString* value = getEncodedProperty(key, verbatim);
  return value == nullptr ? defaultValue : value->buffer();
}

// Unlike the getters, this resolves no alias and also finds a key whose value is empty or null.
bool ConnectProperties::containsProperty(const char* key, bool verbatim) const {
  return find(key, verbatim) != nullptr;
}

// The default stands in only for a missing value: ON is not among the accepted words and gives
// false even when the default is true.
bool ConnectProperties::testBooleanProperty(const char* value, bool defaultValue) const {
  return value == nullptr ? defaultValue : isTrueText(value);
}

bool ConnectProperties::getBooleanProperty(const char* key, bool defaultValue) const {
  return testBooleanProperty(getProperty(key, nullptr, false), defaultValue);
}

// Not the opposite of getBooleanProperty: for a value of ON both return false, and an absent key
// is not explicitly false.
bool ConnectProperties::isPropertySetExplicitlyFalse(const char* key) const {
  const char* value = getProperty(key, nullptr, false);
  return value != nullptr &&
         (BasisClient::strcasecmp(value, "0") == 0 || BasisClient::strcasecmp(value, "OFF") == 0 ||
          BasisClient::strcasecmp(value, "NO") == 0 || BasisClient::strcasecmp(value, "FALSE") == 0);
}

// Digits are read up to the first other character: 12x gives 12, and abc gives 0 rather than the
// default, which serves only absent or empty values. The cast keeps the low 32 bits.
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

// Case is ignored; null and unknown words, ON among them, give Off.
Communication::Protocol::DistributionMode ConnectProperties::StringToDistributionMode(const char* text) {
  using Communication::Protocol::DistributionMode;
  if (text == nullptr) return DistributionMode::Off;
  if (BasisClient::strcasecmp(text, "statement") == 0 || BasisClient::strcasecmp(text, "statement_only") == 0) {
    return DistributionMode::Statement;
  }
  if (BasisClient::strcasecmp(text, "connection") == 0) return DistributionMode::Connection;
  if (BasisClient::strcasecmp(text, "all") == 0) return DistributionMode::All;
  return DistributionMode::Off;
}

const char* ConnectProperties::DistributionModeToString(Communication::Protocol::DistributionMode mode) {
  // The case numbers have to agree with the values of DistributionMode; other values read as OFF.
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
