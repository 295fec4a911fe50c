// Fixed-length text fields: character arrays of a known length, without a
// terminating zero, padded on the right with blanks. Trailing blanks never
// count. Characters are single bytes compared as unsigned values; a length of
// 0 or less is an empty field.
#pragma once

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

// --- copying ---
void strfcpy(char* field, const char* string, int length);
void strffcpy(char* field, int fieldLength, const char* source, int sourceLength);
// Target needs length + 1 bytes.
void strzcpy(char* string, const char* field, int length);
// Up to the first blank or zero byte, at most length characters.
void strz2cpy(char* string, const char* source, int length);
void strz2cpyR(char* string, const char* source, int length);
// Trimmed field into a target of size bytes; fits (may be null) tells whether nothing was cut.
void strz3cpy(char* string, int size, const char* field, int length, char* fits);

// --- comparing and testing ---
int strflen(const char* field, int length);
int strfcmp(const char* field, const char* string, int length);
int strffcmp(const char* first, int firstLength, const char* second, int secondLength);
int strfeql(const char* field, const char* string, int length);
int strffeql(const char* first, int firstLength, const char* second, int secondLength);
int strfempty(const char* field, int length);
char* strfchr(const char* field, int character, int length);
int strfall(const char* field, int character, int length);
int strfallR(const char* field, int character, int length);

// --- editing zero-terminated strings; both return their argument ---
char* strca_(char* string);
char* strct_(char* string);

// --- byte translation through a 256-entry table ---
// In place; leaves two-byte multibyte characters of the current locale untranslated.
void memtr(void* buffer, int length, const unsigned char* table);
void memctr(void* target, const void* source, int length, const unsigned char* table);

// --- searching byte runs; positions in the run, null when not found ---
const void* MemFindMem(const void* run, int runLength, const void* pattern, int patternLength);
const void* UcaFindUca(const void* run, int runLength, const void* pattern, int patternLength);
const void* MemFindRevMem(const void* run, int runLength, const void* pattern, int patternLength);
const char* UcsFindRevUcs(const char* string, const char* pattern);

}  // extern "C"
#pragma GCC visibility pop
