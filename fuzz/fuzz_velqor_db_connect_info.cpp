// The DB CONNECT INFO reply a server gives when asked where a database lives:
// host, port and whether the session already is on that database. Input
// layout: see fuzz_velqor_frame.hpp (the DBCONNECTINFO part, kind 67).

#include "Interfaces/VELQOR/Connection/PhysicalConnection.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "fuzz_velqor_frame.hpp"
#include "mio/base/impl/exception.hpp"

namespace P = Communication::Protocol;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  const fuzz_velqor::Frame frame(data, size);
  P::DBConnectInfoPart answer(frame.segment().FindPart(P::PartKind(P::PartKindEnum::DBConnectInfo)));
  if (answer.isEmpty()) return 0;
  bool onCorrectDatabase = false;
  int port = 0;
  mion::basic_string<char, mion::char_traits<char>> host(mion::allocator::global_allocator());
  try {
    VELQOR::PhysicalConnection::readDBConnectInfo(answer, onCorrectDatabase, port, host);
  } catch (const mion::exception& e) {
    // The connect that asked ends with the protocol error.
    e.mark_processed();
  }
  return 0;
}
