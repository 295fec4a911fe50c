// The parts of a reply that say how a request ended: error and warning
// entries into the error object, the statement context, and the transaction
// action read from the function code and the transaction flags.
// Input layout: see fuzz_velqor_frame.hpp.

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Packet/ReplySegment.hpp"
#include "Interfaces/VELQOR/Packet/StatementContextInfo.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "fuzz_velqor_frame.hpp"

using namespace VELQOR;

namespace {
volatile std::size_t g_sink;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  static Environment* environment = new Environment(*GetClientRuntime());
  static Connection* connection = environment->getConnection();
  const fuzz_velqor::Frame frame(data, size);
  const ReplySegment segment(frame.segment(), *connection);
  Error error(*connection->allocator);
  if (segment.getSQLError(error)) {
    g_sink = g_sink + std::strlen(error.getErrorText()) + std::strlen(error.getSQLState()) +
             static_cast<std::size_t>(error.getErrorCount());
  }
  StatementContextInfo context(*connection->allocator);
  segment.getStatementContext(context);
  bool ddlAutocommit = false;
  (void)segment.getTransactionAction(size % 2 == 0, false, ddlAutocommit, false,
                                     Communication::Protocol::MessageTypeEnum::ExecuteDirect, error);
  return 0;
}
