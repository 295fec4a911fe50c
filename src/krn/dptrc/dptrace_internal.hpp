// State the trace administration shares with its writers.
#pragma once

#include "krn/dptrc/dptrace.hpp"

namespace dptrc {

constexpr int kLineSize = 8192;

extern CTRC_COMP_ADM ctrcadm[CTRC_MAX_COMPS];
extern unsigned char init_done;
extern CTRC_THR_ADM ctrc_thr_adm;
extern CTRC_RSLGW1PARAM ct_rslgw1param;
extern CTRC_RSLGWRI2 ct_rslgwri2;
extern CTRC_STRFCPY ct_strfcpy;
extern int next_free_comp;
extern FILE* ctrc_fp;
extern unsigned char thr_spec_trace;
extern int dptrc_recursion_count;
extern std::int64_t ctrc_max_file_size;
extern CTRC_FILE_SIZE_HOOK ctrc_file_size_hook;
extern CTRC_PATTERN ctrc_pattern[CTRC_MAX_PATTERNS];
extern char scratch2[kLineSize];
extern time_t last_worldtime;
extern struct timeval last_timeval;

// Where a handle writes. `valid` is false for a value inside the table that
// is no handle in use: nothing may be written through it.
struct Target {
  bool valid = true;
  FILE* stream = nullptr;
  CTRC_COMP_ADM* comp = nullptr;
  CTRC_THR_ADM* record = nullptr;
  unsigned char letter = 0;
};

Target Resolve(void* handle);
// A component handle in use (entry 1 to next_free_comp - 1).
bool IsHandle(void* handle);
int EffectiveLevel(CTRC_COMP_ADM const& entry);
// Calls the hooks of entries first..last with their effective levels.
void CallHooks(int first, int last);
// Line start of a component handle: letter and two blanks when it has a
// letter, then two blanks per indentation level, at most 31; up to 34 bytes.
int PrefixText(Target const& target, char* out);
// The line number part of savloc (after its 12-character file name).
const char* SavedLine();
// One piece of output: to the output function when installed, else to the stream.
void Emit(FILE* stream, const char* text, std::size_t length);
void EmitText(FILE* stream, const char* text);
void Flush(FILE* stream);
// A notice to the process trace file (or the output function), skipped while none is open.
void Notice(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dptrc
