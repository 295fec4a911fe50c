#pragma once
// A reply segment read for the connection's request cycle: server errors into
// the error object, transaction flags or the function code into a transaction
// action, and the statement sequence info kept for the next request.

#include "Interfaces/VELQOR/Packet/StatementContextInfo.hpp"
#include "Interfaces/VELQOR/Packet/StatementContextRecords.hpp"
#include "Interfaces/VELQOR/Packet/TransactionAction.hpp"
#include "Interfaces/VELQOR/Packet/TransactionFlagsReader.hpp"
#include "api/Communication/Protocol/ReplySegment.hpp"

namespace VELQOR {

class Error;
class RequestConnection;

class ReplySegment : public Communication::Protocol::ReplySegment {
 public:
  ReplySegment(const Communication::Protocol::Segment& segment, RequestConnection& connection)
      : Communication::Protocol::ReplySegment(segment), m_connection(&connection) {}

  // True when the segment reported an error the caller must look at.
  bool getSQLError(Error& error) const;
  void getStatementContext(StatementContextInfo& info) const;
  // The same from the segment's STATEMENT CONTEXT part, found by the caller,
  // and where its records lie when the caller read them (else null).
  // Inline: the usual reply's first sequence info record, found with the
  // records, is taken without a search.
  static void getStatementContext(StatementContextInfo& info, const Communication::Protocol::Part& statementContext,
                                  const StatementContextRecords* records = nullptr) {
    if (records != nullptr && records->sequenceInfo != nullptr) {
      info.assign(records->sequenceInfo, records->sequenceInfoLength);
      return;
    }
    searchStatementContext_(info, statementContext, records);
  }

  static TransactionAction getAutoCommitTransactionAction(TransactionAction action);
  static TransactionAction getTransactionActionByRequestAndFunctionCode(
      Communication::Protocol::MessageTypeEnum requestType, Communication::Protocol::FunctionCode functionCode);
  // prepareRequest: the request's execution flags mark it as a prepare.
  TransactionAction getTransactionAction(bool autocommit, bool nonTransactionalPrepare, bool& ddlAutocommit,
                                         bool prepareRequest, Communication::Protocol::MessageTypeEnum requestType,
                                         const Error& error) const;
  // The same with the segment's TRANSACTION FLAGS part, found by the caller,
  // read through the session's reader; flagKeys (when given) gets a bit for
  // each of the keys 0 to 7 the part has.
  // Inline: most replies carry the part, and mostly as the reader last saw it.
  TransactionAction getTransactionAction(bool autocommit, bool nonTransactionalPrepare, bool& ddlAutocommit,
                                         bool prepareRequest, Communication::Protocol::MessageTypeEnum requestType,
                                         const Error& error, const Communication::Protocol::Part& transactionFlags,
                                         TransactionFlagsReader& reader, unsigned* flagKeys = nullptr) const {
    Communication::Protocol::TransactionFlagPart flags(transactionFlags);
    if (flags.isEmpty()) {
      if (flagKeys != nullptr) *flagKeys = 0;
      return actionWithoutFlags_(autocommit, nonTransactionalPrepare, prepareRequest, requestType, error);
    }
    const TransactionFlagsReader::Flags given = reader.read(flags);
    if (flagKeys != nullptr) *flagKeys = given.present;
    // Rolled back (0), committed (1), write (4) and read (5) transaction, session closed (6).
    const TransactionAction action = TransactionActionOfFlags[(given.set & 3u) | (given.set >> 2 & 0x1Cu)];
    if (given.has(3)) {
      ddlAutocommit = given.isSet(3);
    }
    return autocommit ? autocommitAdjusted_(action, requestType) : action;
  }

 private:
  // getTransactionAction for a segment without the part: from the error, the request and the function code.
  TransactionAction actionWithoutFlags_(bool autocommit, bool nonTransactionalPrepare, bool prepareRequest,
                                        Communication::Protocol::MessageTypeEnum requestType, const Error& error) const;
  // The action of an autocommit request, unless the request is non-transactional.
  static TransactionAction autocommitAdjusted_(TransactionAction action,
                                               Communication::Protocol::MessageTypeEnum requestType);
  // getStatementContext past its usual case: the first record with key 1 that is not empty.
  static void searchStatementContext_(StatementContextInfo& info, const Communication::Protocol::Part& statementContext,
                                      const StatementContextRecords* records);
  RequestConnection* m_connection;
};

}  // namespace VELQOR
