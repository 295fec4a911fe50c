#pragma once
// The multi-line option parts: topology, workload replay context, SQL reply
// options, print lines and client routing info.

#include "MultiLineOptionsPart.hpp"
#include "OptionKeys.hpp"

namespace Communication::Protocol {

class TopologyInformationPart : public MultiLineOptionsPart<TopologyInformationEnum> {
 public:
  using MultiLineOptionsPart::MultiLineOptionsPart;
  int addHostInfo(unsigned char siteId, int volumeId, SiteType siteType, const char* host, unsigned hostLength,
                  int port, const char* networkHost, unsigned networkHostLength, double figure, bool master,
                  bool standby, bool own, int serviceType);
  int addHostInfo(int volumeId, const char* host, unsigned hostLength, int port, const char* networkHost,
                  unsigned networkHostLength, double figure, bool master, bool standby, bool own, int serviceType);
};

class WorkloadReplayContextPart : public MultiLineOptionsPart<WorkloadReplayContextEnum> {
 public:
  using MultiLineOptionsPart::MultiLineOptionsPart;
  int addResultHash(const char* text, unsigned length);
  int addOutputParameterHash(const char* text, unsigned length);
  // Longer texts go on several lines of at most 32767 bytes each.
  int addTransactionInfo(const char* text, unsigned length);
  int addMeasurements(long long cpuTime, long long waitTime, long long memoryUsed, long long networkSendingTime,
                      long long networkReceivingTime, long long lockWaitDuration, long long compileTime,
                      long long statementDependencyWaitTime, long long executionTime, long long executionOpenTime,
                      long long executionFetchTime, long long executionCloseTime, long long requestStatus,
                      long long serverProcessingTime);

 private:
  int addSingleString(WorkloadReplayContextEnum key, const char* text, unsigned length);
};

// Records only; the caller frames the lines with beginLine.
class SQLReplyOptionsPart : public MultiLineOptionsPart<SQLReplyOptionsEnum> {
 public:
  using MultiLineOptionsPart::MultiLineOptionsPart;
  int beginLine(short count) { return startLine(count); }
  int addSQLStatementType(int type) { return addIntOption(SQLReplyOptionsEnum::StatementType, type); }
  int addColumnEncryptionKeyName(const void* s, unsigned n) {
    return str(SQLReplyOptionsEnum::ColumnEncryptionKeyName, s, n);
  }
  int addColumnEncryptionKeyID(const void* s, unsigned n) {
    return bin(SQLReplyOptionsEnum::ColumnEncryptionKeyID, s, n);
  }
  int addEncryptionAlgorithmName(const void* s, unsigned n) {
    return str(SQLReplyOptionsEnum::EncryptionAlgorithmName, s, n);
  }
  int addClientKeyPairName(const void* s, unsigned n) { return str(SQLReplyOptionsEnum::ClientKeyPairName, s, n); }
  int addClientKeyPairID(const void* s, unsigned n) { return bin(SQLReplyOptionsEnum::ClientKeyPairID, s, n); }
  int addEncodedPublicKeyValue(const void* s, unsigned n) {
    return bin(SQLReplyOptionsEnum::EncodedPublicKeyValue, s, n);
  }
  int addPreColumnEncryptionKeyID(const void* s, unsigned n) {
    return bin(SQLReplyOptionsEnum::PreColumnEncryptionKeyID, s, n);
  }
  int addNewColumnEncryptionKeyID(const void* s, unsigned n) {
    return bin(SQLReplyOptionsEnum::NewColumnEncryptionKeyID, s, n);
  }
  int addTableName(const void* s, unsigned n) { return str(SQLReplyOptionsEnum::TableName, s, n); }
  int addColumnName(const void* s, unsigned n) { return str(SQLReplyOptionsEnum::ColumnName, s, n); }
  int addHiddenColumnName(const void* s, unsigned n) { return str(SQLReplyOptionsEnum::HiddenColumnName, s, n); }
  int addSecondHiddenColumnName(const void* s, unsigned n) {
    return str(SQLReplyOptionsEnum::SecondHiddenColumnName, s, n);
  }
  int addEncryptionType(int type) { return addIntOption(SQLReplyOptionsEnum::EncryptionType, type); }
  int addPrimaryKey(const void* s, unsigned n) { return str(SQLReplyOptionsEnum::PrimaryKey, s, n); }
  int addSchemaName(const void* s, unsigned n) { return str(SQLReplyOptionsEnum::SchemaName, s, n); }
  int addEncryptedServerToken(const void* s, unsigned n) {
    return bin(SQLReplyOptionsEnum::EncryptedServerToken, s, n);
  }

 private:
  int str(SQLReplyOptionsEnum key, const void* s, unsigned n) { return addStringOption(key, s, n); }
  int bin(SQLReplyOptionsEnum key, const void* s, unsigned n) {
    return addStringOption(key, s, n, DataTypeCodeEnum::BString);
  }
};

class PrintOptionsPart : public MultiLineOptionsPart<SQLPrintOptionsEnum> {
 public:
  using MultiLineOptionsPart::MultiLineOptionsPart;
  int addPrintLine(const char* text, unsigned length);
};

class ClientRoutingInfoPart : public MultiLineOptionsPart<ClientRoutingInfoEnum> {
 public:
  using MultiLineOptionsPart::MultiLineOptionsPart;
  int addLine(ClientRoutingInfoDescriptionType type, const char* text, unsigned length, bool flag);
  int addAAFallbackReason(const char* text, unsigned length, bool flag) {
    return addLine(AAFallbackReason, text, length, flag);
  }
  int addRoutingWarning(const char* text, unsigned length, bool flag) {
    return addLine(RoutingWarning, text, length, flag);
  }
};

}  // namespace Communication::Protocol
