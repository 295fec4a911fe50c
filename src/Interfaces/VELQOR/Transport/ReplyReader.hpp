#pragma once
// Reads one reply packet from a byte stream: the 56 bytes of packet and first
// segment header, then the body, decompressed when the packet says so. Every
// length is judged before anything is allocated or copied: a varpart below the
// segment header or above the limit, an impossible compressed length and an
// LZ4 block that decodes to another length are refused. Heartbeat pings are
// skipped; the first reply must carry session id and packet count 0.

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

  explicit ReplyReader(CompressionBuffer& scratch, Tracer* tracer = nullptr) noexcept
      : m_scratch(&scratch), m_tracer(tracer) {}

  // The reply goes into *buffer (capacity bytes) or, when larger or an error
  // reply, into a new buffer from allocator stored in *buffer; that one grows
  // as the bytes arrive. On failure *buffer is left as it was and nothing
  // stays allocated. timeout bounds each reply and restarts after a skipped
  // ping. Returns the receive time.
  long long receive(Communication::Raw::Stream& stream, void** buffer, unsigned long capacity, unsigned long& length,
                    unsigned int timeout, mion::allocator& allocator, std::uint64_t packetSizeLimit);
  // A new buffer of needed bytes in *buffer when capacity is smaller, or when forced.
  static void ensureSize(void** buffer, unsigned long capacity, unsigned long needed, mion::allocator& allocator,
                         bool force);
  // Exactly length bytes within the watch's time.
  static long long receiveBuffer(Communication::Raw::Stream& stream, void* data, unsigned long length,
                                 const StopWatch& watch);

  // Capture: every reply read is recorded there (null: none).
  void setCapture(CaptureFiles* capture) noexcept { m_capture = capture; }

  [[nodiscard]] std::uint64_t lastCompressedDataLength() const noexcept { return m_lastCompressedDataLength; }
  void resetLastCompressedDataLength() noexcept { m_lastCompressedDataLength = 0; }

 private:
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
};

}  // namespace VELQOR
