/*
 * Wraps C string calls with fixed rules for termination and truncation, and adds ASCII
 * case-insensitive comparison and a list matcher. snprintf goes through vsnprintf and its argument
 * checks, and listscan picks its comparison by flag. The two case-insensitive compares agree on
 * equality but not on the sign for unequal strings.
 */
#include "BasisClient/StringFunctions.hpp"

#include <cstdio>
#include <cstring>

#include "mio/base/impl/host_hooks.hpp"

namespace BasisClient {

int vsnprintf(char* buffer, std::size_t size, const char* format, va_list args) {
  if (buffer == nullptr) mion_extern::import::abort(__FILE__, __LINE__, "Basis::vsnprintf: invalid buffer");
  if (size == 0) mion_extern::import::abort(__FILE__, __LINE__, "Basis::vsnprintf: invalid buffer size");
  if (format == nullptr) mion_extern::import::abort(__FILE__, __LINE__, "Basis::vsnprintf: invalid format");
  int r = std::vsnprintf(buffer, size, format, args);
  // The C call returns the length it wanted to write. With size 8 and 12 characters wanted, 7 is
  // answered; a formatting error becomes an empty string and 0.
  int result = r < 0 ? 0 : static_cast<std::size_t>(r) < size ? r : static_cast<int>(size - 1);
  buffer[result] = '\0';
  return result;
}

int snprintf(char* buffer, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vsnprintf(buffer, size, format, args);
  va_end(args);
  return r;
}

std::size_t strncpy(char* dest, const char* src, std::size_t size) {
  // With size 0 there is no room even for a terminator, so dest stays untouched.
  if (size == 0) return 0;
  if (src == nullptr) {
    dest[0] = '\0';
    return 0;
  }
  // For size 4 and "hello", n is 3 and dest becomes "hel". The rest of dest is not filled with
  // zeros.
  std::size_t n = strnlen(src, size - 1);
  std::memcpy(dest, src, n);
  dest[n] = '\0';
  return n;
}

char* strncat(char* dest, const char* src, std::size_t destSize) {
  std::size_t n = strnlen(dest, destSize);
  // Without a terminator inside destSize the room computed below would wrap around to a huge
  // count. A destSize of 0 ends here too.
  if (n >= destSize) mion_extern::import::abort(__FILE__, __LINE__, "Basis::strncat: invalid destSize");
  std::strncat(dest, src, destSize - n - 1);
  dest[destSize - 1] = '\0';
  return dest;
}

int strcmp(const char* a, const char* b) { return std::strcmp(a, b); }

int strncmp(const char* a, const char* b, std::size_t n) { return std::strncmp(a, b, n); }

namespace {

// A to Z folded to a to z, then moved so that every byte below 0x41 orders last.
unsigned char fold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 0x20);
  return static_cast<unsigned char>(c - 0x41);
}

}  // namespace

// The sign is not dictionary order: at the end of "ab" against "abc", fold gives 191 for the
// terminator and 34 for 'c', so "ab" orders after "abc".
int strcasecmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x == y) {
      if (x == 0) return 0;
      continue;
    }
    unsigned char lx = static_cast<unsigned char>(x | 0x20);
    // Differing by 0x20 is not enough: '@' and '`' do so as well, hence the letter test.
    if ((x ^ y) == 0x20 && lx >= 'a' && lx <= 'z') continue;
    return static_cast<int>(fold(x)) - static_cast<int>(fold(y));
  }
}

int strncasecmp(const char* a, const char* b, std::size_t n) {
  for (; n > 0; --n, ++a, ++b) {
    const int x = static_cast<unsigned char>(asciiLower(*a));
    const int y = static_cast<unsigned char>(asciiLower(*b));
    // Equal terminators end the loop with 0, so neither string is read past its end when n is
    // larger.
    if (x != y || x == 0) return x - y;
  }
  return 0;
}

int listscan(const char* list, const char* text, int flags) {
  if (list == nullptr) return 0;
  auto cmp = [&](const char* a, const char* b, std::size_t n) {
    return (flags & 1) != 0 ? BasisClient::strncasecmp(a, b, n) : std::strncmp(a, b, n);
  };
  std::size_t textLen = std::strlen(text);
  int wildcard = 0;
  const char* entry = list;
  for (;;) {
    const char* comma = std::strchr(entry, ',');
    std::size_t len = comma != nullptr ? static_cast<std::size_t>(comma - entry) : std::strlen(entry);
    const char* pattern = entry;
    std::size_t plen = len;
    bool negated = false;
    if ((flags & 2) != 0 && plen > 0 && pattern[0] == '!') {
      negated = true;
      ++pattern;
      --plen;
    }
    if ((flags & 2) != 0 && plen > 0 && pattern[plen - 1] == '*') {
      std::size_t prefix = plen - 1;
      if (textLen >= prefix && cmp(text, pattern, prefix) == 0) {
        if (negated) return 0;
        // A wildcard match is only remembered, because a later negated entry may still overrule
        // it: "a*,!ab" with flag 2 gives 0 for "ab" and 1 for "ax". An exact match settles the
        // answer at once, so "ab,!ab" gives 1.
        wildcard = 1;
      }
    } else if (textLen == plen && cmp(text, pattern, plen) == 0) {
      return negated ? 0 : 1;
    }
    if (comma == nullptr) break;
    entry = comma + 1;
  }
  return wildcard;
}

}  // namespace BasisClient
