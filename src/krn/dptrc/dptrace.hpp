// Kernel trace: trace files under a process-wide level, a table of component
// handles, and the writers that put lines, error lines and time stamps into
// them. A handle is null (standard error), a component handle (an entry of the
// component table) or any other value, taken as a FILE*. The facility takes
// no lock: callers bracket each call with DpLock/DpUnlock and serialise.
// Trace files are created exclusively with mode 0600 and never through a
// symbolic link.
#pragma once

#include <sys/time.h>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>

extern "C" {

typedef void (*CTRC_HOOK)(int level);
typedef void (*CTRC_OUTPUT_FUNC)(const char* text, int length, void* info);
typedef int (*CTRC_CONTEXTINFO_HOOK)(int kind, char* buffer, int* length);
typedef void (*CTRC_FILE_SIZE_HOOK)(void* handle, std::int64_t size);
typedef void (*CTRC_PATTERN_CALLBACK)(void* handle, const char* pattern);

typedef int (*CTRC_RSLGW1PARAM)(const char* id, const char* parameter);
typedef void (*CTRC_RSLGWRI2)(int kind, const char* id, const char* record);
typedef void (*CTRC_STRFCPY)(char* field, const char* text, int width);

struct CTRC_THR_ADM {
  FILE* fp;
  int level;
  time_t last_sec;
  struct timeval last_tv;
  time_t last_size_check;
};

struct CTRC_COMP_ADM {
  unsigned char comp_id;
  int level;
  int indent;
  CTRC_HOOK hook;
  CTRC_THR_ADM* thr_adm;
};

struct CTRC_PATTERN {
  char* pattern;
  CTRC_PATTERN_CALLBACK callback;
};

struct CTRC_LOGGING_INFO {
  unsigned char active;
  std::int64_t max_size;
  unsigned char global;
};

enum { CTP_TRCLEVEL = 0x10000000, CTP_FILEPOINTER = 0x10000001, CTP_HOOKFUNC = 0x10000002 };
enum { CTRC_MAX_COMPS = 2000, CTRC_MAX_PATTERNS = 32 };

extern int ct_level;
extern int EntLev;
extern int ct_time_res;
extern int ct_log_level;
extern void* tf;
extern char savloc[32];
extern unsigned char dpTrcHidingActive;
extern CTRC_OUTPUT_FUNC output_func;
extern void* output_info;
extern FILE* output_stream;
extern CTRC_CONTEXTINFO_HOOK contextinfo_hook_func;
extern void* contextinfo_hook_ctx;

// --- files ---
FILE* CTrcInit(const char* path, int mode, int level);
FILE* CTrcOpen(const char* path, const char* mode);
int CTrcInitLib(void);
void CTrcSetFp(FILE* stream, int level);
void CTrcSetTraceLevelFct(int level);
int CTrcGetTraceLevelFct(void);
void CTrcSetFpTf(void* handle);
void* CTrcGetFpTf(void);
int CTrcFileClose(void* handle);
int CTrcFileTrunc(void* handle);
FILE* CTrcFp(void* handle);
CTRC_OUTPUT_FUNC CTrcGetOutputFunc(void);
void CTrcTransHdl(void* handle, FILE** stream, unsigned char* id, int* level);
int CTrcCompLev(void* handle);

// --- components ---
int CTrcNewComp(int letter, void** handle, CTRC_HOOK hook);
int CTrcLastComp(int letter, void** handle, CTRC_HOOK hook);
void* CTrcThrOpen(const char* path, int mode, int level);
int CTrcThrClose(void* handle);

int CTrcSaveLocation(const char* file, int line);

// --- headers; -1 when the component's level is below EntLev ---
int CTrcPrintPgmHeader(void* handle, int relno, int patchlevel, int patchno, int intno);
int CTrcPrintPgmHeaderExt(void* handle, int relno, int patchlevel, int patchno, int intno, const char* sysno,
                          const char* sid);
int CTrcPrintPgmHeaderExt2(void* handle, int relno, int patchlevel, int patchno, int intno, const char* sysno,
                           const char* sid, const char* profile);

// --- hooks and registries ---
void CTrcSetOutputMethod(CTRC_OUTPUT_FUNC function, void* info);
void CTrcIPrintfOutputFunc(void* ignored, const char* format, ...) __attribute__((format(printf, 2, 3)));
int CTrcSetContextInfoHook(CTRC_CONTEXTINFO_HOOK function, void* context, int option);
void DpTrcSetFileSizeHook(std::int64_t limit, CTRC_FILE_SIZE_HOOK hook);
std::int64_t DpTrcGetFileSize(void);
void DpTrcRmFileSizeHook(void);
int DpTrcAddPattern(const char* text, CTRC_PATTERN_CALLBACK callback);
int DpTrcGetPatterns(const char** patterns, int capacity);
int DpTrcRmPattern(const char* text);
int DpTrcRmAllPattern(void);
void DpLock(void);
void DpUnlock(void);
int DpTrcGetRecursionCount(void);
int CTrcGetLoggingInfo(const char* text, CTRC_LOGGING_INFO* info);
// System log hooks: a one-parameter writer, a record writer and a fixed-field copy.
void CTrcHookRslg(CTRC_RSLGW1PARAM oneParameter, CTRC_RSLGWRI2 record, CTRC_STRFCPY fieldCopy);
int CTrcRslgw1param(const char* id, const char* parameter);
void CTrcSetHiding(unsigned char flag);
int CTrcSignal(void);
void CTrcProcExit(void);

// --- levels and component switching ---
// flags & 0x7F: 2 removes, 3 sets exactly, else adds; 0x80: upper-case letters take `level`.
int CTrcSwitch(const char* letters, int flags, int level, char** previousLetters, int* previousLevel);
char* CTrcActComps(char* buffer);
int CTrcPrintAct(void);
int CTrcGetParam(void* handle, int code, ...);
int CTrcSetParam(void* handle, int code, ...);
int CTrcThrSetTraceLevel(void* handle, int level);
int CTrcThrGetTraceLevel(void* handle);
void CTrcThrResetTrace(void);
int CTrcChangeHdlIndent(void* handle, int delta);
int CTrcSetHdlIndent(void* handle, int depth);
int CTrcChangeGlobalIndent(int delta);
int CTrcSetGlobalIndent(int depth);

// --- log lines and system log records ---
void DpELog(const char* id, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpELogFun(const char* id, const char* text1, const char* text2, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void DpELogErr(void* handle, const char* id, const char* format, ...) __attribute__((format(printf, 3, 4)));
void DpSLog(const char* id, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpSLogFun(const char* id, const char* text1, const char* text2, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void DpSLogErr(void* handle, const char* id, const char* format, ...) __attribute__((format(printf, 3, 4)));

// --- writers ---
void DpTrc(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcVar(void* handle, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
void DpTrcNoThr(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcNoThrVar(void* handle, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
void DpTrcA7(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcVarA7(void* handle, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
void DpTrcA7Fmt(void* handle, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
void DpTrcNoThrA7(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcNoThrVarA7(void* handle, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
void DpTrcNoTi(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcNoTiVar(void* handle, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
void DpTrcNoTiNoThr(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcNoTiNoThrVar(void* handle, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
void DpTrcNoTiA7(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcNoTiVarA7(void* handle, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
void DpTrcNoTiNoThrA7(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcNoTiNoThrVarA7(void* handle, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
void DpTrcErr(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcErrVar(void* handle, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
void DpTrcErrNoThr(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcErrA7(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcErrNoThrA7(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcWarn(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcWarnVar(void* handle, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
void DpTrcWarnNoThr(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcWarnNoThrVar(void* handle, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
void DpTrcWarnA7(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcWarnNoThrA7(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpSysErr(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpSysErrNoThr(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpSysErrA7(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpSysErrNoThrA7(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DpTrcTime(void* handle);
void DpTrcTimeNoThr(void* handle);
void perrno(void* handle);
void RstrTrc(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void RstrTrcA7(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));

// 1 when the pattern matches the line last written, else 0.
int DpTrcStringMatch(const char* pattern);
// 1 when the pattern matches at the start of `text`.
int DpTrcPatternMatch(const char* text, const char* pattern);

}  // extern "C"
