/*
 * Binds each kind of single-line part to its own key enumeration, so that a key of another part
 * does not compile. Classes with a body add named methods on top of the generic add, find and get
 * functions of OptionsPart; those without one are used through the generic functions directly. The
 * inherited constructors attach an object to a part. Texts are passed with a byte length, except
 * in addClientContext.
 */
#pragma once
// The single-line option parts other than the connect options.

#include "api/Communication/Protocol/OptionKeys.hpp"
#include "api/Communication/Protocol/OptionsPart.hpp"

namespace Communication::Protocol {

class SessionContextPart : public OptionsPart<SessionContextEnum> {
 public:
  using OptionsPart::OptionsPart;
  // Six records are written, the primary group before the anchor group. Any result but PI_OK means
  // that the set is incomplete.
  PI_Retcode addPrimarySessionInfo(int primaryConnectionId, const char* primaryHost, unsigned primaryHostLength,
                                   int primaryPort, int anchorConnectionId, const char* anchorHost,
                                   unsigned anchorHostLength, int anchorPort);
};

class ClientContextPart : public OptionsPart<ClientContextOptionsEnum> {
 public:
  using OptionsPart::OptionsPart;
  // Zero-terminated texts; the fourth plays no part in the record set.
  PI_Retcode addClientContext(const char* version, const char* clientType, const char* application, const char* extra);
};

// Each method appends one record, so a caller writes only the options it has, in the order of its
// calls.
class DBConnectInfoPart : public OptionsPart<DBConnectInfoEnum> {
 public:
  using OptionsPart::OptionsPart;
  PI_Retcode addDatabaseName(const char* text, unsigned length) {
    return addStringOption(DBConnectInfoEnum::DatabaseName, text, length);
  }
  PI_Retcode addHost(const char* text, unsigned length) {
    return addStringOption(DBConnectInfoEnum::Host, text, length);
  }
  PI_Retcode addPort(int port) { return addIntOption(DBConnectInfoEnum::Port, port); }
  PI_Retcode addOnCorrectDatabase(bool flag) { return addBooleanOption(DBConnectInfoEnum::OnCorrectDatabase, flag); }
  PI_Retcode addNetworkGroup(const char* text, unsigned length) {
    return addStringOption(DBConnectInfoEnum::NetworkGroup, text, length);
  }
  // The result points into the part's own data and is not zero-terminated; use length.
  const unsigned char* getTopologyNetworkGroup(unsigned& length) {
    return getStringOption(DBConnectInfoEnum::NetworkGroup, length);
  }
};

class StatementContextPart : public OptionsPart<StatementContextEnum> {
 public:
  using OptionsPart::OptionsPart;
  // Writes the sequence info and the optional records; on a failed write the
  // part is left as it was on entry.
  PI_Retcode setStatementContextInfo(const void* info, unsigned infoLength, long long processingTime, const char* text,
                                     unsigned textLength, unsigned char flag, long long queryTimeout);
  // The bytes of the first non-empty sequence info record (key 1); null when
  // there is none.
  unsigned char* findSequenceInfo(unsigned& length);
};

class TransactionFlagPart : public OptionsPart<TransactionFlagEnum> {
 public:
  using OptionsPart::OptionsPart;
  // Tells only whether a record with this key exists. Its value is not looked at, so a record
  // holding false still counts as present.
  bool hasOption(TransactionFlagEnum key) { return findOption(key) == PI_OK; }
};

class CommitOptionsPart : public OptionsPart<CommitOptionsEnum> {
 public:
  using OptionsPart::OptionsPart;
};

class XATransactionInfoPart : public OptionsPart<XATransactionInfoOptionsEnum> {
 public:
  using OptionsPart::OptionsPart;
};

class LOBFlagPart : public OptionsPart<LOBFlagEnum> {
 public:
  using OptionsPart::OptionsPart;
};

class CommandInfoPart : public OptionsPart<CommandInfoEnum> {
 public:
  using OptionsPart::OptionsPart;
  // Writes the line number first, then the module name; if the first append fails, the second is
  // not tried.
  PI_Retcode addCommandInfo(const char* module, unsigned moduleLength, int line);
  // On PI_OK, module points into the part's data and lives no longer than that. It is null if the
  // stored name is empty.
  PI_Retcode getCommandInfo(const unsigned char*& module, unsigned& moduleLength, int& line);
};

class ResultSetOptionPart : public OptionsPart<ResultSetOptionEnum> {
 public:
  using OptionsPart::OptionsPart;
  // Writes both records or neither: when the second does not fit, the first is taken back.
  PI_Retcode setResultSetOption(unsigned maxAge, long long refreshTimestamp);
  // Leaves MaxAge out altogether, which a reader can tell apart from a MaxAge of 0.
  PI_Retcode setResultSetOption(long long refreshTimestamp);
  PI_Retcode getMaxAge(unsigned& maxAge);
  PI_Retcode getLastRefreshTimestamp(unsigned long long& timestamp);
};

class FetchOptionsPart : public OptionsPart<FetchOptionsEnum> {
 public:
  using OptionsPart::OptionsPart;
  // Check the return code: 0 can be a stored position as well as the value set when no record is
  // found.
  PI_Retcode getFetchPosition(long long& position);
};

class ProfilePart : public OptionsPart<ProfileElementEnum> {
 public:
  using OptionsPart::OptionsPart;
};

}  // namespace Communication::Protocol
