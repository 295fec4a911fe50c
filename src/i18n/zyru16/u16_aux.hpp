// Diagnostics of the 16-bit layer: a process-wide level and sink, framed
// messages, hexadecimal dumps and the reporters the converters, wrappers and
// formatted output call. Set the level and sink once at start.
#pragma once

#include <cstddef>
#include <cstdio>

#include "i18n/zyru16/u16_unit.hpp"

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

typedef void (*U16_TRACE_FUNC)(const char* text, std::size_t length);

// 0 none, 1 low, 4 medium, 16 high.
extern int u16_trace_level;
extern U16_TRACE_FUNC u16_trace_func;

void u16_set_trace(U16_TRACE_FUNC func, int level);
void u16_trace_to_stderr(const char* text, std::size_t length);
void u16_set_cmdline(const char* text);
void u16_traceMsg(const char* message, const char* file, int line, int withEnd);
void u16_endTraceMsg(void);
void u16_internalErrorMsg(const char* file, int line);
void u16_traceFopen(const char* name, int descriptor, const char* function, const char* file, int line);
void u16_array_short(const char* limit, const char* function, const char* array, const char* file, int line);
void u16_malloc_error(const char* function, const char* file, int line);
void u16_utf8conv_error(ZYR_UTF16* destination, const unsigned char* source, std::size_t capacity, const char* file,
                        int line, const char* function);
void u16_unknownFormatStr(const ZYR_UTF16* format, ZYR_UTF16 unit, const char* file, int line);
const ZYR_UTF16* dbgAlignCheckStringU16(const ZYR_UTF16* pointer);

void u16_rawDump(const void* bytes, std::size_t count);
void u16_rawStrDump(const char* string);
void u16_charDump(const ZYR_UTF16* units, std::size_t count);
// record: a count byte followed by up to three bytes.
void u16_rawAndCharDump(const unsigned char* record, const ZYR_UTF16* begin, const ZYR_UTF16* end);
void u16_rawFileDumpOpt(FILE* file);

}  // extern "C"
#pragma GCC visibility pop
