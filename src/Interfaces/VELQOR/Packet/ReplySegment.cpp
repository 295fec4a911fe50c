/*
 * Interprets a reply segment for the request cycle: it copies server errors into the error object,
 * takes over the statement sequence info and derives a transaction action. A transaction flags
 * part decides the action where there is one; without it, actionWithoutFlags_ works from the
 * error, the request type and the function code. The error therefore has to be read from the
 * segment before the action is asked for.
 */
#include "Interfaces/VELQOR/Packet/ReplySegment.hpp"

#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Packet/RequestConnection.hpp"
#include "Interfaces/VELQOR/Packet/StatementContextInfo.hpp"
#include "Interfaces/VELQOR/Packet/StatementContextRecords.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "mio/base/impl/allocator.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace VELQOR {

using namespace Communication::Protocol;

namespace {

// For these request types autocommit does not turn the action into a commit, and the function code
// is not looked at.
bool isNonTransactionalRequest(MessageTypeEnum type) {
  return type == MessageTypeEnum::Nil || type == MessageTypeEnum::Prepare || type == MessageTypeEnum::CloseResultSet ||
         type == MessageTypeEnum::DropStatementId;
}

}  // namespace

TransactionAction ReplySegment::autocommitAdjusted_(TransactionAction action, MessageTypeEnum type) {
  return isNonTransactionalRequest(type) ? action : getAutoCommitTransactionAction(action);
}

bool ReplySegment::getSQLError(Error& error) const {
  CallStackInfo frame;
  Tracer* tracer = m_connection->getTracer();
  VELQOR_TRACE_METHOD(frame, tracer, "ReplySegment::getSQLError");
  if (getSegmentKind() != SegmentKindEnum::Error) {
    return false;
  }
  ErrorPart part(FindPart(PartKind(PartKindEnum::Error)));
  if (part.isEmpty()) {
    error.setRuntimeError(tracer, ERR_ERROR_WITHOUT_MESSAGE);
    return trace_return_1(true, frame);
  }
  const auto encoding = m_connection->isCesu8Sql() ? VELQOR_StringEncodingType::CESU8 : VELQOR_StringEncodingType::UTF8;
  bool stop = false;
  // A single entry goes straight into the error object with its encoding; several are collected
  // first and handed over as one collection.
  if (part.getArgumentCount() == 1) {
    unsigned offset = 0;
    ErrorEntry entry;
    if (part.getError(offset, entry) != PI_OK) {
      // The only entry does not lie within the part: the server signalled an
      // error it did not deliver.
      error.setRuntimeError(tracer, ERR_ERROR_WITHOUT_MESSAGE);
      return trace_return_1(true, frame);
    }
    if (entry.level == ErrorLevelEnum::Warning && m_connection->isIgnoredServerWarning(entry.code)) {
      // An ignored single warning counts as no error: the error object is not touched and the
      // caller goes on as after a plain reply.
      return trace_return_1(false, frame);
    }
    error.addSQLError(entry.code, entry.level, entry.position, entry.sqlState,
                      reinterpret_cast<const char*>(entry.text), entry.textLength, encoding);
    stop = tracer != nullptr && tracer->incrementErrorCounter(entry.code);
  } else {
    // A working list; the error object copies the entries into its own memory.
    mion::allocator& allocator = mion::allocator::global_allocator();
    mion::vector<ErrorDetails> entries(allocator);
    unsigned offset = 0;
    std::vector<char> utf8;
    for (int i = 0; i < part.getArgumentCount(); ++i) {
      ErrorEntry entry;
      if (part.getError(offset, entry) != PI_OK) {
        // An entry that cannot be read ends the walk, and those read before it are still reported.
        break;
      }
      if (entry.level == ErrorLevelEnum::Warning && m_connection->isIgnoredServerWarning(entry.code)) {
        continue;
      }
      // Every text is stored in UTF-8, like the single entry's.
      const char* text = reinterpret_cast<const char*>(entry.text);
      std::size_t length = entry.textLength;
      if (encoding == VELQOR_StringEncodingType::CESU8 && length != 0) {
        // The buffer is ample, as the text does not grow: a supplementary character takes 6 bytes
        // in CESU-8 and 4 in UTF-8. If the conversion fails, the text is stored with the bytes the
        // server sent.
        utf8.assign(std::size_t(length) * 2 + 4, 0);
        std::size_t written = 0;
        if (support::UC::convertString(VELQOR_StringEncodingType::UTF8, utf8.data(), utf8.size(), &written, false,
                                       VELQOR_StringEncodingType::CESU8, text, length, nullptr) == 0) {
          text = utf8.data();
          length = written;
        }
      }
      entries.push_back(ErrorDetails(entry.code, static_cast<Severity>(entry.level), entry.position, entry.sqlState,
                                     text, length, allocator));
      if (tracer != nullptr) {
        stop = tracer->incrementErrorCounter(entry.code);
      }
    }
    error.addErrorCollection(entries);
  }
  if (tracer != nullptr) {
    error.traceSQLError(tracer);
    // Writing stops after the error has been traced, so the trace still contains the error that
    // ended it.
    if (stop) {
      tracer->stopTraceWriting();
    }
  }
  return trace_return_1(true, frame);
}

void ReplySegment::getStatementContext(StatementContextInfo& info) const {
  getStatementContext(info, FindPart(PartKind(PartKindEnum::StatementContext)));
}

void ReplySegment::searchStatementContext_(StatementContextInfo& info, const Part& statementContext,
                                           const StatementContextRecords* records) {
  StatementContextPart part(statementContext);
  if (part.isEmpty()) {
    return;
  }
  const unsigned char* value = nullptr;
  unsigned length = 0;
  // Records read by the caller spare the search for the first record with key 1; without them the
  // part is searched from its start.
  if (records != nullptr) {
    if (!part.moveTo(records->at[StatementContextRecords::SequenceInfo])) {
      return;  // no record with key 1
    }
    value = records->sequenceInfo;
    length = records->sequenceInfoLength;
    // An empty first record: the search goes on from it as below.
    if (value == nullptr || length == 0) {
      value = nullptr;
      if (part.nextOption() != PI_OK) return;
    }
  } else {
    part.reset();
  }
  // Takes the first key 1 record with content. If the first has length 0 and the second length 12,
  // value goes back to null after the first and the second is assigned; if none has content, info
  // stays as it was.
  while (value == nullptr && part.findKeyFromCurrent(1) == PI_OK) {
    value = part.getCurrentString(length);
    if (value != nullptr && length > 0) {
      break;
    }
    value = nullptr;
    // The search starts at the current record, so without this step it would find the same empty
    // record again.
    if (part.nextOption() != PI_OK) {
      break;
    }
  }
  if (value != nullptr) info.assign(value, length);
}

// A rollback or session close stands under autocommit; another action, TA_NONE included, becomes a
// commit.
TransactionAction ReplySegment::getAutoCommitTransactionAction(TransactionAction action) {
  return action == TA_ROLLBACK || action == TA_CLOSE_SESSION ? action : TA_COMMIT;
}

// Derives the action from what kind of statement ran, for replies without transaction flags. Codes
// outside the list give TA_NONE.
TransactionAction ReplySegment::getTransactionActionByRequestAndFunctionCode(MessageTypeEnum requestType,
                                                                             FunctionCode functionCode) {
  if (isNonTransactionalRequest(requestType)) {
    return TA_NONE;
  }
  switch (static_cast<int>(functionCode.get())) {
    case 5:   // SELECT
    case 7:   // EXPLAIN
    case 8:   // PROCEDURE CALL
    case 9:   // PROCEDURE CALL WITH RESULTSET
    case 10:  // FETCH
    case 16:  // READLOB
    case 20:  // FINDLOB
      return TA_READTRANS;
    case 11:
      return TA_COMMIT;
    case 12:
      return TA_ROLLBACK;
    default:
      return TA_NONE;
  }
}

// Finds the flags part itself and uses a reader that lives for this call, so nothing read here is
// remembered for the next reply.
TransactionAction ReplySegment::getTransactionAction(bool autocommit, bool nonTransactionalPrepare, bool& ddlAutocommit,
                                                     bool prepareRequest, MessageTypeEnum requestType,
                                                     const Error& error) const {
  TransactionFlagsReader reader;
  return getTransactionAction(autocommit, nonTransactionalPrepare, ddlAutocommit, prepareRequest, requestType, error,
                              FindPart(PartKind(PartKindEnum::TransactionFlags)), reader);
}

TransactionAction ReplySegment::actionWithoutFlags_(bool autocommit, bool nonTransactionalPrepare, bool prepareRequest,
                                                    MessageTypeEnum requestType, const Error& error) const {
  const int code = error.getErrorCode();
  const bool warning = code != 0 && error.getSeverity() == SeverityWarning;
  // A prepare that succeeded or gave a warning counts as a read transaction, unless autocommit or
  // non-transactional prepare is on. A prepare that failed without either goes on to the next test
  // and gives TA_NONE.
  if (prepareRequest) {
    if (autocommit || nonTransactionalPrepare) {
      return TA_NONE;
    }
    if (code == 0 || warning) {
      return TA_READTRANS;
    }
  }
  // An error is settled here, and so is a warning under autocommit. A warning without autocommit
  // is treated like success and goes on to the function code.
  if (code != 0 && (!warning || autocommit)) {
    return autocommit ? autocommitAdjusted_(TA_NONE, requestType) : TA_NONE;
  }
  if (autocommit) {
    return autocommitAdjusted_(TA_NONE, requestType);
  }
  return getTransactionActionByRequestAndFunctionCode(requestType, getFunctionCode());
}

}  // namespace VELQOR
