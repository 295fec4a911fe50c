/*
 * Turns a connect string of KEY=value pairs into login data, client settings and connect
 * properties. Parser::run walks the text once: it cuts out a key, lets scanValue find the value's
 * end, strips quotes, spaces and braces, and hands the pair to apply through a scratch block that
 * is wiped. Keys with a field of their own in ConnectAttributes go there, the others to the
 * property set. completeConnectProperties has to run after the attributes are in, because it reads
 * the server node and the two add flags.
 */
#include "Interfaces/kintar/impl/ConnectString.hpp"

#include <cstdio>
#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectProperties.hpp"

namespace kintar {

namespace {

struct KeyName {
  const char* name;
  KINTARConnAttr kind;
};

// Names that apply has no case for, such as SQLMODE, still end up as properties, like unlisted
// ones. They differ only when they stand empty at the end of the string: run then passes on
// unlisted names alone.
constexpr KeyName KEYS[] = {
    {"UID", ConnAttrUid},
    {"PWD", ConnAttrPwd},
    {"SERVERNODE", ConnAttrServerNode},
    {"SQLMODE", ConnAttrSqlMode},
    {"PACKETSIZE", ConnAttrPacketSize},
    {"COMPLETEARRAYEXECUTION", ConnAttrCompleteArrayExecution},
    {"LOCALE", ConnAttrLocale},
    {"CHOPBLANKS", ConnAttrChopBlanks},
    {"CHARSET", ConnAttrCharset},
    {"DATATRUNCATIONERROR", ConnAttrDataTruncationError},
};

constexpr const char* ALLOW_FETCH_WARNINGS = "ALLOWFETCHWARNINGS";
constexpr const char* LOB_LOCATOR_FULL_VALUE = "LOBLocator0FullValue";

bool isTrueText(const char* value) noexcept {
  return BasisClient::strcasecmp(value, "1") == 0 || BasisClient::strcasecmp(value, "TRUE") == 0 ||
         BasisClient::strcasecmp(value, "YES") == 0;
}

// A memory block wiped before it goes back: it holds password text.
class WipedBlock {
 public:
  // The allocation may fail without an exception, so get has to be checked for null before use.
  WipedBlock(mion::allocator& allocator, std::size_t size) noexcept
      : m_allocator(allocator), m_data(static_cast<char*>(allocator.allocateNoThrow(size))), m_size(size) {}
  ~WipedBlock() {
    if (m_data == nullptr) return;
    Crypto::CryptoUtil::secureZero(m_data, m_size);
    m_allocator.deallocate(m_data);
  }
  // A copy would wipe and free the same block twice.
  WipedBlock(const WipedBlock&) = delete;
  WipedBlock& operator=(const WipedBlock&) = delete;
  char* get() const noexcept { return m_data; }

 private:
  mion::allocator& m_allocator;
  char* m_data;
  std::size_t m_size;
};

class Parser {
 public:
  Parser(const char* text, ConnectAttributes& attributes, VELQOR::VELQOR_ConnectProperties& properties,
         mion::allocator& allocator, ErrorState& state)
      : m_text(text), m_attributes(attributes), m_properties(properties), m_allocator(allocator), m_state(state) {}

  bool run() {
    m_attributes.user.clear();
    m_attributes.password.clear();
    m_attributes.serverNode.clear();
    // No value is longer than the string itself, so this one block serves for each of them with
    // its terminator.
    WipedBlock value(m_allocator, std::strlen(m_text) + 1);
    if (value.get() == nullptr) {
      m_state.setOutOfMemory();
      return false;
    }
    // Turns false on a refused CHARSET, while the remaining attributes are still read and applied.
    bool valid = true;
    std::size_t at = 0;
    for (;;) {
      // Empty attributes (";;") are skipped.
      at += std::strspn(m_text + at, " ;");
      const char* rest = m_text + at;
      const char* equals = std::strchr(rest, '=');
      if (equals == nullptr) return rest[0] == '\0' ? valid : syntaxError("missing '='", at);
      // Key: the text before "=", spaces removed around it.
      const char* keyStart = rest;
      const char* keyEnd = equals;
      while (keyEnd > keyStart && keyEnd[-1] == ' ') --keyEnd;
      if (keyEnd == keyStart) return syntaxError("missing keyword", static_cast<std::size_t>(keyStart - m_text));
      // In "UID;PWD=x" the first '=' belongs to PWD, so the ';' in front of it shows that UID has
      // none.
      if (std::memchr(keyStart, ';', static_cast<std::size_t>(keyEnd - keyStart)) != nullptr) {
        return syntaxError("missing '='", at);
      }
      const std::size_t keyLength = static_cast<std::size_t>(keyEnd - keyStart);
      // Bounds the copy into the key buffer on the stack.
      if (keyLength > ConnectAttributes::MAX_LENGTH) {
        return syntaxError("keyword too long", static_cast<std::size_t>(keyStart - m_text));
      }
      char key[ConnectAttributes::MAX_LENGTH + 1];
      std::memcpy(key, keyStart, keyLength);
      key[keyLength] = '\0';

      // Value.
      std::size_t start = static_cast<std::size_t>(equals - m_text) + 1;
      start += std::strspn(m_text + start, " ");
      if (m_text[start] == '\0') {
        // "KEY=" at the end gives nothing to apply, but a property still takes it as not given
        // (a security switch keeps it, to be refused at connect), as it would before a ";".
        if (stringToKey(key) == ConnAttrProperty) apply(key, "", 0, static_cast<std::size_t>(keyStart - m_text));
        return valid;
      }
      std::size_t end = 0;   // one past the value's last character
      std::size_t next = 0;  // where the next attribute starts; 0 at the end
      // For "UID= AB ;PWD=x" start is 5, end 8 and next 9; trimming the spaces then leaves "AB".
      if (!scanValue(start, end, next)) return false;
      const char* first = m_text + start;
      const char* last = m_text + end;
      if (*first == '\'' || *first == '"') {
        ++first;
        --last;
      }
      while (first < last && *first == ' ') ++first;
      while (last > first && last[-1] == ' ') --last;
      // Done after the trimming, so spaces inside braces stay part of the value, as in "{ a }";
      // "{a;b}" gives "a;b".
      if (last - first >= 2 && *first == '{') {
        ++first;
        --last;
      }
      const std::size_t length = static_cast<std::size_t>(last - first);
      std::memcpy(value.get(), first, length);
      value.get()[length] = '\0';
      const std::size_t position = static_cast<std::size_t>(keyStart - m_text);
      const int applied = apply(key, value.get(), length, position);
      // Wiped at once, so no password text lies in the block while later attributes are read.
      Crypto::CryptoUtil::secureZero(value.get(), length);
      if (applied < 0) return false;
      if (applied == 0) valid = false;
      // 0 can't be mistaken for a start, because an attribute after a ';' begins at 1 or later.
      if (next == 0) return valid;
      at = next;
    }
  }

 private:
  // Finds the value's extent from its first character; next is the position
  // after its ";" or 0 when it ends the string.
  bool scanValue(std::size_t start, std::size_t& end, std::size_t& next) {
    const char c = m_text[start];
    std::size_t close = 0;
    if (c == '\'' || c == '"') {
      // Nothing escapes a quote: the value ends at the next character of the same kind, while the
      // other kind and ';' are plain text inside.
      const char* q = std::strchr(m_text + start + 1, c);
      if (q == nullptr) return syntaxError("missing closing quote", start);
      close = static_cast<std::size_t>(q - m_text);
    } else {
      const char* semicolon = std::strchr(m_text + start, ';');
      const char* brace = std::strchr(m_text + start, '{');
      // In "a;X={b}" the ';' comes first, so the value is "a" and the brace belongs to the next
      // attribute.
      if (brace == nullptr || (semicolon != nullptr && semicolon < brace)) {
        end = semicolon != nullptr ? static_cast<std::size_t>(semicolon - m_text) : std::strlen(m_text);
        next = semicolon != nullptr ? end + 1 : 0;
        return true;
      }
      // A "{" before the first ";" protects everything up to the first "}".
      const char* b = std::strchr(brace, '}');
      if (b == nullptr) return syntaxError("missing '}'", static_cast<std::size_t>(brace - m_text));
      close = static_cast<std::size_t>(b - m_text);
    }
    end = close + 1;
    std::size_t after = end + std::strspn(m_text + end, " ");
    if (m_text[after] == '\0') {
      next = 0;
      return true;
    }
    // After a closing quote or brace only spaces may come before the ';' or the end, so "{a}b" is
    // refused.
    if (m_text[after] != ';') return syntaxError("unexpected character after the value", after);
    next = after + 1;
    return true;
  }

  // 1 applied, 0 refused with the parse going on (invalid CHARSET), -1 failed.
  int apply(const char* key, const char* value, std::size_t length, std::size_t position) {
    switch (stringToKey(key)) {
      case ConnAttrUid:
        return append(m_attributes.user, "UID", value, length, position);
      case ConnAttrPwd:
        return append(m_attributes.password, "PWD", value, length, position);
      case ConnAttrServerNode:
        return append(m_attributes.serverNode, "SERVERNODE", value, length, position);
      case ConnAttrCharset:
        // The message is already in the state, and 0 lets run go on to the next attribute.
        return setCharsetValue(value, m_attributes.charset, m_state) ? 1 : 0;
      case ConnAttrDataTruncationError:
        // A value that is not true text leaves the flag as it is.
        if (isTrueText(value)) m_attributes.truncationIsError = true;
        return 1;
      default:
        // The connect string has its own setting for these two, so completeConnectProperties must
        // not put its "1" over it.
        if (BasisClient::strcasecmp(key, ALLOW_FETCH_WARNINGS) == 0) m_attributes.addAllowFetchWarnings = false;
        if (BasisClient::strcasecmp(key, LOB_LOCATOR_FULL_VALUE) == 0) m_attributes.addLobLocator0FullValue = false;
        m_properties.setProperty(key, value);
        return 1;
    }
  }

  // Repeated keys concatenate their values; the whole never exceeds the limit.
  int append(SecureStore::SecretText& target, const char* key, const char* value, std::size_t length,
             std::size_t position) {
    const std::size_t held = target.size();
    // This check also bounds the two copies into joined below.
    if (held + length > ConnectAttributes::MAX_LENGTH) {
      char message[128];
      std::snprintf(message, sizeof message,
                    "Invalid connect string: the value of %s at position %zu makes it longer than %zu characters.", key,
                    position + 1, ConnectAttributes::MAX_LENGTH);
      m_state.set(message, ErrorState::INTERFACE_ERROR, nullptr);
      return -1;
    }
    // With "UID=AB;UID=CD" the first value is stored directly and the second makes "ABCD".
    if (held == 0) {
      target.assignUtf8(value, length);
      return 1;
    }
    char joined[ConnectAttributes::MAX_LENGTH + 1];
    std::memcpy(joined, target.c_str(), held);
    std::memcpy(joined + held, value, length);
    target.assignUtf8(joined, held + length);
    // The stack buffer may hold a password, which would outlive the call.
    Crypto::CryptoUtil::secureZero(joined, sizeof joined);
    return 1;
  }

  // Positions are counted from 0 inside the parser and from 1 in the message. The fixed false lets
  // callers return the call directly.
  bool syntaxError(const char* what, std::size_t position) {
    char message[160];
    std::snprintf(message, sizeof message, "Invalid connect string: %s at position %zu.", what, position + 1);
    m_state.set(message, ErrorState::INTERFACE_ERROR, nullptr);
    return false;
  }

  const char* m_text;
  ConnectAttributes& m_attributes;
  VELQOR::VELQOR_ConnectProperties& m_properties;
  mion::allocator& m_allocator;
  ErrorState& m_state;
};

}  // namespace

// Compares without regard to case; an unknown name isn't an error but yields ConnAttrProperty.
KINTARConnAttr stringToKey(const char* key) noexcept {
  for (const KeyName& k : KEYS) {
    if (BasisClient::strcasecmp(key, k.name) == 0) return k.kind;
  }
  return ConnAttrProperty;
}

// A null text is parsed as an empty one, which clears user, password and server node and succeeds.
bool parseConnectString(const char* text, ConnectAttributes& attributes, VELQOR::VELQOR_ConnectProperties& properties,
                        mion::allocator& allocator, ErrorState& state) {
  Parser parser(text != nullptr ? text : "", attributes, properties, allocator, state);
  return parser.run();
}

// Only these three spellings count, in either case, so "UTF8" is refused. charset is written only
// on a match and keeps its former value otherwise.
bool setCharsetValue(const char* value, KINTARCharset& charset, ErrorState& state) {
  if (BasisClient::strcasecmp(value, "ASCII") == 0) {
    charset = CharsetAscii;
  } else if (BasisClient::strcasecmp(value, "UTF-8") == 0) {
    charset = CharsetUtf8;
  } else if (BasisClient::strcasecmp(value, "UCS2") == 0) {
    charset = CharsetUcs2;
  } else {
    char message[256];
    std::snprintf(message, sizeof message,
                  "Invalid CHARSET setting: '%s'.  The valid setting is 'ASCII', 'UTF-8', or 'UCS2'.", value);
    state.set(message, ErrorState::INTERFACE_ERROR, nullptr);
    return false;
  }
  return true;
}

// Sets a single attribute; unlike in the connect string, a repeated UID, PWD or SERVERNODE
// replaces the former value rather than extending it. value must not be null, since those three
// pass it to strlen.
bool setConnectAttribute(const char* key, const char* value, ConnectAttributes& attributes,
                         VELQOR::VELQOR_ConnectProperties& properties, ErrorState& state) {
  switch (stringToKey(key)) {
    case ConnAttrUid:
      attributes.user.assignUtf8(value, std::strlen(value));
      return true;
    case ConnAttrPwd:
      attributes.password.assignUtf8(value, std::strlen(value));
      return true;
    case ConnAttrServerNode:
      attributes.serverNode.assignUtf8(value, std::strlen(value));
      return true;
    case ConnAttrCharset:
      return setCharsetValue(value, attributes.charset, state);
    case ConnAttrDataTruncationError:
      if (isTrueText(value)) attributes.truncationIsError = true;
      return true;
    default:
      if (BasisClient::strcasecmp(key, ALLOW_FETCH_WARNINGS) == 0) attributes.addAllowFetchWarnings = false;
      if (BasisClient::strcasecmp(key, LOB_LOCATOR_FULL_VALUE) == 0) attributes.addLobLocator0FullValue = false;
      properties.setProperty(key, value);
      return true;
  }
}

// These are set without looking for existing values, so the call belongs before those that bring
// the application's own settings.
void addDefaultConnectProperties(VELQOR::VELQOR_ConnectProperties& properties) {
  properties.setProperty("CHOPBLANKS", "0");
  properties.setProperty("ISOLATIONLEVEL", "1");
  properties.setProperty("SPATIALTYPES", "0");
}

void completeConnectProperties(const ConnectAttributes& attributes, VELQOR::VELQOR_ConnectProperties& properties) {
  const char* node = attributes.serverNode.c_str();
  // A server node "@K1" sets KEY to "K1", unless KEY was given explicitly, which wins.
  if (node[0] == '@' && properties.getProperty("KEY") == nullptr) properties.setProperty("KEY", node + 1);
  if (attributes.addAllowFetchWarnings) properties.setProperty(ALLOW_FETCH_WARNINGS, "1");
  if (attributes.addLobLocator0FullValue) properties.setProperty(LOB_LOCATOR_FULL_VALUE, "1");
}

}  // namespace kintar
