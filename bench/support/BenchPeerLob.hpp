// The LOB side of the bench peer, for one session: one table BENCHLOB of one
// BLOB column B that holds the last value inserted. It answers a PREPARE of
// a text naming BENCHLOB with one BLOB parameter; the EXECUTE of it takes
// the LOB descriptor of the row (data behind the rows when the descriptor
// says so) and, when the value is not complete, names it in a WRITELOB REPLY
// part; WRITELOB requests append their entries (offset -1) until one
// carries the last-data option. A SELECT naming BENCHLOB answers one row
// whose LOB descriptor carries the first 1024 bytes; READLOB requests read
// from 1-based positions. Option bits: 0x01 null, 0x02 data included, 0x04
// last data. The answer is a list of parts the session encodes and sends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qesa::bench {

class BenchPeerLob {
 public:
  struct RequestPart {
    unsigned char kind = 0;
    std::int32_t argc = 0;
    const unsigned char* data = nullptr;
    std::uint32_t length = 0;
  };
  struct ReplyPart {
    unsigned char kind = 0;
    unsigned char attributes = 0;
    std::int32_t argc = 0;
    std::vector<unsigned char> data;
  };
  struct Answer {
    std::int16_t functionCode = 0;
    std::vector<ReplyPart> parts;
    // The session's statement context part goes last.
    bool withContext = false;
    // An error reply in place of the parts.
    std::int32_t errorCode = 0;
    std::string errorText;
  };

  // Whether a request of this message type may be one of the LOB requests.
  static bool mayServe(unsigned char messageType) noexcept;
  // Answers the request when it is one of the LOB requests; false leaves
  // it to the session.
  bool serve(unsigned char messageType, bool commit, const std::vector<RequestPart>& parts, Answer& answer);

 private:
  bool prepare(Answer& answer);
  bool execute(const RequestPart& parameters, bool commit, Answer& answer);
  bool writeLob(const RequestPart& request, Answer& answer);
  bool select(Answer& answer);
  bool readLob(const RequestPart& request, Answer& answer);

  std::vector<unsigned char> m_value;    // the table's one value
  std::vector<unsigned char> m_writing;  // the value being written
  bool m_open = false;                   // m_writing waits for its last data
  std::uint64_t m_nextStatement = 1;
};

}  // namespace qesa::bench
