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
#include "Interfaces/VELQOR/Transport/CompressionBuffer.hpp"

namespace VELQOR {

class CaptureFiles;
class StopWatch;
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
  long long receive(Communication::Raw::Stream& stream, void** buffer, unsigned long capacity, unsigned long& length,
                    unsigned int timeout, mion::allocator& allocator, std::uint64_t packetSizeLimit);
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
  // At least wanted, at most room bytes into data; arrived tells how many.
  static long long receiveAtLeast(Communication::Raw::Stream& stream, unsigned char* data, unsigned long wanted,
                                  unsigned long room, unsigned long& arrived, const StopWatch& watch);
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
  void traceLRRPing(unsigned char* header) const;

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
