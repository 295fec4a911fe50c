// 7-bit ASCII ("A7") and the runtime's own characters ("Uc"). The runtime
// character is one byte, so these copy bytes; towards 7-bit ASCII every byte
// with the high bit set is checked or replaced. "s" forms take zero-terminated
// strings, "n" forms counted runs (nothing is written for n of 0 or less).
#pragma once

#include <cstdint>

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

// Bytes replaced by B8ToA7 / UcToA7 since load or the last reset.
extern std::uint64_t h_ToA7_err_cnt;

int B8ToA7(int byte);
int UcToA7(int character);
std::uint32_t UcsToA7s_ErrCnt(void);
void UcsToA7s_ErrReset(void);

void A7sToUcs(char* target, const char* source);
void A7nToUcn(char* target, const char* source, int n);
void UcnToA7n(char* target, const char* source, int n);
// 1 at the first byte with the high bit set (target terminated there), else 0.
int UcsToA7sCheck(char* target, const char* source);
// 1 at the first byte with the high bit set (no terminator written), else 0.
int UcnToA7nCheck(char* target, const char* source, int n);
// High-bit bytes become `substitute`, or "#" when it has the high bit itself.
void UcsToA7sSubst(char* target, const char* source, int substitute);
void UcnToA7nSubst(char* target, const char* source, int n, int substitute);

}  // extern "C"
#pragma GCC visibility pop
