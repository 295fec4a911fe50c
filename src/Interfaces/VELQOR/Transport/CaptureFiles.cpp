/*
 * Stores a connection's traffic as length-prefixed records in two files, or plays such a pair
 * back. initialize has to come first: it picks the state and opens both files, and without it
 * recording and reading raise an error. Capture appends to the files in call order. Replay
 * consumes them in that same order, so the requests have to come in the recorded sequence. Sent
 * records are compared or dropped whole, while received ones are handed out as a byte stream that
 * remembers how much of the current record is left.
 */
#include "Interfaces/VELQOR/Transport/CaptureFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/VELQOR/Transport/BuildInfo.hpp"
#include "Interfaces/VELQOR/Transport/FactoryObject.hpp"
#include "Interfaces/VELQOR/Transport/RequestPacketValidator.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace VELQOR {

namespace {

namespace Layout = Communication::Protocol;
using Layout::detail::load;

constexpr unsigned char AuthenticationKind = 33;
// Written with its terminator and searched for by skipHeader, so writer and reader must share this
// text.
constexpr char EndOfHeader[] = "End of Header";
// Header records are short texts; anything longer is a data record, skipped unread.
constexpr std::uint32_t MaxHeaderRecord = 256;

[[noreturn]] void raiseClient(const char* file, int line, const mion::error_code& definition) {
  mion::runtime_error e(file, line, definition);
  mion::tThrow(e);
}

// Bytes on an allocator for the length of a scope.
class Scratch {
 public:
  // Asks for at least one byte, so that an empty record does not depend on what the allocator does
  // with size 0.
  Scratch(mion::allocator& allocator, std::uint64_t size)
      : m_allocator(allocator), m_data(static_cast<unsigned char*>(allocator.allocate(size == 0 ? 1 : size))) {}
  ~Scratch() { m_allocator.deallocate(m_data); }
  // A copy would give the same block back to the allocator twice.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  [[nodiscard]] unsigned char* data() const noexcept { return m_data; }

 private:
  mion::allocator& m_allocator;
  unsigned char* m_data;
};

// Rounds up to a multiple of eight: 13 becomes 16, and 16 stays 16.
std::uint64_t align8(std::uint64_t n) noexcept { return (n + 7) & ~static_cast<std::uint64_t>(7); }

}  // namespace

// ---------------------------------------------------------------- set-up

void CaptureFiles::initialize(const char* state, const char* testName) {
  // No state given: m_state stays Off and no file is touched.
  if (state == nullptr || *state == '\0') {
    return;
  }
  const bool capture = BasisClient::strcasecmp(state, "capture") == 0;
  if (!capture && BasisClient::strcasecmp(state, "replay") != 0) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CAPTURE_REPLAY_BAD_STATE_ARG());
  }
  if (testName == nullptr) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CAPTURE_REPLAY_MISSING_FILE_PARAMETER());
  }
  mion::basic_string<char> sentName(testName, *m_item.allocator);
  sentName.append("_send.bin");
  mion::basic_string<char> receivedName(testName, *m_item.allocator);
  receivedName.append("_recv.bin");
  try {
    if (capture) {
      m_state = Capture;
      m_sent = create(sentName);
      m_received = create(receivedName);
      const char* version = BuildInfo::SIMPLE_VERSION;
      // The lengths 16 and 14 count the terminating zero, like the sizeof and strlen + 1 of the
      // other header records.
      writeRecord(m_sent, "Request Packets", 16);
      writeRecord(m_sent, version, std::strlen(version) + 1);
      writeRecord(m_sent, EndOfHeader, sizeof EndOfHeader);
      writeRecord(m_received, "Reply Packets", 14);
      writeRecord(m_received, version, std::strlen(version) + 1);
      writeRecord(m_received, EndOfHeader, sizeof EndOfHeader);
    } else {
      m_state = Replay;
      m_sent = openForReading(sentName);
      m_received = openForReading(receivedName);
      // Leaves both files at their first traffic record, where skipSent, compareSent and
      // replayReceive expect to start.
      skipHeader(m_sent);
      skipHeader(m_received);
    }
  } catch (...) {
    // The second file can fail after the first was opened, so both are closed before the error
    // goes on.
    close();
    throw;
  }
}

std::FILE* CaptureFiles::create(const mion::basic_string<char>& name) {
  // A file of an earlier capture goes; a link is removed, never followed, and
  // whatever appears in its place in between makes the create fail.
  (void)::unlink(name.c_str());
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    // fdopen takes over the descriptor only when it succeeds; otherwise it has to be closed here.
    if (fd >= 0) {
      ::close(fd);
    }
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CAPTURE_REPLAY_WRITE_FAIL());
  }
  return file;
}

std::FILE* CaptureFiles::openForReading(const mion::basic_string<char>& name) {
  // O_NOFOLLOW makes the open fail when the name itself is a link, which is then reported like a
  // file that cannot be opened.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    if (fd >= 0) {
      ::close(fd);
    }
    mion::runtime_error e(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CAPTURE_REPLAY_FILE_DNE());
    e << mion::msgarg_text("filename", name.c_str());
    mion::tThrow(e);
  }
  return file;
}

// Can be called repeatedly, since each pointer is nulled after its fclose; the destructor relies
// on this after an explicit close.
void CaptureFiles::close() noexcept {
  for (std::FILE** file : {&m_sent, &m_received}) {
    if (*file != nullptr) {
      (void)std::fclose(*file);
      *file = nullptr;
    }
  }
  m_recordLeft = 0;
}

// ---------------------------------------------------------------- records

void CaptureFiles::writeRecord(std::FILE* file, const void* data, std::uint64_t length) {
  // The length field has four bytes; a larger value would be cut and every later record misread.
  if (length > 0xFFFFFFFFu) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CAPTURE_REPLAY_WRITE_FAIL());
  }
  const auto size = static_cast<std::uint32_t>(length);
  // The size goes out in the machine's own byte order and is read back the same way. The flush
  // hands each record to the system at once, so a later crash of the process does not lose it.
  if (file == nullptr || std::fwrite(&size, sizeof size, 1, file) != 1 ||
      (length != 0 && std::fwrite(data, 1, length, file) != length) || std::fflush(file) != 0) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CAPTURE_REPLAY_WRITE_FAIL());
  }
}

std::uint32_t CaptureFiles::readRecordLength(std::FILE* file) {
  std::uint32_t length = 0;
  if (file == nullptr || std::fread(&length, sizeof length, 1, file) != 1) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CAPTURE_REPLAY_READ_FAIL());
  }
  // A record that the end of the file cuts short cannot be read whole; told
  // before its buffer is allocated.
  struct stat st {};
  // Taken after the length field was read, so it marks the start of the payload.
  const long at = std::ftell(file);
  // The size is compared with the position first, because the unsigned subtraction below would
  // wrap otherwise. With 100 bytes in the file and the position at 24, a length of up to 76
  // passes.
  if (::fstat(::fileno(file), &st) != 0 || at < 0 ||
      static_cast<std::uint64_t>(st.st_size) < static_cast<std::uint64_t>(at) ||
      length > static_cast<std::uint64_t>(st.st_size) - static_cast<std::uint64_t>(at)) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CAPTURE_REPLAY_READ_FAIL());
  }
  return length;
}

void CaptureFiles::readBytes(std::FILE* file, void* data, std::uint64_t length) {
  if (length != 0 && std::fread(data, 1, length, file) != length) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CAPTURE_REPLAY_READ_FAIL());
  }
}

void CaptureFiles::skipHeader(std::FILE* file) {
  // Ends only at the end marker; a file without one runs out of records and readRecordLength
  // raises the error.
  for (;;) {
    const std::uint32_t length = readRecordLength(file);
    if (length > MaxHeaderRecord) {
      if (std::fseek(file, static_cast<long>(length), SEEK_CUR) != 0) {
        raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CAPTURE_REPLAY_READ_FAIL());
      }
      continue;
    }
    // One zeroed byte more than the longest header record, so strcmp finds a terminator even when
    // the record has none.
    char text[MaxHeaderRecord + 1] = {};
    readBytes(file, text, length);
    if (std::strcmp(text, EndOfHeader) == 0) {
      return;
    }
  }
}

void CaptureFiles::recordSent(const void* data, std::uint64_t length, bool packet) {
  if (!packet) {
    writeRecord(m_sent, data, length);
    return;
  }
  // Blanking works on a copy, because the caller's bytes are const and must keep their
  // authentication data.
  Scratch copy(*m_item.allocator, length);
  std::memcpy(copy.data(), data, length);
  blankAuthentication(copy.data(), length);
  writeRecord(m_sent, copy.data(), length);
}

void CaptureFiles::recordReceived(const void* data, std::uint64_t length) { writeRecord(m_received, data, length); }

void CaptureFiles::recordReply(const unsigned char* packet, std::uint64_t length, std::uint64_t headerBytes) {
  Scratch copy(*m_item.allocator, length);
  std::memcpy(copy.data(), packet, length);
  // Has to see the whole packet before it is split: the segment count is in the header, the parts
  // are in the body. headerBytes must not exceed length, or the body length below would wrap.
  blankAuthentication(copy.data(), length);
  writeRecord(m_received, copy.data(), headerBytes);
  writeRecord(m_received, copy.data() + headerBytes, length - headerBytes);
}

// Walks segments and their parts by offset. Each size is compared with the bytes left, never added
// first, so a huge value cannot overflow past a check. The offsets stay within their limits
// throughout, which keeps those subtractions from wrapping.
void CaptureFiles::blankAuthentication(unsigned char* packet, std::uint64_t length) noexcept {
  const std::uint64_t packetHeader = Layout::PacketHeader::Size;
  if (length <= packetHeader) {
    return;
  }
  const short segments = load<short>(packet + Layout::PacketHeader::NoOfSegments);
  std::uint64_t at = packetHeader;
  bool sound = segments >= 0;
  for (short s = 0; sound && s < segments; ++s) {
    if (length - at < Layout::SegmentHeader::Size) {
      sound = false;
      break;
    }
    const std::int32_t segmentLength = load<std::int32_t>(packet + at + Layout::SegmentHeader::Length);
    const short parts = load<short>(packet + at + Layout::SegmentHeader::NoOfParts);
    // The signed tests come first, so a negative length is caught before the cast turns it into a
    // huge number.
    if (segmentLength < static_cast<std::int32_t>(Layout::SegmentHeader::Size) || parts < 0 ||
        static_cast<std::uint64_t>(segmentLength) > length - at) {
      sound = false;
      break;
    }
    const std::uint64_t end = at + static_cast<std::uint64_t>(segmentLength);
    std::uint64_t part = at + Layout::SegmentHeader::Size;
    for (short p = 0; p < parts; ++p) {
      if (end - part < Layout::PartHeader::Size) {
        sound = false;
        break;
      }
      const std::int32_t bufferLength = load<std::int32_t>(packet + part + Layout::PartHeader::BufferLength);
      const std::uint64_t data = part + Layout::PartHeader::Size;
      if (bufferLength < 0 || static_cast<std::uint64_t>(bufferLength) > end - data) {
        sound = false;
        break;
      }
      if (packet[part + Layout::PartHeader::Kind] == AuthenticationKind) {
        // Only the content is zeroed; the length fields stay, so the packet keeps its layout and
        // can still be parsed on replay.
        std::memset(packet + data, 0, static_cast<std::size_t>(bufferLength));
      }
      part = data + align8(static_cast<std::uint64_t>(bufferLength));
      // The last part may lack its padding: with 13 bytes left and 13 used, the aligned offset
      // lies 3 past the end. Clamping keeps end - part from wrapping, and a further part then
      // fails the header size check.
      if (part > end) {
        part = end;
      }
    }
    // The next segment starts at an aligned offset, limited to the packet's length for the same
    // reason.
    at = align8(end) < length ? align8(end) : length;
  }
  // Where the layout breaks, the position of authentication data is unknown, so everything behind
  // the packet header goes.
  if (!sound) {
    std::memset(packet + packetHeader, 0, static_cast<std::size_t>(length - packetHeader));
  }
}

// ---------------------------------------------------------------- replay

void CaptureFiles::skipSent() {
  // Consumes the record whole, so that the next read of the sent file starts at a length field.
  const std::uint32_t length = readRecordLength(m_sent);
  Scratch record(*m_item.allocator, length);
  readBytes(m_sent, record.data(), length);
}

void CaptureFiles::compareSent(const void* packet, std::uint64_t length) {
  // The record is used up before the comparison, so the file stands at the next one even after a
  // mismatch.
  const std::uint32_t recordedLength = readRecordLength(m_sent);
  Scratch recorded(*m_item.allocator, recordedLength);
  readBytes(m_sent, recorded.data(), recordedLength);
  // RawPacket is accessed through a non-const pointer, so the caller's const packet is copied
  // first.
  Scratch generated(*m_item.allocator, length);
  std::memcpy(generated.data(), packet, length);
  auto raw = [](unsigned char* bytes) { return reinterpret_cast<Communication::Protocol::RawPacket*>(bytes); };
  // The recorded packet is read only after it passed the strict request check.
  Communication::Protocol::RequestPacket check(raw(recorded.data()));
  // A recorded packet that fails the check counts as a mismatch, and the validator that would read
  // it is not built.
  bool same = length <= 0xFFFFFFFFu && check.validate(recordedLength, false);
  if (same) {
    const RequestPacketValidator validator(raw(generated.data()), raw(recorded.data()), m_item);
    same = validator.validPacket();
  }
  if (!same) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CAPTURE_REPLAY_SEND_PACKET_FAIL());
  }
}

std::uint64_t CaptureFiles::replayReceive(void* buffer, std::uint64_t length) {
  // Empty records are consumed without effect.
  while (m_recordLeft == 0) {
    m_recordLeft = readRecordLength(m_received);
  }
  // One call never crosses a record's end: from a record of 500 bytes a request for 32 leaves 468,
  // and a following request for 1000 returns those 468. At the end of the file readRecordLength
  // raises an error instead of returning 0.
  const std::uint64_t n = length < m_recordLeft ? length : m_recordLeft;
  readBytes(m_received, buffer, n);
  m_recordLeft -= n;
  return n;
}

std::int64_t CaptureFiles::ReplayStream::send(void const*, std::size_t length, std::int64_t& sendTime) {
  // Nothing goes out in replay; the full length is reported as sent, and checking the request is
  // left to compareSent.
  sendTime = 0;
  return static_cast<std::int64_t>(length);
}

std::int64_t CaptureFiles::ReplayStream::receive(void* buffer, std::size_t length, std::int64_t& receiveTime) {
  receiveTime = 0;
  // Reads through the owning CaptureFiles, whose file position and m_recordLeft carry over from
  // one receive to the next.
  return static_cast<std::int64_t>(m_files->replayReceive(buffer, length));
}

}  // namespace VELQOR
