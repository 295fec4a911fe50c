/*
 * Carries trace text from per-thread streams to an application callback, a file the writer opens
 * itself, or the process's stdout or stderr. A piece enters through write(), and write_() routes
 * it: to the callback if one is set, otherwise straight to writeToFile(), into the buffer that
 * writeBuffered_() empties, or into the only-on-error ring. writeToFile() opens the file on first
 * need, applies the size limit and puts a header at the start; putText_() does the output. State
 * is shared under m_mutex, mostly through nested Section objects, so its owner must be able to
 * lock it again.
 */
#include "Interfaces/Foundation/Trace/TraceWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

#include "BasisClient/Execution/Thread.hpp"
#include "BasisClient/StringFunctions.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/System/Environment.hpp"
#include "Interfaces/Foundation/Tools/Configuration.hpp"
#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"
#include "Interfaces/Foundation/Trace/TraceBuildInfo.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/Foundation/Trace/TraceRuntime.hpp"
#include "Interfaces/Foundation/Trace/TraceStreamHolder.hpp"
#include "Interfaces/Foundation/Trace/TraceThreadStreams.hpp"

namespace VELQOR {

namespace {

using Lock = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

// Kept as an array rather than a pointer, because printOutOfMemory() takes the length from sizeof.
constexpr char OutOfMemory[] = "Out-of-memory";

thread_local unsigned long long currentthread = 0;

// Asks the system once per thread and keeps the answer; 0 stands for "not asked yet", so a thread
// whose id really were 0 would ask on each call.
unsigned long long currentThreadId() {
  if (currentthread == 0) {
    currentthread = static_cast<unsigned long long>(Execution::Thread::getCurrentThreadID());
  }
  return currentthread;
}

// The last stream this thread used, so a trace line needs no lookup under the mutex.
struct StreamCache {
  std::uint64_t writerId;
  mion::basic_ostream<char, mion::char_traits<char>>* stream;
};
// Writer id 0 matches no writer, since g_nextWriterId starts at 1. The key is an id and not the
// writer's address, so a new writer placed where a destroyed one stood does not pick up the old
// stream pointer.
thread_local StreamCache t_streamCache = {0, nullptr};
std::atomic<std::uint64_t> g_nextWriterId{1};

// While the environment fixes the trace, the first file opened must be new.
std::atomic<bool> g_envFileChecked{false};

// Empties text; a long line's room goes back rather than stay for the writer's life.
void emptyText(mion::string& text) {
  if (text.capacity() <= TraceWriter::KeptLineRoom) {
    text.clear();
    return;
  }
  // clear() would keep the capacity, so the room is swapped into a temporary that frees it at the
  // end of the scope. Both strings use the same allocator.
  mion::string none(text.get_allocator());
  text.swap(none);
}

// Each line of text with the line header, the held start before the first
// line, the last line ended; emit takes each part. The held start is emptied.
template <class Emit>
std::size_t forEachLine(const mion::string& header, mion::string& held, const char* text, std::size_t length,
                        Emit&& emit) {
  // With header "H ", held "ab" and text "c\nd", the parts are "H ", "ab", "c\n", "H ", "d", "\n".
  // The sum of what emit reports is returned, so headers and the added line end count as well.
  // Empty text emits nothing and leaves the held start alone.
  std::size_t written = 0;
  for (const char* end = text + length; text < end;) {
    const void* lineEnd = std::memchr(text, '\n', static_cast<std::size_t>(end - text));
    const char* next = lineEnd != nullptr ? static_cast<const char*>(lineEnd) + 1 : end;
    written += emit(header.c_str(), header.size());
    if (!held.empty()) {
      written += emit(held.c_str(), held.size());
      emptyText(held);
    }
    written += emit(text, static_cast<std::size_t>(next - text));
    if (lineEnd == nullptr) written += emit("\n", 1);
    text = next;
  }
  return written;
}

}  // namespace

TraceWriter::TraceWriter(TraceRuntime* runtime, Tracer* tracer)
    : m_allocator(runtime != nullptr ? runtime->global_allocator() : clientlib_allocator()),
      m_file(nullptr),
      m_openAllowed(true),
      m_fileName(m_allocator),
      m_configuredFileName(m_allocator),
      m_fileSize(0),
      m_maximumSize(0),
      m_packetTraceSize(-1),
      m_wrapCount(0),
      m_runtime(runtime),
      m_tracer(tracer),
      m_lastThread(0),
      m_headerPending(true),
      m_depth(0),
      m_endingThreads(0),
      m_external(nullptr),
      m_streams(m_allocator),
      m_flush(false),
      m_normalBufferSize(NormalBufferSize),
      m_stopOnError(false),
      m_stopOnErrorCode(0),
      m_stopOnErrorCount(0),
      m_onlyOnError(false),
      m_onErrorCodes(m_allocator),
      m_onlyOnErrorLimit(-1),
      m_bufferSize(0),
      m_bufferUsed(0),
      m_buffer(nullptr),
      m_ringWrapped(false),
      m_afterErrorWindow(false),
      m_skippedLines(0),
      m_levelWord(0),
      m_standardStream(false),
      m_heldLine(m_allocator),
      m_pending{PendingLines(m_allocator), PendingLines(m_allocator)},
      m_lastHandledErrorCode(0),
      m_id(g_nextWriterId.fetch_add(1)),
      m_lineHeader(m_allocator) {
  // m_buffer is still null here, so this only allocates. If that fails the writer lives on without
  // a buffer, and addToBuffer() then drops its text outside the only-on-error mode.
  setBufferSize(NormalBufferSize);
  setLineHeader(nullptr);
}

TraceWriter::~TraceWriter() {
  {
    Section section(*this);
    // What the threads left unfinished goes out, as their lines. The holders
    // of threads that live on go with the writer; a thread that is ending
    // hands its holder over itself.
    for (std::size_t i = 0; i < m_streams.size();) {
      // dropHolder_() erases entry i, which moves the next holder into its place; the index
      // therefore advances only when the holder is left to its own ending thread.
      internal::TraceStreamHolder* holder = m_streams[i];
      if (internal::TraceThreadStreams::remove(*holder)) {
        dropHolder_(*holder);
      } else {
        ++i;
      }
    }
  }
  // Must run with the mutex released: endThread_() on the other thread needs that mutex to finish,
  // so waiting inside the Section would block both.
  internal::TraceThreadStreams::waitForEndingThreads(*this);
  {
    Section section(*this);
    // For a plain file closeFile_() does not touch the buffer, so the remaining text has to be
    // written before it.
    if (m_onlyOnError) {
      if (m_afterErrorWindow) flush(true, false);
    } else if (!m_flush) {
      writeBuffered_();
    }
    closeFile_();
  }
  // A stream that stayed busy gets the writer's last lines here, after the mutex.
  putPendingLines_();
  if (m_buffer != nullptr) m_allocator.deallocate(m_buffer);
}

TraceWriter::ostream* TraceWriter::getOrCreateStream(bool create) {
  // The fast path takes no mutex, because both the cache and the stream belong to the calling
  // thread. A missing stream is not cached, so calls with create false search the table again each
  // time.
  if (t_streamCache.writerId == m_id) {
    return t_streamCache.stream;
  }
  const unsigned long long tid = currentThreadId();
  Lock lock(m_mutex);
  for (internal::TraceStreamHolder* holder : m_streams) {
    if (holder->threadId() == tid) {
      t_streamCache = {m_id, &holder->stream()};
      return &holder->stream();
    }
  }
  if (!create) {
    return nullptr;
  }
  // Memory and holder are tracked apart so that the catch block can undo exactly the steps that
  // succeeded: allocation, construction, then listing. The cache is set last, after nothing more
  // can throw, and so never points to a holder that was taken back.
  void* memory = nullptr;
  internal::TraceStreamHolder* holder = nullptr;
  try {
    memory = m_allocator.allocate(sizeof(internal::TraceStreamHolder));
    holder = new (memory) internal::TraceStreamHolder(*this, tid, m_allocator);
    // Unlisted (out of memory for the thread's list), it stays until the writer goes.
    (void)internal::TraceThreadStreams::add(*holder);
    m_streams.push_back(holder);
    t_streamCache = {m_id, &holder->stream()};
    return &holder->stream();
  } catch (...) {
    if (holder != nullptr) {
      (void)internal::TraceThreadStreams::remove(*holder);
      holder->~TraceStreamHolder();
    }
    if (memory != nullptr) m_allocator.deallocate(memory);
    return nullptr;
  }
}

void TraceWriter::dropHolder_(internal::TraceStreamHolder& holder) {
  for (std::size_t i = 0; i < m_streams.size(); ++i) {
    if (m_streams[i] == &holder) {
      m_streams.erase(m_streams.begin() + static_cast<long>(i));
      break;
    }
  }
  // Off the table first: whatever happens to its text, the holder goes.
  try {
    // Flushing comes first, since it may add a piece to the held line start, which endLineStart_()
    // then closes. An exception in either step is swallowed, so the destructor and deallocate
    // below still run.
    holder.stream().flush();
    endLineStart_(holder);
  } catch (...) {
  }
  holder.~TraceStreamHolder();
  m_allocator.deallocate(&holder);
}

void TraceWriter::endThread_(internal::TraceStreamHolder& holder) noexcept {
  // Runs on the ending thread: a trace later in its end must not find the holder.
  if (t_streamCache.writerId == m_id) t_streamCache = {0, nullptr};
  // No wait for a stream here: the thread holds its writers up while it ends,
  // so lines that find the stream busy go out with the stream's next user.
  Lock lock(m_mutex);
  // The depth is raised by hand because a plain Lock does not count. Without it, the Sections
  // opened inside dropHolder_() would bring the depth back to 0 and go on to putPendingLines_(),
  // which waits for the stream.
  ++m_depth;
  dropHolder_(holder);
  --m_depth;
}

void TraceWriter::setLineHeader(const char* tag) {
  // A null or empty tag gives "[VELQOR] ", and the tag "ab" gives "[VELQOR][ab] ".
  m_lineHeader = "[VELQOR]";
  if (tag != nullptr && *tag != '\0') {
    m_lineHeader.append("[");
    m_lineHeader.append(tag);
    m_lineHeader.append("]");
  }
  m_lineHeader.append(" ");
}

void TraceWriter::write(const char* text, std::size_t length) { write_(text, length, currentThreadId()); }

void TraceWriter::write(internal::TraceWriterStreamBuffer& from, const char* text, std::size_t length) {
  Section section(*this);
  mion::string& start = from.lineStart();
  const char* const end = text + length;
  const char* upTo = end;  // files and the callback take the pieces as they come
  // Only text up to the last line end goes on now. If start holds "ab" and "c\nd" arrives, "abc\n"
  // is written and "d" becomes the new start. A piece without any line end is kept whole.
  if (m_standardStream && m_external == nullptr) {
    const void* lastEnd = length > 0 ? ::memrchr(text, '\n', length) : nullptr;
    upTo = lastEnd != nullptr ? static_cast<const char*>(lastEnd) + 1 : text;
  }
  if (upTo > text) {
    const std::size_t upToLength = static_cast<std::size_t>(upTo - text);
    if (start.empty()) {
      write_(text, upToLength, from.threadId());
    } else {
      // The line's end joins its start: in one piece the start is not held a second time.
      bool joined = false;
      try {
        start.append(text, upToLength);
        joined = true;
      } catch (...) {
      }
      // If joining failed, start is unchanged, so it goes out first and the new text follows
      // separately; the order of the bytes stays the same. write_() reads from start's own
      // storage, so start may be emptied only after the call.
      write_(start.c_str(), start.size(), from.threadId());
      emptyText(start);
      if (!joined) write_(text, upToLength, from.threadId());
    }
  }
  if (upTo < end) {
    try {
      start.append(upTo, static_cast<std::size_t>(end - upTo));
    } catch (...) {
      // Without room to wait for its end the piece goes on as it is.
      write_(upTo, static_cast<std::size_t>(end - upTo), from.threadId());
    }
  }
}

void TraceWriter::endLineStarts_() {
  Section section(*this);
  for (internal::TraceStreamHolder* holder : m_streams) endLineStart_(*holder);
}

void TraceWriter::endLineStart_(internal::TraceStreamHolder& holder) {
  mion::string& start = holder.buffer().lineStart();
  if (start.empty()) return;
  // The text and its line end are both passed with the holder's thread id, not the caller's, so
  // the thread marker in write_() names the thread that traced them.
  write_(start.c_str(), start.size(), holder.threadId());
  emptyText(start);
  write_("\n", 1, holder.threadId());
}

void TraceWriter::write_(const char* text, std::size_t length, unsigned long long tid) {
  Section section(*this);
  // The callback gets the text before any thread marker, buffer or ring is involved, and it runs
  // with the mutex held, so other threads tracing through this writer wait until it returns. The
  // text comes with a length and need not end in a null byte.
  if (m_external != nullptr) {
    if (m_headerPending) writeHeaderAndTraceSettingsToExternal();
    m_external(text, length);
    return;
  }
  // 0 in m_lastThread means nothing has been written yet, so the first thread gets no marker. Ids
  // are compared in full, but the marker prints only the part that fits an unsigned, in
  // hexadecimal.
  if (m_lastThread != 0 && tid != m_lastThread) {
    // On a standard stream the line header comes with the output: the marker
    // ends a line the other thread left open, or stands after an empty line.
    char marker[64];
    const int n =
        std::snprintf(marker, sizeof(marker), m_standardStream ? "\n--- THREAD %X\n" : "\n--- THREAD %X ---\n",
                      static_cast<unsigned>(tid));
    // The marker must take the same way as the text below. Sent to the file while the text is
    // buffered, it would land ahead of older lines that are still in the buffer.
    if (m_flush && !m_onlyOnError) {
      writeToFile(marker, static_cast<std::size_t>(n));
    } else {
      addToBuffer(marker, static_cast<std::size_t>(n));
    }
  }
  m_lastThread = tid;

  if (m_onlyOnError) {
    // The trigger runs before the new text enters the ring; swapping the two lines would change
    // what the ring holds when the trigger looks at it.
    onlyOnErrorTrigger_();
    addToBuffer(text, length);
  } else if (m_flush) {
    writeToFile(text, length);
  } else {
    addToBuffer(text, length);
  }
}

std::size_t TraceWriter::putText_(const char* text, std::size_t length) {
  if (!m_standardStream) return std::fwrite(text, 1, length, m_file);
  // Other writers of the process put their lines out on the same stream: the
  // start of a line waits here until its end has come (pieces of a record, a
  // buffer or a ring cut it anywhere).
  const void* lastEnd = length > 0 ? ::memrchr(text, '\n', length) : nullptr;
  const char* rest = lastEnd != nullptr ? static_cast<const char*>(lastEnd) + 1 : text;
  // For "ab\ncd" the part "ab\n" goes to putLines_() and "cd" is added to m_heldLine. Held bytes
  // are not in the returned count; they are counted when their line is put out, together with its
  // header.
  std::size_t written = rest > text ? putLines_(text, static_cast<std::size_t>(rest - text)) : 0;
  const std::size_t restLength = static_cast<std::size_t>(text + length - rest);
  if (restLength > 0) {
    try {
      m_heldLine.append(rest, restLength);
    } catch (...) {
      // No room to wait for its end: the line goes out cut, ended here.
      written += putLines_(rest, restLength);
    }
  }
  return written;
}

std::size_t TraceWriter::putLines_(const char* text, std::size_t length) {
  PendingLines& pending = m_pending[m_file == stderr ? 1 : 0];
  // The stream's own lock is the one all writers of the process share. It is
  // only tried here, the mutex held: the thread that has it (an application
  // around a call, a callback) may be waiting for the mutex.
  if (pending.text.empty() && ::ftrylockfile(m_file) == 0) {
    FILE* const file = m_file;
    const std::size_t written =
        forEachLine(m_lineHeader, m_heldLine, text, length,
                    [file](const char* part, std::size_t size) { return std::fwrite(part, 1, size, file); });
    std::fflush(file);
    ::funlockfile(file);
    return written;
  }
  // Busy: the lines wait, whole, until the mutex is released (Section).
  const std::size_t before = pending.text.size();
  try {
    // The stream is noted when the first line starts to wait; putPendingLines_() relies on it
    // being set whenever the text is not empty.
    if (before == 0) pending.file = m_file;
    // Works on a copy of the held start, so m_heldLine is emptied only after all lines are queued.
    // If memory runs out halfway, the catch block cuts the queue back to its former length and no
    // partial line stays in it.
    mion::string held(m_heldLine, m_allocator);
    const std::size_t queued =
        forEachLine(m_lineHeader, held, text, length, [&pending](const char* part, std::size_t size) {
          pending.text.append(part, size);
          return size;
        });
    emptyText(m_heldLine);
    return queued;
  } catch (...) {
    // No room to wait: the lines are lost rather than wait for the stream here.
    pending.text.raw_resize(before, false);
    return 0;
  }
}

void TraceWriter::putPendingLines_() {
  for (PendingLines& pending : m_pending) {
    FILE* file = nullptr;
    {
      // A plain Lock and not a Section: a Section that ends while lines still wait would call this
      // method again, without end. The caller must not hold the mutex, since the stream's lock is
      // waited for below.
      Lock lock(m_mutex);
      if (pending.text.empty()) continue;
      file = pending.file;
    }
    ::flockfile(file);
    {
      // The lock order is stream first, then mutex. The mutex was free during the wait, so the
      // state is read again; if another thread emptied the text meanwhile, writePending_() writes
      // nothing.
      Lock lock(m_mutex);
      // Another section may have written them, or filled the place for another stream.
      if (pending.file == file) writePending_(pending);
    }
    std::fflush(file);
    ::funlockfile(file);
  }
}

void TraceWriter::writePending_(PendingLines& pending) {
  if (!pending.text.empty()) (void)std::fwrite(pending.text.c_str(), 1, pending.text.size(), pending.file);
  emptyText(pending.text);
}

std::size_t TraceWriter::endHeldLine_() {
  if (m_file == nullptr || !m_standardStream || m_heldLine.empty()) return 0;
  // The lone line end makes forEachLine() put out the header, the held start and "\n", so a held
  // "ab" leaves as one complete line.
  return putLines_("\n", 1);
}

void TraceWriter::writeLineDirect(const char* text, std::size_t length) {
  // Neither opens a file nor checks the size limit. The header code depends on that: through
  // writeToFile(), which calls it while m_fileSize is 0, it would start itself again.
  Section section(*this);
  if (m_file == nullptr) {
    return;
  }
  m_fileSize += putText_(text, length);
  if (!m_standardStream) std::fflush(m_file);  // a standard stream is flushed with its lines
}

void TraceWriter::writeLineDirectF(const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  int n = BasisClient::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // When the text does not fit, the formatter's result is not the number of bytes in line, so the
  // stored text is measured; otherwise writeLineDirect() would read past the array.
  if (n < 0 || n >= static_cast<int>(sizeof(line))) n = static_cast<int>(std::strlen(line));
  writeLineDirect(line, static_cast<std::size_t>(n));
}

void TraceWriter::rawWrite(const char* text, std::size_t length) {
  if (m_file != nullptr) {
    // Bypasses the line handling: these bytes get no line header, do not join a held line and are
    // not added to m_fileSize.
    std::fwrite(text, 1, length, m_file);
    std::fflush(m_file);
  }
}

const mion::string& TraceWriter::getFileName() {
  Section section(*this);
  const char* name = "VELQOR-%p.txt";
  // Declared outside the else branch because name may point into it until addPID() has read it.
  char fromConfiguration[512] = "";
  if (!m_configuredFileName.empty()) {
    name = m_configuredFileName.c_str();
  } else {
    SecureStoreLockScope storeLock(m_runtime);
    mion::string errorText(m_allocator);
    if (Configuration::getTraceFileName(nullptr, "VELQOR", nullptr, fromConfiguration, sizeof(fromConfiguration),
                                        errorText) == 0 &&
        fromConfiguration[0] != '\0') {
      name = fromConfiguration;
    }
  }
  char resolved[1100];
  Configuration::addPID(name, resolved, sizeof(resolved));
  // The result is a reference to this member, so the next call changes the text behind a reference
  // someone kept.
  m_fileName = resolved;
  return m_fileName;
}

void TraceWriter::setFileName(const char* name) {
  Section section(*this);
  m_configuredFileName = name != nullptr ? name : "";
  // Closing and opening happen in one Section, so no other thread's text comes between the two
  // files. An empty configured name makes getFileName() fall back to the configuration and then to
  // the default. Without an open file the name just waits for the next open.
  if (m_file != nullptr) {
    close(false);
    open(false);
  }
}

bool TraceWriter::openFile_(const char* path) {
  struct stat status {};
  // lstat() reports a link itself and not its target, so a link fails the regular-file check. If
  // lstat() fails, usually because nothing is there, the file is simply created below.
  if (::lstat(path, &status) == 0) {
    // Never write through a link or into anything but a plain file of ours.
    if (!S_ISREG(status.st_mode)) {
      return false;
    }
    mion::string archive(path, m_allocator);
    archive.append(".archive");
    // rename() replaces an archive left from before, so one older file remains per name. The path
    // must be free afterwards, because O_EXCL makes the open below fail if something has appeared
    // there in the meantime.
    if (::rename(path, archive.c_str()) != 0) {
      return false;
    }
  }
  const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  m_file = ::fdopen(fd, "w+");
  // fdopen() takes over the descriptor only when it succeeds; after a failure it has to be closed
  // here. On success fclose() in closeFile_() closes both.
  if (m_file == nullptr) {
    ::close(fd);
    return false;
  }
  return true;
}

// Expects no file to be open, since m_file is overwritten without being closed; setFileName() and
// wrap() close first, and writeToFile() calls it only when m_file is null. Failure is not
// reported: callers see it by m_file still being null.
void TraceWriter::open(bool wrapping) {
  Section section(*this);
  const mion::string& name = getFileName();
  if (filenameIsStdout(name.c_str()) || filenameIsStderr(name.c_str())) {
    m_file = filenameIsStdout(name.c_str()) ? stdout : stderr;
    m_standardStream = true;
    m_fileSize = 0;
    return;
  }
  m_standardStream = false;
  // The check is made once per process. Without the flag set below, a later wrap would meet the
  // writer's own earlier file under the same name and be refused.
  if (!g_envFileChecked.load() && Configuration::isTraceFixedByEnvironment()) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) == 0) {
      m_openAllowed = false;
      return;
    }
    g_envFileChecked.store(true);
  }
  if (!m_openAllowed) {
    return;
  }
  if (!openFile_(name.c_str())) {
    return;
  }
  // Set before anything is written, because the header prints this count. The size of 0 is what
  // makes writeToFile() write that header.
  m_wrapCount = wrapping ? m_wrapCount + 1 : 0;
  m_fileSize = 0;
}

void TraceWriter::closeFile_() {
  if (m_file != nullptr && !m_standardStream) {
    std::fclose(m_file);
  } else if (m_file != nullptr) {
    // The stream stays with others: a line left open ends here, not in
    // whatever the stream gets next.
    endLineStarts_();
    // Buffered, those ends (and what the buffer held) would otherwise wait
    // for a stream opened later, or be lost at the process's exit.
    if (!m_flush && !m_onlyOnError) writeBuffered_();
    endHeldLine_();
  }
  emptyText(m_heldLine);
  m_file = nullptr;
}

void TraceWriter::close(bool keepWrapCount) {
  Section section(*this);
  if (m_file == nullptr) {
    return;
  }
  closeFile_();
  // Reached only if a file was open. A refusal by the environment check in open() leaves m_file
  // null, so calling close() does not lift it.
  m_openAllowed = true;
  m_fileSize = 0;
  if (!keepWrapCount) m_wrapCount = 0;
}

void TraceWriter::wrap() {
  Section section(*this);
  // The count is kept here so that open(true) can add one to it. The full file is moved to its
  // archive name by openFile_() during that open.
  close(true);
  open(true);
}

void TraceWriter::writeToFile(const char* text, std::size_t length) {
  Section section(*this);
  try {
    if (m_file == nullptr) {
      open(false);
      if (m_file == nullptr) return;
    }
    // With a limit of 1000 and 900 bytes written, 100 more still fit, while 101 start a new file.
    // The test is made once per call and the text is not split, so a piece longer than the limit
    // goes whole into the fresh file. A standard stream cannot be replaced, so only its count
    // starts over.
    if (m_maximumSize != 0 && m_fileSize + length > m_maximumSize) {
      if (m_standardStream) {
        m_fileSize = 0;
      } else {
        wrap();
        if (m_file == nullptr) return;
      }
    }
    // Size 0 means nothing has been written since the open or the restart. An empty write
    // therefore still has an effect: it opens the file and puts the header out, which
    // writeTraceSettings() makes use of.
    if (m_fileSize == 0) writeHeaderAndTraceSettingsToFile();
  } catch (...) {
    printOutOfMemory();
    return;
  }
  if (length > 0) {
    m_fileSize += putText_(text, length);
    if (!m_standardStream) std::fflush(m_file);
  }
}

void TraceWriter::writeBuffered_() {
  if (m_bufferUsed > 0 && m_buffer != nullptr) {
    const std::size_t used = m_bufferUsed;
    // The buffer is marked empty before its text is written, so a call that comes back here during
    // the write finds nothing to repeat.
    m_bufferUsed = 0;
    writeToFile(m_buffer, used);
  }
}

void TraceWriter::addToBuffer(const char* text, std::size_t length) {
  Section section(*this);
  if (m_onlyOnError) {
    ringAdd_(text, length);
    return;
  }
  if (length == 0 || m_buffer == nullptr) {
    return;
  }
  // With 4096 bytes and 4000 used, a piece of 96 already empties the buffer first, so m_bufferUsed
  // stays below m_bufferSize. A piece as large as the whole buffer skips it, but only after the
  // older text is out, which keeps the order.
  if (m_bufferUsed + length >= m_bufferSize) {
    writeBuffered_();
    if (length >= m_bufferSize) {
      writeToFile(text, length);
      return;
    }
  }
  std::memcpy(m_buffer + m_bufferUsed, text, length);
  m_bufferUsed += length;
}

void TraceWriter::flushFinal() {
  Section section(*this);
  if (m_onlyOnError) {
    if (m_afterErrorWindow) flush(true, false);
  } else if (!m_flush) {
    writeBuffered_();
  }
}

void TraceWriter::resetBuffer() {
  m_bufferUsed = 0;
  m_skippedLines = 0;
  m_ringWrapped = false;
}

// Discards what the old buffer held, since resetBuffer() sets the used count to 0. Callers that
// still want that text must write it first, as setTraceOptions() does.
void TraceWriter::setBufferSize(std::size_t size) {
  Section section(*this);
  char* storage = nullptr;
  if (size > 0) {
    try {
      // The new storage is allocated before the old is freed, so running out of memory leaves the
      // former buffer and its contents in use. The extra byte holds a terminator behind the last
      // usable one.
      storage = static_cast<char*>(m_allocator.allocate(size + 1));
    } catch (...) {
      printOutOfMemory();
      return;
    }
    storage[size] = '\0';
  }
  if (m_buffer != nullptr) m_allocator.deallocate(m_buffer);
  m_buffer = storage;
  m_bufferSize = size;
  resetBuffer();
}

void TraceWriter::setMaximumSize(std::size_t size) {
  Section section(*this);
  m_maximumSize = size;
  // 0 means no limit. A file already past the new limit is closed here; the next writeToFile()
  // archives it and starts another, with the wrap count back at 0.
  if (size != 0 && m_fileSize > size) close(false);
}

void TraceWriter::setTraceFlags(const TraceFlags& flags) {
  Section section(*this);
  m_levelWord = flags.levelWord;
  m_packetTraceSize = static_cast<std::int32_t>(flags.packetTraceSize);
}

void TraceWriter::setTraceStopOnErrorOptions(const TraceFlags& flags) {
  Section section(*this);
  m_stopOnError = flags.stopOnError;
  m_stopOnErrorCode = flags.stopOnErrorCode;
  m_stopOnErrorCount = flags.stopOnErrorCount;
}

void TraceWriter::setTraceOptions(const TraceFlags& flags) {
  Section section(*this);
  // Must come first: setBufferSize() below empties the buffer, and setMaximumSize() may close the
  // file this text belongs to.
  if (!m_flush && !m_onlyOnError && (m_levelWord != 0 || flags.levelWord != 0)) {
    writeBuffered_();
  }
  setTraceFlags(flags);
  // m_onlyOnError still has its old value here, since setTraceOnErrorOptions() runs further down;
  // a buffer in use by that mode is not replaced at this point.
  if (flags.flush && !m_onlyOnError) setBufferSize(NormalBufferSize);
  m_flush = flags.flush;
  setMaximumSize(static_cast<std::size_t>(flags.fileSizeLimit));
  setTraceOnErrorOptions(flags);
  setTraceStopOnErrorOptions(flags);
  // Comes last so that the block it prints shows the new values.
  writeTraceSettings();
}

void TraceWriter::resetTraceSettings() {
  Section section(*this);
  m_maximumSize = 0;
  m_packetTraceSize = 0;
  // The next text for a callback is preceded by the header again. The callback itself, the open
  // file and the configured name are left as they are.
  m_headerPending = true;
  m_flush = false;
  m_stopOnError = false;
  m_stopOnErrorCode = 0;
  m_stopOnErrorCount = 0;
  m_onlyOnError = false;
  m_onErrorCodes.clear();
  m_onlyOnErrorLimit = 0;
  setBufferSize(NormalBufferSize);
  m_afterErrorWindow = false;
  m_levelWord = 0;
}

void TraceWriter::setTraceFlushStatus(bool on) {
  Section section(*this);
  if (on && !m_onlyOnError) setBufferSize(NormalBufferSize);
  m_flush = on;
}

void TraceWriter::writeSettingsLine_(char*& out, char* end, const char* prefix, const char* format, ...) {
  if (out >= end) return;
  int n = std::snprintf(out, static_cast<std::size_t>(end - out), "%s", prefix != nullptr ? prefix : "");
  // snprintf() returns the length the full text would have had, so the step is limited to the room
  // left: with 10 bytes left and a text of 25, out moves by 10 and stops at end. From then on
  // further lines are skipped, and the caller can still store its terminator at end.
  out += std::min<long>(n, end - out);
  if (out >= end) return;
  va_list args;
  va_start(args, format);
  n = std::vsnprintf(out, static_cast<std::size_t>(end - out), format, args);
  va_end(args);
  out += std::min<long>(n, end - out);
  if (out < end) *out++ = '\n';
}

std::size_t TraceWriter::writeTraceSettingsToBuffer(char* buffer, std::size_t size, const char* prefix) {
  if (size == 0) return 0;
  char* out = buffer;
  char* end = buffer + size - 1;  // room for the terminator
  // With nothing enabled only the two closing lines are written; without a prefix that is
  // "\n---\n", 5 bytes. Text that does not fit in the buffer is cut without an error.
  if (m_levelWord != 0 || m_flush || m_stopOnError || m_onlyOnError || m_maximumSize != 0) {
    writeSettingsLine_(out, end, prefix, "%s", "");
    writeSettingsLine_(out, end, prefix, "%s", "---");
    writeSettingsLine_(out, end, prefix, "%s", "Enabled Traces:");
    writeSettingsLine_(out, end, prefix, "%s", "");
    mion::vector<Trace::Type> categories(m_allocator);
    try {
      Trace::getTraceCategories(categories);
    } catch (...) {
      writeSettingsLine_(out, end, prefix, "%s", OutOfMemory);
      *out = '\0';
      return static_cast<std::size_t>(out - buffer);
    }
    for (Trace::Type type : categories) {
      const int level = TraceFlags::extractTraceSeverityLevel(m_levelWord, type);
      if (level == 0) continue;
      const char* name = Trace::getTraceCategoryName(type);
      if (type == Trace::Packet) {
        if (m_packetTraceSize == -1) {
          writeSettingsLine_(out, end, prefix, "%s: No Size Limit", name);
        } else {
          writeSettingsLine_(out, end, prefix, "%s: %d bytes", name, m_packetTraceSize);
        }
      } else if (type == Trace::Api || type == Trace::Cse) {
        // These two are listed by name alone, whatever their level, as long as it is not 0.
        writeSettingsLine_(out, end, prefix, "%s", name);
      } else {
        char levelName[16];
        Trace::getTraceLevelName(level, levelName, sizeof(levelName));
        writeSettingsLine_(out, end, prefix, "%s: Level %s", name, levelName);
      }
    }
    if (m_stopOnError) {
      writeSettingsLine_(out, end, prefix, "Stop On Error Code (After %d %s): %d", m_stopOnErrorCount,
                         m_stopOnErrorCount < 2 ? "Occurence" : "Occurences", m_stopOnErrorCode);
    }
    if (m_onlyOnError) {
      char limit[32];
      if (m_onlyOnErrorLimit == -1) {
        std::snprintf(limit, sizeof(limit), "(Unlimited");
      } else {
        std::snprintf(limit, sizeof(limit), "(Max %d", m_onlyOnErrorLimit);
      }
      char codes[1024] = "";
      std::size_t used = 0;
      for (const auto& entry : m_onErrorCodes) {
        // One entry takes at most 12 characters, a comma and "-2147483648", plus the terminator,
        // so 16 free bytes are enough. Once fewer remain the other codes are left out, which keeps
        // used inside the array.
        if (used + 16 >= sizeof(codes)) break;
        used += static_cast<std::size_t>(
            std::snprintf(codes + used, sizeof(codes) - used, "%s%d", used == 0 ? "" : ",", entry.first));
      }
      // The parenthesis opened in limit is closed by this format. A limit of 3, a buffer of 4096
      // and the codes 10 and 20 give "Trace Only On Error Codes (Max 3 Occurences, Buffer Size =
      // 4096): 10,20".
      writeSettingsLine_(out, end, prefix, "Trace Only On Error Codes %s %s, Buffer Size = %zu): %s", limit,
                         m_onlyOnErrorLimit == 1 ? "Occurence" : "Occurences", m_bufferSize, codes);
    }
    if (m_flush) writeSettingsLine_(out, end, prefix, "%s", "Flush Trace");
    if (m_maximumSize != 0) {
      writeSettingsLine_(out, end, prefix, "Trace File Size Limit: %llu bytes",
                         static_cast<unsigned long long>(m_maximumSize));
    }
  }
  writeSettingsLine_(out, end, prefix, "%s", "");
  writeSettingsLine_(out, end, prefix, "%s", "---");
  *out = '\0';
  return static_cast<std::size_t>(out - buffer);
}

void TraceWriter::writeTraceSettings() {
  Section section(*this);
  if (m_levelWord == 0) {
    return;
  }
  char block[4096];
  if (m_external != nullptr) {
    if (m_headerPending) {
      writeHeaderAndTraceSettingsToExternal();
    } else {
      const std::size_t n = writeTraceSettingsToBuffer(block, sizeof(block), nullptr);
      m_external(block, n);
    }
    return;
  }
  if (m_file != nullptr) {
    const std::size_t n = writeTraceSettingsToBuffer(block, sizeof(block), nullptr);
    // A block that does not fit would make writeToFile() wrap, and the new file's header already
    // contains the settings, so they would appear twice. It is skipped instead, and the next write
    // that wraps brings them.
    if (m_maximumSize == 0 || m_fileSize + n <= m_maximumSize) writeToFile(block, n);
  } else {
    // Nothing is open yet, so the empty write opens the file, and its header includes the settings
    // block.
    writeToFile("", 0);
  }
}

void TraceWriter::writeHeaderAndTraceSettingsToFile() {
  Section section(*this);
  const TraceBuildInfo& info = getTraceBuildInfo();
  const char* executable = System::Environment::getExecutable(false);
  utsname host{};
  if (::uname(&host) != 0) host.nodename[0] = '\0';
  char directory[2048];
  if (::getcwd(directory, sizeof(directory)) == nullptr) directory[0] = '\0';
  const char* user = m_runtime != nullptr ? m_runtime->getOsUsername().c_str() : nullptr;
  // A standard stream starting over at its size limit may be inside a line.
  m_fileSize += endHeldLine_();
  writeLineDirectF("%s\n", info.version);
  writeLineDirectF("SYSTEM: %s / %s\n", info.systemName, info.architecture);
  writeLineDirectF("BUILD AT: %s\n", info.buildTime);
  writeLineDirectF("BRANCH: %s\n", info.branch);
  writeLineDirectF("APPLICATION: %s\n", executable != nullptr ? executable : "");
  writeLineDirectF("HOST: %s\n", host.nodename);
  writeLineDirectF("OS USER: %s\n", user != nullptr ? user : "");
  writeLineDirectF("CURRENT DIRECTORY: %s\n", directory);
  writeLineDirectF("TRACE FILE NAME: %s\n", m_fileName.c_str());
  writeLineDirectF("PROCESS ID: %lu\n", static_cast<unsigned long>(::getpid()));
  writeLineDirectF("TRACE FILE WRAP COUNT: %u\n", m_wrapCount);
  char block[4096];
  const std::size_t n = writeTraceSettingsToBuffer(block, sizeof(block), nullptr);
  if (m_file != nullptr) {
    m_fileSize += putText_(block, n);
    if (!m_standardStream) std::fflush(m_file);
  }
}

void TraceWriter::writeHeaderAndTraceSettingsToExternal() {
  Section section(*this);
  // Cleared before the callback is called, so a callback that traces through this writer does not
  // start the header a second time from write_().
  m_headerPending = false;
  if (m_external == nullptr) {
    return;
  }
  const TraceBuildInfo& info = getTraceBuildInfo();
  const char* executable = System::Environment::getExecutable(false);
  char text[2048];
  int n = std::snprintf(text, sizeof(text), "%s\nSYSTEM: %s / %s\nBUILD AT: %s\nBRANCH: %s\nAPPLICATION: %s\n",
                        info.version, info.systemName, info.architecture, info.buildTime, info.branch,
                        executable != nullptr ? executable : "");
  // A result of 2048 or more means the text was cut; 2047 characters are then stored, and that is
  // the length handed on.
  if (n >= static_cast<int>(sizeof(text))) n = sizeof(text) - 1;
  m_external(text, static_cast<std::size_t>(n));
  char block[4096];
  const std::size_t length = writeTraceSettingsToBuffer(block, sizeof(block), nullptr);
  m_external(block, length);
}

void TraceWriter::setExternalTraceWriter(ExternalTraceWriter callback) {
  Section section(*this);
  m_external = callback;
  // The callback is told once that it is disabled and is then dropped, so trace text takes the way
  // to the file. Passing null removes a callback in the same manner, without a notice.
  if (callback != nullptr && Configuration::isExternalWriterDisabled()) {
    static const char disabled[] = "::EXTERNAL TRACE IS DISABLED";
    callback(disabled, sizeof(disabled) - 1);
    m_external = nullptr;
  }
}

void TraceWriter::callExternalTraceWriter(const char* text, std::size_t length) {
  Section section(*this);
  if (m_external != nullptr) m_external(text, length);
}

// Does nothing while no file is open, as when the first buffer cannot be allocated in the
// constructor. The message is not added to m_fileSize. writeToFile() and setBufferSize() call it
// with the mutex held, which putText_() needs for the held line.
void TraceWriter::printOutOfMemory() {
  if (m_file != nullptr) {
    // Through the line state: on a standard stream the header stays at line starts.
    (void)putText_(OutOfMemory, sizeof(OutOfMemory) - 1);
    if (!m_standardStream) std::fflush(m_file);
  }
}

}  // namespace VELQOR
