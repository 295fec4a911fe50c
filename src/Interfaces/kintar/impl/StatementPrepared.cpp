// The prepared road of a call-interface statement: prepare and describe the
// parameters, keep the application's bindings, hand those that changed to
// the public prepared statement before each execute (buffers that only moved
// all in one call; indicator arrays of batch-size rows, refreshed every time)
// and copy output indicators back afterwards.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_LOB.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/ErrorTranslator.hpp"
#include "Interfaces/kintar/impl/OperationScope.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"

namespace {

constexpr std::int32_t ForwardOnly = 1;
constexpr std::int32_t ScrollInsensitive = 3;
constexpr std::int32_t ReadOnly = 11;
constexpr long long ZeroTerminated = -3;
constexpr std::int32_t NoDataParameter = 99999999;
constexpr std::int64_t MaxDataAtExecuteLength = std::int64_t(1) << 32;
constexpr std::int64_t NullIndicator = -1;
// kintar_get_batch_size answers an int.
constexpr std::uint32_t MaxBatchSize = INT32_MAX;

bool isLobSqlType(std::int32_t type) noexcept {
  return type == 25 || type == 26 || type == 27 || type == 31 || type == 32;
}

// Kinds whose values have their own width: their lengths may be left out.
[[nodiscard]] inline bool isTyped(const kintar_data_value& value) noexcept {
  const std::int32_t kind = kintar::kindOf(value);
  return kind >= A_DOUBLE && kind <= A_FLOAT;
}

// The indicators of a parameter's first rows from the application's null
// flags and lengths, which it may change between executes without binding
// again: read at every execute. Everything but the rows' entries is read
// once, as the indicators written could alias it as far as the compiler knows.
// atExecute is set when an indicator written may ask for data at execute.
// SingleRow: rows is 1, known here (the usual execute) so that no loop is left.
template <bool SingleRow = false>
[[gnu::always_inline]] inline kintar_stmt::IndicatorFault readIndicators(kintar_param& param,
                                                                         const kintar_data_value& value,
                                                                         std::uint32_t rows, bool& atExecute) noexcept {
  if constexpr (SingleRow) rows = 1;
  using Fault = kintar_stmt::IndicatorFault;
  param.totalLength = 0;
  param.sent = 0;
  std::int64_t* const indicators = param.indicators;
  if (param.outputLob != nullptr) {
    for (std::uint32_t r = 0; r < rows; ++r) indicators[r] = 0;
    return Fault::None;
  }
  const bool typed = isTyped(value);
  // Lengths of an output-only parameter carry nothing in, and are not checked:
  // any of them could read as data at execute.
  const bool input = param.direction != 2;
  atExecute = atExecute || !input;
  const std::int32_t* const nulls = value.is_null;
  const std::int64_t* const lengths = value.length;
  const bool buffered = value.buffer != nullptr;
  const std::uint64_t bufferSize = value.buffer_size;
  const std::int64_t maxSize = param.maxSize;
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::int64_t& indicator = indicators[r];
    if (nulls != nullptr && nulls[r] == 1) {
      indicator = NullIndicator;
      continue;
    }
    if (!typed) {
      if (lengths == nullptr) return Fault::NoLength;
      const std::int64_t length = lengths[r];
      if (!buffered) {
        // No buffer: the value follows at execute time; its length must fit 32 bits.
        if (length < 0 || length >= MaxDataAtExecuteLength) return Fault::AtExecuteTooLong;
        indicator = -100 - length;
        param.totalLength = length;
        atExecute = true;
      } else {
        // Only NULL or a length within the element is read from the buffer;
        // any other negative value would turn it into data at execute.
        if (input && length != NullIndicator && (length < 0 || std::uint64_t(length) > bufferSize)) {
          return Fault::InvalidLength;
        }
        indicator = length;
      }
    } else {
      if (!buffered) return Fault::NoBuffer;
      indicator = lengths != nullptr ? lengths[r] : maxSize;
      if (input && indicator < 0 && indicator != NullIndicator) return Fault::InvalidLength;
    }
  }
  return Fault::None;
}

// readIndicators for one row of a plain input binding (kintar_param::plainInput):
// its null flag or its length; false for a length it cannot take.
[[gnu::always_inline]] inline bool readPlainIndicator(kintar_param& param, const kintar_data_value& value) noexcept {
  param.totalLength = 0;
  param.sent = 0;
  const std::int32_t* const nulls = value.is_null;
  std::int64_t indicator = NullIndicator;
  if (nulls == nullptr || nulls[0] != 1) {
    indicator = value.length[0];
    // NULL (-1) or a length up to the limit, in one compare: -1 wraps to 0,
    // any other negative length far beyond every limit.
    if (std::uint64_t(indicator) + 1 > param.plainBound) return false;
  }
  param.indicators[0] = indicator;
  return true;
}

// Whether a record bound again leaves the binding handed down as it is:
// each of the buffer and the lengths is given by both or by neither, the
// direction, element size and kind agree, and with a batch of two rows or
// more the null flags are still given. Every check of the binding then still
// holds, the indicators are read from the new arrays anyway, and only the
// buffer's address may have to go down again. The name and the address flag
// reach no execute. A new batch size checks every binding again. plain:
// the kept record is known to give a buffer and lengths.
[[gnu::always_inline]] inline bool keepsBinding(const kintar_bind_data& was, const kintar_bind_data& now,
                                                std::uint32_t rows, bool plain = false) noexcept {
  const kintar_data_value& a = was.value;
  const kintar_data_value& b = now.value;
  if (was.direction != now.direction || a.buffer_size != b.buffer_size || kintar::kindOf(a) != kintar::kindOf(b)) {
    return false;
  }
  if (b.is_null == nullptr && rows != 1) return false;
  if (plain) return b.buffer != nullptr && b.length != nullptr;
  return (a.buffer == nullptr) == (b.buffer == nullptr) && (a.length == nullptr) == (b.length == nullptr);
}

}  // namespace

kintar_stmt* kintar_stmt::prepare(kintar_connection& connection, const char* sql) {
  return create(connection, sql, &kintar_stmt::Prepare);
}

int kintar_stmt::Prepare(const char* sql) {
  if (sql == nullptr) return fail("The SQL statement to be executed is NULL.");
  VELQOR::VELQOR_Connection* publicConnection = connection->connection;
  if (preparedStatement == nullptr) {
    if (statement != nullptr && publicConnection != nullptr) publicConnection->releaseStatement(statement);
    statement = nullptr;
    if (publicConnection != nullptr) preparedStatement = publicConnection->createPreparedStatement();
    if (preparedStatement == nullptr) return fail(kintar::ErrorState::OUT_OF_MEMORY);
  }
  statement = preparedStatement;
  statement->setResultSetType(publicConnection->isScrollableCursorSupported() ? ScrollInsensitive : ForwardOnly);
  statement->setResultSetConcurrencyType(ReadOnly);
  {
    kintar::OperationScope operation(*connection);
    const VELQOR_Retcode rc = preparedStatement->prepare(sql, ZeroTerminated, encoding);
    if (!kintar::mapRetcode(errors(), this, rc, statement->error(), false)) return 0;
  }
  state = Prepared;
  if (!describeParameters()) return 0;
  // A query's columns are known now: an application asks for them and binds
  // them once, before its first execute.
  return preparedStatement->isQuery() ? describeResults() : 1;
}

void kintar_stmt::freeParams() noexcept {
  if (params == nullptr) return;
  for (std::uint32_t i = 0; i < paramCount; ++i) {
    kintar_param* param = params[i];
    if (param == nullptr) continue;
    allocator.deallocate(param->name);
    allocator.deallocate(param->input);
    allocator.deallocate(param->output);
    allocator.deallocate(param->indicators);
    freeOutputLob(*param);
    VELQOR::deleteOnAllocator(allocator, param);
  }
  allocator.deallocate(params);
  params = nullptr;
  allocator.deallocate(moves);
  moves = nullptr;
  paramCount = 0;
  outputParamCount = 0;
  paramsBound = false;
  plainSingleRow = false;
  boundBatchSize = 0;
}

void kintar_stmt::resetResultInformation() noexcept {
  resultSet = nullptr;
  fillPending = false;
  resultPending = false;
  state = Prepared;
  affectedRows = 0;
  fetchedRows = 0;
  resultCount = 0;
  if (!bindingsToDrop) return;
  bindingsToDrop = false;
  // A binding made after an execute lasts until the next one: the
  // application may free its buffers once it has read that result. Only
  // those made while prepared survive executes.
  for (std::uint32_t i = 0; columns != nullptr && i < columnCount; ++i) {
    kintar_field& field = columns[i];
    if (field.binding == nullptr || field.boundBeforeExecute != 0) continue;
    if (field.isBound != 0) columnsBound = false;
    field.freeBinding(allocator);
    field.isBound = 0;
  }
}

int kintar_stmt::describeParameters() {
  paramCount = 0;
  if (preparedStatement == nullptr) return fail("Invalid prepared statement.");
  VELQOR::VELQOR_ParameterMetaData* metadata = preparedStatement->getParameterMetaData();
  if (metadata == nullptr) {
    (void)kintar::mapRetcode(errors(), this, VELQOR_NOT_OK, statement->error(), false);
    return 0;
  }
  freeParams();
  const int count = metadata->getParameterCount();
  if (count <= 0) return 1;
  params = static_cast<kintar_param**>(allocator.allocateNoThrow(sizeof(kintar_param*) * std::size_t(count)));
  if (params == nullptr) return fail(kintar::ErrorState::OUT_OF_MEMORY);
  std::memset(params, 0, sizeof(kintar_param*) * std::size_t(count));
  paramCount = std::uint32_t(count);
  for (int i = 1; i <= count; ++i) {
    auto* param = VELQOR::newOnAllocator<kintar_param>(allocator);
    if (param == nullptr) return fail(kintar::ErrorState::OUT_OF_MEMORY);
    params[i - 1] = param;
    param->number = i;
    param->sqlType = static_cast<std::int32_t>(metadata->getParameterType(i));
    const int length = metadata->getParameterLength(i);
    param->precision = isLobSqlType(param->sqlType) ? 0 : static_cast<std::uint16_t>(metadata->getPrecision(i));
    param->scale = static_cast<std::uint16_t>(metadata->getScale(i));
    switch (metadata->getParameterMode(i)) {
      case VELQOR::VELQOR_ParameterMetaData::parameterModeIn:
        param->direction = 1;
        break;
      case VELQOR::VELQOR_ParameterMetaData::parameterModeOut:
        param->direction = 2;
        break;
      case VELQOR::VELQOR_ParameterMetaData::parameterModeInOut:
        param->direction = 3;
        break;
      default:
        param->direction = 0;
        break;
    }
    if (param->direction != 1) ++outputParamCount;
    char name[256];
    long long nameLength = 0;
    if (metadata->getParameterName(i, name, encoding, sizeof name, &nameLength) == VELQOR_OK) {
      const std::size_t bytes = nameLength > 0 ? std::size_t(nameLength) : 0;
      const std::size_t terminator = encoding == VELQOR_StringEncodingType::UCS2Swapped ? 2 : 1;
      param->name = static_cast<char*>(allocator.allocateNoThrow(bytes + terminator));
      if (param->name == nullptr) return fail(kintar::ErrorState::OUT_OF_MEMORY);
      std::memcpy(param->name, name, bytes < sizeof name ? bytes : sizeof name);
      std::memset(param->name + bytes, 0, terminator);
    }
    kintar::TypeDescription description;
    if (!kintar::velqorToKINTARType(param->sqlType, length, description, errors())) return 0;
    param->kind = description.kind;
    param->nativeType = description.nativeType;
    param->maxSize = static_cast<std::int64_t>(description.maxSize);
  }
  return 1;
}

int kintar_stmt::describeBindParam(std::size_t index, kintar_bind_data* data) {
  if (index >= paramCount) return fail("Invalid parameter index.");
  if (data == nullptr || params[index] == nullptr) return fail("Invalid parameter data.");
  const kintar_param& param = *params[index];
  std::memset(data, 0, sizeof *data);
  data->direction = param.direction;
  data->value.type = param.kind;
  data->value.buffer_size = static_cast<std::uint64_t>(param.maxSize);
  data->name = param.name;
  return 1;
}

int kintar_stmt::getBindParamInfo(std::size_t index, kintar_bind_param_info* info) {
  if (index >= paramCount) return fail("Invalid parameter index.");
  if (info == nullptr || params[index] == nullptr) return fail("Invalid parameter data.");
  const kintar_param& param = *params[index];
  std::memset(info, 0, sizeof *info);
  info->name = param.name;
  info->direction = param.direction;
  if (param.input != nullptr) info->input_value = param.input->value;
  if (param.output != nullptr) info->output_value = param.output->value;
  info->native_type = param.nativeType;
  info->precision = param.precision;
  info->scale = param.scale;
  info->max_size = static_cast<std::uint64_t>(param.maxSize);
  return 1;
}

int kintar_stmt::bindParam(std::size_t index, const kintar_bind_data* data) noexcept {
  if (index >= paramCount) return fail("Invalid parameter index.");
  if (data == nullptr || params[index] == nullptr) return fail("Invalid parameter data.");
  kintar_param& param = *params[index];
  dataExchange |= BoundSince;
  // Applications bind anew before every row, mostly for input again with
  // other arrays: those only move. An input record means the parameter takes input.
  if (data->direction == KINTAR_PARAM_IN && param.input != nullptr) {
    if (!keepsBinding(*param.input, *data, batchSize, param.plainInput)) {
      param.changed = true;
      param.plainInput = false;
      paramsBound = false;
    }
    std::memcpy(param.input, data, sizeof *data);
    return 1;
  }
  return storeBinding(param, *data);
}

int kintar_stmt::storeBinding(kintar_param& param, const kintar_bind_data& data) noexcept {
  if ((data.direction & 2) != 0 && param.direction == 1) {
    return fail("Trying to bind a parameter for OUTPUT, but INPUT only is expected.");
  }
  if ((data.direction & 1) != 0 && param.direction == 2) {
    return fail("Trying to bind a parameter for INPUT, but OUTPUT only is expected.");
  }
  const bool in = (data.direction & 1) != 0;
  const bool out = (data.direction & 2) != 0;
  const bool newInput = in && param.input == nullptr;
  const bool newOutput = out && param.output == nullptr;
  if (newInput) param.input = static_cast<kintar_bind_data*>(allocator.allocateNoThrow(sizeof(kintar_bind_data)));
  if (newOutput) param.output = static_cast<kintar_bind_data*>(allocator.allocateNoThrow(sizeof(kintar_bind_data)));
  if ((newInput && param.input == nullptr) || (newOutput && param.output == nullptr)) {
    // A binding refused for memory leaves no record behind: a kept input
    // record means a bound parameter.
    for (kintar_bind_data** record : {newInput ? &param.input : nullptr, newOutput ? &param.output : nullptr}) {
      if (record == nullptr) continue;
      allocator.deallocate(*record);
      *record = nullptr;
    }
    return fail(kintar::ErrorState::OUT_OF_MEMORY);
  }
  bool changed = param.bound == 0 || newInput || newOutput;
  const auto take = [&](kintar_bind_data& record, bool fresh) {
    changed = changed || fresh || !keepsBinding(record, data, batchSize);
    std::memcpy(&record, &data, sizeof data);
  };
  if (in) take(*param.input, newInput);
  if (out) take(*param.output, newOutput);
  param.bound = 1;
  if (changed) {
    param.changed = true;
    param.plainInput = false;
    paramsBound = false;
  }
  return 1;
}

int kintar_stmt::setParamBindType(std::uint64_t bindType) {
  if (bindType != 0) return fail("Optional feature is not supported.");
  return 1;
}

int kintar_stmt::setBatchSize(std::uint32_t rows) {
  if (rows == 0) {
    kintar::setLibraryError(errors(), allocator, VELQOR::ERR_ROW_ARRAY_SIZE_ZERO);
    return 0;
  }
  if (rows > MaxBatchSize) return fail("The batch size must not exceed 2147483647.");
  batchSize = rows;
  paramsBound = false;
  dataExchange |= BoundSince;
  return 1;
}

int kintar_stmt::failInvalidLength(const kintar_param& param) {
  kintar::setLibraryError(errors(), allocator, VELQOR::ERR_INVALID_LENGTH_INDICATOR, int(param.number));
  return 0;
}

void kintar_stmt::freeOutputLob(kintar_param& param) noexcept {
  VELQOR::deleteOnAllocator(allocator, param.outputLob);
  param.outputLob = nullptr;
  param.pieces.release(allocator);
}

int kintar_stmt::doSetParamIndicator(kintar_param& param, const kintar_bind_data& binding, bool& atExecute) {
  const IndicatorFault fault = readIndicators(param, binding.value, batchSize, atExecute);
  return fault == IndicatorFault::None ? 1 : failIndicators(param, fault);
}

int kintar_stmt::failIndicators(const kintar_param& param, IndicatorFault fault) {
  switch (fault) {
    case IndicatorFault::NoLength:
      return fail("The value length is not given.");
    case IndicatorFault::AtExecuteTooLong:
      return fail("The length of a value sent at execute must be below 4 GiB.");
    case IndicatorFault::NoBuffer:
      return fail("The value buffer is not given.");
    default:
      return failInvalidLength(param);
  }
}

int kintar_stmt::failIncompleteBatchValue(std::uint32_t index, const kintar_data_value& value) {
  const char* missing = value.is_null == nullptr  ? "is_null array"
                        : value.buffer == nullptr ? "buffer"
                                                  : "length array";
  char message[320];
  std::snprintf(message, sizeof message,
                "Invalid value has passed into kintar_bind_param. With a batch size of %u, parameter index %u has no "
                "%s: give its buffer, length and is_null arrays, one entry per row.",
                unsigned(batchSize), unsigned(index), missing);
  return fail(message);
}

int kintar_stmt::checkBindings() {
  for (std::uint32_t i = 0; i < paramCount; ++i) {
    kintar_param& param = *params[i];
    if (param.bound == 0) {
      // An output parameter may stay unbound; an input one has nothing to send.
      if (param.direction == 1 || param.direction == 3) {
        kintar::setLibraryError(errors(), allocator, VELQOR::ERR_PARAMETER_NOT_BOUND, int(param.number));
        return 0;
      }
      continue;
    }
    // One bound for input only has no record and is refused rather than bound from nothing.
    const kintar_bind_data* binding = param.binding();
    if (binding == nullptr) return fail("Invalid parameter data.");
    const kintar_data_value& value = binding->value;
    if (batchSize >= 2 && (value.is_null == nullptr || value.buffer == nullptr || value.length == nullptr)) {
      return failIncompleteBatchValue(i, value);
    }
    // The host type follows from the kind alone (native type and charset stay).
    const std::int32_t kind = kintar::kindOf(value);
    if (param.host != VELQOR_HOSTTYPE_NOT_SET && kind == param.hostKind) continue;
    param.host = VELQOR_HOSTTYPE_NOT_SET;
    if (!kintar::kintarToVELQORHostType(kind, param.nativeType, charset, param.host, errors())) return 0;
    param.hostKind = kind;
  }
  return 1;
}

// Inline into its one caller, the execute.
[[gnu::always_inline]] inline int kintar_stmt::doBindParameters() {
  listedMoves = 0;
  indicatorsAtExecute = false;
  if (paramCount == 0) {
    (void)preparedStatement->clearParameters();
    return 1;
  }
  // A binding that cannot go down leaves the open exchange as it is, to be completed.
  if (dataExchange == (DataAwaited | BoundSince) && !refuseBindingWhileAwaitingData()) return 0;
  // Indicators and row statuses take memory by the batch size (up to 16 GiB
  // each): nothing is sized for an execute that is refused anyway. Bindings
  // that all passed before and stayed the same need no second look.
  if (!paramsBound && !checkBindings()) return 0;
  if (moves == nullptr) {
    moves = static_cast<VELQOR::ParameterBufferMove*>(
        allocator.allocateNoThrow(sizeof(VELQOR::ParameterBufferMove) * paramCount));
    if (moves == nullptr) return fail(kintar::ErrorState::OUT_OF_MEMORY);
  }
  std::size_t moveCount = 0;
  // Moves are taken as made when listed: if they do not go down (a later
  // parameter fails, or the move is refused), they are listed again next time.
  struct UnsentMoves {
    kintar_stmt& statement;
    std::size_t& count;
    ~UnsentMoves() { statement.markMovesUnsent(count); }
  } unsent{*this, moveCount};
  bool atExecute = false;
  // Held here: the stores below could alias the members as far as the compiler knows.
  kintar_param* const* const list = params;
  const std::uint32_t count = paramCount;
  const std::uint32_t rows = batchSize;
  const bool allBound = paramsBound;
  // A binding handed down before: its buffer moves when the record now names another.
  auto listMove = [&](kintar_param& param, const kintar_data_value& value) {
    // Without a buffer the public statement keeps what it has (nothing, or the output LOB's handle).
    const void* const buffer = value.buffer;
    if (buffer != nullptr && buffer != param.boundAddress) {
      moves[moveCount++] = VELQOR::ParameterBufferMove{unsigned(param.number), buffer};
      param.boundAddress = buffer;
    }
  };
  if (allBound && plainSingleRow) {
    // The usual execute: every binding as the last pass left it, input
    // values with a buffer and lengths, one row.
    VELQOR::ParameterBufferMove* const first = moves;
    VELQOR::ParameterBufferMove* next = first;
    for (std::uint32_t i = 0; i < count; ++i) {
      kintar_param& param = *list[i];
      const kintar_data_value& value = param.input->value;
      if (!readPlainIndicator(param, value)) {
        moveCount = std::size_t(next - first);
        return failInvalidLength(param);
      }
      if (const void* const buffer = value.buffer; buffer != param.boundAddress) {
        *next++ = VELQOR::ParameterBufferMove{unsigned(param.number), buffer};
        param.boundAddress = buffer;
      }
    }
    moveCount = std::size_t(next - first);
  } else {
    plainSingleRow = false;
    bool plainOnly = rows == 1;
    for (std::uint32_t i = 0; i < count; ++i) {
      kintar_param& param = *list[i];
      if (param.bound == 0) {
        plainOnly = false;
        continue;
      }
      const kintar_bind_data* binding = param.binding();
      if (allBound || (!param.changed && param.indicatorCount >= rows)) {
        if (const IndicatorFault fault = rows == 1 ? readIndicators<true>(param, binding->value, rows, atExecute)
                                                   : readIndicators(param, binding->value, rows, atExecute);
            fault != IndicatorFault::None) {
          return failIndicators(param, fault);
        }
        plainOnly = plainOnly && param.plainInput;
        listMove(param, binding->value);
        continue;
      }
      const kintar_data_value& value = binding->value;
      if (param.indicatorCount < batchSize) {
        allocator.deallocate(param.indicators);
        param.indicatorCount = 0;
        param.indicators = static_cast<std::int64_t*>(allocator.allocateNoThrow(sizeof(std::int64_t) * batchSize));
        if (param.indicators == nullptr) return fail(kintar::ErrorState::OUT_OF_MEMORY);
        param.indicatorCount = batchSize;
      }
      const VELQOR_HostType host = param.host;
      const VELQOR_HostType plain = kintar::convertBlobTypeToNoneBlobType(host);
      // An output LOB without a buffer of the application's is read through a handle of its own.
      const bool lobHandle = param.direction == 2 && value.buffer == nullptr && plain != host;
      if (!lobHandle) {
        freeOutputLob(param);
      } else if (param.outputLob == nullptr) {
        param.outputLob = VELQOR::newOnAllocator<VELQOR::VELQOR_LOB>(allocator);
        if (param.outputLob == nullptr) return fail(kintar::ErrorState::OUT_OF_MEMORY);
      }
      if (!doSetParamIndicator(param, *binding, atExecute)) return 0;
      const VELQOR_HostType boundHost = lobHandle ? host : plain;
      const void* address = lobHandle ? static_cast<const void*>(param.outputLob) : value.buffer;
      const std::int64_t size = lobHandle                 ? std::int64_t(sizeof(VELQOR::VELQOR_LOB))
                                : value.buffer != nullptr ? std::int64_t(value.buffer_size)
                                                          : 0;
      const bool sameLayout =
          boundHost == param.boundHost && size == param.boundSize && param.indicators == param.boundIndicators;
      if (sameLayout && address != param.boundAddress) {
        // Rows bound one after another differ in the buffer alone: only that moves.
        moves[moveCount++] = VELQOR::ParameterBufferMove{unsigned(param.number), address};
        param.boundAddress = address;
      } else if (!sameLayout) {
        const VELQOR_Retcode rc = preparedStatement->bindParameter(unsigned(param.number), boundHost, address,
                                                                   param.indicators, size, lobHandle);
        if (!kintar::mapHandleRetcode(errors(), this, rc, *statement, false)) return 0;
        if (rc != VELQOR_OK) return 0;
        param.boundHost = boundHost;
        param.boundAddress = address;
        param.boundSize = size;
        param.boundIndicators = param.indicators;
      }
      param.changed = false;
      // Arrays that only move keep the buffer, the lengths and the kind.
      param.plainInput = param.direction == 1 && value.buffer != nullptr && value.length != nullptr;
      // Lengths are signed 64-bit: no element size beyond their largest is told apart.
      param.plainBound =
          (isTyped(value) ? std::uint64_t(INT64_MAX) : std::min<std::uint64_t>(value.buffer_size, INT64_MAX)) + 1;
      plainOnly = plainOnly && param.plainInput;
    }
    plainSingleRow = plainOnly;
  }
  indicatorsAtExecute = atExecute;
  if (boundBatchSize == batchSize) {
    // The moves go down with the execute.
    listedMoves = std::uint32_t(moveCount);
    moveCount = 0;
    return 1;
  }
  // Moves go down before a new batch size, as bindings do.
  if (moveCount != 0) {
    const VELQOR_Retcode rc = preparedStatement->rebindParameterBuffers(moves, moveCount);
    if (rc != VELQOR_OK) {
      (void)kintar::mapHandleRetcode(errors(), this, rc, *statement, false);
      return 0;
    }
    moveCount = 0;
  }
  paramsBound = true;
  currentDataParam = NoDataParameter;
  (void)preparedStatement->setBindingType(0);
  if (!kintar::mapHandleRetcode(errors(), this, preparedStatement->setBatchSize(batchSize), *statement, false)) {
    return 0;
  }
  boundBatchSize = batchSize;
  return 1;
}

int kintar_stmt::refuseBindingWhileAwaitingData() {
  // A move of no buffer is refused exactly when any binding would be.
  const VELQOR_Retcode rc = preparedStatement->rebindParameterBuffers(moves, 0);
  if (rc == VELQOR_OK) {
    dataExchange = 0;
    return 1;
  }
  (void)kintar::mapHandleRetcode(errors(), this, rc, *statement, false);
  return 0;
}

void kintar_stmt::markMovesUnsent(std::size_t count) noexcept {
  // With no address the public statement has, each moves with the next execute.
  for (std::size_t m = 0; m < count; ++m) {
    kintar_param& param = *params[moves[m].index - 1];
    param.boundAddress = nullptr;
  }
}

void kintar_stmt::doCopyParamIndicators() noexcept {
  if (outputParamCount == 0) return;
  for (std::uint32_t i = 0; i < paramCount; ++i) {
    kintar_param& param = *params[i];
    if (param.bound == 0 || param.direction == 1 || param.output == nullptr || param.indicators == nullptr) continue;
    const kintar_data_value& value = param.output->value;
    if (param.outputLob != nullptr) {
      param.pieces.valid = false;
      if (value.length != nullptr && param.indicators[0] != NullIndicator) {
        param.indicators[0] = param.outputLob->getLength();
      }
    }
    for (std::uint32_t r = 0; r < batchSize && r < param.indicatorCount; ++r) {
      const std::int64_t indicator = param.indicators[r];
      if (value.is_null != nullptr) value.is_null[r] = indicator == -1 ? 1 : 0;
      if (value.length != nullptr) {
        value.length[r] = indicator == -4 ? static_cast<std::int64_t>(value.buffer_size)
                          : indicator < 0 ? 0
                                          : indicator;
      }
      if (value.type == A_STRING && value.buffer != nullptr && indicator >= 0) {
        const std::uint64_t terminator = charset == kintar::CharsetAscii ? 1 : 2;
        if (value.buffer_size >= std::uint64_t(indicator) + terminator) {
          std::memset(static_cast<char*>(value.buffer) + r * value.buffer_size + indicator, 0, terminator);
        }
      }
    }
  }
}

int kintar_stmt::Execute() {
  // Binding runs inside the operation too: its public calls then find the connection's lock held.
  kintar::OperationScope operation(*connection);
  if (preparedStatement == nullptr) return fail("No prepared statement.");
  resetResultInformation();
  if (!doBindParameters()) return 0;
  const bool describeAlways = connection->context->isDescribeAfterExecute();
  using Prepared = VELQOR::VELQOR_PreparedStatement;
  Prepared::BoundExecuteOutcome outcome;
  VELQOR_Retcode rc;
  {
    // Moves the public statement did not take are listed again next time.
    struct Settle {
      kintar_stmt& statement;
      const bool& taken;
      ~Settle() {
        if (!taken) {
          statement.markMovesUnsent(statement.listedMoves);
          return;
        }
        statement.paramsBound = true;
        statement.currentDataParam = NoDataParameter;
      }
    } settle{*this, outcome.movesTaken};
    // Columns bound to the last result go over to this one when it has the same columns.
    rc = preparedStatement->executeBound(Prepared::BoundExecute{moves, listedMoves, indicatorsAtExecute,
                                                                !describeAlways, columnsBound && !describeAlways},
                                         outcome);
    columnsBound = outcome.columnBindingsKept;
  }
  if (!outcome.movesTaken) {
    (void)kintar::mapHandleRetcode(errors(), this, rc, *statement, false);
    return 0;
  }
  rowStatusesMade = true;
  if (rc == VELQOR_NEED_DATA) {
    dataExchange = DataAwaited;
  } else {
    dataExchange &= std::uint8_t(~DataAwaited);
  }
  if (outcome.plainSuccess && !describeAlways && !outcome.after.query) {
    state = Executed;
    affectedRows = static_cast<std::int32_t>(outcome.after.rowsAffected);
    doCopyParamIndicators();
    return 1;
  }
  // A server error left behind an OK fails the call with it.
  if (rc == VELQOR_OK && !outcome.plainSuccess) rc = VELQOR_NOT_OK;
  if (rc != VELQOR_NO_DATA_FOUND &&
      !handleExecuteRetcode(rc, ProcedureCall::AsExecuted, outcome.plainSuccess ? &outcome.after : nullptr,
                            outcome.columnBindingsKept)) {
    return 0;
  }
  // Outputs are there once the data given at execute is in.
  if (rc != VELQOR_NEED_DATA) doCopyParamIndicators();
  return 1;
}

int kintar_stmt::setQueryTimeout(int seconds) {
  VELQOR::VELQOR_Statement* target = preparedStatement != nullptr ? preparedStatement : statement;
  if (target == nullptr) {
    return fail("There is no statement prepared by kintar_prepare or returned by kintar_execute_direct.");
  }
  target->setQueryTimeout(static_cast<std::uint32_t>(seconds));
  if (seconds == 0 || target->getQueryTimeout() == static_cast<std::uint32_t>(seconds)) return 1;
  return fail("Query timeout is not supported by the QESA server.");
}

int kintar_stmt::reset() {
  freeParams();
  resetResultInformation();
  batchSize = 1;
  rowStatusesMade = false;
  if (preparedStatement == nullptr) return 1;
  // The public statement still points at the indicator arrays just freed: an
  // open data-at-execute exchange goes, then those bindings.
  (void)preparedStatement->clearParamData();
  currentDataParam = NoDataParameter;
  (void)preparedStatement->clearParameters();
  return describeParameters();
}
