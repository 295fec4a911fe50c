// Bounded formatting and comparison of zero-terminated strings. The names live
// in this namespace only; they never replace the C library's own.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace BasisClient {

// Formats into buffer (always terminated); answers the characters stored, never more than size - 1.
// A null buffer, a size of 0 or a null format end the process.
int snprintf(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vsnprintf(char* buffer, std::size_t size, const char* format, va_list args);
// Copies at most size - 1 characters and terminates; answers the number copied.
std::size_t strncpy(char* dest, const char* src, std::size_t size);
// Appends what fits into a buffer of destSize bytes in total.
char* strncat(char* dest, const char* src, std::size_t destSize);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, std::size_t n);
// Keywords, names and flags are ASCII: these read them the same under every
// locale of the application (tr_TR does not pair i and I).
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAsciiAlnum(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9'); }
// 0 when the first n characters are equal ignoring the case of A to Z; ordered as in the C locale.
int strncasecmp(const char* a, const char* b, std::size_t n);
// 0 when equal ignoring the case of A to Z.
int strcasecmp(const char* a, const char* b);
// 1 when text matches the comma-separated list. flags: 1 ignore case, 2 "!" negation and "*" suffix wildcards.
int listscan(const char* list, const char* text, int flags);

}  // namespace BasisClient
