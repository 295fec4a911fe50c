/*
 * Keeps a location text and a list of named arguments, and reads those arguments as text, flag or
 * number. The typed getters all go through getArgument, whose null result is how they tell an
 * absent argument from an empty one. Names stay unique because setArgument overwrites a match
 * before it would append, so the first hit of the linear search is the only one.
 */
#include "Interfaces/VELQOR/impl/Connection/ConnectionURI.hpp"

#include <strings.h>

#include <cstdlib>

namespace VELQOR {

ConnectionURI::ConnectionURI(const char* location, mion::allocator& allocator)
    : m_location(location != nullptr ? location : "", allocator), m_arguments(allocator) {}

ConnectionURI::ConnectionURI(const ConnectionURI& other, mion::allocator& allocator)
    : m_location(other.m_location, allocator), m_arguments(allocator) {
  // Both strings are rebuilt with the given allocator, so the copy does not draw on the source's.
  for (const Argument& a : other.m_arguments) {
    m_arguments.push_back(
        Argument{mion::basic_string<char>(a.name, allocator), mion::basic_string<char>(a.value, allocator)});
  }
}

void ConnectionURI::setArgument(const char* name, const char* value) {
  mion::allocator& allocator = m_location.get_allocator();
  for (Argument& a : m_arguments) {
    if (strcasecmp(a.name.c_str(), name) == 0) {
      // The name keeps the spelling it was first set with.
      a.value = value;
      return;
    }
  }
  m_arguments.push_back(
      Argument{mion::basic_string<char>(name, allocator), mion::basic_string<char>(value, allocator)});
}

const char* ConnectionURI::getArgument(const char* name) const noexcept {
  for (const Argument& a : m_arguments) {
    if (strcasecmp(a.name.c_str(), name) == 0) {
      // Points into the stored value, so it must not be kept across a later setArgument.
      return a.value.c_str();
    }
  }
  return nullptr;
}

bool ConnectionURI::getBooleanArgument(const char* name, bool defaultValue) const noexcept {
  const char* value = getArgument(name);
  if (value == nullptr) {
    return defaultValue;
  }
  return strcasecmp(value, "1") == 0 || strcasecmp(value, "TRUE") == 0 || strcasecmp(value, "YES") == 0;
}

// Not the negation of getBooleanArgument: "maybe" is false in both.
bool ConnectionURI::getExplicitlyFalseBooleanArgument(const char* name) const noexcept {
  const char* value = getArgument(name);
  return value != nullptr &&
         (strcasecmp(value, "0") == 0 || strcasecmp(value, "FALSE") == 0 || strcasecmp(value, "NO") == 0);
}

std::uint32_t ConnectionURI::getUIntArgument(const char* name, std::uint32_t defaultValue) const noexcept {
  const char* value = getArgument(name);
  if (value == nullptr) {
    return defaultValue;
  }
  // Parsing stops at the first character that is no digit: "30s" gives 30, and "abc" gives 0, not
  // the default.
  const long long number = std::strtoll(value, nullptr, 10);
  if (number < 0) {
    return defaultValue;
  }
  return number >= 4294967295LL ? 4294967295u : static_cast<std::uint32_t>(number);
}

}  // namespace VELQOR
