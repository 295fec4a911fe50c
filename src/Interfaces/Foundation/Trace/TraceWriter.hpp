#pragma once
// Turns the trace text of one tracer into a trace file, a standard stream or
// an application's callback. Every thread formats into its own stream; a
// finished piece (normally one line) is handed over under the writer's mutex.
// Files are created 0600 with O_EXCL|O_NOFOLLOW; at every open an existing
// file becomes "<name>.archive". A size limit wraps the file the same way.
// In the only-on-error mode the text goes into a ring that is dumped only
// when the thread that writes recorded one of the chosen errors. A standard
// stream is shared with the other writers of the process: only whole lines go
// out, each with the line header, under the stream's own lock; the start of a
// line not ended yet waits in the writer for its end. The writer never waits
// for a stream's lock while it holds its mutex (an application may hold the
// stream's lock and trace): lines that find the stream busy wait in the
// writer and go out once the mutex is released. A thread's stream goes when
// the thread ends (TraceThreadStreams); the room of a long line is given back
// once the line is out.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class TraceRuntime;
class Tracer;

namespace internal {
class TraceStreamHolder;
class TraceThreadStreams;
class TraceWriterStreamBuffer;
}  // namespace internal

class TraceWriter {
 public:
  using ExternalTraceWriter = void (*)(const char* text, std::size_t length);
  using ostream = mion::basic_ostream<char, mion::char_traits<char>>;

  static constexpr std::size_t NormalBufferSize = 4096;
  // A line's room beyond this goes back once the line is out.
  static constexpr std::size_t KeptLineRoom = 4096;

  TraceWriter(TraceRuntime* runtime, Tracer* tracer);
  virtual ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // The calling thread's stream; null when absent and not created, or out of memory.
  ostream* getOrCreateStream(bool create);

  // A piece of the calling thread's trace.
  void write(const char* text, std::size_t length);
  // A piece of a thread's stream: on a standard stream its lines go on whole,
  // so another thread of this writer never cuts them.
  void write(internal::TraceWriterStreamBuffer& from, const char* text, std::size_t length);
  void writeLineDirect(const char* text, std::size_t length);
  void writeLineDirectF(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void rawWrite(const char* text, std::size_t length);

  void setLineHeader(const char* tag);
  const mion::string& getLineHeader() const noexcept { return m_lineHeader; }

  // Resolves the name: configured, user configuration, "VELQOR-%p.txt"; "%p" is the pid.
  const mion::string& getFileName();
  void setFileName(const char* name);
  void open(bool wrapping);
  void close(bool keepWrapCount);
  void wrap();
  bool isOpen() const noexcept { return m_file != nullptr; }
  void writeToFile(const char* text, std::size_t length);

  void addToBuffer(const char* text, std::size_t length);
  void flush(bool dump, bool newError);
  void flushFinal();
  void flushBuffer(bool skipPartialLine);
  void resetBuffer();
  void setBufferSize(std::size_t size);
  void setMaximumSize(std::size_t size);

  void setTraceOptions(const TraceFlags& flags);
  void setTraceFlags(const TraceFlags& flags);
  void setTraceOnErrorOptions(const TraceFlags& flags);
  void setTraceStopOnErrorOptions(const TraceFlags& flags);
  void resetTraceSettings();
  bool getTraceFlushStatus() const noexcept { return m_flush; }
  void setTraceFlushStatus(bool on);

  void writeTraceSettings();
  std::size_t writeTraceSettingsToBuffer(char* buffer, std::size_t size, const char* prefix);
  void writeHeaderAndTraceSettingsToFile();
  void writeHeaderAndTraceSettingsToExternal();

  void setExternalTraceWriter(ExternalTraceWriter callback);
  void callExternalTraceWriter(const char* text, std::size_t length);
  bool hasExternalTraceWriter() const noexcept { return m_external != nullptr; }

  void printOutOfMemory();

  std::uint32_t getWrapCount() const noexcept { return m_wrapCount; }
  std::uint64_t getFileSize() const noexcept { return m_fileSize; }
  bool isStandardStream() const noexcept { return m_standardStream; }

 private:
  friend class internal::TraceThreadStreams;

  // The writer's mutex for one call; when the outermost one ends, after the
  // mutex is released, the lines a busy standard stream made wait go out.
  class Section {
   public:
    explicit Section(TraceWriter& writer) : m_writer(writer) {
      writer.m_mutex.lock();
      ++writer.m_depth;
    }
    ~Section() {
      const bool putOut = --m_writer.m_depth == 0 && m_writer.hasPendingLines_();
      m_writer.m_mutex.unlock();
      if (putOut) m_writer.putPendingLines_();
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

   private:
    TraceWriter& m_writer;
  };

  // Whole lines for a standard stream whose lock was taken when they came.
  struct PendingLines {
    explicit PendingLines(mion::allocator& allocator) : file(nullptr), text(allocator) {}
    FILE* file;
    mion::string text;
  };

  // The holder of a thread that ends: its text is handed over (written when
  // the stream is free, else left for the stream's next user) and it goes.
  void endThread_(internal::TraceStreamHolder& holder) noexcept;
  // Hands the holder's text over and frees it; under the mutex.
  void dropHolder_(internal::TraceStreamHolder& holder);
  // Ends the line the holder's thread left open, as that thread's text.
  void endLineStart_(internal::TraceStreamHolder& holder);
  bool hasPendingLines_() const noexcept { return !m_pending[0].text.empty() || !m_pending[1].text.empty(); }
  // Waits for each stream's lock without the mutex, then writes what waits.
  void putPendingLines_();
  // Writes what waits for the stream; its lock and the mutex held.
  void writePending_(PendingLines& pending);
  void write_(const char* text, std::size_t length, unsigned long long threadId);
  // Ends the lines the threads' streams hold back, each as its thread's text.
  void endLineStarts_();
  bool onlyOnErrorTrigger_();
  void ringAdd_(const char* text, std::size_t length);
  void dump_(bool newError);
  static std::size_t countLineEnds_(const char* text, std::size_t length);
  void writeBuffered_();
  // Writes to the open file; on a standard stream whole lines only, each with the line header.
  std::size_t putText_(const char* text, std::size_t length);
  // Lines out under the stream's lock, the held start before the first; the last one ended.
  // A stream whose lock is taken gets them later: they wait in the writer.
  std::size_t putLines_(const char* text, std::size_t length);
  // Puts out the line held for its end, ended here; returns the bytes written.
  std::size_t endHeldLine_();
  void writeSettingsLine_(char*& out, char* end, const char* prefix, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  void closeFile_();
  bool openFile_(const char* path);

  mion::allocator& m_allocator;
  FILE* m_file;
  bool m_openAllowed;
  mion::string m_fileName;
  mion::string m_configuredFileName;
  std::uint64_t m_fileSize;
  std::uint64_t m_maximumSize;
  std::int32_t m_packetTraceSize;
  std::uint32_t m_wrapCount;
  TraceRuntime* m_runtime;
  Tracer* m_tracer;
  std::uint64_t m_lastThread;
  bool m_headerPending;
  Synchronization::SystemMutex m_mutex;
  std::size_t m_depth;          // sections open, under the mutex
  std::size_t m_endingThreads;  // threads handing a holder over; under the lock of TraceThreadStreams
  ExternalTraceWriter m_external;
  mion::vector<internal::TraceStreamHolder*> m_streams;
  bool m_flush;
  std::size_t m_normalBufferSize;
  bool m_stopOnError;
  int m_stopOnErrorCode;
  int m_stopOnErrorCount;
  bool m_onlyOnError;
  mion::vector<std::pair<int, int>> m_onErrorCodes;  // code, dumps so far; sorted by code
  int m_onlyOnErrorLimit;
  std::size_t m_bufferSize;
  std::size_t m_bufferUsed;
  char* m_buffer;
  bool m_ringWrapped;
  bool m_afterErrorWindow;
  std::uint64_t m_skippedLines;
  std::uint32_t m_levelWord;
  bool m_standardStream;
  mion::string m_heldLine;    // the start of the standard stream's line not ended yet
  PendingLines m_pending[2];  // for the standard output and the standard error
  int m_lastHandledErrorCode;
  std::uint64_t m_id;
  mion::string m_lineHeader;
};

}  // namespace VELQOR
