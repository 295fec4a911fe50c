/*
 * Administers trace output: it opens trace files, keeps the table of component handles and decides
 * where text goes. Functions given a handle mostly pass it to Resolve, which turns it into a
 * stream, a table entry and a letter; Emit then sends text to the installed output function or
 * else to the stream. CTrcInit or CTrcSetFp must supply the process trace file before components
 * can be registered, and closing that file empties the table again. All of this lives in unguarded
 * globals, including the line buffer scratch2.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "flat/nlsui1.hpp"
#include "i18n/zyru16/u16_str.hpp"
#include "krn/dptrc/dptrace_internal.hpp"

extern "C" {

int ct_level = 0;
int EntLev = 2;
int ct_time_res = 1;
int ct_log_level = 3;
void* tf = nullptr;
char savloc[32] = "";
unsigned char dpTrcHidingActive = 1;
CTRC_OUTPUT_FUNC output_func = nullptr;
void* output_info = nullptr;
FILE* output_stream = nullptr;
CTRC_CONTEXTINFO_HOOK contextinfo_hook_func = nullptr;
void* contextinfo_hook_ctx = nullptr;

}  // extern "C"

namespace dptrc {

CTRC_COMP_ADM ctrcadm[CTRC_MAX_COMPS];
// Entry 0 is never given out; handles start at entry 1.
int next_free_comp = 1;
FILE* ctrc_fp = nullptr;
unsigned char thr_spec_trace = 0;
int dptrc_recursion_count = 0;
// -1 stands for no size hook; DpTrcSetFileSizeHook raises negative limits to 0, which keeps the
// two states apart.
std::int64_t ctrc_max_file_size = -1;
CTRC_FILE_SIZE_HOOK ctrc_file_size_hook = nullptr;
CTRC_PATTERN ctrc_pattern[CTRC_MAX_PATTERNS];
// Shared by every formatter here, so a text must be emitted before the next one is built.
char scratch2[kLineSize];
time_t last_worldtime = 0;
struct timeval last_timeval = {0, 0};

unsigned char init_done = 0;
// Template that NewRecord copies, and the record Resolve falls back to when an entry has none of
// its own.
CTRC_THR_ADM ctrc_thr_adm;
CTRC_RSLGW1PARAM ct_rslgw1param = nullptr;
CTRC_RSLGWRI2 ct_rslgwri2 = nullptr;
CTRC_STRFCPY ct_strfcpy = nullptr;

namespace {

unsigned char ct_no_new_comps = 0;
char const kRule[] = "---------------------------------------------------\n";

// A handle may be an unrelated FILE*, and ordering pointers into different objects is not defined
// by the language, so the range tests compare integers.
std::uintptr_t Address(void const* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

// With next_free_comp at 3, entries 1 and 2 pass. Addresses inside an entry pass as well; Resolve
// sorts those out by their offset.
bool IsHandle(void* h) { return Address(h) > Address(&ctrcadm[0]) && Address(h) < Address(&ctrcadm[next_free_comp]); }
namespace {

bool IsHandle2(void* h) { return Address(h) > Address(&ctrcadm[0]) && Address(h) < Address(&ctrcadm[CTRC_MAX_COMPS]); }

// Unlike the two tests above, this one includes the start of entry 0, so that address is not taken
// for a FILE* either.
bool InTable(void* h) { return Address(h) >= Address(&ctrcadm[0]) && Address(h) < Address(&ctrcadm[CTRC_MAX_COMPS]); }

// Creates the file exclusively, or opens the existing regular file; never follows a link.
FILE* OpenTraceFile(const char* path, bool append) {
  int const base = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : 0);
  int fd = ::open(path, base | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    fd = ::open(path, base);
    struct stat info;
    // The existing file is opened without O_TRUNC and emptied here, after fstat has shown it to be
    // a regular file. Its permissions stay as they were, since 0600 applies only on creation.
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (!append && ::ftruncate(fd, 0) != 0))) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return nullptr;
  FILE* stream = ::fdopen(fd, append ? "a" : "w");
  // The descriptor belongs to the stream only once fdopen succeeds; until then it has to be closed
  // here.
  if (stream == nullptr) ::close(fd);
  return stream;
}

// The null fp makes a component write to the process trace file until it gets a stream of its own.
// When malloc fails the entry stays usable, because Resolve then takes the shared record.
CTRC_THR_ADM* NewRecord() {
  auto* record = static_cast<CTRC_THR_ADM*>(std::malloc(sizeof(CTRC_THR_ADM)));
  if (record == nullptr) {
    Notice("CTrcIGetThrAdm: malloc failed\n");
    return nullptr;
  }
  *record = ctrc_thr_adm;
  record->fp = nullptr;
  record->last_sec = -1;
  record->last_tv.tv_sec = -1;
  record->last_tv.tv_usec = 0;
  record->last_size_check = -1;
  return record;
}

}  // namespace

// The lower level wins: an entry at 3 under a process level of 1 works at 1.
int EffectiveLevel(CTRC_COMP_ADM const& entry) { return entry.level < ct_level ? entry.level : ct_level; }

void CallHooks(int first, int last) {
  for (int i = first; i <= last; ++i) {
    CTRC_COMP_ADM& entry = ctrcadm[i];
    if (entry.hook == nullptr) continue;
    if (ct_level > 1) {
      dptrc_recursion_count = 1;
      DpTrc(tf, "Calling hook function for component '%c'\n", entry.comp_id);
      dptrc_recursion_count = 0;
    }
    entry.hook(EffectiveLevel(entry));
  }
}

namespace {

// Only the low byte of the mode counts: 1 starts the file afresh, any other value appends.
FILE* OpenMode(const char* path, int mode) { return CTrcOpen(path, (mode & 0xff) == 1 ? "w" : "a"); }

// Registers a component in the next table entry. After CTrcLastComp a refusal stores a null
// handle; without initialisation or with a full table it stores stderr. Both resolve to standard
// error, so a caller that ignores the -1 still has a handle it can trace with.
int MakeComp(int letter, void** handle, CTRC_HOOK hook, bool last) {
  if (ct_no_new_comps != 0) {
    if (ct_level >= 1 && ctrc_fp != nullptr) {
      CTrcSaveLocation(__FILE__, __LINE__);
      dptrc_recursion_count = 1;
      DpTrcErr(ctrc_fp, "CTrcNewComp called after CTrcLastComp");
      dptrc_recursion_count = 0;
    }
    *handle = nullptr;
    return -1;
  }
  if (last) ct_no_new_comps = 1;
  if (ctrc_fp == nullptr || init_done == 0) {
    std::fputs("*** ERROR => CTrcNewComp: not initialized\n", stderr);
    *handle = stderr;
    return -1;
  }
  if (next_free_comp >= CTRC_MAX_COMPS) {
    std::fputs("*** ERROR => CTrcNewComp: too many comps\n", stderr);
    *handle = stderr;
    return -1;
  }
  CTRC_COMP_ADM& entry = ctrcadm[next_free_comp];
  // The mask keeps the argument in the range toupper accepts. Letters compare in upper case, so
  // 'm' also starts at level 3 and other letters at 1.
  entry.comp_id = static_cast<unsigned char>(std::toupper(letter & 0xff));
  entry.thr_adm = NewRecord();
  entry.level = entry.comp_id == 'M' ? 3 : 1;
  entry.indent = 0;
  entry.hook = hook;
  *handle = &entry;
  // The handle is stored before the hook runs. The hook receives the effective starting level: 2
  // for 'M' when ct_level is 2.
  CallHooks(next_free_comp, next_free_comp);
  ++next_free_comp;
  return 0;
}

void WriteDiagnostic(void* handle) {
  char const format[] =
      "ERROR => CTRC_IS_HANDLE2 != CTRC_IS_HANDLE\n         hdl                      =%p\n"
      "         ctrcadm                  =%p\n         next_free_comp           =%d\n"
      "         ctrcadm + next_free_comp =%p\n";
  Notice(format, handle, static_cast<void*>(ctrcadm), next_free_comp, static_cast<void*>(&ctrcadm[next_free_comp]));
}

// Handles given out can never be closed once forgotten: their records and own files go now.
void ForgetComponents() {
  for (int i = 1; i < next_free_comp; ++i) {
    CTRC_THR_ADM* record = ctrcadm[i].thr_adm;
    if (record == nullptr) continue;
    // The process trace file is left out because CTrcFileClose, the caller, closes it itself. With
    // an output function installed no stream is closed.
    if (record->fp != nullptr && record->fp != stderr && record->fp != ctrc_fp && output_func == nullptr)
      std::fclose(record->fp);
    std::free(record);
    ctrcadm[i] = CTRC_COMP_ADM{};
  }
}

}  // namespace

const char* SavedLine() { return std::strlen(savloc) > 12 ? savloc + 12 : ""; }

// The order of the cases matters: addresses inside the table must be caught before the last
// branch, which takes whatever is left as a FILE*. A refused handle leaves comp and stream null,
// so callers that test comp need not look at `valid`.
Target Resolve(void* handle) {
  Target target;
  if (handle == nullptr) {
    target.stream = stderr;
  } else if (IsHandle(handle)) {
    // Only entry boundaries are handles; anything else inside the table is refused.
    auto offset = Address(handle) - Address(&ctrcadm[0]);
    if (offset % sizeof(CTRC_COMP_ADM) != 0) return target.valid = false, target;
    target.comp = static_cast<CTRC_COMP_ADM*>(handle);
    target.record = target.comp->thr_adm != nullptr ? target.comp->thr_adm : &ctrc_thr_adm;
    // A stream of its own comes first, then the process trace file; the result is null when
    // neither is open.
    target.stream = target.record->fp != nullptr ? target.record->fp : ctrc_fp;
    target.letter = target.comp->comp_id;
  } else if (InTable(handle)) {
    if (IsHandle2(handle)) WriteDiagnostic(handle);
    target.valid = false;
  } else {
    target.stream = static_cast<FILE*>(handle);
  }
  return target;
}

// The output function takes precedence over any stream. It receives an int, so one piece must not
// exceed that range; without it, text for a null stream is dropped.
void Emit(FILE* stream, const char* text, std::size_t length) {
  if (length == 0) return;
  if (output_func != nullptr) {
    output_func(text, static_cast<int>(length), output_info);
  } else if (stream != nullptr) {
    std::fwrite(text, 1, length, stream);
  }
}

void EmitText(FILE* stream, const char* text) { Emit(stream, text, std::strlen(text)); }

void Flush(FILE* stream) {
  if (output_func == nullptr && stream != nullptr) std::fflush(stream);
}

// With an output function the text is built in scratch2, so no argument may point into that
// buffer.
void Notice(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (output_func != nullptr) {
    int n = vsnprintf_sRFB(scratch2, sizeof scratch2, format, arguments);
    output_func(scratch2, n, output_info);
  } else if (ctrc_fp != nullptr) {
    std::vfprintf(ctrc_fp, format, arguments);
    std::fflush(ctrc_fp);
  }
  va_end(arguments);
}

}  // namespace dptrc

using namespace dptrc;

extern "C" {

// Clears the remembered times and returns a stream. A file that cannot be opened is reported and
// replaced by stderr, and a null path gives stderr, or output_stream under an output function,
// without a header.
FILE* CTrcOpen(const char* path, const char* mode) {
  last_worldtime = 0;
  last_timeval = {0, 0};
  FILE* stream = stderr;
  if (output_func != nullptr) {
    stream = output_stream;
  } else if (path != nullptr) {
    stream = OpenTraceFile(path, mode != nullptr && mode[0] == 'a');
    if (stream == nullptr) {
      std::fprintf(stderr, "*** ERROR => CTrcOpen: fopen %s\n", path);
      stream = stderr;
    }
  }
  if (path == nullptr) return stream;
  // Under an output function the header appears only from level 2 upwards.
  if (output_func != nullptr && ct_level < 2) return stream;
  char const* base = path;
  for (char const* p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  Emit(stream, "\n", 1);
  EmitText(stream, kRule);
  int const n = std::snprintf(scratch2, sizeof scratch2, "trc file: \"%s\", trc level: %d, release: \"%s\"\n", base,
                              ct_level, "720");
  // snprintf returns the length it wanted, not what it stored: for 9000 wanted characters, 8191
  // are emitted. A negative result emits nothing.
  Emit(stream, scratch2, n < 0 ? 0 : std::min<std::size_t>(n, sizeof scratch2 - 1));
  EmitText(stream, kRule);
  Flush(stream);
  return stream;
}

FILE* CTrcInit(const char* path, int mode, int level) {
  init_done = 1;
  // Set before the open because CTrcOpen tests and prints the level. Later calls, while a process
  // trace file exists, open and return a further stream but change neither ct_level nor ctrc_fp.
  if (ctrc_fp == nullptr) ct_level = level;
  FILE* stream = OpenMode(path, mode);
  if (ctrc_fp == nullptr) ctrc_fp = stream;
  return stream;
}

int CTrcInitLib(void) {
  init_done = 1;
  return 0;
}

// Unlike CTrcInit this replaces the level on each call, while a process trace file already set is
// kept.
void CTrcSetFp(FILE* stream, int level) {
  init_done = 1;
  ct_level = level;
  if (ctrc_fp == nullptr) ctrc_fp = stream;
}

void CTrcSetTraceLevelFct(int level) { ct_level = level; }
int CTrcGetTraceLevelFct(void) { return ct_level; }

void CTrcSetFpTf(void* handle) {
  DpLock();
  tf = handle;
  DpUnlock();
}
void* CTrcGetFpTf(void) { return tf; }

// Closes the stream behind any kind of handle. If that is the process trace file, even when
// reached through a component, all components are forgotten and registration starts again at entry
// 1. A refused handle is ignored and still returns 0.
int CTrcFileClose(void* handle) {
  Target const target = Resolve(handle);
  if (!target.valid) return 0;
  FILE* stream = target.stream;
  if (stream != nullptr && stream == ctrc_fp) {
    // The stream was taken from the target first, since this call resets the entries. It also
    // leaves the entry's record null, so the release further down does not free it twice.
    ForgetComponents();
    ctrc_fp = nullptr;
    next_free_comp = 1;
    ct_no_new_comps = 0;
  }
  if (target.comp != nullptr && target.comp->thr_adm != nullptr) {
    std::free(target.comp->thr_adm);
    target.comp->thr_adm = nullptr;
  }
  if (stream != nullptr && stream != stderr && output_func == nullptr) std::fclose(stream);
  return 0;
}

int CTrcFileTrunc(void* handle) {
  Target const target = Resolve(handle);
  if (!target.valid) return -1;
  if (target.stream == nullptr || target.stream == stderr || output_func != nullptr) return 0;
  // rewind flushes pending output and moves to the start before the cut; otherwise buffered text
  // would land in the emptied file, or later output would begin at the old offset.
  std::rewind(target.stream);
  return ::ftruncate(::fileno(target.stream), 0) == 0 ? 0 : -1;
}

FILE* CTrcFp(void* handle) {
  Target const target = Resolve(handle);
  return target.valid ? target.stream : nullptr;
}

CTRC_OUTPUT_FUNC CTrcGetOutputFunc(void) { return output_func; }

// Each result pointer may be null. The level is the component's own, not lowered to ct_level, and
// is 0 for a plain stream.
void CTrcTransHdl(void* handle, FILE** stream, unsigned char* id, int* level) {
  Target const target = Resolve(handle);
  if (stream != nullptr) *stream = target.valid ? target.stream : nullptr;
  if (id != nullptr) *id = target.comp != nullptr ? target.comp->comp_id : 0;
  if (level != nullptr) *level = target.comp != nullptr ? target.comp->level : 0;
}

// Handles without a letter report 3: null, plain streams, and those from CTrcThrOpen, whose
// comp_id is 0.
int CTrcCompLev(void* handle) {
  Target const target = Resolve(handle);
  return target.comp != nullptr && target.comp->comp_id != 0 ? target.comp->level : 3;
}

int CTrcNewComp(int letter, void** handle, CTRC_HOOK hook) { return MakeComp(letter, handle, hook, false); }
int CTrcLastComp(int letter, void** handle, CTRC_HOOK hook) { return MakeComp(letter, handle, hook, true); }

// Takes a table entry without a letter and gives its record a stream of its own, which Resolve
// then prefers to the process trace file. A full table is detected before any file is opened and
// returns null. CTrcThrClose does not give the entry back.
void* CTrcThrOpen(const char* path, int mode, int level) {
  init_done = 1;
  if (next_free_comp >= CTRC_MAX_COMPS) {
    std::fputs("*** ERROR => CTrcNewComp: too many comps\n", stderr);
    return nullptr;
  }
  CTRC_COMP_ADM& entry = ctrcadm[next_free_comp++];
  FILE* stream = OpenMode(path, mode);
  entry.comp_id = 0;
  entry.level = level;
  entry.indent = 0;
  entry.hook = nullptr;
  entry.thr_adm = NewRecord();
  if (entry.thr_adm != nullptr) {
    entry.thr_adm->fp = stream;
    entry.thr_adm->level = 2147483647;
    entry.thr_adm->last_sec = 0;
    entry.thr_adm->last_tv = {0, 0};
    entry.thr_adm->last_size_check = 0;
  }
  return &entry;
}

// Closes the stream but keeps the record, so the handle remains valid and its output goes to the
// process trace file. A second close finds no stream and fails.
int CTrcThrClose(void* handle) {
  char const* problem = "CTrcThrClose: wrong handle\n";
  if (IsHandle(handle)) {
    auto* entry = static_cast<CTRC_COMP_ADM*>(handle);
    CTRC_THR_ADM* record = entry->thr_adm;
    if (record != nullptr && record->fp != nullptr) {
      if (record->fp != stderr && output_func == nullptr) std::fclose(record->fp);
      record->fp = nullptr;
      record->last_sec = -1;
      record->last_tv = {-1, 0};
      record->last_size_check = -1;
      return 0;
    }
    problem = "CTrcThrClose: illegal handle\n";
  }
  if (ct_level >= 1 && ctrc_fp != nullptr) {
    // Lowered for this message alone, then set back to 2, its initial value.
    EntLev = 1;
    dptrc_recursion_count = 1;
    DpTrc(ctrc_fp, "%s", problem);
    dptrc_recursion_count = 0;
    EntLev = 2;
  }
  return -1;
}

// The name is cut or padded to 12 characters so that SavedLine finds the number at a fixed place:
// "dptrace.cpp" and 380 give "dptrace.cpp 380".
int CTrcSaveLocation(const char* file, int line) {
  char const* base = file != nullptr ? file : "";
  if (char const* slash = std::strrchr(base, '/')) base = slash + 1;
  return sprintf_sRFB(savloc, sizeof savloc, "%-12.12s%d", base, line);
}

int CTrcPrintPgmHeader(void* handle, int relno, int patchlevel, int patchno, int intno) {
  return CTrcPrintPgmHeaderExt2(handle, relno, patchlevel, patchno, intno, nullptr, nullptr, nullptr);
}

int CTrcPrintPgmHeaderExt(void* handle, int relno, int patchlevel, int patchno, int intno, const char* sysno,
                          const char* sid) {
  return CTrcPrintPgmHeaderExt2(handle, relno, patchlevel, patchno, intno, sysno, sid, nullptr);
}

int CTrcPrintPgmHeaderExt2(void* handle, int relno, int patchlevel, int patchno, int intno, const char* sysno,
                           const char* sid, const char* profile) {
  Target const target = Resolve(handle);
  if (!target.valid) return -1;
  char prefix[3] = "";
  if (target.letter != 0) {
    // A lettered component at its starting level 1 prints nothing while EntLev is 2; 'M' at 3
    // does.
    if (target.comp->level < EntLev) return -1;
    prefix[0] = static_cast<char>(target.letter);
    prefix[1] = ' ';
  }
  // The prefix is passed as the first value, so every format must begin with %s, even the one for
  // the empty line.
  auto line = [&](const char* format, auto... values) {
    int const n = std::snprintf(scratch2, sizeof scratch2, format, prefix, values...);
    Emit(target.stream, scratch2, n < 0 ? 0 : std::min<std::size_t>(n, sizeof scratch2 - 1));
  };
  if (sysno != nullptr) line("%ssysno      %s\n", sysno);
  if (sid != nullptr) line("%ssid        %s\n", sid);
  line("%ssystemid   %d (%s)\n", 390, "AMD/Intel x86_64 with Linux");
  line("%srelno      %d\n", relno);
  line("%spatchlevel %d\n", patchlevel);
  line("%spatchno    %d\n", patchno);
  line("%sintno      %d\n", intno);
  line("%smake       %s, %s%s, %s%s\n", "multithreaded", "ASCII", ", 64 bit", "optimized", "");
  if (profile != nullptr) line("%sprofile    %s\n", profile);
  line("%spid        %d\n", static_cast<int>(::getpid()));
  line("%s\n");
  Flush(target.stream);
  return 0;
}

// output_stream becomes stderr, which CTrcOpen then returns instead of opening a file.
void CTrcSetOutputMethod(CTRC_OUTPUT_FUNC function, void* info) {
  output_func = function;
  output_info = info;
  output_stream = stderr;
}

void CTrcIPrintfOutputFunc(void* /*ignored*/, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = std::vsnprintf(scratch2, sizeof scratch2, format, arguments);
  va_end(arguments);
  if (n < 0 || output_func == nullptr) return;
  if (n > kLineSize - 1) n = kLineSize - 1;
  output_func(scratch2, n, output_info);
}

int CTrcSetContextInfoHook(CTRC_CONTEXTINFO_HOOK function, void* context, int option) {
  if (option == 0) {
    contextinfo_hook_func = function;
    contextinfo_hook_ctx = context;
    return 0;
  }
  Notice("CTrcSetInfoOutputFunc: option %d not supported.\n", option);
  return 1;
}

void DpTrcSetFileSizeHook(std::int64_t limit, CTRC_FILE_SIZE_HOOK hook) {
  DpLock();
  ctrc_file_size_hook = hook;
  // Stored as at least 0, because -1 is what DpTrcRmFileSizeHook leaves behind.
  ctrc_max_file_size = limit < 0 ? 0 : limit;
  DpUnlock();
}

std::int64_t DpTrcGetFileSize(void) {
  DpLock();
  std::int64_t const limit = ctrc_max_file_size;
  DpUnlock();
  return limit;
}

void DpTrcRmFileSizeHook(void) {
  DpLock();
  ctrc_file_size_hook = nullptr;
  ctrc_max_file_size = -1;
  DpUnlock();
}

// Stores a copy of the text in the first free entry; null text counts as empty. A full table or a
// failed copy returns -1.
int DpTrcAddPattern(const char* text, CTRC_PATTERN_CALLBACK callback) {
  DpLock();
  int rc = -1;
  for (auto& entry : ctrc_pattern) {
    if (entry.pattern != nullptr) continue;
    entry.pattern = ::strdup(text != nullptr ? text : "");
    if (entry.pattern != nullptr) {
      entry.callback = callback;
      rc = 0;
    }
    break;
  }
  DpUnlock();
  return rc;
}

// Returns the number of patterns even if it exceeds `capacity`, so a call with null tells the size
// needed. The strings still belong to the table and die with their entry.
int DpTrcGetPatterns(const char** patterns, int capacity) {
  DpLock();
  int count = 0;
  for (; count < CTRC_MAX_PATTERNS && ctrc_pattern[count].pattern != nullptr; ++count)
    if (patterns != nullptr && count < capacity) patterns[count] = ctrc_pattern[count].pattern;
  DpUnlock();
  return count;
}

int DpTrcRmPattern(const char* text) {
  DpLock();
  for (int i = 0; i < CTRC_MAX_PATTERNS && ctrc_pattern[i].pattern != nullptr; ++i) {
    if (text == nullptr || std::strcmp(ctrc_pattern[i].pattern, text) != 0) continue;
    std::free(ctrc_pattern[i].pattern);
    // The gap is closed because readers of the table stop at the first null pattern.
    for (int j = i; j + 1 < CTRC_MAX_PATTERNS; ++j) ctrc_pattern[j] = ctrc_pattern[j + 1];
    // The shift leaves the last entry in place, so it is cleared; a full table would otherwise
    // hold one pointer twice and free it twice.
    ctrc_pattern[CTRC_MAX_PATTERNS - 1] = {nullptr, nullptr};
  }
  DpUnlock();
  return 0;
}

int DpTrcRmAllPattern(void) {
  DpLock();
  for (auto& entry : ctrc_pattern) {
    std::free(entry.pattern);
    entry = {nullptr, nullptr};
  }
  DpUnlock();
  return 0;
}

// Both store a fixed value instead of counting, so pairs do not nest: the first DpUnlock returns
// to 0.
void DpLock(void) { dptrc_recursion_count = 1; }
void DpUnlock(void) { dptrc_recursion_count = 0; }
int DpTrcGetRecursionCount(void) { return dptrc_recursion_count; }

// Reads "OFF", or "ON" with a size, a unit and an optional "GLOBAL=ON": "ON, 10 M" gives 10 *
// 1048576 = 10485760 bytes. `info` may be null to check the text alone, and is left untouched
// whenever -1 is returned.
int CTrcGetLoggingInfo(const char* text, CTRC_LOGGING_INFO* info) {
  if (text == nullptr) return -1;
  char copy[129];
  std::strncpy(copy, text, 128);
  // strncpy adds no terminator when the text has 128 characters or more; the rest is ignored.
  copy[128] = '\0';
  strtoupperR(copy);
  char* saved = nullptr;
  char const* delimiters = ", ";
  char* token = strtok_rRFB(copy, delimiters, &saved);
  if (token == nullptr) return -1;
  if (std::strcmp(token, "OFF") == 0) {
    if (info != nullptr) info->active = 0;
    return 0;
  }
  if (std::strcmp(token, "ON") != 0) return -1;
  token = strtok_rRFB(nullptr, delimiters, &saved);
  if (token == nullptr || !std::isdigit(static_cast<unsigned char>(*token))) return -1;
  char const* unit = token;
  while (std::isdigit(static_cast<unsigned char>(*unit))) ++unit;
  // A size that a 64-bit byte count cannot hold is refused, not wrapped.
  std::int64_t size = 0;
  if (std::from_chars(token, unit, size).ec != std::errc()) return -1;
  // The unit may follow the digits directly, as in "10M", or be the next token, as in "10 M".
  if (!std::isalpha(static_cast<unsigned char>(*unit))) unit = strtok_rRFB(nullptr, delimiters, &saved);
  if (unit == nullptr) return -1;
  std::int64_t factor;
  if (*unit == 'K' || *unit == 'k') {
    factor = 1024;
  } else if (*unit == 'M' || *unit == 'm') {
    factor = 1048576;
  } else {
    return -1;
  }
  // 9007199254740992 K would be 2 to the power of 63, one more than fits, and is refused.
  if (__builtin_mul_overflow(size, factor, &size)) return -1;
  token = strtok_rRFB(nullptr, delimiters, &saved);
  unsigned char const global = token != nullptr && std::strcmp(token, "GLOBAL=ON") == 0 ? 1 : 0;
  if (info != nullptr) {
    info->active = 1;
    info->max_size = size;
    info->global = global;
  }
  return 0;
}

// Replaces all three callbacks together; a null first one makes CTrcRslgw1param return 0.
void CTrcHookRslg(CTRC_RSLGW1PARAM oneParameter, CTRC_RSLGWRI2 record, CTRC_STRFCPY fieldCopy) {
  ct_rslgw1param = oneParameter;
  ct_rslgwri2 = record;
  ct_strfcpy = fieldCopy;
}

int CTrcRslgw1param(const char* id, const char* parameter) {
  return ct_rslgw1param != nullptr ? ct_rslgw1param(id, parameter) : 0;
}

void CTrcSetHiding(unsigned char flag) { dpTrcHidingActive = flag; }
int CTrcSignal(void) { return 0; }
void CTrcProcExit(void) {}

}  // extern "C"
