// Arbitrary table descriptors (field count and 16-byte field descriptions) as
// an application hands them over, checked by a statement for a query and for an
// insert and written in their trace form: every field read lies inside the
// given array, a refusal is one of the descriptor errors, and the initial
// field count never exceeds the fields.
// Input: byte 0 bit 0 insert; byte 1 the SQL type asked for compatibility;
// the rest, 16 bytes a field.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "mio/base/impl/sstream.hpp"

using namespace VELQOR;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  static Environment* environment = new Environment(*GetClientRuntime());
  static Connection* connection = environment->getConnection();
  const bool isInsert = (data[0] & 1) != 0;
  const auto sqlType = VELQOR_SQLType(data[1]);
  const std::size_t count = (size - 2) / sizeof(VELQOR_ItabFieldDescriptor);
  // An exact heap block: a field read past the count is caught.
  std::vector<VELQOR_ItabFieldDescriptor> fields(count);
  if (count != 0) std::memcpy(fields.data(), data + 2, count * sizeof(VELQOR_ItabFieldDescriptor));
  PlxItabDescriptor_v0_0 descriptor{};
  descriptor.lsize = 8;
  descriptor.fields = fields.empty() ? nullptr : fields.data();
  descriptor.fcnt = static_cast<unsigned short>(count);

  auto statement = std::make_unique<PreparedStatement>(*connection);
  std::uint16_t initialFields = 0xFFFF;
  const VELQOR_Retcode rc = statement->checkTarqTargetFieldConsistency(descriptor, initialFields, isInsert);
  if (initialFields > count) std::abort();
  if (rc != VELQOR_OK) {
    const int native = statement->m_error.getErrorCode();
    if (native != -10691 && native != -10692 && native != -10694 && native != -10697) std::abort();
  }
  if (statement->checkTarqTargetFieldConsistency(descriptor) != VELQOR_OK) std::abort();
  for (const VELQOR_ItabFieldDescriptor& field : fields) {
    (void)PreparedStatement::checkTarqTypeCompatibility(sqlType, field.type);
    (void)PreparedStatement::checkInitialTarqTypeSupported(field.type);
  }
  mion::ostringstream trace(mion::impl::getMallocAllocator());
  trace << descriptor;
  return 0;
}
