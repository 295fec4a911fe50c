// Hexadecimal dumps into a trace file: address, offset, sixteen byte columns
// and a character column that can show EBCDIC as ASCII (mode 1) or ASCII as
// EBCDIC (mode 2). While dpTrcHidingActive is set, text from "SID:ANON:" (or
// its URL-encoded form) to "-ATT" or "-NEW" shows as "xx" and ".". Dumps keep
// state between lines and must not run concurrently.
#pragma once

#include <cstddef>

extern "C" {

typedef int (*PR_CONVERT)(int byte);

extern const unsigned char ct_ascii_to_ebcdic[256];
extern const unsigned char ct_ebcdic_to_ascii[256];

int PrEcho(int byte);
int PrToAscii(int byte);
int PrToEbcdic(int byte);

// Characters of bytes at offsets from `convertFrom` on go through the mode's conversion.
void DpPrintBin(void* handle, const char* title, const void* data, int length, int mode, int convertFrom);
void PrBinAll(void* handle, const char* title, const void* data, int length, int mode);
// One line into `line` (256 bytes); `lastIndex` is the column of the last byte of the last line.
int ThDispLine(char* line, const void* lineAddress, int offset, int lineIndex, int displayOffset,
               const unsigned char* data, int length, int lineCount, int lastIndex, PR_CONVERT conversion,
               int convertFrom, int firstLine);
// Protocol buffers with their fixed secret fields masked for the dump; the buffer is unchanged on return.
void PrAppc2(void* handle, const char* title, unsigned char* buffer, int length, int mode, int withHeader);
void PrAppcAll(void* handle, const char* title, unsigned char* buffer, int length, int mode);
void PrAppc2All(void* handle, const char* title, unsigned char* buffer, int length, int mode);
// Overwritten by the next call.
char* PrPtrToStr(const void* pointer);

}  // extern "C"
