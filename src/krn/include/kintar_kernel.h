/* The kernel runtime of libkintar.so as a program that embeds it uses it:
 * the thread layer and its lock objects, the kernel trace (files, levels and
 * components, writers, dumps, log lines), the random number generator, the
 * hashes with HMAC, PBKDF2 and the Base64 and Base16 codecs, and continuous
 * local time. Plain C functions under their own names. Valid C99 and C++.
 *
 * The thread layer is not threaded until the program calls ThrProcInit; before
 * that its locks do nothing. The trace facility, the generator and continuous
 * local time keep process-wide state without locks: callers serialise them
 * (the trace calls between DpLock and DpUnlock).
 */
#ifndef KINTAR_KERNEL_H
#define KINTAR_KERNEL_H

#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>
#include <time.h>

#if defined(__GNUC__)
#define KINTAR_KERNEL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define KINTAR_KERNEL_PRINTF(f, a)
#endif

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Thread layer. Every call answers one of these codes; ThrErrToStr gives its
 * text. Operations on a thread id look it up among the threads the layer made.
 */
enum {
  THR_ERR_OK = 0,
  THR_ERR_ALIVE = 1,
  THR_ERR_INVALID_PARAMETER = 2,
  THR_ERR_EXISTS = 3,
  THR_ERR_INTERNAL = 4,
  THR_ERR_INVALID_ID = 5,
  THR_ERR_INVALID_KEY = 6,
  THR_ERR_NO_MEMORY = 7,
  THR_ERR_NOT_INITIALIZED = 8,
  THR_ERR_NOT_LOCKED = 9,
  THR_ERR_NOT_OWNER = 10,
  THR_ERR_NOT_SUPPORTED = 11,
  THR_ERR_SYSTEM = 12,
  THR_ERR_DEADLOCK = 13,
  THR_ERR_RESOURCES = 14,
  THR_ERR_TIMEOUT = 15
};

typedef unsigned long THR_ID;
typedef long THR_KEY;
typedef void* (*THR_START)(void* argument);
typedef void (*THR_DESTRUCTOR)(void* value);
#define THR_INVALID_ID ((THR_ID)-1)

enum { THR_SCOPE_SYSTEM = 1, THR_SCOPE_PROCESS = 2 };
enum { THR_JOINABLE = 1, THR_DETACHED = 2 };

typedef struct THR_ATTRIBUTES {
  int scope;
  int detach;
  uint64_t stack_size;
} THR_ATTRIBUTES;

extern int thr_threaded;
extern int thr_init_done;

int ThrProcInit(void);
void ThrProcExit(void);
/* The layer lives in a shared library: its process initialisation registers no exit handler. */
void ThrSharedLibraryAware(void);
int ThrIsThreaded(void);
const char* ThrErrToStr(int code);

int ThrCreate(THR_START start, void* argument, THR_ID* id);
int ThrCreate2(const THR_ATTRIBUTES* attributes, THR_START start, void* argument, THR_ID* id);
int ThrDetach(THR_ID id);
int ThrCancel(THR_ID id);
int ThrKill(THR_ID id, int signal);
void ThrExit(void* result);
void ThrCleanup(void);
void ThrCleanupKeyMem(void);
THR_ID ThrGetCurrentId(void);
int ThrIdEqual(THR_ID a, THR_ID b);
/* `buffer` holds at least 21 bytes. */
char* ThrId2Str(char* buffer, THR_ID id);
/* 1 while the thread runs; 0 with its result once it ended (and it is forgotten). */
int ThrExitCode(THR_ID id, void** result);
/* THR_INVALID_ID waits for every thread but the caller. */
int ThrWait(THR_ID id, void** result);
/* Waits for any one thread but the caller; its id comes back in `id`. */
int ThrWaitAll(THR_ID* id, void** result);
void* ThrMalloc(size_t size);
int ThrFree(void* pointer);

int ThrKeyGet(THR_KEY* key, THR_DESTRUCTOR destructor);
int ThrKeyDel(THR_KEY* key);
/* A key of -1 is created first. */
int ThrKeyVarSet(THR_KEY* key, void* value);
void* ThrKeyVarGet(THR_KEY* key);
int64_t ThrVarSet(int64_t* variable, int64_t value);
int64_t ThrVarIncrement(int64_t* variable);
int64_t ThrVarDecrement(int64_t* variable);

/* Thread-safe forms of classic system functions. */
char* ThrAsctime(const struct tm* broken, char* buffer);
char* ThrCtime(const time_t* time, char* buffer);
struct tm* ThrLocaltime(const time_t* time, struct tm* result);
struct tm* ThrGmtime(const time_t* time, struct tm* result);
int ThrRand(unsigned int* seed);
char* ThrStrtok(char* s, const char* delimiters, char** saved);
/* The system's text when shorter than `size`, else "(%d) - error text too
 * long" or "(%d) - illegal errno" cut to `size`; null for a size below 1. */
char* ThrStrError(int number, char* buffer, size_t size);

/* Lock objects over POSIX mutexes and condition variables. Critical sections
 * and recursive mutexes count locks across threads; one unlock more than
 * locks is fatal. Time limits are milliseconds: -1 waits without limit, 0
 * does not wait. */
typedef struct THR_REC_MUTEX {
  int32_t count;
  long owner;
  pthread_mutex_t mutex;
  char* tag;
} THR_REC_MUTEX;

/* A zeroed section with a statically initialised mutex is set up by its first lock. */
typedef struct THR_CRITICAL_SECTION {
  uint32_t marker;
  int32_t count;
  long owner;
  pthread_mutex_t mutex;
  char* tag;
} THR_CRITICAL_SECTION;
#define THR_CRITICAL_SECTION_INITIALIZER \
  { 0, 0, -1, PTHREAD_MUTEX_INITIALIZER, 0 }

typedef struct THR_EVENT {
  pthread_cond_t condition;
  pthread_mutex_t mutex;
  int32_t set;
} THR_EVENT;

typedef struct THR_SEMAPHORE {
  pthread_mutex_t mutex;
  THR_EVENT wakeUp;
  int32_t count;
} THR_SEMAPHORE;

/* Writers go first: a waiting writer holds back new readers. */
typedef struct THR_RWLOCK {
  pthread_mutex_t mutex;
  THR_EVENT readers;
  THR_EVENT writers;
  int32_t state; /* readers, -1 for a writer, 0 free */
  int32_t waitingWriters;
} THR_RWLOCK;

int ThrMtxInit(pthread_mutex_t* mutex);
int ThrMtxLock(pthread_mutex_t* mutex);
int ThrMtxUnlock(pthread_mutex_t* mutex);
int ThrMtxTryLock(pthread_mutex_t* mutex);
int ThrMtxDelete(pthread_mutex_t* mutex);

int ThrRecMtxInit(THR_REC_MUTEX* mutex, const char* tag);
int ThrRecMtxLock(THR_REC_MUTEX* mutex);
int ThrRecMtxUnlock(THR_REC_MUTEX* mutex);
int ThrRecMtxDelete(THR_REC_MUTEX* mutex);

int ThrCSInit2(THR_CRITICAL_SECTION* section, const char* tag);
int ThrCSLock(THR_CRITICAL_SECTION* section);
int ThrCSUnlock(THR_CRITICAL_SECTION* section);
int ThrCSDelete(THR_CRITICAL_SECTION* section);

int ThrEvtInit(THR_EVENT* event);
int ThrEvtSet(THR_EVENT* event);
int ThrEvtReset(THR_EVENT* event);
int ThrEvtWait(THR_EVENT* event, long milliseconds);
int ThrEvtWaitReset(THR_EVENT* event, long milliseconds);
int ThrEvtDelete(THR_EVENT* event);

int ThrSemInit(THR_SEMAPHORE* semaphore, int count);
int ThrSemUp(THR_SEMAPHORE* semaphore, int n);
int ThrSemDown(THR_SEMAPHORE* semaphore, int n);
int ThrSemDelete(THR_SEMAPHORE* semaphore);

int ThrRwlInit(THR_RWLOCK* lock);
int ThrRwlSharedLock(THR_RWLOCK* lock, long milliseconds);
int ThrRwlExclusiveLock(THR_RWLOCK* lock, long milliseconds);
int ThrRwlUnlock(THR_RWLOCK* lock);
int ThrRwlDelete(THR_RWLOCK* lock);

/* ------------------------------------------------------------------------
 * Kernel trace. A handle is null (the standard error stream), a component
 * handle (from CTrcNewComp or CTrcThrOpen) or any other value, taken as a
 * FILE*. Callers test ct_level first (1 or more for error and warning lines,
 * 2 or more for trace lines), record the source location with
 * CTrcSaveLocation before an error or warning line, bracket each call with
 * DpLock and DpUnlock, and raise EntLev for deeper messages, setting it back
 * to 2 afterwards. Trace files are created with mode 0600, never through a
 * symbolic link.
 */
typedef void (*CTRC_HOOK)(int level);
typedef void (*CTRC_OUTPUT_FUNC)(const char* text, int length, void* info);
typedef int (*CTRC_CONTEXTINFO_HOOK)(int kind, char* buffer, int* length);
typedef void (*CTRC_FILE_SIZE_HOOK)(void* handle, int64_t size);
typedef void (*CTRC_PATTERN_CALLBACK)(void* handle, const char* pattern);
typedef int (*CTRC_RSLGW1PARAM)(const char* id, const char* parameter);
typedef void (*CTRC_RSLGWRI2)(int kind, const char* id, const char* record);
typedef void (*CTRC_STRFCPY)(char* field, const char* text, int width);

typedef struct CTRC_LOGGING_INFO {
  unsigned char active;
  int64_t max_size;
  unsigned char global;
} CTRC_LOGGING_INFO;

enum { CTP_TRCLEVEL = 0x10000000, CTP_FILEPOINTER = 0x10000001, CTP_HOOKFUNC = 0x10000002 };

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

/* Files: mode 1 in the low byte writes the file anew, else appends. */
FILE* CTrcInit(const char* path, int mode, int level);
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

/* Components. */
int CTrcNewComp(int letter, void** handle, CTRC_HOOK hook);
int CTrcLastComp(int letter, void** handle, CTRC_HOOK hook);
void* CTrcThrOpen(const char* path, int mode, int level);
int CTrcThrClose(void* handle);

int CTrcSaveLocation(const char* file, int line);

/* Headers; -1 when the component's level is below EntLev. */
int CTrcPrintPgmHeader(void* handle, int relno, int patchlevel, int patchno, int intno);
int CTrcPrintPgmHeaderExt(void* handle, int relno, int patchlevel, int patchno, int intno, const char* sysno,
                          const char* sid);
int CTrcPrintPgmHeaderExt2(void* handle, int relno, int patchlevel, int patchno, int intno, const char* sysno,
                           const char* sid, const char* profile);

/* Hooks and registries. */
void CTrcSetOutputMethod(CTRC_OUTPUT_FUNC function, void* info);
void CTrcIPrintfOutputFunc(void* ignored, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
int CTrcSetContextInfoHook(CTRC_CONTEXTINFO_HOOK function, void* context, int option);
void DpTrcSetFileSizeHook(int64_t limit, CTRC_FILE_SIZE_HOOK hook);
int64_t DpTrcGetFileSize(void);
void DpTrcRmFileSizeHook(void);
int DpTrcAddPattern(const char* text, CTRC_PATTERN_CALLBACK callback);
int DpTrcGetPatterns(const char** patterns, int capacity);
int DpTrcRmPattern(const char* text);
int DpTrcRmAllPattern(void);
void DpLock(void);
void DpUnlock(void);
int DpTrcGetRecursionCount(void);
int CTrcGetLoggingInfo(const char* text, CTRC_LOGGING_INFO* info);
/* System log hooks: a one-parameter writer, a record writer and a fixed-field copy. */
void CTrcHookRslg(CTRC_RSLGW1PARAM oneParameter, CTRC_RSLGWRI2 record, CTRC_STRFCPY fieldCopy);
int CTrcRslgw1param(const char* id, const char* parameter);
void CTrcSetHiding(unsigned char flag);
int CTrcSignal(void);
void CTrcProcExit(void);

/* Levels and component switching. flags & 0x7F: 2 removes, 3 sets exactly,
 * else adds; 0x80: upper-case letters take `level`. */
int CTrcSwitch(const char* letters, int flags, int level, char** previousLetters, int* previousLevel);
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

/* Log lines and system log records. */
void DpELog(const char* id, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpELogFun(const char* id, const char* text1, const char* text2, const char* format, ...)
    KINTAR_KERNEL_PRINTF(4, 5);
void DpELogErr(void* handle, const char* id, const char* format, ...) KINTAR_KERNEL_PRINTF(3, 4);
void DpSLog(const char* id, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpSLogFun(const char* id, const char* text1, const char* text2, const char* format, ...)
    KINTAR_KERNEL_PRINTF(4, 5);
void DpSLogErr(void* handle, const char* id, const char* format, ...) KINTAR_KERNEL_PRINTF(3, 4);

/* Writers. */
void DpTrc(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcVar(void* handle, const char* format, va_list arguments) KINTAR_KERNEL_PRINTF(2, 0);
void DpTrcNoThr(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcNoThrVar(void* handle, const char* format, va_list arguments) KINTAR_KERNEL_PRINTF(2, 0);
void DpTrcA7(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcVarA7(void* handle, const char* format, va_list arguments) KINTAR_KERNEL_PRINTF(2, 0);
void DpTrcA7Fmt(void* handle, const char* format, va_list arguments) KINTAR_KERNEL_PRINTF(2, 0);
void DpTrcNoThrA7(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcNoThrVarA7(void* handle, const char* format, va_list arguments) KINTAR_KERNEL_PRINTF(2, 0);
void DpTrcNoTi(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcNoTiVar(void* handle, const char* format, va_list arguments) KINTAR_KERNEL_PRINTF(2, 0);
void DpTrcNoTiNoThr(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcNoTiNoThrVar(void* handle, const char* format, va_list arguments) KINTAR_KERNEL_PRINTF(2, 0);
void DpTrcNoTiA7(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcNoTiVarA7(void* handle, const char* format, va_list arguments) KINTAR_KERNEL_PRINTF(2, 0);
void DpTrcNoTiNoThrA7(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcNoTiNoThrVarA7(void* handle, const char* format, va_list arguments) KINTAR_KERNEL_PRINTF(2, 0);
void DpTrcErr(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcErrVar(void* handle, const char* format, va_list arguments) KINTAR_KERNEL_PRINTF(2, 0);
void DpTrcErrNoThr(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcErrA7(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcErrNoThrA7(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcWarn(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcWarnVar(void* handle, const char* format, va_list arguments) KINTAR_KERNEL_PRINTF(2, 0);
void DpTrcWarnNoThr(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcWarnNoThrVar(void* handle, const char* format, va_list arguments) KINTAR_KERNEL_PRINTF(2, 0);
void DpTrcWarnA7(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcWarnNoThrA7(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpSysErr(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpSysErrNoThr(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpSysErrA7(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpSysErrNoThrA7(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void DpTrcTime(void* handle);
void DpTrcTimeNoThr(void* handle);
void perrno(void* handle);
void RstrTrc(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);
void RstrTrcA7(void* handle, const char* format, ...) KINTAR_KERNEL_PRINTF(2, 3);

/* 1 when the pattern matches the line last written, else 0. */
int DpTrcStringMatch(const char* pattern);
/* 1 when the pattern matches at the start of `text`. */
int DpTrcPatternMatch(const char* text, const char* pattern);

/* Hexadecimal dumps into a trace file: address, offset, sixteen byte columns
 * and a character column that can show EBCDIC as ASCII (mode 1) or ASCII as
 * EBCDIC (mode 2). While dpTrcHidingActive is set, text from "SID:ANON:" (or
 * its URL-encoded form) to "-ATT" or "-NEW" shows as "xx" and ".". Dumps keep
 * state between lines and must not run concurrently. */
typedef int (*PR_CONVERT)(int byte);

int PrEcho(int byte);
int PrToAscii(int byte);
int PrToEbcdic(int byte);

/* Characters of bytes at offsets from `convertFrom` on go through the mode's conversion. */
void DpPrintBin(void* handle, const char* title, const void* data, int length, int mode, int convertFrom);
void PrBinAll(void* handle, const char* title, const void* data, int length, int mode);
/* One line into `line` (256 bytes); `lastIndex` is the column of the last byte of the last line. */
int ThDispLine(char* line, const void* lineAddress, int offset, int lineIndex, int displayOffset,
               const unsigned char* data, int length, int lineCount, int lastIndex, PR_CONVERT conversion,
               int convertFrom, int firstLine);
/* Protocol buffers with their fixed secret fields masked for the dump; the buffer is unchanged on return. */
void PrAppc2(void* handle, const char* title, unsigned char* buffer, int length, int mode, int withHeader);
void PrAppcAll(void* handle, const char* title, unsigned char* buffer, int length, int mode);
void PrAppc2All(void* handle, const char* title, unsigned char* buffer, int length, int mode);
/* Overwritten by the next call. */
char* PrPtrToStr(const void* pointer);

/* ------------------------------------------------------------------------
 * Random number generator: a process-wide pseudo random pool moved forward
 * with SHA-256 and read out through MD5, fed by timing jitter, and a
 * generator hashing fresh timing measurements. Every byte handed out is
 * combined with bytes of the operating system's generator as well. Its trace
 * lines go to fRngTraceFile (a kernel trace handle) under ct_level.
 */
extern uint32_t nCallsOfRandomStep;
extern void* fRngTraceFile;

/* Strength is clamped to 40..256; returns the timer resolution. */
uint32_t Rng_PseudoRandomInit(uint32_t strength, unsigned char force);
/* 0 ok, 1 not initialised, 2 a step failed. */
int Rng_PseudoRandom(void* buffer, uint32_t length);
int Rng_PseudoRandomConvenience(void* buffer, uint32_t length);
/* 0 ok, 2 hashing or the system generator failed. */
int Rng_RealRandom(void* buffer, uint32_t length);
void Rng_SetTracefile(void* file);

/* ------------------------------------------------------------------------
 * Message digests: MD5, SHA-1, SHA-256, SHA-384, SHA-512 and CRC-32 through
 * one caller-owned context, plus the per-algorithm entry points. Return
 * codes: 0 success; 1 null pointer, zero length where one is required, or a
 * SHA state corrupted by length overflow; 2 PBKDF2 output too long; 3 SHA
 * input after the result; 4 unknown algorithm; 5 HMAC key preparation failed;
 * 6 Base64 encoding of the digest failed.
 */
enum {
  HA_MD5 = 0xA501,
  HA_SHA1 = 0xA502,
  HA_SHA256 = 0xA503,
  HA_SHA512 = 0xA504,
  HA_SHA384 = 0xA505,
  HA_CRC32 = 0xC320
};

typedef struct HA_MD5_CONTEXT {
  uint32_t state[4];
  uint32_t count[2]; /* bits, low word first */
  unsigned char buffer[64];
} HA_MD5_CONTEXT;

typedef struct HA_SHA1_CONTEXT {
  uint32_t intermediateHash[5];
  uint32_t lengthLow;
  uint32_t lengthHigh;
  int32_t messageBlockIndex;
  unsigned char messageBlock[64];
  int32_t computed;
  int32_t corrupted;
} HA_SHA1_CONTEXT;

typedef struct HA_SHA256_CONTEXT {
  uint32_t intermediateHash[8];
  uint32_t lengthLow;
  uint32_t lengthHigh;
  int32_t messageBlockIndex;
  unsigned char messageBlock[64];
  int32_t computed;
  int32_t corrupted;
} HA_SHA256_CONTEXT;

/* Also the state of SHA-384. */
typedef struct HA_SHA512_CONTEXT {
  uint64_t intermediateHash[8];
  uint64_t lengthLow;
  uint64_t lengthHigh;
  int32_t messageBlockIndex;
  unsigned char messageBlock[128];
  int32_t computed;
  int32_t corrupted;
} HA_SHA512_CONTEXT;

typedef struct HA_CRC32_CONTEXT {
  uint32_t crc;
  uint32_t finished;
} HA_CRC32_CONTEXT;

typedef struct HA_CONTEXT {
  uint32_t blockLength;
  uint32_t digestLength;
  uint32_t algorithm;
  union {
    HA_MD5_CONTEXT md5;
    HA_SHA1_CONTEXT sha1;
    HA_SHA256_CONTEXT sha256;
    HA_SHA512_CONTEXT sha512;
    HA_CRC32_CONTEXT crc32;
  } state;
  unsigned char digest[64];
  char hexDigest[129];
  int32_t hexLength;
  unsigned char hmacKeyBlock[128];
  char base64Digest[89];
  uint32_t base64Length;
} HA_CONTEXT;

int haInit(HA_CONTEXT* context, uint32_t algorithm);
int haUpdate(HA_CONTEXT* context, const void* data, int32_t length);
int haFinal(HA_CONTEXT* context);
int haHashAll(HA_CONTEXT* context, const void* data, int32_t length, uint32_t algorithm, unsigned char wantHex,
              unsigned char wantBase64);
int haHexEncodeDigest(HA_CONTEXT* context);
int haBase64EncodeDigest(HA_CONTEXT* context);
/* Upper-case hex, a blank after every groupSize bytes (0: none); no terminator. Returns the characters written. */
int haHexEncodeBlob(const void* data, int32_t length, char* out, int32_t groupSize);
uint32_t haGetAlgorithm(const char* name, int32_t length);
const char* haGetAlgorithmName(uint32_t algorithm);

void haMD5Init(HA_MD5_CONTEXT* state);
void haMD5Update(HA_MD5_CONTEXT* state, const void* data, uint32_t length);
void haMD5Final(unsigned char digest[16], HA_MD5_CONTEXT* state);

int haSHA1Reset(HA_SHA1_CONTEXT* state);
int haSHA1Input(HA_SHA1_CONTEXT* state, const void* data, uint32_t length);
int haSHA1Result(HA_SHA1_CONTEXT* state, unsigned char digest[20]);

int haSHA256Reset(HA_SHA256_CONTEXT* state);
int haSHA256Input(HA_SHA256_CONTEXT* state, const void* data, uint32_t length);
int haSHA256Result(HA_SHA256_CONTEXT* state, unsigned char digest[32]);

int haSHA384Reset(HA_SHA512_CONTEXT* state);
int haSHA384Input(HA_SHA512_CONTEXT* state, const void* data, uint32_t length);
int haSHA384Result(HA_SHA512_CONTEXT* state, unsigned char digest[48]);

int haSHA512Reset(HA_SHA512_CONTEXT* state);
int haSHA512Input(HA_SHA512_CONTEXT* state, const void* data, uint32_t length);
int haSHA512Result(HA_SHA512_CONTEXT* state, unsigned char digest[64]);

void haCRC32Init(HA_CRC32_CONTEXT* state);
void haCRC32Update(HA_CRC32_CONTEXT* state, const void* data, uint32_t length);
void haCRC32Final(HA_CRC32_CONTEXT* state, unsigned char digest[4]);

/* HMAC (RFC 2104) and PBKDF2 (RFC 8018 section 5.2) over the generic
 * interface; every algorithm above serves, CRC-32 included. */
int haHMACInit(uint32_t algorithm, const void* key, int32_t keyLength, HA_CONTEXT* context);
/* A zero length is an error here, unlike haUpdate. */
int haHMACUpdate(const void* data, int32_t length, HA_CONTEXT* context);
int haHMACFinal(unsigned char wantHex, unsigned char wantBase64, HA_CONTEXT* context);
int haHMACAll(uint32_t algorithm, const void* data, int32_t dataLength, const void* key, int32_t keyLength,
              unsigned char wantHex, unsigned char wantBase64, HA_CONTEXT* context);

int haHMACAll_MD5(const void* data, int32_t dataLength, const void* key, int32_t keyLength, unsigned char out[16]);
int haHMACAll_SHA1(const void* data, int32_t dataLength, const void* key, int32_t keyLength, unsigned char out[20]);
int haHMACAll_SHA256(const void* data, int32_t dataLength, const void* key, int32_t keyLength, unsigned char out[32]);
int haHMACAll_SHA384(const void* data, int32_t dataLength, const void* key, int32_t keyLength, unsigned char out[48]);
int haHMACAll_SHA512(const void* data, int32_t dataLength, const void* key, int32_t keyLength, unsigned char out[64]);

/* At most 65535 blocks of the digest length. */
int haPBKDF2(uint32_t algorithm, const void* password, int32_t passwordLength, const void* salt, int32_t saltLength,
             uint32_t iterations, uint32_t derivedLength, void* derivedKey);

/* Base64 (RFC 4648 section 4), Base64url (section 5) and Base16 codecs. The
 * SB forms take 7-bit or UTF-8 text, the UC forms the runtime's own character
 * unit, which is one byte here. Return codes: 0 success; -1 null input with a
 * nonzero length or a line length without separator; -2 kind not accepted;
 * -3 output too small; -4 a character that may not be skipped, or characters
 * after the padding; -5 incomplete final group. */
enum {
  HA_ENC_B64_B7 = 1,
  HA_ENC_B64URL_B7 = 2,
  HA_ENC_B64_UTF8 = 3,
  HA_ENC_B64URL_UTF8 = 4,
  HA_ENC_B64_UC = 5,
  HA_ENC_B64URL_UC = 6,
  HA_ENC_B16_B7 = 7,
  HA_ENC_B16_UTF8 = 8,
  HA_ENC_B16_UC = 9
};

enum { HA_DEC_SKIP_WHITESPACE = 1, HA_DEC_SKIP_INVALID = 2, HA_DEC_PAD_OPTIONAL = 4 };

int haEncBase64SB(const void* data, uint64_t length, int32_t kind, uint64_t lineLength, const char* separator,
                  char* out, uint64_t outSize, uint64_t* outLength);
int haEncBase64UC(const void* data, uint64_t length, int32_t kind, uint64_t lineLength, const char* separator,
                  char* out, uint64_t outSize, uint64_t* outLength);

int haDecBase64SB(const char* text, int64_t length, int32_t kind, int32_t flags, void* out, uint64_t outSize,
                  uint64_t* outLength, const char** stop);
int haDecBase64UC(const char* text, int64_t length, int32_t kind, int32_t flags, void* out, uint64_t outSize,
                  uint64_t* outLength, const char** stop);
int haDecBase16SB(const char* text, int64_t length, int32_t kind, int32_t flags, void* out, uint64_t outSize,
                  uint64_t* outLength, const char** stop);
int haDecBase16UC(const char* text, int64_t length, int32_t kind, int32_t flags, void* out, uint64_t outSize,
                  uint64_t* outLength, const char** stop);

/* ------------------------------------------------------------------------
 * Local time that runs on without a jump across the end of daylight-saving
 * time: inside the double interval (the readings that repeat when the clocks
 * go back) the local clock runs at half speed, and mktime_cont inverts that.
 * The caching forms are process-wide without a lock; callers serialise them.
 */
typedef const char* (*ContLoctParamReader)(const char* name);

struct tm* localtime_cont(const time_t* time);
struct tm* localtime_cont_r(const time_t* time, struct tm* result);
time_t mktime_cont(struct tm* broken);
char* ctime_cont(const time_t* time);
/* `buffer` holds at least 26 bytes. */
char* ctime_cont_r(const time_t* time, char* buffer);

/* 1 inside a double interval, 0 outside, -1 when a conversion failed. */
int IsDoubleInterval(time_t time);
int IsDoubleInterval_GetInterval(time_t time, time_t* start, time_t* end);

/* Value null or "on": continuous time on; "off": off; 0. Anything else: 1. */
int abSet_contloctime(const char* name, const char* value, ...);
int abTest_contloctime(void);
/* The reader of the parameter "zdate/DSTswitch_contloctime". */
void ContLoct_Init(ContLoctParamReader reader);

#ifdef __cplusplus
}
#endif

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif /* KINTAR_KERNEL_H */
