/*
 * Copies text between one-byte runtime characters and 7-bit ASCII, testing the high bit of each
 * byte on the way to ASCII. The three kinds of copy differ in what such a byte causes: "#" is
 * written, the copy stops with 1, or the caller's substitute is written. Only the single-character
 * conversions add to the shared error counter, so a string or run copy leaves no trace in it.
 */
#include "krn/zscp/zscpsca7.hpp"

namespace {

constexpr unsigned char kReplacement = '#';

bool high(unsigned char c) { return (c & 0x80U) != 0; }

// Only the low byte of the argument counts: 0x13F gives 0x3F, a question mark, while 0xE9 has the
// high bit and gives "#". The result is therefore itself 7-bit.
unsigned char substituteOf(int substitute) {
  auto const s = static_cast<unsigned char>(substitute);
  return high(s) ? kReplacement : s;
}

}  // namespace

extern "C" {

std::uint64_t h_ToA7_err_cnt = 0;

int B8ToA7(int byte) {
  auto const c = static_cast<unsigned char>(byte);
  if (high(c)) {
    ++h_ToA7_err_cnt;
    return kReplacement;
  }
  return c;
}

int UcToA7(int character) { return B8ToA7(character); }

std::uint32_t UcsToA7s_ErrCnt(void) { return static_cast<std::uint32_t>(h_ToA7_err_cnt); }

void UcsToA7s_ErrReset(void) { h_ToA7_err_cnt = 0; }

void A7sToUcs(char* target, const char* source) {
  while ((*target++ = *source++) != '\0') {
  }
}

void A7nToUcn(char* target, const char* source, int n) {
  for (int i = 0; i < n; ++i) target[i] = source[i];
}

void UcnToA7n(char* target, const char* source, int n) {
  for (int i = 0; i < n; ++i) {
    auto const c = static_cast<unsigned char>(source[i]);
    target[i] = static_cast<char>(high(c) ? kReplacement : c);
  }
}

int UcsToA7sCheck(char* target, const char* source) {
  for (;; ++target, ++source) {
    auto const c = static_cast<unsigned char>(*source);
    if (high(c)) {
      *target = '\0';
      return 1;
    }
    *target = static_cast<char>(c);
    if (c == 0) return 0;
  }
}

int UcnToA7nCheck(char* target, const char* source, int n) {
  for (int i = 0; i < n; ++i) {
    auto const c = static_cast<unsigned char>(source[i]);
    if (high(c)) return 1;
    target[i] = static_cast<char>(c);
  }
  return 0;
}

void UcsToA7sSubst(char* target, const char* source, int substitute) {
  unsigned char const s = substituteOf(substitute);
  for (;; ++target, ++source) {
    auto const c = static_cast<unsigned char>(*source);
    *target = static_cast<char>(high(c) ? s : c);
    // The test is on the source byte, not on what was written, so a substitute of 0 does not end
    // the copy early.
    if (c == 0) return;
  }
}

void UcnToA7nSubst(char* target, const char* source, int n, int substitute) {
  unsigned char const s = substituteOf(substitute);
  for (int i = 0; i < n; ++i) {
    auto const c = static_cast<unsigned char>(source[i]);
    target[i] = static_cast<char>(high(c) ? s : c);
  }
}

}  // extern "C"
