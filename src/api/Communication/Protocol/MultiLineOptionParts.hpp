/*
 * Gives callers typed methods for writing parts made of several option lines. Topology, replay,
 * print and routing methods write complete lines: they announce the record count and append the
 * records in one call. SQLReplyOptionsPart splits this, so its caller begins a line and then adds
 * exactly the announced number of records. Reading uses the inherited nextLine, nextOption and
 * getCurrent functions on the same class. The position and line number live in the base object, so
 * a part's lines should be written through one object from first to last.
 */
#pragma once
// The multi-line option parts: topology, workload replay context, SQL reply
// options, print lines and client routing info.

#include "api/Communication/Protocol/MultiLineOptionsPart.hpp"
#include "api/Communication/Protocol/OptionKeys.hpp"

namespace Communication::Protocol {

// One line describes one host. Optional facts are expressed by leaving their record out, so a
// reader has to take a missing IsMaster, IsStandby or IsCurrentSession as false.
class TopologyInformationPart : public MultiLineOptionsPart<TopologyInformationEnum> {
 public:
  using MultiLineOptionsPart::MultiLineOptionsPart;
  // Returns PI_BUFFER_FULL before anything is written if the line does not fit, and PI_NOT_OK if
  // either name is longer than MaxOptionStringLength. Space is tested first, so a name that fails
  // both tests reports PI_BUFFER_FULL.
  PI_Retcode addHostInfo(unsigned char siteId, int volumeId, SiteType siteType, const char* host, unsigned hostLength,
                         int port, const char* networkHost, unsigned networkHostLength, double figure, bool master,
                         bool standby, bool own, int serviceType);
  PI_Retcode addHostInfo(int volumeId, const char* host, unsigned hostLength, int port, const char* networkHost,
                         unsigned networkHostLength, double figure, bool master, bool standby, bool own,
                         int serviceType);
};

// Hashes and transaction info go out as lines of a single record, while the measurements share one
// line of fourteen. The key tells a reader which kind of line it has.
class WorkloadReplayContextPart : public MultiLineOptionsPart<WorkloadReplayContextEnum> {
 public:
  using MultiLineOptionsPart::MultiLineOptionsPart;
  PI_Retcode addResultHash(const char* text, unsigned length);
  PI_Retcode addOutputParameterHash(const char* text, unsigned length);
  // Longer texts go on several lines of at most 32767 bytes each.
  PI_Retcode addTransactionInfo(const char* text, unsigned length);
  // All fourteen values are written, zeros included, so the line has a fixed shape. The parameter
  // order mirrors the key order; change both together.
  PI_Retcode addMeasurements(long long cpuTime, long long waitTime, long long memoryUsed, long long networkSendingTime,
                             long long networkReceivingTime, long long lockWaitDuration, long long compileTime,
                             long long statementDependencyWaitTime, long long executionTime,
                             long long executionOpenTime, long long executionFetchTime, long long executionCloseTime,
                             long long requestStatus, long long serverProcessingTime);

 private:
  // Starts a line with a count of 1 and fills it with one text record; the length is checked
  // before the line is begun.
  PI_Retcode addSingleString(WorkloadReplayContextEnum key, const char* text, unsigned length);
};

// Records only; the caller frames the lines with beginLine.
class SQLReplyOptionsPart : public MultiLineOptionsPart<SQLReplyOptionsEnum> {
 public:
  using MultiLineOptionsPart::MultiLineOptionsPart;
  // Call this before the add functions of a line. The count is written at once and is not compared
  // with what follows: a key name plus a key id needs beginLine(2) and then exactly two add calls,
  // otherwise nextLine looks for the next count in the wrong place.
  PI_Retcode beginLine(short count) { return startLine(count); }
  PI_Retcode addSQLStatementType(int type) { return addIntOption(SQLReplyOptionsEnum::StatementType, type); }
  PI_Retcode addColumnEncryptionKeyName(const void* s, unsigned n) {
    return str(SQLReplyOptionsEnum::ColumnEncryptionKeyName, s, n);
  }
  PI_Retcode addColumnEncryptionKeyID(const void* s, unsigned n) {
    return bin(SQLReplyOptionsEnum::ColumnEncryptionKeyID, s, n);
  }
  PI_Retcode addEncryptionAlgorithmName(const void* s, unsigned n) {
    return str(SQLReplyOptionsEnum::EncryptionAlgorithmName, s, n);
  }
  PI_Retcode addClientKeyPairName(const void* s, unsigned n) {
    return str(SQLReplyOptionsEnum::ClientKeyPairName, s, n);
  }
  PI_Retcode addClientKeyPairID(const void* s, unsigned n) { return bin(SQLReplyOptionsEnum::ClientKeyPairID, s, n); }
  PI_Retcode addEncodedPublicKeyValue(const void* s, unsigned n) {
    return bin(SQLReplyOptionsEnum::EncodedPublicKeyValue, s, n);
  }
  PI_Retcode addPreColumnEncryptionKeyID(const void* s, unsigned n) {
    return bin(SQLReplyOptionsEnum::PreColumnEncryptionKeyID, s, n);
  }
  PI_Retcode addNewColumnEncryptionKeyID(const void* s, unsigned n) {
    return bin(SQLReplyOptionsEnum::NewColumnEncryptionKeyID, s, n);
  }
  PI_Retcode addTableName(const void* s, unsigned n) { return str(SQLReplyOptionsEnum::TableName, s, n); }
  PI_Retcode addColumnName(const void* s, unsigned n) { return str(SQLReplyOptionsEnum::ColumnName, s, n); }
  PI_Retcode addHiddenColumnName(const void* s, unsigned n) { return str(SQLReplyOptionsEnum::HiddenColumnName, s, n); }
  PI_Retcode addSecondHiddenColumnName(const void* s, unsigned n) {
    return str(SQLReplyOptionsEnum::SecondHiddenColumnName, s, n);
  }
  PI_Retcode addEncryptionType(int type) { return addIntOption(SQLReplyOptionsEnum::EncryptionType, type); }
  PI_Retcode addPrimaryKey(const void* s, unsigned n) { return str(SQLReplyOptionsEnum::PrimaryKey, s, n); }
  PI_Retcode addSchemaName(const void* s, unsigned n) { return str(SQLReplyOptionsEnum::SchemaName, s, n); }
  PI_Retcode addEncryptedServerToken(const void* s, unsigned n) {
    return bin(SQLReplyOptionsEnum::EncryptedServerToken, s, n);
  }

 private:
  // Text values keep addStringOption's default type code. The length is in bytes and no terminator
  // is needed.
  PI_Retcode str(SQLReplyOptionsEnum key, const void* s, unsigned n) { return addStringOption(key, s, n); }
  // Ids, key values and tokens are raw bytes. BString has the same layout as String, a 16-bit
  // length and then the bytes, so only the type code tells a reader not to treat the value as
  // text.
  PI_Retcode bin(SQLReplyOptionsEnum key, const void* s, unsigned n) {
    return addStringOption(key, s, n, DataTypeCodeEnum::BString);
  }
};

class PrintOptionsPart : public MultiLineOptionsPart<SQLPrintOptionsEnum> {
 public:
  using MultiLineOptionsPart::MultiLineOptionsPart;
  // One call makes one line, and a text above MaxOptionStringLength is refused with PI_NOT_OK, not
  // split as addTransactionInfo does.
  PI_Retcode addPrintLine(const char* text, unsigned length);
};

class ClientRoutingInfoPart : public MultiLineOptionsPart<ClientRoutingInfoEnum> {
 public:
  using MultiLineOptionsPart::MultiLineOptionsPart;
  // Writes type, text and flag as three records on one line. The flag record is present even when
  // false, so the count is 3 in both cases.
  PI_Retcode addLine(ClientRoutingInfoDescriptionType type, const char* text, unsigned length, bool flag);
  PI_Retcode addAAFallbackReason(const char* text, unsigned length, bool flag) {
    return addLine(AAFallbackReason, text, length, flag);
  }
  PI_Retcode addRoutingWarning(const char* text, unsigned length, bool flag) {
    return addLine(RoutingWarning, text, length, flag);
  }
};

}  // namespace Communication::Protocol
