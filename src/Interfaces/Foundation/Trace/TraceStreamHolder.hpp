#pragma once
// One thread's stream into a trace writer: a 255-character put area (plus
// one place for the overflowing character) handed to the writer in one piece
// when it is full or the stream is flushed. On a standard stream the writer
// keeps the start of the thread's line here until its end has come. A holder
// is also listed with its thread (TraceThreadStreams) and goes when the thread
// ends or the writer goes, whichever comes first.

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace VELQOR {

class TraceWriter;

namespace internal {

class TraceThreadStreams;
struct TraceThreadList;

class TraceWriterStreamBuffer : public mion::basic_streambuf<char, mion::char_traits<char>> {
 public:
  static constexpr int AreaSize = 255;
  TraceWriterStreamBuffer(TraceWriter& writer, unsigned long long threadId, mion::allocator& allocator) noexcept
      : m_writer(writer), m_threadId(threadId), m_lineStart(allocator) {
    setp(m_area, m_area + AreaSize);
  }

  unsigned long long threadId() const noexcept { return m_threadId; }
  TraceWriter& writer() const noexcept { return m_writer; }
  // Guarded by the writer's mutex.
  mion::string& lineStart() noexcept { return m_lineStart; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void handOver_();
  TraceWriter& m_writer;
  unsigned long long m_threadId;
  mion::string m_lineStart;
  char m_area[AreaSize + 1];
};

class TraceStreamHolder {
 public:
  TraceStreamHolder(TraceWriter& writer, unsigned long long threadId, mion::allocator& allocator);
  ~TraceStreamHolder();
  TraceStreamHolder(const TraceStreamHolder&) = delete;
  TraceStreamHolder& operator=(const TraceStreamHolder&) = delete;

  unsigned long long threadId() const noexcept { return m_buffer.threadId(); }
  TraceWriter& writer() const noexcept { return m_buffer.writer(); }
  mion::basic_ostream<char, mion::char_traits<char>>& stream() noexcept { return m_stream; }
  TraceWriterStreamBuffer& buffer() noexcept { return m_buffer; }

 private:
  friend class TraceThreadStreams;
  // Where the holder stands with its thread; guarded by the lock of TraceThreadStreams.
  enum class Listing { Unlisted, Listed, TakenByEndingThread };

  TraceWriterStreamBuffer m_buffer;
  mion::basic_ostream<char, mion::char_traits<char>> m_stream;
  Listing m_listing = Listing::Unlisted;
  TraceThreadList* m_threadList = nullptr;  // the thread's list while listed
  TraceStreamHolder* m_previousOfThread = nullptr;
  TraceStreamHolder* m_nextOfThread = nullptr;
};

}  // namespace internal
}  // namespace VELQOR
