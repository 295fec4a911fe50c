/*
 * Splits and joins address texts by scanning character ranges in place, without copying the input.
 * The splitters trim blanks, find the colon before the port, judge the host part and convert the
 * port; the pointers they return lead into the caller's text, which must outlive them. A false
 * answer can still come with a filled host or port, so callers have to look at the flag first.
 * getIPv6MappedStr chains a split, a system lookup and a join. The functions keep no state between
 * calls.
 */
#include "Interfaces/VELQOR/Transport/AddressString.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BasisClient/StringFunctions.hpp"

namespace Network {

namespace {

constexpr unsigned long MaxPortText = 36;

// Spelled out as ranges, so that the locale plays no part and a negative char is simply not a
// blank.
bool isBlank(char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }
bool isAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) noexcept { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Trims blanks; false for null, empty or all-blank text.
bool trim(const char* text, unsigned long length, const char*& begin, const char*& end) noexcept {
  if (text == nullptr || length == 0) {
    return false;
  }
  begin = text;
  end = text + length;
  while (begin < end && isBlank(*begin)) {
    ++begin;
  }
  while (end > begin && isBlank(end[-1])) {
    --end;
  }
  return begin < end;
}

// A zero byte counts as bad too, so text with an embedded terminator fails. The cast keeps bytes
// above 127 from comparing as negative numbers.
bool allAscii(const char* text, unsigned long length) noexcept {
  for (unsigned long i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == 0 || b > 127) {
      return false;
    }
  }
  return true;
}

// Converts the port text [begin, end). A failed conversion leaves port 0; a
// converted port is stored before the blank tests.
bool convertPort(const char* begin, const char* end, int& port) noexcept {
  port = 0;
  const unsigned long examined =
      static_cast<unsigned long>(end - begin) < MaxPortText ? static_cast<unsigned long>(end - begin) : MaxPortText;
  char buffer[MaxPortText + 1];
  std::memcpy(buffer, begin, examined);
  buffer[examined] = '\0';
  // strtol sets errno on overflow but never clears it, so an old ERANGE would make a good port
  // look bad.
  errno = 0;
  char* stop = nullptr;
  const long value = std::strtol(buffer, &stop, 10);
  // An empty text stops at the buffer's start. "0" and "-5" fail on the range, while "+80"
  // converts to 80.
  if (stop == buffer || errno == ERANGE || value < 1 || value > 65535) {
    errno = 0;
    return false;
  }
  port = static_cast<int>(value);
  // strtol skips leading blanks by itself, so " 80" gets here with port 80 already stored and is
  // still answered with false.
  if (examined == 0 || isBlank(buffer[0])) {
    return false;
  }
  // Only blanks may follow the digits: "80 " passes, "80x" fails but leaves port 80.
  for (const char* p = stop; p < buffer + examined; ++p) {
    if (!isBlank(*p)) {
      return false;
    }
  }
  return true;
}

// p stays one past the character under test, so the scan ends at begin without forming a pointer
// before it.
const char* findLast(const char* begin, const char* end, char c) noexcept {
  for (const char* p = end; p > begin; --p) {
    if (p[-1] == c) {
      return p - 1;
    }
  }
  return nullptr;
}

const char* findFirst(const char* begin, const char* end, char c) noexcept {
  for (const char* p = begin; p < end; ++p) {
    if (*p == c) {
      return p;
    }
  }
  return nullptr;
}

}  // namespace

// Keeps a verdict for a host name and one for an IPv6 literal in the same pass, because only a
// later colon tells which applies. For "fe80::1" the caller passes the last colon as portColon;
// the colon before it shows a literal, the scan widens to the end and hostLength becomes 7.
bool validateHostnameCharacters(const char* begin, const char* end, const char* portColon, unsigned int& hostLength,
                                bool& wholeIsHost) {
  unsigned colons = 0;
  bool ipv6 = false, zone = false, prefix = false, blankSeen = false;
  bool hostInvalid = false, ipv6Invalid = false;
  const char* limit = portColon != nullptr ? portColon : end;
  const char* p = begin;
  while (p < limit) {
    const char c = *p;
    // A blank spoils an IPv6 literal at once, a host name only when another character follows it.
    if (isBlank(c)) {
      blankSeen = true;
      ipv6Invalid = true;
      while (p < limit && isBlank(*p)) {
        ++p;
      }
      continue;
    }
    ++p;
    if (c == ':') {
      ++colons;
      if (ipv6) {
        continue;
      }
      // Without a port colon, as for text taken from brackets, a single colon is not enough to
      // make an IPv6 literal.
      if (portColon == nullptr) {
        ipv6 = colons >= 2;
      } else {
        // A colon before the port colon: an IPv6 literal without brackets, which cannot carry a port.
        ipv6 = true;
        wholeIsHost = true;
        limit = end;
      }
      continue;
    }
    if (ipv6 && !zone && !prefix && c == '%') {
      zone = true;
      continue;
    }
    if (ipv6 && !prefix && c == '/') {
      prefix = true;
      continue;
    }
    // Behind '%' or '/' only letters and digits may stand, as in "%eth0" or "/64". The zone may be
    // followed by a prefix, not the other way round.
    if (zone || prefix) {
      if (!isAsciiLetter(c) && !isDigit(c)) {
        hostInvalid = ipv6Invalid = true;
      }
      continue;
    }
    // The dot is allowed for literals that end in an IPv4 address, such as ::ffff:10.0.0.1.
    if (!isHexDigit(c) && c != '.') {
      ipv6Invalid = true;
    }
    if (blankSeen || hostInvalid) {
      hostInvalid = true;
    } else if (!isAsciiLetter(c) && !isDigit(c) && c != '-' && c != '.' && c != '_') {
      hostInvalid = true;
    }
  }
  hostLength = static_cast<unsigned int>((wholeIsHost || portColon == nullptr ? end : portColon) - begin);
  return hostLength != 0 && !(ipv6 ? ipv6Invalid : hostInvalid);
}

bool SplitAddressStr(const char* text, unsigned long length, const char*& host, unsigned int& hostLength,
                     unsigned short& port) {
  // Set before any test, so host is a valid empty string even when the answer is false.
  host = "";
  hostLength = 0;
  port = 0;
  const char* begin;
  const char* end;
  if (!trim(text, length, begin, end)) {
    return false;
  }
  // A '[' without a closing bracket falls through to the plain form, where the bracket character
  // makes the host invalid.
  const char* close = *begin == '[' ? findLast(begin, end, ']') : nullptr;
  if (close != nullptr) {
    bool wholeIsHost = true;
    unsigned int n = 0;
    const bool hostValid = validateHostnameCharacters(begin + 1, close, nullptr, n, wholeIsHost);
    host = begin + 1;
    hostLength = n;
    // Nothing follows the bracket: the port stays 0 and the host alone decides.
    if (close == end - 1) {
      return hostValid;
    }
    // What follows must be a colon and at least one character. "[::1]:30015" gives host "::1" and
    // port 30015.
    if (end - close - 1 < 2 || close[1] != ':') {
      return false;
    }
    int value = 0;
    const bool portValid = convertPort(close + 2, end, value);
    port = static_cast<unsigned short>(value);
    return hostValid && portValid;
  }
  const char* colon = findLast(begin, end, ':');
  bool wholeIsHost = colon == nullptr;
  unsigned int n = 0;
  const bool hostValid = validateHostnameCharacters(begin, end, colon, n, wholeIsHost);
  host = begin;
  hostLength = n;
  // Either there was no colon or validateHostnameCharacters took the last one as part of an IPv6
  // literal, so there is no port to convert.
  if (wholeIsHost) {
    return hostValid;
  }
  int value = 0;
  const bool portValid = convertPort(colon + 1, end, value);
  port = static_cast<unsigned short>(value);
  return hostValid && portValid;
}

bool SplitAddressStr(const char* text, unsigned long length, mion::basic_string<char>& host, unsigned short& port) {
  // Cleared before text is read, so text must not point into host.
  host.clear();
  const char* hostBegin = nullptr;
  unsigned int hostLength = 0;
  const bool valid = SplitAddressStr(text, length, hostBegin, hostLength, port);
  if (hostLength != 0) {
    host.assign(hostBegin, hostLength);
  }
  return valid;
}

bool CombineAddressStrAndPort(const char* host, unsigned long length, int port, mion::basic_string<char>& address) {
  address.clear();
  if (host == nullptr || length == 0) {
    return false;
  }
  const bool ascii = allAscii(host, length);
  const char* begin;
  const char* end;
  if (!trim(host, length, begin, end)) {
    return false;
  }
  const auto n = static_cast<unsigned long>(end - begin);
  // Text that already starts with '[' is taken as it stands. "::1" with port 30015 becomes
  // "[::1]:30015".
  if (*begin != '[' && findFirst(begin, end, ':') != nullptr) {
    address.append("[", 1).append(begin, n).append("]", 1);
  } else {
    address.append(begin, n);
  }
  // From here on a false answer leaves the host text in address.
  if (port < 0 || port > 65535) {
    return false;
  }
  if (port == 0) {
    return ascii;
  }
  const char* chars = address.c_str();
  // The trimmed host is not empty, so the last character exists. "[::1" fails here, though the
  // port is still appended.
  const bool bracketsClosed = !(chars[0] == '[' && chars[address.size() - 1] != ']');
  // The longest text, ":65535", takes seven bytes with its terminator.
  char digits[8];
  const int written = std::snprintf(digits, sizeof digits, ":%d", port);
  address.append(digits, static_cast<unsigned long>(written));
  return ascii && bracketsClosed;
}

bool isWebSocketAddressPrefix(const char* text, unsigned long length) {
  const char* begin;
  const char* end;
  if (!trim(text, length, begin, end) || !allAscii(begin, static_cast<unsigned long>(end - begin))) {
    return false;
  }
  return end - begin >= 5 && BasisClient::strncasecmp(begin, "ws://", 5) == 0;
}

bool SplitWebSocketAddressStr(const char* text, unsigned long length, const char*& host, unsigned int& hostLength,
                              int& port, const char*& path, unsigned int& pathLength) {
  host = "";
  hostLength = 0;
  port = 0;
  path = "";
  pathLength = 0;
  if (text == nullptr || !allAscii(text, length)) {
    return false;
  }
  const char* begin;
  const char* end;
  if (!trim(text, length, begin, end) || end - begin < 5 || BasisClient::strncasecmp(begin, "ws://", 5) != 0) {
    return false;
  }
  const char* p = begin + 5;
  const char* hostBegin;
  const char* hostEnd;
  const char* colon;
  if (p < end && *p == '[') {
    hostBegin = p + 1;
    hostEnd = findFirst(hostBegin, end, ']');
    // The brackets must hold something and be followed by a colon and at least one more character.
    if (hostEnd == nullptr || hostEnd == hostBegin || end - hostEnd - 1 < 2 || hostEnd[1] != ':') {
      return false;
    }
    colon = hostEnd + 1;
  } else {
    if (p >= end || *p == ':') {
      return false;
    }
    hostBegin = p;
    colon = findFirst(p + 1, end, ':');
    if (colon == nullptr) {
      return false;
    }
    hostEnd = colon;
  }
  if (colon + 1 >= end) {
    return false;
  }
  const char* slash = findFirst(colon + 1, end, '/');
  if (slash == nullptr) {
    return false;
  }
  host = hostBegin;
  hostLength = static_cast<unsigned int>(hostEnd - hostBegin);
  path = slash;
  pathLength = static_cast<unsigned int>(end - slash);
  // convertPort can store a number even when it fails, so its result goes into a local and port
  // stays 0 on failure. Host and path are already set by then.
  int value = 0;
  if (!convertPort(colon + 1, slash, value)) {
    return false;
  }
  port = value;
  return true;
}

bool getIPv6MappedStr(const char* address, mion::basic_string<char>& mapped, bool withPort) {
  if (address == nullptr) {
    return false;
  }
  mion::basic_string<char> host(mapped.get_allocator());
  unsigned short port = 0;
  // The presence of a port has to match withPort: "h:80" fails without it, "h" fails with it.
  // mapped is still untouched at this point.
  if (!SplitAddressStr(address, std::strlen(address), host, port) || (port != 0) != withPort) {
    return false;
  }
  char service[8];
  std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
  addrinfo hints{};
  // Restricts the lookup to IPv4, the only family that has a mapped form. The first result is the
  // one used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* result = nullptr;
  if (getaddrinfo(host.c_str(), service, &hints, &result) != 0 || result == nullptr) {
    return false;
  }
  bool ok = false;
  char text[40];
  if (result->ai_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    // sin_addr is in network byte order, so its bytes are already in the order they are printed.
    const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
    std::snprintf(text, sizeof text, "::ffff:%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    ok = true;
  }
  // Freed before either return; text holds its own copy of the digits.
  freeaddrinfo(result);
  if (!ok) {
    return false;
  }
  if (withPort) {
    return CombineAddressStrAndPort(text, std::strlen(text), port, mapped);
  }
  mapped = text;
  return true;
}

}  // namespace Network
