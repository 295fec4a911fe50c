#include "flat/nlsui1.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "flat/nlsui_utf8.hpp"
#include "i18n/zyru16/u16_aux.hpp"
#include "i18n/zyru16/u16_cty.hpp"
#include "i18n/zyru16/u16_str.hpp"

namespace zyr_internal {

namespace {
bool continuation(unsigned char c) { return (c & 0xC0U) == 0x80U; }
}  // namespace

std::size_t decodeUtf8(const unsigned char* s, std::size_t available, std::uint32_t& value) {
  unsigned char const lead = s[0];
  std::size_t length = 0;
  if (lead < 0x80U) {
    value = lead;
    return 1;
  }
  if (lead >= 0xC0U && lead <= 0xDFU) {
    length = 2;
    value = lead & 0x1FU;
  } else if (lead >= 0xE0U && lead <= 0xEFU) {
    length = 3;
    value = lead & 0x0FU;
  } else if (lead >= 0xF0U && lead <= 0xF7U) {
    length = 4;
    value = lead & 0x07U;
  } else {
    return 0;
  }
  if (available != static_cast<std::size_t>(-1) && length > available) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(s[i])) return 0;
    value = (value << 6) | (s[i] & 0x3FU);
  }
  if (value > 0x10FFFFU) return 0;
  return length;
}

}  // namespace zyr_internal

namespace {

using zyr_internal::decodeUtf8;

constexpr std::size_t kAll = static_cast<std::size_t>(-1);

std::size_t encodedLength(ZYR_UTF16 unit) { return unit < 0x80U ? 1 : unit < 0x800U ? 2 : 3; }

std::size_t encode(unsigned char* d, ZYR_UTF16 unit) {
  if (unit < 0x80U) {
    d[0] = static_cast<unsigned char>(unit);
    return 1;
  }
  if (unit < 0x800U) {
    d[0] = static_cast<unsigned char>(0xC0U | (unit >> 6));
    d[1] = static_cast<unsigned char>(0x80U | (unit & 0x3FU));
    return 2;
  }
  d[0] = static_cast<unsigned char>(0xE0U | (unit >> 12));
  d[1] = static_cast<unsigned char>(0x80U | ((unit >> 6) & 0x3FU));
  d[2] = static_cast<unsigned char>(0x80U | (unit & 0x3FU));
  return 3;
}

ZYR_UTF16 highSurrogate(std::uint32_t v) { return static_cast<ZYR_UTF16>(0xD800U + ((v - 0x10000U) >> 10)); }
ZYR_UTF16 lowSurrogate(std::uint32_t v) { return static_cast<ZYR_UTF16>(0xDC00U + (v & 0x3FFU)); }

// --- 16-bit case helpers ---

ZYR_UTF16 upperUnit(ZYR_UTF16 u) { return static_cast<ZYR_UTF16>(toupperU16(u)); }
ZYR_UTF16 lowerUnit(ZYR_UTF16 u) { return static_cast<ZYR_UTF16>(tolowerU16(u)); }

ZYR_UTF16* mapUnits(ZYR_UTF16* d, const ZYR_UTF16* s, std::size_t n, ZYR_UTF16 (*map)(ZYR_UTF16), bool terminate) {
  std::size_t i = 0;
  for (; i < n && s[i] != 0; ++i) d[i] = map(s[i]);
  if (terminate) d[i] = 0;
  return d;
}

int compareUnits(const ZYR_UTF16* a, const ZYR_UTF16* b, std::size_t n) {
  if (a == b) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    int const p = tolowerU16(a[i]);
    int const q = tolowerU16(b[i]);
    if (p != q || a[i] == 0) return p - q;
  }
  return 0;
}

// --- byte-string case helpers ---

// A two-byte character of a double-byte locale starts at s[i]; its second
// byte must be neither the terminator nor beyond n.
bool doubleByteAt(const unsigned char* s, std::size_t i, std::size_t n) {
  if (s[i] < 0x80U || MB_CUR_MAX < 2 || i + 1 >= n || s[i + 1] == 0) return false;
  std::mbstate_t state{};
  return std::mbrlen(reinterpret_cast<const char*>(s + i), 2, &state) == 2;
}

unsigned char upperByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c < 0x80U) return c;
  return static_cast<unsigned char>(std::toupper(c));
}

unsigned char lowerByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c < 0x80U) return c;
  return static_cast<unsigned char>(std::tolower(c));
}

// Maps at most n bytes of s into d (which may be s); `terminate` copies the terminator too.
char* mapBytes(char* d, const char* s, std::size_t n, unsigned char (*map)(unsigned char), bool terminate) {
  auto const* in = reinterpret_cast<const unsigned char*>(s);
  auto* out = reinterpret_cast<unsigned char*>(d);
  std::size_t i = 0;
  while (i < n && in[i] != 0) {
    if (doubleByteAt(in, i, n)) {
      out[i] = in[i];
      out[i + 1] = in[i + 1];
      i += 2;
      continue;
    }
    out[i] = map(in[i]);
    ++i;
  }
  if (terminate) out[i] = 0;
  return d;
}

int compareBytes(const char* a, const char* b, std::size_t n) {
  if (a == b || n == 0) return 0;
  auto const* x = reinterpret_cast<const unsigned char*>(a);
  auto const* y = reinterpret_cast<const unsigned char*>(b);
  std::size_t i = 0;
  while (i < n) {
    if (doubleByteAt(x, i, n)) {
      for (std::size_t k = 0; k < 2; ++k, ++i) {
        if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
      }
      continue;
    }
    unsigned char const p = lowerByte(x[i]);
    unsigned char const q = lowerByte(y[i]);
    if (p != q || p == 0) return static_cast<int>(p) - static_cast<int>(q);
    ++i;
  }
  return 0;
}

}  // namespace

extern "C" {

std::size_t Utf8sToU2s(ZYR_UTF16* destination, const unsigned char* source, std::size_t capacity) {
  std::size_t produced = 0;
  std::size_t at = 0;
  for (;;) {
    if (destination != nullptr && produced >= capacity) return produced;
    std::uint32_t value = 0;
    std::size_t const length = decodeUtf8(source + at, kAll, value);
    if (length == 0) {
      errno = EILSEQ;
      return kAll;
    }
    at += length;
    if (value == 0) {
      if (destination != nullptr) destination[produced] = 0;
      return produced;
    }
    if (value <= 0xFFFFU) {
      if (destination != nullptr) destination[produced] = static_cast<ZYR_UTF16>(value);
      ++produced;
      continue;
    }
    if (destination != nullptr) destination[produced] = highSurrogate(value);
    ++produced;
    if (destination != nullptr && produced >= capacity) return produced;
    if (destination != nullptr) destination[produced] = lowSurrogate(value);
    ++produced;
  }
}

std::size_t Utf8snToU2n(ZYR_UTF16* destination, std::size_t capacity, const unsigned char* source, std::size_t length,
                        std::size_t* errors, ZYR_UTF16 replacement) {
  if (errors != nullptr) *errors = 0;
  if (capacity == 0) destination = nullptr;
  if (length == 0) return 0;
  bool const toZero = length == kAll;
  std::size_t const limit = destination != nullptr ? capacity : kAll;
  std::size_t produced = 0;
  auto emit = [&](ZYR_UTF16 unit) {
    if (destination != nullptr) destination[produced] = unit;
    ++produced;
  };
  std::size_t at = 0;
  while (toZero || at < length) {
    if (produced >= limit) {
      errno = ERANGE;
      return 0;
    }
    std::uint32_t value = 0;
    std::size_t const used = decodeUtf8(source + at, toZero ? kAll : length - at, value);
    if (used == 0) {
      if (errors == nullptr) {
        if (destination != nullptr) destination[produced] = 0;
        errno = EILSEQ;
        return 0;
      }
      ++*errors;
      emit(replacement);
      ++at;
      if (toZero && replacement == 0) return produced;
      continue;
    }
    at += used;
    if (value <= 0xFFFFU) {
      emit(static_cast<ZYR_UTF16>(value));
      if (toZero && value == 0) return produced;
      continue;
    }
    emit(highSurrogate(value));
    if (produced < limit) emit(lowSurrogate(value));
  }
  return produced;
}

std::size_t U2sToUtf8s(unsigned char* destination, const ZYR_UTF16* source, std::size_t capacity) {
  if (destination == nullptr) {
    std::size_t needed = 0;
    for (; *source != 0; ++source) needed += encodedLength(*source);
    return needed;
  }
  if (capacity == 0) return 0;
  std::size_t at = 0;
  for (;; ++source) {
    if (at == capacity) return capacity;
    if (*source == 0 || at + encodedLength(*source) > capacity) {
      destination[at] = 0;
      return at;
    }
    at += encode(destination + at, *source);
  }
}

std::size_t U2nToUtf8(unsigned char* destination, const ZYR_UTF16* source, std::size_t count) {
  if (destination == nullptr) return kAll;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) at += encode(destination + at, source[i]);
  return at;
}

std::size_t U2snToUtf8n(unsigned char* destination, std::size_t capacity, const ZYR_UTF16* source, std::size_t count) {
  if (count == 0) return 0;
  bool const counting = destination == nullptr || capacity == 0;
  bool const toZero = count == kAll;
  std::size_t at = 0;
  for (std::size_t i = 0; toZero || i < count; ++i) {
    ZYR_UTF16 const unit = source[i];
    std::size_t const needed = encodedLength(unit);
    if (counting) {
      at += needed;
    } else {
      if (at + needed > capacity) {
        errno = ERANGE;
        return 0;
      }
      at += encode(destination + at, unit);
    }
    if (toZero && unit == 0) break;
  }
  return at;
}

ZYR_UTF16* strtoupperU16(ZYR_UTF16* s) { return mapUnits(s, s, kAll, upperUnit, false); }
ZYR_UTF16* strtolowerU16(ZYR_UTF16* s) { return mapUnits(s, s, kAll, lowerUnit, false); }
ZYR_UTF16* strntoupperU16(ZYR_UTF16* s, std::size_t n) { return mapUnits(s, s, n, upperUnit, false); }
ZYR_UTF16* strntolowerU16(ZYR_UTF16* s, std::size_t n) { return mapUnits(s, s, n, lowerUnit, false); }
ZYR_UTF16* strcpytoupperU16(ZYR_UTF16* d, const ZYR_UTF16* s) { return mapUnits(d, s, kAll, upperUnit, true); }
ZYR_UTF16* strcpytolowerU16(ZYR_UTF16* d, const ZYR_UTF16* s) { return mapUnits(d, s, kAll, lowerUnit, true); }
int strcasecmpU16(const ZYR_UTF16* a, const ZYR_UTF16* b) { return compareUnits(a, b, kAll); }
int strncasecmpU16(const ZYR_UTF16* a, const ZYR_UTF16* b, std::size_t n) { return compareUnits(a, b, n); }

std::size_t nlsui_U2sToUtf8s_checked(unsigned char* destination, const ZYR_UTF16* source, std::size_t capacity,
                                     const char* file, int line, const char* function, const char* array,
                                     const char* limit) {
  std::size_t const n = U2sToUtf8s(destination, source, capacity);
  if (n == capacity) {
    u16_array_short(limit, function, array, file, line);
    errno = ENAMETOOLONG;
  }
  return n;
}

std::size_t nlsui_Utf8sToU2s_checked(ZYR_UTF16* destination, const unsigned char* source, std::size_t capacity,
                                     const char* file, int line, const char* function, const char* array,
                                     const char* limit) {
  std::size_t const n = Utf8sToU2s(destination, source, capacity);
  if (n == kAll) {
    u16_utf8conv_error(destination, source, capacity, file, line, function);
  } else if (n == capacity) {
    u16_array_short(limit, function, array, file, line);
    errno = ENAMETOOLONG;
  }
  return n;
}

void nlsui_u16ToFixedUtf8(char* out, std::size_t size, const ZYR_UTF16* source, const char* limit, const char* function,
                          const char* array, const char* file, int line) {
  std::size_t used = 0;
  for (; *source != 0; ++source) {
    std::size_t const need = encodedLength(*source);
    if (used + need > size) break;
    if (used + need == size) {
      u16_array_short(limit, function, array, file, line);
      errno = ENAMETOOLONG;
      break;
    }
    used += encode(reinterpret_cast<unsigned char*>(out) + used, *source);
  }
  if (size > 0) out[used < size ? used : size - 1] = '\0';
}

void* nlsui_cast_raw2uc(void* pointer, const ZYR_UTF16* file, int line) {
  if ((reinterpret_cast<std::uintptr_t>(pointer) & 1U) == 0) return pointer;
  char fileC[512];
  nlsui_u16ToFixedUtf8(fileC, sizeof fileC, file, "MAX_FILENAME_LN", "nlsui_cast_raw2uc", "fileC", __FILE__, __LINE__);
  char message[612];
  sprintf_sRFB(message, sizeof message, "ERROR: Casting an odd adress to ZYR_UTF16* in file %s, line %d\n", fileC,
               line);
  std::fputs(message, stderr);
  const char* check = std::getenv("ZYRCASTRAW2UCCHK");
  if (check == nullptr || std::strcmp(check, "0") != 0) std::abort();
  return pointer;
}

void nlsui_set_trace(void (*func)(const char*, std::size_t), int level) { u16_set_trace(func, level); }
void nlsui_internalErrorMsg(const char* file, int line) { u16_internalErrorMsg(file, line); }
void nlsui_array_short(const char* limit, const char* function, const char* array, const char* file, int line) {
  u16_array_short(limit, function, array, file, line);
}
void nlsui_utf8conv_error(ZYR_UTF16* destination, const unsigned char* source, std::size_t capacity, const char* file,
                          int line, const char* function) {
  u16_utf8conv_error(destination, source, capacity, file, line, function);
}
void nlsui_malloc_error(const char* function, const char* file, int line) { u16_malloc_error(function, file, line); }

void nlsui_traceFopen(const ZYR_UTF16* name, int descriptor, const char* function, const char* file, int line) {
  std::size_t const length = strlenU16(name);
  ZYR_UTF16 const* from = length > 80 ? name + length - 80 : name;
  char narrow[81];
  std::size_t n = 0;
  for (; from[n] != 0 && n < 80; ++n) narrow[n] = static_cast<char>(from[n] & 0xFF);
  narrow[n] = '\0';
  u16_traceFopen(narrow, descriptor, function, file, line);
}

char* strtoupperR(char* s) { return mapBytes(s, s, kAll, upperByte, false); }
char* strtolowerR(char* s) { return mapBytes(s, s, kAll, lowerByte, false); }
char* strntoupperR(char* s, std::size_t n) { return mapBytes(s, s, n, upperByte, false); }
char* strntolowerR(char* s, std::size_t n) { return mapBytes(s, s, n, lowerByte, false); }
char* strcpytoupperR(char* d, const char* s) { return mapBytes(d, s, kAll, upperByte, true); }
char* strcpytolowerR(char* d, const char* s) { return mapBytes(d, s, kAll, lowerByte, true); }
int strcasecmpR(const char* a, const char* b) { return compareBytes(a, b, kAll); }
int strncasecmpR(const char* a, const char* b, std::size_t n) { return compareBytes(a, b, n); }

int vsprintf_sRFB(char* buffer, std::size_t size, const char* format, va_list arguments) {
  if (size == 0) return -1;
  int const n = std::vsnprintf(buffer, size, format, arguments);
  if (n >= 0 && static_cast<std::size_t>(n) < size && buffer[n] == '\0') return n;
  buffer[size - 1] = '\0';
  return -1;
}

int sprintf_sRFB(char* buffer, std::size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int const n = vsprintf_sRFB(buffer, size, format, arguments);
  va_end(arguments);
  return n;
}

int vsnprintf_sRFB(char* buffer, std::size_t size, const char* format, va_list arguments) {
  if (size == 0) return 0;
  int const n = std::vsnprintf(buffer, size, format, arguments);
  if (n >= 0 && static_cast<std::size_t>(n) < size) return n;
  buffer[size - 1] = '\0';
  return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

int snprintf_sRFB(char* buffer, std::size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int const n = vsnprintf_sRFB(buffer, size, format, arguments);
  va_end(arguments);
  return n;
}

}  // extern "C"
