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
#include "Interfaces/kintar/impl/ValuePieces.hpp"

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
  dataExchange &= std::uint8_t(~DataAwaited);
  if (!handleExecuteRetcode(rc, ProcedureCall::AsExecuted)) return 0;
  doCopyParamIndicators();
  return 1;
}

int kintar_stmt::sendParamData(std::size_t index, const void* buffer, std::size_t length) {
  kintar::OperationScope operation(*connection);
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
  char message[96];
  if (currentDataParam == NoDataParameter) {
    if ((dataExchange & DataAwaited) == 0) {
      // No execute of this statement waits for data.
      kintar::setLibraryError(errors(), allocator, VELQOR::ERR_SEQUENCE_NO_DATA_EXPECTED);
      return 0;
    }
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
    dataExchange &= std::uint8_t(~DataAwaited);
    return 0;
  }
  if (param.sent < param.totalLength) return 1;
  return nextParamData();
}

int kintar_stmt::finishParamData(std::size_t index) {
  kintar::OperationScope operation(*connection);
  if (preparedStatement == nullptr || currentDataParam == NoDataParameter || std::size_t(currentDataParam) != index) {
    return 0;
  }
  return nextParamData();
}

int kintar_stmt::getParamData(std::size_t index, std::size_t offset, void* buffer, std::size_t bufferSize) {
  kintar::OperationScope operation(*connection);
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
  if (param.indicators != nullptr && param.indicators[0] == -1) {
    (void)fail("Cannot get data from a parameter that has a NULL LOB.");
    return -1;
  }
  struct ParameterLOB final : kintar::LOBPieceSource {
    kintar_stmt& statement;
    VELQOR::VELQOR_LOB& lob;
    ParameterLOB(kintar_stmt& s, VELQOR::VELQOR_LOB& l) : statement(s), lob(l) {}
    VELQOR_Retcode read(void* target, std::int64_t bytes, std::int64_t position, std::int64_t& written) override {
      long long length = 0;
      long long delivered = 0;
      const VELQOR_Retcode rc = lob.getData(target, &length, bytes, position, false, &delivered);
      written = delivered;
      return rc;
    }
    int map(VELQOR_Retcode rc) override {
      if (rc == VELQOR_INVALID_OBJECT) {
        // The statement let the LOB go (a rollback ended it): the dead handle
        // holds no error of its own to tell.
        kintar::setLibraryError(statement.errors(), statement.allocator, VELQOR::ERR_INVALID_LOB);
        return 0;
      }
      return kintar::mapRetcode(statement.errors(), &statement, rc, statement.statement->error(), false);
    }
    std::int64_t length() override { return lob.getLength(); }
  } source(*this, *param.outputLob);
  const std::size_t room = std::min<std::size_t>(bufferSize, std::size_t(std::numeric_limits<int>::max()));
  return kintar::readLOBPiece(*this, source, param.kind == A_STRING, offset, param.pieces, buffer, room);
}
