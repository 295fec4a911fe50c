/*
 * Splits a communication URI into scheme, kind, address and decoded arguments, and writes such
 * texts piece by piece. Parsing cuts at the raw separators first and decodes each piece
 * afterwards; the writing side encodes those separators inside names and values, so the two sides
 * must stay in step. Arguments end up in a map under folded names, with a hashed index over its
 * entries that is built once the map is full. The typed getters all read through getArgument and
 * differ only in how they judge the text.
 */
#include "Interfaces/VELQOR/Transport/ConnectionURI.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/VELQOR/Transport/KeyCase.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace VELQOR {

const char* const ConnectionURI::WOLK_SCHEME = "wolk";

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) noexcept {
  return BasisClient::isAsciiAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void appendEncoded(ConnectionURI::String& text, const char* value, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    // Unsigned, because a byte above 0x7F could otherwise be negative and its shift would index
    // outside HexDigits. '&' is 0x26 and becomes "%26".
    const auto c = static_cast<unsigned char>(value[i]);
    if (isUnreserved(c)) {
      text += static_cast<char>(c);
    } else {
      text += '%';
      text += HexDigits[c >> 4];
      text += HexDigits[c & 0x0F];
    }
  }
}

// False for a '%' not followed by two hex digits.
[[nodiscard]] bool decode(const char* first, const char* last, ConnectionURI::String& out) {
  while (first != last) {
    if (*first != '%') {
      out += *first++;
      continue;
    }
    // The range may end at a separator rather than at the terminating zero, so without this check
    // "%4" before '&' would take in characters of the next argument.
    if (last - first < 3) return false;
    const int high = hexValue(first[1]);
    const int low = hexValue(first[2]);
    if (high < 0 || low < 0) return false;
    // "%3d" gives 3 and 13, so (3 << 4) | 13 = 61, which is '='.
    out += static_cast<char>((high << 4) | low);
    first += 3;
  }
  return true;
}

bool isTrue(const char* value) noexcept {
  return BasisClient::strcasecmp(value, "1") == 0 || BasisClient::strcasecmp(value, "TRUE") == 0 ||
         BasisClient::strcasecmp(value, "YES") == 0;
}

}  // namespace

ConnectionURI::ConnectionURI(mion::allocator& allocator)
    : m_text(allocator),
      m_scheme(allocator),
      m_kind(allocator),
      m_address(allocator),
      m_arguments(allocator),
      m_index(allocator) {}

ConnectionURI::ConnectionURI(const char* text, mion::allocator& allocator) : ConnectionURI(allocator) { parse(text); }

ConnectionURI::ConnectionURI(const ConnectionURI& other, mion::allocator& allocator)
    : m_text(other.m_text, allocator),
      m_scheme(other.m_scheme, allocator),
      m_kind(other.m_kind, allocator),
      m_address(other.m_address, allocator),
      m_arguments(other.m_arguments, allocator),
      m_index(allocator) {
  // The index points at map entries, so it is built from this object's own map; the other's index
  // would point into the other object.
  m_index.rebuild(m_arguments);
}

void ConnectionURI::fail(const char* text) const {
  mion::runtime_error e(__FILE__, __LINE__, VELQOR__ERR_VELQOR_INVALID_COMMUNICATIONURI());
  e << mion::msgarg_text("uri", text != nullptr ? text : "(null pointer)");
  mion::tThrow(e);
}

void ConnectionURI::parse(const char* text) {
  if (text == nullptr) fail(text);
  const char* const end = text + std::strlen(text);
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) fail(text);
  m_scheme.append(text, static_cast<std::size_t>(colon - text));
  const char* kindStart = colon + 1;
  colon = std::strchr(kindStart, ':');
  if (colon == nullptr) fail(text);
  m_kind.append(kindStart, static_cast<std::size_t>(colon - kindStart));
  if (end - colon < 3 || colon[1] != '/' || colon[2] != '/') fail(text);

  const char* const addressStart = colon + 3;
  const char* p = addressStart;
  // The search for the closing slash starts at the bracket's end, so nothing inside an IPv6 host
  // can end the address. Without a closing bracket p is at the end, no slash is found and the text
  // is refused.
  if (*p == '[') {
    const char* bracket = std::strchr(p, ']');
    p = bracket != nullptr ? bracket : end;
  }
  const char* slash = std::strchr(p, '/');
  if (slash == nullptr) fail(text);
  m_address.append(addressStart, static_cast<std::size_t>(slash - addressStart));

  mion::allocator& allocator = m_text.get_allocator();
  p = slash + 1;
  while (p != end) {
    const char* argumentEnd = std::strchr(p, '&');
    if (argumentEnd == nullptr) argumentEnd = end;
    // The search is limited to this argument, so a later argument's '=' is not found. The first
    // '=' splits: "A=b=c" has the value "b=c", and a name without '=' gets an empty value.
    const char* equals = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(argumentEnd - p)));
    const char* nameEnd = equals != nullptr ? equals : argumentEnd;
    String name(allocator);
    String value(allocator);
    if (!decode(p, nameEnd, name) || (equals != nullptr && !decode(equals + 1, argumentEnd, value))) fail(text);
    // Folding follows decoding, so that a letter written as "%61" is also stored as 'A' and counts
    // as the same name.
    if (!name.empty()) foldKey(&*name.begin(), name.size());
    // A second value for a name would let a later argument override an earlier one.
    if (!m_arguments.insert(name, value).second) fail(text);
    // After a trailing '&' p equals end, so no empty argument is added.
    p = argumentEnd == end ? end : argumentEnd + 1;
  }
  m_index.rebuild(m_arguments);
  m_text.append(text, static_cast<std::size_t>(end - text));
}

void ConnectionURI::appendPrefix(String& text, const char* address) {
  text += WOLK_SCHEME;
  text += ":remote://";
  text += address;
  text += '/';
}

void ConnectionURI::appendArgument(String& text, const char* name, const char* value) {
  appendArgument(text, name, value, value != nullptr ? std::strlen(value) : 0);
}

void ConnectionURI::appendArgument(String& text, const char* name, const char* value, std::size_t valueLength) {
  // The first argument follows the prefix's '/' directly. Later ones get '&', since an encoded
  // value holds "%2F" and cannot end in '/'.
  if (!text.empty() && text[text.size() - 1] != '/') text += '&';
  appendEncoded(text, name, std::strlen(name));
  text += '=';
  // A null value must come with length 0. Zero bytes within valueLength are written as "%00".
  appendEncoded(text, value != nullptr ? value : "", valueLength);
}

// The result points into the stored entry and lives no longer than this object. FoldAll folds the
// whole name, as parse does with the stored ones.
const char* ConnectionURI::getArgument(const char* name) const {
  if (name == nullptr) name = "";
  const auto* found = m_index.find(KeyProbe(name, KeyProbe::FoldAll));
  return found == nullptr ? nullptr : found->second.c_str();
}

bool ConnectionURI::getBooleanArgument(const char* name, bool defaultValue) const {
  const char* value = getArgument(name);
  return value == nullptr ? defaultValue : isTrue(value);
}

bool ConnectionURI::getExplicitlyFalseBooleanArgument(const char* name) const {
  if (name == nullptr) return false;
  const char* value = getArgument(name);
  return value != nullptr &&
         (BasisClient::strcasecmp(value, "0") == 0 || BasisClient::strcasecmp(value, "FALSE") == 0 ||
          BasisClient::strcasecmp(value, "NO") == 0);
}

std::uint32_t ConnectionURI::getUIntArgument(const char* name, std::uint32_t defaultValue) const {
  const char* value = getArgument(name);
  if (value == nullptr) return defaultValue;
  char* rest = nullptr;
  errno = 0;
  const long long number = std::strtoll(value, &rest, 10);
  // Nothing read, as with an empty value, gives the default, while "30x" gives 30. Overflow needs
  // no check of its own: strtoll then returns its largest or smallest value, which ends in the cap
  // below or in the default here.
  if (rest == value || number < 0) return defaultValue;
  return number >= 4294967295LL ? 4294967295u : static_cast<std::uint32_t>(number);
}

}  // namespace VELQOR
