#pragma once
// Reads one reply packet from a byte stream: the 56 bytes of packet and first
// segment header, then the body, decompressed when the packet says so. Every
// length is judged before anything is allocated or copied: a varpart below the
// segment header or above the limit, an impossible compressed length and an
// LZ4 block that decodes to another length are refused. Heartbeat pings are
// skipped; the first reply must carry session id and packet count 0.
// The header is read together with what else has arrived (up to AheadBytes),
// so that a small reply costs one read; bytes beyond the packet are the head
// of the next one and are kept for the next receive on the same stream.

#include <cstdint>

#include "Crypto/Shared/SSL/RawStream.hpp"
#include "Interfaces/VELQOR/Transport/CaptureFiles.hpp"
#include "Interfaces/VELQOR/Transport/CompressionBuffer.hpp"
#include "Interfaces/VELQOR/Transport/StopWatch.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace VELQOR {

class Tracer;

class ReplyReader {
 public:
  static constexpr unsigned long HeaderBytes = 56;
  // The first read of a reply takes up to this much: header and a small body.
  // Larger bodies are received in place; staging them would cost a copy more
  // than the read it saves.
  static constexpr unsigned long AheadBytes = 0x2000;

  explicit ReplyReader(CompressionBuffer& scratch, Tracer* tracer = nullptr) noexcept
      : m_scratch(&scratch), m_tracer(tracer) {}

  // The reply goes into *buffer (capacity bytes) or, when larger or an error
  // reply, into a new buffer from allocator stored in *buffer; that one grows
  // as the bytes arrive. The first bytes may be read into *buffer before the
  // reply is known, whatever becomes of it: its old content is not kept. On
  // failure *buffer points where it did and nothing stays allocated.
  // timeout bounds each reply and restarts after a skipped ping. Returns the
  // receive time.
  // Inline, forced: its caller, the socket transport, runs it for every reply;
  // all but the usual reply read in place goes out of line.
  [[gnu::always_inline]] long long receive(Communication::Raw::Stream& stream, void** buffer, unsigned long capacity,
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
      if (!m_firstReplySeen) checkFirstReply(header);
      if (Communication::Protocol::detail::load<short>(header + FunctionCodeOffset) == FunctionCodePing) {
        // A heartbeat while the request runs: 56 bytes, nothing follows.
        skipPing(header, inPlace, arrived);
        continue;
      }
      const Shape shape = judge(header, capacity, packetSizeLimit);
      if (inPlace && shape.fits && !shape.compressed) {
        if (arrived < shape.size) {
          receiveTime += receiveBuffer(stream, packet + arrived, shape.size - arrived, watch);
        } else if (arrived > shape.size) {
          keepAhead(packet + shape.size, arrived - shape.size);
        }
        // Asked inline: every reply passes here, and mostly nothing is captured.
        if (m_capture != nullptr && m_capture->capturing()) m_capture->recordReply(packet, shape.size, HeaderBytes);
        length = shape.size;
        return receiveTime;
      }
      if (inPlace) keepAhead(packet + HeaderBytes, arrived - HeaderBytes);
      receiveTime += receiveAside(stream, buffer, header, shape, watch, allocator);
      length = shape.size;
      return receiveTime;
    }
  }
  // A new buffer of needed bytes in *buffer when capacity is smaller, or when forced.
  static void ensureSize(void** buffer, unsigned long capacity, unsigned long needed, mion::allocator& allocator,
                         bool force);
  // Exactly length bytes within the watch's time.
  static long long receiveBuffer(Communication::Raw::Stream& stream, void* data, unsigned long length,
                                 const StopWatch& watch);

  // Drops the bytes read beyond the last reply: the stream they came from is gone.
  void forgetReadAhead() noexcept { m_aheadBegin = m_aheadEnd = 0; }

  // Capture: every reply read is recorded there (null: none).
  void setCapture(CaptureFiles* capture) noexcept { m_capture = capture; }

  [[nodiscard]] std::uint64_t lastCompressedDataLength() const noexcept { return m_lastCompressedDataLength; }
  void resetLastCompressedDataLength() noexcept { m_lastCompressedDataLength = 0; }

 private:
  static constexpr unsigned long PacketHeaderBytes = Communication::Protocol::PacketHeader::Size;
  static constexpr unsigned long SegmentHeaderBytes = Communication::Protocol::SegmentHeader::Size;
  static constexpr unsigned SegmentKindOffset = PacketHeaderBytes + Communication::Protocol::SegmentHeader::Kind;
  static constexpr unsigned FunctionCodeOffset =
      PacketHeaderBytes + Communication::Protocol::SegmentHeader::FunctionCode;
  static constexpr unsigned char SegmentKindError = 5;
  static constexpr short FunctionCodePing = 17;
  static constexpr std::uint64_t MaxVarpart = 0x7fffffdf;
  static constexpr unsigned int NoTimeout = 0xffffffffu;

  // What a judged header says of its reply.
  struct Shape {
    unsigned long size;       // the whole packet, uncompressed
    unsigned long body;       // the body's bytes on the wire
    unsigned long plainBody;  // the body's bytes uncompressed
    bool compressed;
    bool fits;  // into the caller's buffer, and no error reply
  };

  // At least wanted, at most room bytes into data; arrived tells how many.
  // Inline, forced: the first read of every reply.
  [[gnu::always_inline]] static long long receiveAtLeast(Communication::Raw::Stream& stream, unsigned char* data,
                                                         unsigned long wanted, unsigned long room,
                                                         unsigned long& arrived, const StopWatch& watch) {
    arrived = 0;
    long long time = 0;
    while (arrived < wanted) {
      std::int64_t t = 0;
      std::int64_t n = 0;
      if (watch.hasDuration()) {
        const std::uint32_t left = watch.remaining();
        // A socket would read 0 as "no time-out": the time is up.
        if (left == 0) raiseTimedOut(watch.duration());
        stream.setTimeout(left);
        n = stream.receive(data + arrived, room - arrived, t);
        stream.setTimeout(NoTimeout);
      } else {
        n = stream.receive(data + arrived, room - arrived, t);
      }
      time += t;
      // A stream may report a closed peer as 0 (or a broken state as -1) instead of raising.
      if (n <= 0) raiseClosed();
      arrived += static_cast<unsigned long>(n);
    }
    return time;
  }
  [[noreturn]] static void raiseTimedOut(std::uint32_t duration);
  [[noreturn]] static void raiseClosed();
  // The first reply of a stream carries session id and packet count 0.
  void checkFirstReply(const unsigned char* header);
  // The lengths of a reply header checked against the limit; refused when
  // impossible. Inline: the checks of every reply.
  [[gnu::always_inline]] Shape judge(const unsigned char* header, unsigned long capacity,
                                     std::uint64_t packetSizeLimit) const {
    namespace PacketHeader = Communication::Protocol::PacketHeader;
    using Communication::Protocol::detail::load;
    const bool compressed = (header[PacketHeader::PacketOptions] & PacketHeader::OptionCompressed) != 0;
    const std::uint64_t wireVarpart = load<std::uint32_t>(header + PacketHeader::VarpartLength);
    const std::uint64_t varpart =
        compressed ? load<std::uint32_t>(header + PacketHeader::UncompressedLength) : wireVarpart;
    const std::uint64_t total = varpart + PacketHeaderBytes;
    if (varpart > MaxVarpart || total > packetSizeLimit) refuseTooLarge(varpart, total, packetSizeLimit);
    // Shorter than the first segment header it announces.
    if (varpart < SegmentHeaderBytes || wireVarpart < SegmentHeaderBytes) refuseShort();
    const auto body = static_cast<unsigned long>(wireVarpart - SegmentHeaderBytes);
    const auto plainBody = static_cast<unsigned long>(varpart - SegmentHeaderBytes);
    if (compressed) checkCompressed(body, plainBody, packetSizeLimit);
    const auto size = static_cast<unsigned long>(total);
    return {size, body, plainBody, compressed, size <= capacity && header[SegmentKindOffset] != SegmentKindError};
  }
  [[noreturn]] void refuseTooLarge(std::uint64_t varpart, std::uint64_t total, std::uint64_t packetSizeLimit) const;
  [[noreturn]] static void refuseShort();
  // A compressed body's lengths, refused when impossible.
  void checkCompressed(unsigned long body, unsigned long plainBody, std::uint64_t packetSizeLimit) const;
  // A heartbeat read; read in place, the bytes that arrived behind it go ahead.
  void skipPing(const unsigned char* header, bool inPlace, unsigned long arrived);
  // Every reply but the usual one read in place, its header already taken
  // from the stream: into the caller's buffer or a new one in *buffer.
  long long receiveAside(Communication::Raw::Stream& stream, void** buffer, const unsigned char* header,
                         const Shape& shape, const StopWatch& watch, mion::allocator& allocator);
  // At least wanted bytes read ahead, received in as few reads as the stream
  // allows: a small reply (and what follows it) comes with its header.
  long long readAhead(Communication::Raw::Stream& stream, unsigned long wanted, const StopWatch& watch);
  // length (at most AheadBytes) bytes that arrived behind what was taken
  // become the bytes read ahead; none were left.
  void keepAhead(const unsigned char* data, unsigned long length) noexcept;
  // Up to length bytes read ahead into data; their number.
  unsigned long take(unsigned char* data, unsigned long length) noexcept;
  // length bytes into data: those read ahead, then exactly the rest.
  long long receiveRest(Communication::Raw::Stream& stream, unsigned char* data, unsigned long length,
                        const StopWatch& watch);
  // The compressed body into the scratch buffer, reserved as it arrives.
  long long receiveCompressed(Communication::Raw::Stream& stream, unsigned long compressedLength,
                              const StopWatch& watch);
  // Records the header and the compressed block as read, when capturing.
  void recordCompressed(const unsigned char* header, unsigned long compressedLength);
  // The scratch buffer's block into packet's body; the header adjusted.
  void decompressBody(unsigned char* packet, unsigned long compressedLength, unsigned long uncompressedLength);
  // A heartbeat reply is only traced, never judged.
  void traceLRRPing(const unsigned char* header) const;

  CompressionBuffer* m_scratch;
  Tracer* m_tracer;
  CaptureFiles* m_capture = nullptr;
  bool m_firstReplySeen = false;
  std::uint64_t m_lastCompressedDataLength = 0;
  // Bytes received beyond the packet being read belong to the next ones;
  // [m_aheadBegin, m_aheadEnd) are not taken yet.
  unsigned long m_aheadBegin = 0;
  unsigned long m_aheadEnd = 0;
  unsigned char m_ahead[AheadBytes];
};

}  // namespace VELQOR
