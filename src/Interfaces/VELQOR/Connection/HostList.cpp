/*
 * Turns host list text into locations and, for a refused list, finds words for what is wrong.
 * parseLocations cuts the text at ',' and ';' and hands the pieces to addLocationToList, which
 * alone decides whether an entry is good. describeRefusedLocations cuts the text again, retries
 * the entries until one is refused and passes that one to describeEntry. Examples built from the
 * user's own text are offered only if isAddress accepts them; otherwise a fixed example or none is
 * given.
 */
#include "Interfaces/VELQOR/Connection/HostList.hpp"

#include "Interfaces/VELQOR/Transport/AddressString.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace VELQOR {

namespace {

bool isBlank(char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

// True for length 0 too, which is how parseLocations comes to ignore empty entries.
bool onlyBlanks(const char* text, std::size_t length) noexcept {
  for (std::size_t i = 0; i < length; ++i) {
    if (!isBlank(text[i])) return false;
  }
  return true;
}

void reportEntry(Ostream* errors, const char* reason, const char* entry, std::size_t length) {
  if (errors == nullptr) return;
  *errors << reason;
  errors->write(entry, static_cast<std::streamsize>(length));
  *errors << '\n';
}

}  // namespace

bool addLocationToList(const char* entry, std::size_t length, LocationList& list, Ostream* errors) {
  mion::allocator& allocator = list.get_allocator();
  Location::String host(allocator);
  unsigned short port = 0;
  // The length is tested first, as an empty entry has no entry[0] to read.
  if (length == 0 || entry[0] == '/' || !Network::SplitAddressStr(entry, length, host, port)) {
    reportEntry(errors, "Invalid location address: ", entry, length);
    return false;
  }
  if (port == 0) {
    reportEntry(errors, "Invalid location address (no port specified):  ", entry, length);
    return false;
  }
  mion::smart_ptr<Location> location;
  new (mion::smartptr_mem_ref(location), allocator) Location(host, port, allocator);
  list.push_back(location);
  return true;
}

bool parseLocations(const char* text, std::size_t length, LocationList& list, Ostream* errors) {
  bool added = false;
  std::size_t start = 0;
  // Equality is allowed so that an empty last entry takes the normal path: for "h:1," start
  // becomes 4, the entry has length 0, is refused, counts as blank and the loop ends.
  while (start <= length) {
    std::size_t end = start;
    while (end < length && text[end] != ',' && text[end] != ';') ++end;
    const std::size_t entryLength = end - start;
    // A single character is skipped unchecked; every other entry must be an address.
    if (entryLength != 1) {
      if (addLocationToList(text + start, entryLength, list, errors)) {
        added = true;
      } else if (!onlyBlanks(text + start, entryLength)) {
        return false;
      }
    }
    if (end >= length) break;
    start = end + 1;
    while (start < length && isBlank(text[start])) ++start;
  }
  return added;
}

namespace {

// Only completes examples in messages; a parsed entry without a port is still refused.
constexpr char DefaultPort[] = ":30015";

// An example only where it is an address itself: the text of an IPv6
// literal must be one, as the host grammar alone lets "::1:30015" pass.
bool isAddress(const Location::String& example) {
  Location::String host(example.get_allocator());
  unsigned short port = 0;
  if (!Network::SplitAddressStr(example.c_str(), example.size(), host, port) || port == 0) return false;
  // A host without ':' cannot be an IPv6 literal, so the split's verdict is enough.
  if (std::memchr(host.c_str(), ':', host.size()) == nullptr) return true;
  const char* zone = static_cast<const char*>(std::memchr(host.c_str(), '%', host.size()));
  // inet_pton gets the address without its zone, whose characters are checked here instead. For
  // "fe80::1%eth0" length is 7 and the loop looks at "eth0"; without a '%' it does not run.
  const std::size_t length = zone != nullptr ? static_cast<std::size_t>(zone - host.c_str()) : host.size();
  for (std::size_t i = length + 1; i < host.size(); ++i) {
    const char c = host[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  char literal[INET6_ADDRSTRLEN + 1];
  if (length >= sizeof literal) return false;
  std::memcpy(literal, host.c_str(), length);
  literal[length] = '\0';
  in6_addr address;
  return inet_pton(AF_INET6, literal, &address) == 1;
}

// "[inner]" with the port text given, or the default port when null.
Location::String bracketed(const char* inner, std::size_t length, const char* port, std::size_t portLength,
                           mion::allocator& allocator) {
  Location::String example("[", allocator);
  example.append(inner, length).append("]");
  // Null and empty differ: an empty port text leaves a bare ':' for isAddress to judge.
  if (port == nullptr) {
    example.append(DefaultPort);
  } else {
    example.append(":").append(port, portLength);
  }
  return example;
}

// The example for a "[" that is never closed: the text closed as it stands,
// or with its last ":digits" read as the port; else a plain one.
Location::String unclosedExample(const char* entry, std::size_t length, mion::allocator& allocator) {
  const char* inner = entry + 1;
  const std::size_t innerLength = length - 1;
  Location::String example = bracketed(inner, innerLength, nullptr, 0, allocator);
  if (isAddress(example)) return example;
  // Only the last colon is tried. For "[::1:30015" the first attempt, "[::1:30015]:30015", fails
  // because an IPv6 group has at most four hex digits; splitting at the last colon then gives
  // "[::1]:30015".
  for (std::size_t i = innerLength; i > 0; --i) {
    if (inner[i - 1] != ':') continue;
    example = bracketed(inner, i - 1, inner + i, innerLength - i, allocator);
    if (isAddress(example)) return example;
    break;
  }
  return Location::String("[::1]:30015", allocator);
}

// The fault of one entry that addLocationToList refuses.
void describeEntry(const char* entry, std::size_t length, Location::String& out) {
  while (length > 0 && isBlank(entry[0])) ++entry, --length;
  while (length > 0 && isBlank(entry[length - 1])) --length;
  mion::allocator& allocator = out.get_allocator();
  Location::String quoted("'", allocator);
  quoted.append(entry, length).append("'");
  const char* portText = nullptr;
  // The bracketed address, closed, that an example port follows.
  std::size_t addressLength = length;
  bool closed = true;
  // The caller passes only entries with a non-blank character, so entry[0] still exists after
  // trimming.
  if (entry[0] == '[') {
    const char* close = static_cast<const char*>(std::memchr(entry, ']', length));
    // Only a ':' right after the ']' starts a port, so the colons inside the address do not count.
    if (close != nullptr && close + 1 < entry + length && close[1] == ':') portText = close + 2;
    closed = close != nullptr;
    if (closed) addressLength = static_cast<std::size_t>(close + 1 - entry);
  } else {
    for (std::size_t i = length; i > 0; --i) {
      if (entry[i - 1] == ':') {
        portText = entry + i;
        break;
      }
    }
  }
  // Tested before the port, so a path that contains a ':' is still reported as a path.
  if (entry[0] == '/') {
    out.append(quoted).append(" is a path, not a host: write HOST:PORT");
  } else if (!closed) {
    out.append(quoted).append(" lacks the closing ']': write [ADDRESS]:PORT, for example ");
    out.append(unclosedExample(entry, length, allocator));
  } else if (portText == nullptr && addressLength == 2 && entry[0] == '[') {
    out.append(quoted).append(" has no address between '[' and ']': write [ADDRESS]:PORT, for example [::1]:30015");
  } else if (portText == nullptr) {
    // Text after the ']' is left out: "[::1]x" leads to the example "[::1]:30015".
    Location::String example(entry, addressLength, allocator);
    example.append(DefaultPort);
    if (isAddress(example)) {
      out.append(quoted).append(" has no port: write HOST:PORT, for example ").append(example);
    } else {
      out.append(quoted).append(" is not a valid host name or address");
    }
  } else {
    const std::size_t portLength = static_cast<std::size_t>(entry + length - portText);
    // "host:" has a port text of length 0, which is reported as not a number.
    bool digits = portLength > 0;
    long port = 0;
    for (std::size_t i = 0; i < portLength && digits; ++i) {
      digits = portText[i] >= '0' && portText[i] <= '9';
      // Stops growing once past 65535, so a long run of digits cannot overflow: "99999999" stays
      // at 99999 and is reported as out of range.
      if (port <= 65535) port = port * 10 + (portText[i] - '0');
    }
    if (!digits) {
      out.append("the port of ").append(quoted).append(" is not a number");
    } else if (port < 1 || port > 65535) {
      out.append("the port of ").append(quoted).append(" lies outside 1 to 65535");
    } else {
      // The port is a number in range, so the refusal is put down to the host part.
      out.append(quoted).append(" is not a valid host name or address");
    }
  }
}

}  // namespace

Location::String describeRefusedLocations(const char* text, std::size_t length, mion::allocator& allocator) {
  Location::String reason(allocator);
  std::size_t start = 0;
  while (start < length) {
    std::size_t end = start;
    while (end < length && text[end] != ',' && text[end] != ';') ++end;
    const std::size_t entryLength = end - start;
    // Passes over what parseLocations does not stop at: single characters and empty or blank
    // entries.
    if (entryLength != 1 && !onlyBlanks(text + start, entryLength)) {
      // Takes the entries that prove good and is dropped with them; the caller's list is not
      // involved.
      LocationList scratch(allocator);
      if (!addLocationToList(text + start, entryLength, scratch, nullptr)) {
        describeEntry(text + start, entryLength, reason);
        return reason;
      }
    }
    start = end + 1;
  }
  // Reached when no entry is at fault, as for an empty text, "," or a lone "x": the list names no
  // host at all.
  reason.append("no host given: write HOST:PORT, several separated by ','");
  return reason;
}

}  // namespace VELQOR
