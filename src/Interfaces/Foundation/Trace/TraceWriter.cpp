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

namespace VELQOR {

namespace {

using Lock = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

constexpr char OutOfMemory[] = "Out-of-memory";

thread_local unsigned long long currentthread = 0;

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
thread_local StreamCache t_streamCache = {0, nullptr};
std::atomic<std::uint64_t> g_nextWriterId{1};

// While the environment fixes the trace, the first file opened must be new.
std::atomic<bool> g_envFileChecked{false};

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
      m_lastHandledErrorCode(0),
      m_id(g_nextWriterId.fetch_add(1)),
      m_lineHeader(m_allocator) {
  setBufferSize(NormalBufferSize);
  setLineHeader(nullptr);
}

TraceWriter::~TraceWriter() {
  // What the threads left unfinished goes out, as their lines.
  for (internal::TraceStreamHolder* holder : m_streams) holder->stream().flush();
  endLineStarts_();
  for (internal::TraceStreamHolder* holder : m_streams) {
    holder->~TraceStreamHolder();
    m_allocator.deallocate(holder);
  }
  m_streams.clear();
  if (m_onlyOnError) {
    if (m_afterErrorWindow) flush(true, false);
  } else if (!m_flush) {
    writeBuffered_();
  }
  closeFile_();
  if (m_buffer != nullptr) m_allocator.deallocate(m_buffer);
}

TraceWriter::ostream* TraceWriter::getOrCreateStream(bool create) {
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
  void* memory = nullptr;
  try {
    memory = m_allocator.allocate(sizeof(internal::TraceStreamHolder));
    auto* holder = new (memory) internal::TraceStreamHolder(*this, tid, m_allocator);
    m_streams.push_back(holder);
    t_streamCache = {m_id, &holder->stream()};
    return &holder->stream();
  } catch (...) {
    if (memory != nullptr) m_allocator.deallocate(memory);
    return nullptr;
  }
}

void TraceWriter::setLineHeader(const char* tag) {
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
  Lock lock(m_mutex);
  mion::string& start = from.lineStart();
  const char* const end = text + length;
  const char* upTo = end;  // files and the callback take the pieces as they come
  if (m_standardStream && m_external == nullptr) {
    const void* lastEnd = length > 0 ? ::memrchr(text, '\n', length) : nullptr;
    upTo = lastEnd != nullptr ? static_cast<const char*>(lastEnd) + 1 : text;
  }
  if (upTo > text) {
    if (!start.empty()) {
      write_(start.c_str(), start.size(), from.threadId());
      start.clear();
    }
    write_(text, static_cast<std::size_t>(upTo - text), from.threadId());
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
  Lock lock(m_mutex);
  for (internal::TraceStreamHolder* holder : m_streams) {
    mion::string& start = holder->buffer().lineStart();
    if (start.empty()) continue;
    write_(start.c_str(), start.size(), holder->threadId());
    start.clear();
    write_("\n", 1, holder->threadId());
  }
}

void TraceWriter::write_(const char* text, std::size_t length, unsigned long long tid) {
  Lock lock(m_mutex);
  if (m_external != nullptr) {
    if (m_headerPending) writeHeaderAndTraceSettingsToExternal();
    m_external(text, length);
    return;
  }
  if (m_lastThread != 0 && tid != m_lastThread) {
    // On a standard stream the line header comes with the output: the marker
    // ends a line the other thread left open, or stands after an empty line.
    char marker[64];
    const int n =
        std::snprintf(marker, sizeof(marker), m_standardStream ? "\n--- THREAD %X\n" : "\n--- THREAD %X ---\n",
                      static_cast<unsigned>(tid));
    if (m_flush && !m_onlyOnError) {
      writeToFile(marker, static_cast<std::size_t>(n));
    } else {
      addToBuffer(marker, static_cast<std::size_t>(n));
    }
  }
  m_lastThread = tid;

  if (m_onlyOnError) {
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
  std::size_t written = 0;
  // The stream's own lock is the one all writers of the process share.
  ::flockfile(m_file);
  for (const char* end = text + length; text < end;) {
    const void* lineEnd = std::memchr(text, '\n', static_cast<std::size_t>(end - text));
    const char* next = lineEnd != nullptr ? static_cast<const char*>(lineEnd) + 1 : end;
    written += std::fwrite(m_lineHeader.c_str(), 1, m_lineHeader.size(), m_file);
    if (!m_heldLine.empty()) {
      written += std::fwrite(m_heldLine.c_str(), 1, m_heldLine.size(), m_file);
      m_heldLine.clear();
    }
    written += std::fwrite(text, 1, static_cast<std::size_t>(next - text), m_file);
    if (lineEnd == nullptr) written += std::fwrite("\n", 1, 1, m_file);
    text = next;
  }
  ::funlockfile(m_file);
  return written;
}

std::size_t TraceWriter::endHeldLine_() {
  if (m_file == nullptr || !m_standardStream || m_heldLine.empty()) return 0;
  return putLines_("\n", 1);
}

void TraceWriter::writeLineDirect(const char* text, std::size_t length) {
  Lock lock(m_mutex);
  if (m_file == nullptr) {
    return;
  }
  m_fileSize += putText_(text, length);
  std::fflush(m_file);
}

void TraceWriter::writeLineDirectF(const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  int n = BasisClient::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (n < 0 || n >= static_cast<int>(sizeof(line))) n = static_cast<int>(std::strlen(line));
  writeLineDirect(line, static_cast<std::size_t>(n));
}

void TraceWriter::rawWrite(const char* text, std::size_t length) {
  if (m_file != nullptr) {
    std::fwrite(text, 1, length, m_file);
    std::fflush(m_file);
  }
}

const mion::string& TraceWriter::getFileName() {
  Lock lock(m_mutex);
  const char* name = "VELQOR-%p.txt";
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
  m_fileName = resolved;
  return m_fileName;
}

void TraceWriter::setFileName(const char* name) {
  Lock lock(m_mutex);
  m_configuredFileName = name != nullptr ? name : "";
  if (m_file != nullptr) {
    close(false);
    open(false);
  }
}

bool TraceWriter::openFile_(const char* path) {
  struct stat status {};
  if (::lstat(path, &status) == 0) {
    // Never write through a link or into anything but a plain file of ours.
    if (!S_ISREG(status.st_mode)) {
      return false;
    }
    mion::string archive(path, m_allocator);
    archive.append(".archive");
    if (::rename(path, archive.c_str()) != 0) {
      return false;
    }
  }
  const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  m_file = ::fdopen(fd, "w+");
  if (m_file == nullptr) {
    ::close(fd);
    return false;
  }
  return true;
}

void TraceWriter::open(bool wrapping) {
  Lock lock(m_mutex);
  const mion::string& name = getFileName();
  if (filenameIsStdout(name.c_str()) || filenameIsStderr(name.c_str())) {
    m_file = filenameIsStdout(name.c_str()) ? stdout : stderr;
    m_standardStream = true;
    m_fileSize = 0;
    return;
  }
  m_standardStream = false;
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
    std::fflush(m_file);
  }
  m_heldLine.clear();
  m_file = nullptr;
}

void TraceWriter::close(bool keepWrapCount) {
  Lock lock(m_mutex);
  if (m_file == nullptr) {
    return;
  }
  closeFile_();
  m_openAllowed = true;
  m_fileSize = 0;
  if (!keepWrapCount) m_wrapCount = 0;
}

void TraceWriter::wrap() {
  Lock lock(m_mutex);
  close(true);
  open(true);
}

void TraceWriter::writeToFile(const char* text, std::size_t length) {
  Lock lock(m_mutex);
  try {
    if (m_file == nullptr) {
      open(false);
      if (m_file == nullptr) return;
    }
    if (m_maximumSize != 0 && m_fileSize + length > m_maximumSize) {
      if (m_standardStream) {
        m_fileSize = 0;
      } else {
        wrap();
        if (m_file == nullptr) return;
      }
    }
    if (m_fileSize == 0) writeHeaderAndTraceSettingsToFile();
  } catch (...) {
    printOutOfMemory();
    return;
  }
  if (length > 0) {
    m_fileSize += putText_(text, length);
    std::fflush(m_file);
  }
}

void TraceWriter::writeBuffered_() {
  if (m_bufferUsed > 0 && m_buffer != nullptr) {
    const std::size_t used = m_bufferUsed;
    m_bufferUsed = 0;
    writeToFile(m_buffer, used);
  }
}

void TraceWriter::addToBuffer(const char* text, std::size_t length) {
  Lock lock(m_mutex);
  if (m_onlyOnError) {
    ringAdd_(text, length);
    return;
  }
  if (length == 0 || m_buffer == nullptr) {
    return;
  }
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
  Lock lock(m_mutex);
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

void TraceWriter::setBufferSize(std::size_t size) {
  Lock lock(m_mutex);
  char* storage = nullptr;
  if (size > 0) {
    try {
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
  Lock lock(m_mutex);
  m_maximumSize = size;
  if (size != 0 && m_fileSize > size) close(false);
}

void TraceWriter::setTraceFlags(const TraceFlags& flags) {
  Lock lock(m_mutex);
  m_levelWord = flags.levelWord;
  m_packetTraceSize = static_cast<std::int32_t>(flags.packetTraceSize);
}

void TraceWriter::setTraceStopOnErrorOptions(const TraceFlags& flags) {
  Lock lock(m_mutex);
  m_stopOnError = flags.stopOnError;
  m_stopOnErrorCode = flags.stopOnErrorCode;
  m_stopOnErrorCount = flags.stopOnErrorCount;
}

void TraceWriter::setTraceOptions(const TraceFlags& flags) {
  Lock lock(m_mutex);
  if (!m_flush && !m_onlyOnError && (m_levelWord != 0 || flags.levelWord != 0)) {
    writeBuffered_();
  }
  setTraceFlags(flags);
  if (flags.flush && !m_onlyOnError) setBufferSize(NormalBufferSize);
  m_flush = flags.flush;
  setMaximumSize(static_cast<std::size_t>(flags.fileSizeLimit));
  setTraceOnErrorOptions(flags);
  setTraceStopOnErrorOptions(flags);
  writeTraceSettings();
}

void TraceWriter::resetTraceSettings() {
  Lock lock(m_mutex);
  m_maximumSize = 0;
  m_packetTraceSize = 0;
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
  Lock lock(m_mutex);
  if (on && !m_onlyOnError) setBufferSize(NormalBufferSize);
  m_flush = on;
}

void TraceWriter::writeSettingsLine_(char*& out, char* end, const char* prefix, const char* format, ...) {
  if (out >= end) return;
  int n = std::snprintf(out, static_cast<std::size_t>(end - out), "%s", prefix != nullptr ? prefix : "");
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
        if (used + 16 >= sizeof(codes)) break;
        used += static_cast<std::size_t>(
            std::snprintf(codes + used, sizeof(codes) - used, "%s%d", used == 0 ? "" : ",", entry.first));
      }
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
  Lock lock(m_mutex);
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
    if (m_maximumSize == 0 || m_fileSize + n <= m_maximumSize) writeToFile(block, n);
  } else {
    writeToFile("", 0);
  }
}

void TraceWriter::writeHeaderAndTraceSettingsToFile() {
  Lock lock(m_mutex);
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
    std::fflush(m_file);
  }
}

void TraceWriter::writeHeaderAndTraceSettingsToExternal() {
  Lock lock(m_mutex);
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
  if (n >= static_cast<int>(sizeof(text))) n = sizeof(text) - 1;
  m_external(text, static_cast<std::size_t>(n));
  char block[4096];
  const std::size_t length = writeTraceSettingsToBuffer(block, sizeof(block), nullptr);
  m_external(block, length);
}

void TraceWriter::setExternalTraceWriter(ExternalTraceWriter callback) {
  Lock lock(m_mutex);
  m_external = callback;
  if (callback != nullptr && Configuration::isExternalWriterDisabled()) {
    static const char disabled[] = "::EXTERNAL TRACE IS DISABLED";
    callback(disabled, sizeof(disabled) - 1);
    m_external = nullptr;
  }
}

void TraceWriter::callExternalTraceWriter(const char* text, std::size_t length) {
  Lock lock(m_mutex);
  if (m_external != nullptr) m_external(text, length);
}

void TraceWriter::printOutOfMemory() {
  if (m_file != nullptr) {
    // Through the line state: on a standard stream the header stays at line starts.
    (void)putText_(OutOfMemory, sizeof(OutOfMemory) - 1);
    std::fflush(m_file);
  }
}

}  // namespace VELQOR
