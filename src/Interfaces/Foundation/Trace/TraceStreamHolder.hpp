#pragma once
// One thread's stream into a trace writer: a 255-character put area (plus
// one place for the overflowing character) handed to the writer in one piece
// when it is full or the stream is flushed.

#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace VELQOR {

class TraceWriter;

namespace internal {

class TraceWriterStreamBuffer : public mion::basic_streambuf<char, mion::char_traits<char>> {
 public:
  static constexpr int AreaSize = 255;
  explicit TraceWriterStreamBuffer(TraceWriter& writer) noexcept : m_writer(writer) { setp(m_area, m_area + AreaSize); }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void handOver_();
  TraceWriter& m_writer;
  char m_area[AreaSize + 1];
};

class TraceStreamHolder {
 public:
  TraceStreamHolder(TraceWriter& writer, unsigned long long threadId);
  ~TraceStreamHolder();
  TraceStreamHolder(const TraceStreamHolder&) = delete;
  TraceStreamHolder& operator=(const TraceStreamHolder&) = delete;

  unsigned long long threadId() const noexcept { return m_threadId; }
  mion::basic_ostream<char, mion::char_traits<char>>& stream() noexcept { return m_stream; }

 private:
  unsigned long long m_threadId;
  TraceWriterStreamBuffer m_buffer;
  mion::basic_ostream<char, mion::char_traits<char>> m_stream;
};

}  // namespace internal
}  // namespace VELQOR
