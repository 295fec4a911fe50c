/*
 * Copies, compares, tests and searches character runs whose length is mostly passed in and not
 * marked by a zero byte. Several field functions rely on trimmed, which finds the length without
 * trailing blanks, and the two ordering functions hand their runs to compareRuns. Functions that
 * write fields pad with blanks, while those that write strings add a terminator. The memory
 * searches treat blanks as ordinary bytes. No state is kept here, though memtr depends on the
 * current locale.
 */
#include "flat/zyrstr.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Only blanks count as padding; a zero byte or tab at the end is kept. "AB  " with length 4 gives
// 2. Null or a length of 0 or less gives 0, so the result is never negative.
int trimmed(const char* field, int length) {
  if (field == nullptr || length <= 0) return 0;
  while (length > 0 && field[length - 1] == ' ') --length;
  return length;
}

// Goes through unsigned char so that bytes from 0x80 up rank above ASCII, as in memcmp, even where
// char is signed.
int byteAt(const char* p, int i) { return static_cast<unsigned char>(p[i]); }

// Compares two trimmed runs by the common part, then by the next byte of the longer one.
int compareRuns(const char* a, int na, const char* b, int nb) {
  int const common = na < nb ? na : nb;
  if (common > 0) {
    int const rc = std::memcmp(a, b, static_cast<std::size_t>(common));
    if (rc != 0) return rc;
  }
  // The shorter run sorts first: "AB" against "ABC" returns -67, the negated 'C'.
  if (na < nb) return -byteAt(b, na);
  if (nb < na) return byteAt(a, nb);
  return 0;
}

}  // namespace

extern "C" {

// A string longer than the field is cut without notice, and no terminator is written. "ABC" into
// length 5 gives "ABC" and two blanks; a null string gives blanks only.
void strfcpy(char* field, const char* string, int length) {
  if (field == nullptr || length <= 0) return;
  int n = 0;
  if (string != nullptr) {
    while (n < length && string[n] != '\0') ++n;
    std::memcpy(field, string, static_cast<std::size_t>(n));
  }
  std::memset(field + n, ' ', static_cast<std::size_t>(length - n));
}

void strffcpy(char* field, int fieldLength, const char* source, int sourceLength) {
  if (field == nullptr || fieldLength <= 0) return;
  // A null source blanks the field, except with source length 0, which leaves the field as it was.
  if (source == nullptr) {
    if (sourceLength != 0) std::memset(field, ' ', static_cast<std::size_t>(fieldLength));
    return;
  }
  int const n = sourceLength <= 0 ? 0 : (sourceLength < fieldLength ? sourceLength : fieldLength);
  // memmove lets source and field overlap, for example to shift text within one buffer.
  std::memmove(field, source, static_cast<std::size_t>(n));
  std::memset(field + n, ' ', static_cast<std::size_t>(fieldLength - n));
}

void strzcpy(char* string, const char* field, int length) {
  if (string == nullptr) return;
  // The length is taken before anything is written, so a field can be turned into a string in
  // place. A null field gives an empty string.
  int const n = trimmed(field, length);
  if (n > 0) std::memmove(string, field, static_cast<std::size_t>(n));
  string[n] = '\0';
}

// Unlike strzcpy it stops at the first blank: "AB CD" gives "AB", and a leading blank gives an
// empty string. The target needs room for length + 1 bytes.
void strz2cpy(char* string, const char* source, int length) {
  if (string == nullptr) return;
  int n = 0;
  if (source != nullptr) {
    while (n < length && source[n] != '\0' && source[n] != ' ') {
      string[n] = source[n];
      ++n;
    }
  }
  string[n] = '\0';
}

void strz2cpyR(char* string, const char* source, int length) { strz2cpy(string, source, length); }

// The trimmed text needs n + 1 bytes. "AB  " trims to 2, so size 3 holds it and sets fits to 1,
// while size 2 stores "A" and sets fits to 0. With size 0 and a null-checked fits, only fits is
// written.
void strz3cpy(char* string, int size, const char* field, int length, char* fits) {
  int const n = trimmed(field, length);
  if (n < size) {
    if (n > 0) std::memmove(string, field, static_cast<std::size_t>(n));
    string[n] = '\0';
    if (fits != nullptr) *fits = 1;
    return;
  }
  if (size > 0) {
    if (size > 1) std::memmove(string, field, static_cast<std::size_t>(size - 1));
    string[size - 1] = '\0';
  }
  if (fits != nullptr) *fits = 0;
}

int strflen(const char* field, int length) { return trimmed(field, length); }

int strfcmp(const char* field, const char* string, int length) {
  if (field == nullptr || string == nullptr || length <= 0) {
    if (field != nullptr && length > 0) return byteAt(field, 0);
    if (string != nullptr) return -byteAt(string, 0);
    return 0;
  }
  // The string is not trimmed, so its own trailing blanks count: field "AB" against string "AB "
  // returns -32. The length is capped at INT_MAX because compareRuns takes int.
  std::size_t const sl = std::strlen(string);
  int const ns = sl > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(sl);
  return compareRuns(field, trimmed(field, length), string, ns);
}

int strffcmp(const char* first, int firstLength, const char* second, int secondLength) {
  if (first == nullptr || second == nullptr || firstLength <= 0 || secondLength <= 0) {
    if (first != nullptr && firstLength > 0) return byteAt(first, 0);
    if (second != nullptr && secondLength != 0) return -byteAt(second, 0);
    return 0;
  }
  return compareRuns(first, trimmed(first, firstLength), second, trimmed(second, secondLength));
}

int strfeql(const char* field, const char* string, int length) {
  // Null equals only null; a null string and an empty field are unequal.
  if (field == nullptr || string == nullptr) return field == nullptr && string == nullptr ? 1 : 0;
  int const n = trimmed(field, length);
  if (std::strlen(string) != static_cast<std::size_t>(n)) return 0;
  return std::memcmp(field, string, static_cast<std::size_t>(n)) == 0 ? 1 : 0;
}

int strffeql(const char* first, int firstLength, const char* second, int secondLength) {
  if (first == nullptr || second == nullptr) return first == nullptr && second == nullptr ? 1 : 0;
  int const a = firstLength < 0 ? 0 : firstLength;
  int const b = secondLength < 0 ? 0 : secondLength;
  int const common = a < b ? a : b;
  if (common > 0 && std::memcmp(first, second, static_cast<std::size_t>(common)) != 0) return 0;
  // The tail of the longer field is checked for blanks, so no trimming is needed. "AB" and "AB  "
  // agree over two bytes and the rest is blank, which makes them equal.
  const char* rest = a > b ? first : second;
  for (int i = common; i < (a > b ? a : b); ++i) {
    if (rest[i] != ' ') return 0;
  }
  return 1;
}

// A length of 0 or less counts as empty and returns 1 without reading the field.
int strfempty(const char* field, int length) {
  for (int i = 0; i < length; ++i) {
    if (field[i] != ' ') return 0;
  }
  return 1;
}

char* strfchr(const char* field, int character, int length) {
  // Searches the full length, padding included, so a search for a blank can find the trailing
  // ones.
  if (field == nullptr || length <= 0) return nullptr;
  return static_cast<char*>(
      const_cast<void*>(std::memchr(field, static_cast<unsigned char>(character), static_cast<std::size_t>(length))));
}

int strfall(const char* field, int character, int length) {
  for (int i = length - 1; i >= 0; --i) {
    // The cast lets a character passed as 0xE4 match the stored byte even where char is signed.
    if (field[i] != static_cast<char>(character)) return 0;
  }
  return 1;
}

int strfallR(const char* field, int character, int length) { return strfall(field, character, length); }

// Replaces underscores throughout, whereas strct_ changes just those at the end: "A_B__" becomes
// "A B  " here and "A_B  " there.
char* strca_(char* string) {
  for (char* p = string; *p != '\0'; ++p) {
    if (*p == '_') *p = ' ';
  }
  return string;
}

char* strct_(char* string) {
  std::size_t n = std::strlen(string);
  while (n > 0 && string[n - 1] == '_') string[--n] = ' ';
  return string;
}

void memtr(void* buffer, int length, const unsigned char* table) {
  auto* p = static_cast<unsigned char*>(buffer);
  bool const multibyte = MB_CUR_MAX >= 2;
  for (int i = 0; i < length; ++i) {
    // A two-byte character is skipped whole, because translating either half would turn it into
    // something else. The length test keeps mblen inside the buffer, so a lone lead byte at the
    // very end goes through the table.
    if (multibyte && (p[i] & 0x80) != 0 && length - i >= 2 &&
        std::mblen(reinterpret_cast<const char*>(p + i), 2) == 2) {
      ++i;
      continue;
    }
    p[i] = table[p[i]];
  }
}

// Makes no multibyte check, unlike memtr. Target may equal source, since a byte is read before it
// is overwritten.
void memctr(void* target, const void* source, int length, const unsigned char* table) {
  auto* t = static_cast<unsigned char*>(target);
  const auto* s = static_cast<const unsigned char*>(source);
  for (int i = 0; i < length; ++i) t[i] = table[s[i]];
}

const void* MemFindMem(const void* run, int runLength, const void* pattern, int patternLength) {
  if (patternLength <= 0) return run;
  if (patternLength > runLength) return nullptr;
  const auto* r = static_cast<const char*>(run);
  // The last start that still has room is runLength - patternLength: a run of 5 and a pattern of 2
  // are compared at offsets 0 to 3.
  for (int i = 0; i <= runLength - patternLength; ++i) {
    if (std::memcmp(r + i, pattern, static_cast<std::size_t>(patternLength)) == 0) return r + i;
  }
  return nullptr;
}

const void* UcaFindUca(const void* run, int runLength, const void* pattern, int patternLength) {
  return MemFindMem(run, runLength, pattern, patternLength);
}

const void* MemFindRevMem(const void* run, int runLength, const void* pattern, int patternLength) {
  const auto* r = static_cast<const char*>(run);
  // An empty pattern matches at the end of the run, the last possible position, where MemFindMem
  // returns the start.
  if (patternLength <= 0) return r + (runLength > 0 ? runLength : 0);
  if (patternLength > runLength) return nullptr;
  for (int i = runLength - patternLength; i >= 0; --i) {
    if (std::memcmp(r + i, pattern, static_cast<std::size_t>(patternLength)) == 0) return r + i;
  }
  return nullptr;
}

const char* UcsFindRevUcs(const char* string, const char* pattern) {
  std::size_t const n = std::strlen(string);
  std::size_t const m = std::strlen(pattern);
  if (m == 0) return string + n;
  if (m > n) return nullptr;
  // The index is unsigned, so it is tested before the decrement and cannot wrap below 0. With n 5
  // and m 2, i starts at 4 and the offsets compared are 3, 2, 1, 0.
  for (std::size_t i = n - m + 1; i-- > 0;) {
    if (std::memcmp(string + i, pattern, m) == 0) return string + i;
  }
  return nullptr;
}

}  // extern "C"
