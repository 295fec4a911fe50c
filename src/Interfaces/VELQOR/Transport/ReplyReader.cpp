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

constexpr unsigned long PacketHeaderBytes = Layout::PacketHeader::Size;
constexpr unsigned long SegmentHeaderBytes = Layout::SegmentHeader::Size;
constexpr unsigned SegmentKindOffset = PacketHeaderBytes + Layout::SegmentHeader::Kind;
constexpr unsigned FunctionCodeOffset = PacketHeaderBytes + Layout::SegmentHeader::FunctionCode;
constexpr unsigned char SegmentKindError = 5;
constexpr short FunctionCodePing = 17;
constexpr std::uint64_t MaxVarpart = 0x7fffffdf;
constexpr unsigned int NoTimeout = 0xffffffffu;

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

// Inline, forced: the first read of every reply goes through it.
[[gnu::always_inline]] inline long long ReplyReader::receiveAtLeast(Communication::Raw::Stream& stream,
                                                                    unsigned char* data, unsigned long wanted,
                                                                    unsigned long room, unsigned long& arrived,
                                                                    const StopWatch& watch) {
  arrived = 0;
  long long time = 0;
  while (arrived < wanted) {
    std::int64_t t = 0;
    std::int64_t n = 0;
    if (watch.hasDuration()) {
      const std::uint32_t left = watch.remaining();
      // A socket would read 0 as "no time-out": the time is up.
      if (left == 0) {
        Network::raiseTimeout(__FILE__, __LINE__, watch.duration());
      }
      stream.setTimeout(left);
      n = stream.receive(data + arrived, room - arrived, t);
      stream.setTimeout(NoTimeout);
    } else {
      n = stream.receive(data + arrived, room - arrived, t);
    }
    time += t;
    // A stream may report a closed peer as 0 (or a broken state as -1) instead of raising.
    if (n <= 0) {
      Network::raise(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_SHUTDOWN());
    }
    arrived += static_cast<unsigned long>(n);
  }
  return time;
}

long long ReplyReader::receive(Communication::Raw::Stream& stream, void** buffer, unsigned long capacity,
                               unsigned long& length, unsigned int timeout, mion::allocator& allocator,
                               std::uint64_t packetSizeLimit) {
  m_lastCompressedDataLength = 0;
  length = 0;
  long long receiveTime = 0;
  auto* const packet = static_cast<unsigned char*>(*buffer);
  for (;;) {
    const StopWatch watch(timeout);
    // Mostly nothing is read ahead and the reply is read where it goes; the
    // bytes that are not its own then go ahead for the next reads.
    const bool inPlace = m_aheadBegin == m_aheadEnd && capacity >= HeaderBytes;
    unsigned long arrived = 0;
    unsigned char* header = packet;
    if (inPlace) {
      receiveTime +=
          receiveAtLeast(stream, packet, HeaderBytes, capacity < AheadBytes ? capacity : AheadBytes, arrived, watch);
    } else {
      receiveTime += readAhead(stream, HeaderBytes, watch);
      // The header is taken but read where it arrived: its bytes stay there until the next readAhead.
      header = m_ahead + m_aheadBegin;
      m_aheadBegin += HeaderBytes;
    }
    if (!m_firstReplySeen) {
      if (load<std::int64_t>(header + Layout::PacketHeader::SessionId) != 0 ||
          load<std::int32_t>(header + Layout::PacketHeader::PacketCount) != 0) {
        raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CONNECT_NOT_QESA_SERVER());
      }
      m_firstReplySeen = true;
    }
    if (load<short>(header + FunctionCodeOffset) == FunctionCodePing) {
      if (m_capture != nullptr && m_capture->capturing()) {
        m_capture->recordReceived(header, HeaderBytes);
      }
      traceLRRPing(header);
      if (inPlace) keepAhead(packet + HeaderBytes, arrived - HeaderBytes);
      continue;  // a heartbeat while the request runs: 56 bytes, nothing follows
    }
    const bool compressed = (header[Layout::PacketHeader::PacketOptions] & Layout::PacketHeader::OptionCompressed) != 0;
    const std::uint64_t wireVarpart = load<std::uint32_t>(header + Layout::PacketHeader::VarpartLength);
    const std::uint64_t varpart =
        compressed ? load<std::uint32_t>(header + Layout::PacketHeader::UncompressedLength) : wireVarpart;
    const std::uint64_t total = varpart + PacketHeaderBytes;
    if (varpart > MaxVarpart || total > packetSizeLimit) {
      traceLengths(m_tracer,
                   {{"varpartlength", varpart}, {"totalsize", total}, {"m_packetsizelimit", packetSizeLimit}});
      raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_REPLY_TOO_LARGE());
    }
    // Shorter than the first segment header it announces.
    if (varpart < SegmentHeaderBytes || wireVarpart < SegmentHeaderBytes) {
      raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_PROTOCOL_ERROR());
    }
    const auto body = static_cast<unsigned long>(wireVarpart - SegmentHeaderBytes);
    const auto plainBody = static_cast<unsigned long>(varpart - SegmentHeaderBytes);
    if (compressed && (body == 0 || body >= plainBody || body > packetSizeLimit)) {
      traceLengths(m_tracer, {{"compressedvarpartlength", body}, {"m_packetsizelimit", packetSizeLimit}});
      raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_REPLY_TOO_LARGE());
    }
    // No LZ4 block decodes to 256 bytes per byte of its own: a larger claim is
    // refused before the room for it is taken.
    if (compressed && plainBody / 256 >= body) {
      raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_PACKET_DECOMPRESS_FAILED());
    }
    const auto size = static_cast<unsigned long>(total);
    const bool fits = size <= capacity && header[SegmentKindOffset] != SegmentKindError;
    if (inPlace && fits && !compressed) {
      if (arrived < size) {
        receiveTime += receiveBuffer(stream, packet + arrived, size - arrived, watch);
      } else if (arrived > size) {
        keepAhead(packet + size, arrived - size);
      }
      if (m_capture != nullptr && m_capture->capturing()) {
        m_capture->recordReply(packet, size, HeaderBytes);
      }
      length = size;
      return receiveTime;
    }
    if (inPlace) keepAhead(packet + HeaderBytes, arrived - HeaderBytes);
    if (fits) {
      if (compressed) {
        if (header != packet) std::memcpy(packet, header, HeaderBytes);
        receiveTime += receiveCompressed(stream, body, watch);
        recordCompressed(packet, body);
        decompressBody(packet, body, plainBody);
      } else {
        // Header and body in one copy of what has arrived.
        m_aheadBegin -= HeaderBytes;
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
        receiveTime += receiveCompressed(stream, body, watch);
        recordCompressed(header, body);
        reply.grow(size, 0);
        std::memcpy(reply.data(), header, HeaderBytes);
        decompressBody(reply.data(), body, plainBody);
      } else {
        reply.grow(nextReservation(0, size), 0);
        std::memcpy(reply.data(), header, HeaderBytes);
        unsigned long arrived = HeaderBytes;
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
    length = size;
    return receiveTime;
  }
}

void ReplyReader::traceLRRPing(unsigned char* header) const {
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
  if (n < 0 || static_cast<unsigned long>(n) != uncompressedLength) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_PACKET_DECOMPRESS_FAILED());
  }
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
  m_aheadEnd -= m_aheadBegin;
  m_aheadBegin = 0;
  unsigned long arrived = 0;
  const long long time =
      receiveAtLeast(stream, m_ahead + m_aheadEnd, wanted - m_aheadEnd, AheadBytes - m_aheadEnd, arrived, watch);
  m_aheadEnd += arrived;
  return time;
}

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
  return taken == length ? 0 : receiveBuffer(stream, data + taken, length - taken, watch);
}

}  // namespace VELQOR
