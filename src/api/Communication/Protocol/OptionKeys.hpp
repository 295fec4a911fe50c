/*
 * Names the one-byte keys that identify records inside the option parts. A key is the first byte
 * of its record, ahead of the type code, so these numbers are part of the data format and
 * renumbering one breaks the exchange with the other side. Keys have meaning only within their own
 * part: 1 is a host name in one and a flag in another.
 */
#pragma once
// Key enumerations of the option parts other than the connect options.

namespace Communication::Protocol {

enum class SessionContextEnum : unsigned char {
  PrimaryConnectionId = 1,
  PrimaryHost = 2,
  PrimaryPort = 3,
  AnchorConnectionId = 4,
  AnchorHost = 5,
  AnchorPort = 6
};

enum class ClientContextOptionsEnum : unsigned char { ClientVersion = 1, ClientType = 2, ClientApplicationProgram = 3 };

enum class DBConnectInfoEnum : unsigned char {
  DatabaseName = 1,
  Host = 2,
  Port = 3,
  OnCorrectDatabase = 4,
  NetworkGroup = 5
};

// The numbering has a gap at 6. StatementContextPart::findSequenceInfo searches for the literal
// key 1, so it depends on StatementSequenceInfo keeping that value.
enum class StatementContextEnum : unsigned char {
  StatementSequenceInfo = 1,
  ServerProcessingTime = 2,
  ContextText = 3,
  CompileFlag = 4,
  QueryTimeout = 5,
  ServerCPUTime = 7,
  ServerMemoryUsage = 8
};

// RolledBack is 0, so a key of 0 is a real option here and cannot stand for a missing record.
enum class TransactionFlagEnum : unsigned char {
  RolledBack = 0,
  Committed = 1,
  DDLCommitMode = 3,
  WriteTransactionStarted = 4,
  ReadTransactionStarted = 5,
  SessionClosed = 6
};

enum class CommitOptionsEnum : unsigned char { CommitFlag = 1 };

enum class XATransactionInfoOptionsEnum : unsigned char { Flags = 1, Option3 = 3, Option4 = 4, TransactionId = 5 };

enum class LOBFlagEnum : unsigned char { LobFlag = 0 };

enum class CommandInfoEnum : unsigned char { LineNumber = 1, SourceModule = 2 };

enum class ResultSetOptionEnum : unsigned char { MaxAge = 1, LastRefreshTimestamp = 2 };

enum class FetchOptionsEnum : unsigned char { FetchPosition = 1 };

enum class ProfileElementEnum : unsigned char { First = 0, Second = 1 };

// addHostInfo does not write in key order (SiteVolumeId goes first), so readers should go by key,
// not by position.
enum class TopologyInformationEnum : unsigned char {
  HostName = 1,
  HostPortNumber = 2,
  NetworkHostName = 3,
  Figure = 4,
  SiteVolumeId = 5,
  IsMaster = 6,
  IsCurrentSession = 7,
  ServiceType = 8,
  IsStandby = 10,
  SiteType = 13
};

// CPUTime to ServerProcessingTime must stay consecutive from 4 to 17, because addMeasurements
// computes these keys as 4 plus an index.
enum class WorkloadReplayContextEnum : unsigned char {
  ResultHash = 1,
  TransactionInfo = 2,
  OutputParameterHash = 3,
  CPUTime = 4,
  WaitTime = 5,
  MemoryUsed = 6,
  NetworkSendingTime = 7,
  NetworkReceivingTime = 8,
  LockWaitDuration = 9,
  CompileTime = 10,
  StatementDependencyWaitTime = 11,
  ExecutionTime = 12,
  ExecutionOpenTime = 13,
  ExecutionFetchTime = 14,
  ExecutionCloseTime = 15,
  RequestStatus = 16,
  ServerProcessingTime = 17
};

// Keys 3, 6, 7, 8, 9 and 17 are written as BString, 1 and 14 as Int, and the rest as String.
enum class SQLReplyOptionsEnum : unsigned char {
  StatementType = 1,
  ColumnEncryptionKeyName = 2,
  ColumnEncryptionKeyID = 3,
  EncryptionAlgorithmName = 4,
  ClientKeyPairName = 5,
  ClientKeyPairID = 6,
  EncodedPublicKeyValue = 7,
  PreColumnEncryptionKeyID = 8,
  NewColumnEncryptionKeyID = 9,
  TableName = 10,
  ColumnName = 11,
  HiddenColumnName = 12,
  SecondHiddenColumnName = 13,
  EncryptionType = 14,
  PrimaryKey = 15,
  SchemaName = 16,
  EncryptedServerToken = 17
};

enum class SQLPrintOptionsEnum : unsigned char { PrintLine = 1 };

enum class ClientRoutingInfoEnum : unsigned char { DescriptionType = 1, Text = 2, Flag = 3 };

}  // namespace Communication::Protocol
