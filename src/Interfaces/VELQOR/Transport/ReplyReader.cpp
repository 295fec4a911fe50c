/*
 * Carries out what the inlined receive() passes on: heartbeat pings, compressed replies, replies
 * that need a new buffer, and refusals. receive() has each header judged first, so receiveAside()
 * works with checked lengths. Two buffers link the steps: m_ahead holds bytes read past the
 * current packet, with m_aheadBegin moving on as they are taken, and m_scratch holds a compressed
 * body until it is decoded. Body bytes come through receiveRest(), which drains m_ahead before it
 * asks the stream and so keeps the wire order.
 */
#include "Interfaces/VELQOR/Transport/ReplyReader.hpp"

#include "Interfaces/VELQOR/Transport/CaptureFiles.hpp"

#include <lz4.h>

#include <cstring>

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Trace/PacketTrace.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"
#include "Interfaces/VELQOR/Transport/NetworkTrace.hpp"
#include "Interfaces/VELQOR/Transport/StopWatch.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

namespace {

namespace Layout = Communication::Protocol;
using Communication::Protocol::detail::load;

// One "name=value" line per pair at full DEBUG level.
void traceLengths(Tracer* tracer, std::initializer_list<std::pair<const char*, std::uint64_t>> values) {
  if (Network::TraceStream* os = Network::traceAt(tracer, Trace::Debug, Trace::DebugLevel)) {
    for (const auto& [name, value] : values) {
      *os << name << "=" << static_cast<unsigned long long>(value);
      Network::endTraceLine(*os);
    }
  }
}

[[noreturn]] void raiseClient(const char* file, int line, const mion::error_code& definition) {
  mion::runtime_error e(file, line, definition);
  mion::tThrow(e);
}

// The first reservation for a reply beyond the caller's buffer; it then at
// most doubles, so a header alone never reserves more than this.
constexpr unsigned long GrowthStep = 0x100000;

// Room for the next bytes of a body: what has arrived, doubled, at least one
// step, at most the whole body.
unsigned long nextReservation(unsigned long arrived, unsigned long whole) noexcept {
  // The result exceeds arrived whenever arrived is below whole, so the loops that call this make
  // progress. A whole of 5 MiB is reserved as 1, 2, 4 and then 5 MiB.
  const unsigned long doubled = 2 * arrived > GrowthStep ? 2 * arrived : GrowthStep;
  return doubled < whole ? doubled : whole;
}

// A reply buffer taken from the allocator: given back unless handed over.
class OwnedReply {
 public:
  explicit OwnedReply(mion::allocator& allocator) noexcept : m_allocator(allocator) {}
  ~OwnedReply() {
    if (m_data != nullptr) m_allocator.deallocate(m_data);
  }
  OwnedReply(const OwnedReply&) = delete;
  OwnedReply& operator=(const OwnedReply&) = delete;

  [[nodiscard]] unsigned char* data() const noexcept { return m_data; }
  [[nodiscard]] unsigned long size() const noexcept { return m_size; }
  // size bytes, the first kept bytes as they were.
  void grow(unsigned long size, unsigned long kept) {
    // Allocated before the old block is given back: if this throws, m_data still names the old
    // block and the destructor frees it. kept must fit both the old and the new size.
    auto* grown = static_cast<unsigned char*>(m_allocator.allocate(size));
    if (m_data != nullptr) {
      std::memcpy(grown, m_data, kept);
      m_allocator.deallocate(m_data);
    }
    m_data = grown;
    m_size = size;
  }
  void* release() noexcept {
    void* data = m_data;
    m_data = nullptr;
    return data;
  }

 private:
  mion::allocator& m_allocator;
  unsigned char* m_data = nullptr;
  unsigned long m_size = 0;
};

}  // namespace

void ReplyReader::raiseTimedOut(std::uint32_t duration) { Network::raiseTimeout(__FILE__, __LINE__, duration); }

void ReplyReader::raiseClosed() { Network::raise(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_SHUTDOWN()); }

// Called before the ping test while m_firstReplySeen is false, so a ping that arrives first has to
// pass too. A refused header leaves the flag false.
void ReplyReader::checkFirstReply(const unsigned char* header) {
  if (load<std::int64_t>(header + Layout::PacketHeader::SessionId) != 0 ||
      load<std::int32_t>(header + Layout::PacketHeader::PacketCount) != 0) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CONNECT_NOT_QESA_SERVER());
  }
  m_firstReplySeen = true;
}

void ReplyReader::refuseTooLarge(std::uint64_t varpart, std::uint64_t total, std::uint64_t packetSizeLimit) const {
  traceLengths(m_tracer, {{"varpartlength", varpart}, {"totalsize", total}, {"m_packetsizelimit", packetSizeLimit}});
  raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_REPLY_TOO_LARGE());
}

void ReplyReader::refuseShort() { raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_PROTOCOL_ERROR()); }

void ReplyReader::checkCompressed(unsigned long body, unsigned long plainBody, std::uint64_t packetSizeLimit) const {
  // Equal lengths are refused too: a compressed body must be strictly shorter than its plain form.
  // Both lengths then stay within MaxVarpart and fit the int arguments of LZ4.
  if (body == 0 || body >= plainBody || body > packetSizeLimit) {
    traceLengths(m_tracer, {{"compressedvarpartlength", body}, {"m_packetsizelimit", packetSizeLimit}});
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_REPLY_TOO_LARGE());
  }
  // No LZ4 block decodes to 256 bytes per byte of its own: a larger claim is
  // refused before the room for it is taken.
  if (plainBody / 256 >= body) {
    // For a body of 10 bytes a plainBody of 2559 passes, since 2559 / 256 is 9, while 2560 gives
    // 10 and ends here.
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_PACKET_DECOMPRESS_FAILED());
  }
}

void ReplyReader::skipPing(const unsigned char* header, bool inPlace, unsigned long arrived) {
  if (m_capture != nullptr && m_capture->capturing()) {
    m_capture->recordReceived(header, HeaderBytes);
  }
  traceLRRPing(header);
  // Later reads continue from m_ahead, so bytes behind a ping in the caller's buffer must move
  // there. A ping read from m_ahead needs no move: m_aheadBegin is already past it.
  if (inPlace) keepAhead(header + HeaderBytes, arrived - HeaderBytes);
}

// header points into the caller's buffer or into m_ahead, just before m_aheadBegin. It stays
// readable there because take() copies bytes out without moving the others, and nothing on this
// path calls readAhead() or keepAhead().
long long ReplyReader::receiveAside(Communication::Raw::Stream& stream, void** buffer, const unsigned char* header,
                                    const Shape& shape, const StopWatch& watch, mion::allocator& allocator) {
  auto* const packet = static_cast<unsigned char*>(*buffer);
  const unsigned long size = shape.size;
  const unsigned long body = shape.body;
  const unsigned long plainBody = shape.plainBody;
  const bool compressed = shape.compressed;
  long long receiveTime = 0;
  if (shape.fits) {
    if (compressed) {
      if (header != packet) std::memcpy(packet, header, HeaderBytes);
      receiveTime += receiveCompressed(stream, body, watch);
      // Captured before decompressBody(), which adjusts the header for the plain body; the
      // recorded header would otherwise no longer match the compressed block.
      recordCompressed(packet, body);
      decompressBody(packet, body, plainBody);
    } else {
      // Header and body in one copy of what has arrived.
      m_aheadBegin -= HeaderBytes;
      // A plain reply that fits gets here when its header came from m_ahead, so the step back
      // makes header and body contiguous again. For a 200 byte reply with 120 bytes ahead, header
      // included, take() supplies 120 and the stream 80.
      receiveTime += receiveRest(stream, packet, size, watch);
      if (m_capture != nullptr && m_capture->capturing()) {
        m_capture->recordReply(packet, size, HeaderBytes);
      }
    }
  } else {
    // Reserved as the bytes arrive, not as the header announces them; a
    // failure gives the buffer back and leaves the caller's in *buffer.
    OwnedReply reply(allocator);
    if (compressed) {
      // The whole block has arrived before size bytes are allocated, and checkCompressed() has
      // held plainBody below 256 times body, so the allocation stays in proportion to the data
      // received.
      receiveTime += receiveCompressed(stream, body, watch);
      recordCompressed(header, body);
      reply.grow(size, 0);
      std::memcpy(reply.data(), header, HeaderBytes);
      decompressBody(reply.data(), body, plainBody);
    } else {
      reply.grow(nextReservation(0, size), 0);
      std::memcpy(reply.data(), header, HeaderBytes);
      unsigned long arrived = HeaderBytes;
      // A reply without a body skips the loop. Otherwise each pass fills the block to its end, so
      // arrived is also the number of bytes to keep when it grows.
      while (arrived < size) {
        if (arrived == reply.size()) reply.grow(nextReservation(arrived, size), arrived);
        const unsigned long chunk = reply.size() - arrived;
        receiveTime += receiveRest(stream, reply.data() + arrived, chunk, watch);
        arrived += chunk;
      }
      if (m_capture != nullptr && m_capture->capturing()) {
        m_capture->recordReply(reply.data(), size, HeaderBytes);
      }
    }
    *buffer = reply.release();
  }
  return receiveTime;
}

void ReplyReader::traceLRRPing(const unsigned char* header) const {
  Network::TraceStream* os = Network::traceAt(m_tracer, Trace::Packet, Trace::DebugLevel);
  if (os == nullptr) {
    return;
  }
  *os << "SKIPPING HEARTBEAT LONG RUNNING REQUEST REPLY PING " << currenttime;
  Network::endTraceLine(*os);
  // validate() may fix lengths in place: it works on a copy.
  alignas(8) unsigned char copy[HeaderBytes];
  std::memcpy(copy, header, HeaderBytes);
  Layout::ReplyPacket reply(reinterpret_cast<Layout::RawPacket*>(copy));
  if (reply.validate(HeaderBytes)) {
    *os << reply;
  } else {
    *os << "<INVALID HEARTBEAT LRR PING REPLY>";
    Network::endTraceLine(*os);
    *os << tracebuffer{header, HeaderBytes, 0};
    Network::endTraceLine(*os);
    *os << "</INVALID HEARTBEAT LRR PING REPLY>";
  }
  Network::endTraceLine(*os);
}

// The previous pointer is overwritten, not deallocated, so the owner of that buffer must hold it
// elsewhere. If allocate throws, *buffer is unchanged.
void ReplyReader::ensureSize(void** buffer, unsigned long capacity, unsigned long needed, mion::allocator& allocator,
                             bool force) {
  if (capacity < needed || force) {
    *buffer = allocator.allocate(needed);
  }
}

void ReplyReader::recordCompressed(const unsigned char* header, unsigned long compressedLength) {
  if (m_capture != nullptr && m_capture->capturing()) {
    m_capture->recordReceived(header, HeaderBytes);
    m_capture->recordReceived(m_scratch->data(), compressedLength);
  }
}

long long ReplyReader::receiveCompressed(Communication::Raw::Stream& stream, unsigned long compressedLength,
                                         const StopWatch& watch) {
  long long time = 0;
  unsigned long arrived = 0;
  while (arrived < compressedLength) {
    const unsigned long upTo = nextReservation(arrived, compressedLength);
    // The resize has to keep the bytes already received, as the next chunk goes in behind them.
    // data() is asked again afterwards because growing may move the block.
    m_scratch->resize(upTo);
    time += receiveRest(stream, m_scratch->data() + arrived, upTo - arrived, watch);
    arrived = upTo;
  }
  return time;
}

void ReplyReader::decompressBody(unsigned char* packet, unsigned long compressedLength,
                                 unsigned long uncompressedLength) {
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(m_scratch->data()),
                                    reinterpret_cast<char*>(packet + HeaderBytes), static_cast<int>(compressedLength),
                                    static_cast<int>(uncompressedLength));
  Layout::Packet::adjustHeaderAfterDecompress(reinterpret_cast<Layout::RawPacket*>(packet));
  // LZ4 returns a negative number for a malformed block and otherwise the count of decoded bytes.
  // A smaller count is refused too, since the end of the body would then hold bytes that were
  // never decoded.
  if (n < 0 || static_cast<unsigned long>(n) != uncompressedLength) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_PACKET_DECOMPRESS_FAILED());
  }
  // Set after a successful decode; receive() starts by zeroing it, so a plain reply leaves 0. A
  // block of 1000 bytes is reported as 1056.
  m_lastCompressedDataLength = compressedLength + HeaderBytes;
}

long long ReplyReader::receiveBuffer(Communication::Raw::Stream& stream, void* data, unsigned long length,
                                     const StopWatch& watch) {
  unsigned long arrived = 0;
  return receiveAtLeast(stream, static_cast<unsigned char*>(data), length, length, arrived, watch);
}

long long ReplyReader::readAhead(Communication::Raw::Stream& stream, unsigned long wanted, const StopWatch& watch) {
  if (m_aheadEnd - m_aheadBegin >= wanted) {
    return 0;
  }
  // Mostly the last reply was taken whole and nothing moves.
  if (m_aheadBegin != m_aheadEnd) std::memmove(m_ahead, m_ahead + m_aheadBegin, m_aheadEnd - m_aheadBegin);
  // The end is shifted before the begin is cleared, as it needs the old begin. With begin 100 and
  // end 130 the window becomes 0 to 30, and a wanted of 56 then asks for at least 26 and at most
  // 8162 bytes.
  m_aheadEnd -= m_aheadBegin;
  m_aheadBegin = 0;
  unsigned long arrived = 0;
  const long long time =
      receiveAtLeast(stream, m_ahead + m_aheadEnd, wanted - m_aheadEnd, AheadBytes - m_aheadEnd, arrived, watch);
  m_aheadEnd += arrived;
  return time;
}

// Overwrites m_ahead from the front, so bytes not yet taken would be lost; the callers get here
// after an in-place read, which requires an empty window.
void ReplyReader::keepAhead(const unsigned char* data, unsigned long length) noexcept {
  std::memcpy(m_ahead, data, length);
  m_aheadBegin = 0;
  m_aheadEnd = length;
}

unsigned long ReplyReader::take(unsigned char* data, unsigned long length) noexcept {
  const unsigned long available = m_aheadEnd - m_aheadBegin;
  const unsigned long n = length < available ? length : available;
  std::memcpy(data, m_ahead + m_aheadBegin, n);
  m_aheadBegin += n;
  return n;
}

long long ReplyReader::receiveRest(Communication::Raw::Stream& stream, unsigned char* data, unsigned long length,
                                   const StopWatch& watch) {
  const unsigned long taken = take(data, length);
  // If take() gives less than length, m_ahead is empty and the stream continues right behind those
  // bytes. The rest is received directly into data, and not a byte more.
  return taken == length ? 0 : receiveBuffer(stream, data + taken, length - taken, watch);
}

}  // namespace VELQOR
