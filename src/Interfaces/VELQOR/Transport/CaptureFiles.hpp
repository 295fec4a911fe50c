#pragma once
// Capture and replay of a transport's traffic. Capture writes every request
// (before compression) and every reply read (header and body) as records {4-byte
// length, payload} into "<name>_send.bin" and "<name>_recv.bin", after three
// header records. The files hold logon traffic: they are created 0600, never
// through a link or over an existing file, and the AUTHENTICATION parts are
// zeroed in what is written. Replay answers reads from the reply file and
// compares each request with the recorded one; every recorded length is checked
// against the file before anything is read or allocated.

#include <cstdint>
#include <cstdio>

#include "Crypto/Shared/SSL/RawStream.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace VELQOR {

class CaptureFiles {
 public:
  enum State : int { Off = 0, Capture = 1, Replay = -1 };

  explicit CaptureFiles(const RuntimeItem& item) noexcept : m_item(item) {}
  ~CaptureFiles() { close(); }
  CaptureFiles(const CaptureFiles&) = delete;
  CaptureFiles& operator=(const CaptureFiles&) = delete;

  // From the URI's CAPTUREREPLAYSTATE and CAPTUREREPLAYTESTNAME (either may be null).
  void initialize(const char* state, const char* testName);
  [[nodiscard]] State state() const noexcept { return m_state; }
  [[nodiscard]] bool capturing() const noexcept { return m_state == Capture; }
  [[nodiscard]] bool replaying() const noexcept { return m_state == Replay; }
  void close() noexcept;

  // Capture: one record of sent bytes; a request packet gets its AUTHENTICATION parts zeroed.
  void recordSent(const void* data, std::uint64_t length, bool packet);
  // Capture: one record of received bytes, as they are.
  void recordReceived(const void* data, std::uint64_t length);
  // Capture: a whole plain reply as header record and body record, AUTHENTICATION parts zeroed.
  void recordReply(const unsigned char* packet, std::uint64_t length, std::uint64_t headerBytes);

  // Replay: drops the next sent record.
  void skipSent();
  // Replay: the next sent record must be the same request (message types, statement texts).
  void compareSent(const void* packet, std::uint64_t length);
  // Replay: the received records as one stream of bytes.
  [[nodiscard]] Communication::Raw::Stream& replayStream() noexcept { return m_replay; }

  // Zeroes the data of every AUTHENTICATION part; a packet whose layout does
  // not add up is zeroed behind its header entirely.
  static void blankAuthentication(unsigned char* packet, std::uint64_t length) noexcept;

 private:
  class ReplayStream : public Communication::Raw::Stream {
   public:
    explicit ReplayStream(CaptureFiles& files) noexcept : m_files(&files) {}
    using Stream::receive;
    using Stream::send;
    std::int64_t send(void const* data, std::size_t length, std::int64_t& sendTime) override;
    std::int64_t receive(void* buffer, std::size_t length, std::int64_t& receiveTime) override;
    bool waitMessage(unsigned long) const override { return true; }
    void setTimeout(unsigned int) override {}

   private:
    CaptureFiles* m_files;
  };

  std::FILE* create(const mion::basic_string<char>& name);
  std::FILE* openForReading(const mion::basic_string<char>& name);
  void writeRecord(std::FILE* file, const void* data, std::uint64_t length);
  // The next record's length, checked against what is left of the file.
  std::uint32_t readRecordLength(std::FILE* file);
  void readBytes(std::FILE* file, void* data, std::uint64_t length);
  void skipHeader(std::FILE* file);
  std::uint64_t replayReceive(void* buffer, std::uint64_t length);

  RuntimeItem m_item;
  State m_state = Off;
  std::FILE* m_sent = nullptr;
  std::FILE* m_received = nullptr;
  std::uint64_t m_recordLeft = 0;  // replay: bytes of the current received record not yet handed out
  ReplayStream m_replay{*this};
};

}  // namespace VELQOR
