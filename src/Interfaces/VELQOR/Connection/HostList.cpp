#include "Interfaces/VELQOR/Connection/HostList.hpp"

#include "Interfaces/VELQOR/Transport/AddressString.hpp"

namespace VELQOR {

namespace {

bool isBlank(char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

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

}  // namespace VELQOR
