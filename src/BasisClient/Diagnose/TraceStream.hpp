// A trace record: an output stream opened on a topic at a level. When the
// topic allows the level, its text is handed in chunks of at most 511
// characters to the one installed output handler; otherwise it swallows
// everything. Without a handler every record is dropped.
#pragma once

#include <cstdint>

#include "BasisClient/Container/SafePointerHolder.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "mio/base/impl/allocated_refcounted.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/refcounted.hpp"

namespace Diagnose {

class TraceStream;

namespace impl {

class TraceBuffer : public mion::basic_streambuf<char, mion::char_traits<char>> {
 public:
  class Callback {
   public:
    virtual void flushTraceBuffer(const char* text) = 0;
    virtual ~Callback() = default;
  };

  static constexpr int kChunk = 511;

  explicit TraceBuffer(Callback* callback) noexcept : m_pCallback(callback) { setp(m_area, m_area + kChunk); }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  Callback* m_pCallback;
  char m_area[kChunk + 1];
};

}  // namespace impl

class TraceOutputHandler {
 public:
  // One chunk of a record; valid only during the call. True when written.
  virtual bool doOutput(TraceStream& record, TraceLevel level, const char* text) = 0;
  virtual ~TraceOutputHandler() = default;
};

// The installed handler derives from this and from TraceOutputHandler.
class TraceBaseOutputHandler : public mion::allocated_refcounted {
 public:
  explicit TraceBaseOutputHandler(mion::allocator& alloc) : mion::allocated_refcounted(alloc) {}
  virtual void flush() {}
  virtual void shutdown() {}

  using Holder = Container::SafePointerHolder<TraceBaseOutputHandler>;

  // Installs handler (taken out of the argument) and returns the one it replaced.
  static mion::refcounted_handle<TraceBaseOutputHandler> setOutputHandler(
      mion::refcounted_handle<TraceBaseOutputHandler>& handler);
  static mion::refcounted_handle<TraceBaseOutputHandler> resetOutputHandler();
  static Holder::Reference getOutputHandler();
};

class TraceStream : public impl::TraceBuffer,
                    public impl::TraceBuffer::Callback,
                    public mion::basic_ostream<char, mion::char_traits<char>> {
 public:
  TraceStream(const TraceTopic& topic, TraceLevel level, const char* file, int line);
  ~TraceStream() override;
  TraceStream(const TraceStream&) = delete;
  TraceStream& operator=(const TraceStream&) = delete;

  bool isTraceActive() const noexcept { return m_active; }
  void flushTraceBuffer(const char* text) override;

  const TraceTopic& getTopic() const noexcept { return *m_pTopic; }
  TraceLevel getLevel() const noexcept { return m_level; }
  const char* getFile() const noexcept { return m_file; }
  const char* getBaseName() const noexcept { return m_baseName; }
  int getLine() const noexcept { return m_line; }
  std::int32_t getCount() const noexcept { return m_count; }
  std::uint64_t getTimeStamp() const noexcept { return m_timeStamp; }

  static void flushTrace();

 private:
  const TraceTopic* m_pTopic;
  TraceLevel m_level;
  bool m_active;
  bool m_closing;
  const char* m_file;
  const char* m_baseName;
  std::int32_t m_line;
  std::int32_t m_count;
  std::uint64_t m_timeStamp;
};

class TraceStreamSPI {
 public:
  static void shutdownTrace();
};

// Traces entry and exit of a scope with its duration:
//   Diagnose::TraceEntryExit tee;
//   if (TRACE_X.getActiveLevel() >= Diagnose::Debug) tee.start(TRACE_X, Diagnose::Debug, __func__, __FILE__, __LINE__);
class TraceEntryExit {
 public:
  TraceEntryExit() noexcept : m_pRecord(nullptr), m_active(false), m_name(nullptr), m_entryMono(0) {}
  virtual ~TraceEntryExit();
  TraceEntryExit(const TraceEntryExit&) = delete;
  TraceEntryExit& operator=(const TraceEntryExit&) = delete;

  // The trace site's part: active when the topic has a key, then the entry record.
  void start(const TraceTopic& topic, TraceLevel level, const char* name, const char* file, int line);
  void traceEntry(const TraceTopic& topic, TraceLevel level, const char* name, const char* file, int line);
  void traceExit(const char* file, int line, bool newRecord);
  bool isActive() const noexcept { return m_active; }

 private:
  TraceStream* m_pRecord;
  alignas(TraceStream) unsigned char m_storage[sizeof(TraceStream)];
  bool m_active;
  const char* m_name;
  std::uint64_t m_entryMono;  // monotonic entry time: the elapsed time of the scope
};

}  // namespace Diagnose
