// An execute reply as the request cycle hands it to a statement: reply
// parsing creates the result sets from the metadata, ids and options, takes
// the first fetch chunk, and every row of it is read through bound columns.
// Input layout: see fuzz_velqor_frame.hpp.

#include <memory>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "fuzz_velqor_frame.hpp"

using namespace VELQOR;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  static Environment* environment = new Environment(*GetClientRuntime());
  static Connection* connection = environment->getConnection();
  const fuzz_velqor::Frame frame(data, size);
  ReplyPacket reply;
  frame.into(reply);
  auto statement = std::make_unique<Statement>(*connection);
  bool changed = false;
  if (statement->parseResult(reply, changed, nullptr) == VELQOR_NOT_OK) return 0;
  ResultSet* rs = statement->getResultSet();
  if (rs == nullptr) return 0;
  constexpr int Columns = 4;
  char buffers[Columns][24];
  std::int64_t lengths[Columns];
  const VELQOR_HostType hosts[Columns] = {VELQOR_HOSTTYPE_ASCII, VELQOR_HOSTTYPE_INT8, VELQOR_HOSTTYPE_UCS2_LE,
                                          VELQOR_HOSTTYPE_BINARY};
  for (int c = 0; c < Columns && c < rs->getColumnCount(); ++c) {
    (void)rs->bindColumn(unsigned(c + 1), hosts[(c + data[0]) % Columns], buffers[c], &lengths[c], nullptr,
                         sizeof buffers[c], c % 2 == 0);
  }
  // Rows of the first chunk only: the connection is not connected, so a fetch from the server fails.
  for (int row = 0; row < 4096 && rs->next() == VELQOR_OK; ++row) {
    (void)rs->fetch();
  }
  return 0;
}
