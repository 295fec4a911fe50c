/*
 * Gathers a thread's trace characters in the put area and passes them to the writer in one call,
 * on overflow or flush.
 */
#include "Interfaces/Foundation/Trace/TraceStreamHolder.hpp"

#include "Interfaces/Foundation/Trace/TraceWriter.hpp"

namespace VELQOR::internal {

void TraceWriterStreamBuffer::handOver_() {
  const long length = pptr() - pbase();
  if (length > 0) {
    m_writer.write(*this, pbase(), static_cast<std::size_t>(length));
  }
  setp(m_area, m_area + AreaSize);
}

TraceWriterStreamBuffer::int_type TraceWriterStreamBuffer::overflow(int_type c) {
  if (c != traits_type::eof()) {
    *pptr() = traits_type::to_char_type(c);  // the spare place behind the area
    // Puts pptr one past the area, so that handOver_ counts this character too: 255 + 1 = 256
    // bytes.
    pbump(1);
  }
  handOver_();
  return traits_type::not_eof(c);
}

int TraceWriterStreamBuffer::sync() {
  handOver_();
  return 0;
}

TraceStreamHolder::TraceStreamHolder(TraceWriter& writer, unsigned long long threadId, mion::allocator& allocator)
    : m_buffer(writer, threadId, allocator), m_stream(&m_buffer, 0) {}

// Hands over text still in the area.
TraceStreamHolder::~TraceStreamHolder() { m_stream.flush(); }

}  // namespace VELQOR::internal
