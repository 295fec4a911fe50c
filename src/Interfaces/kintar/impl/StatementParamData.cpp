// Data at execute through the call interface: the pieces of A_BINARY and
// A_STRING inputs bound without a buffer go to the public prepared statement
// in the order it asks for the parameters; the execute completes inside the
// call that brings the last byte of the last one. Output LOBs bound without a
// buffer are read afterwards, piece by piece, through their handles.

#include <algorithm>
#include <cstdio>
#include <limits>

#include "Interfaces/VELQOR/Public/VELQOR_LOB.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/ErrorTranslator.hpp"
#include "Interfaces/kintar/impl/OperationScope.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"

namespace {

constexpr std::int32_t NoDataParameter = 99999999;
constexpr std::uint64_t MaxValueBytes = std::uint64_t(1) << 32;

}  // namespace

int kintar_stmt::nextParamData() {
  int number = 0;
  void* address = nullptr;
  const VELQOR_Retcode rc = preparedStatement->nextParameterByIndex(number, address);
  if (rc == VELQOR_NEED_DATA) {
    currentDataParam = number - 1;
    return 1;
  }
  currentDataParam = NoDataParameter;
  if (!handleExecuteRetcode(rc, ProcedureCall::AsExecuted)) return 0;
  doCopyParamIndicators();
  return 1;
}

int kintar_stmt::sendParamData(std::size_t index, const void* buffer, std::size_t length) {
  if (preparedStatement == nullptr) return fail("No prepared statement yet.");
  if (index >= paramCount) return fail("Invalid parameter index.");
  kintar_param& param = *params[index];
  if (param.input == nullptr) return fail("The parameter must be bound first.");
  if (batchSize >= 2) return fail("Cannot send data when the batch size is set to be greater than 1.");
  const kintar_data_type kind = param.input->value.type;
  if (kind != A_BINARY && kind != A_STRING) {
    return fail("Can only use the 'kintar_send_data' API for a A_BINARY or A_STRING parameter.");
  }
  if (std::uint64_t(length) >= MaxValueBytes || std::uint64_t(param.sent) + length >= MaxValueBytes) {
    return fail("The length of a value sent at execute must be below 4 GiB.");
  }
  kintar::OperationScope operation(*connection);
  char message[96];
  if (currentDataParam == NoDataParameter) {
    int number = 0;
    void* address = nullptr;
    const VELQOR_Retcode rc = preparedStatement->nextParameterByIndex(number, address);
    if (rc != VELQOR_NEED_DATA) {
      // Nothing asks for data (an error, or an execute that needed none).
      if (!kintar::mapRetcode(errors(), this, rc, statement->error(), false)) return 0;
      return fail("No parameter needs data at execute.");
    }
    // The statement now asks for that parameter, whichever index this call named.
    currentDataParam = number - 1;
    if (std::size_t(number - 1) != index) {
      std::snprintf(message, sizeof message, "Invalid parameter index: expected %d, but got %d.", number - 1,
                    int(index));
      return fail(message);
    }
  } else if (std::size_t(currentDataParam) != index) {
    std::snprintf(message, sizeof message, "Invalid parameter index: expected %d, but got %d.", currentDataParam,
                  int(index));
    return fail(message);
  }
  // A piece beyond the announced length would end the value somewhere else
  // than the application said; none of it goes.
  if (std::uint64_t(param.sent) + length > std::uint64_t(param.totalLength)) return failInvalidLength(param);
  param.pieceLength = static_cast<std::int64_t>(length);
  const VELQOR_Retcode rc = preparedStatement->putData(const_cast<void*>(buffer), &param.pieceLength);
  if (rc == VELQOR_OK || rc == VELQOR_NEED_DATA) {
    param.sent += static_cast<std::int64_t>(length);
  } else if (!kintar::mapRetcode(errors(), this, rc, statement->error(), false)) {
    // The statement ended the exchange.
    currentDataParam = NoDataParameter;
    return 0;
  }
  if (param.sent < param.totalLength) return 1;
  return nextParamData();
}

int kintar_stmt::finishParamData(std::size_t index) {
  if (preparedStatement == nullptr || currentDataParam == NoDataParameter || std::size_t(currentDataParam) != index) {
    return 0;
  }
  kintar::OperationScope operation(*connection);
  return nextParamData();
}

int kintar_stmt::getParamData(std::size_t index, std::size_t offset, void* buffer, std::size_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) {
    (void)fail("A null or zero-length buffer is provided to get data from the server.");
    return -1;
  }
  if (index >= paramCount) {
    (void)fail("Invalid parameter index.");
    return -1;
  }
  if (state != Executed && state != Fetched) {
    (void)fail("The statement has not been executed yet.");
    return -1;
  }
  if (batchSize >= 2) {
    (void)fail("Batch mode isn't supported for retrieving data through 'kintar_get_data'.");
    return -1;
  }
  kintar_param& param = *params[index];
  if (param.kind != A_BINARY && param.kind != A_STRING) {
    (void)fail("Can only use the 'kintar_get_data' API to get data for a A_BINARY or A_STRING parameter.");
    return -1;
  }
  if (param.outputLob == nullptr) {
    (void)fail("Data cannot be retrieved from kintar_get_data, because it is not a LOB.");
    return -1;
  }
  const bool text = param.kind == A_STRING;
  // Positions of a character LOB count characters, not the bytes handed out.
  if (text && offset != 0 && offset != param.lobOffset) {
    (void)fail("A character LOB is read from offset 0 or from where the previous piece ended.");
    return -1;
  }
  const std::size_t room = std::min<std::size_t>(bufferSize, std::size_t(std::numeric_limits<int>::max()));
  const long long position = text && offset != 0 ? 0 : static_cast<long long>(offset) + 1;
  long long length = 0;
  long long written = 0;
  const VELQOR_Retcode rc =
      param.outputLob->getData(buffer, &length, static_cast<long long>(room), position, false, &written);
  if (!kintar::mapRetcode(errors(), this, rc, statement->error(), false)) return -1;
  const std::size_t copied = std::size_t(std::max<long long>(written, 0));
  param.lobOffset = offset + copied;
  if (text && copied < room) static_cast<char*>(buffer)[copied] = '\0';
  return int(copied);
}
