#pragma once
// The numbers of the packet protocol. Values are fixed by the wire format; the
// printed names live in EnumNames.hpp.

#include <cstdint>

namespace Communication::Protocol {

// Result of the protocol layer's operations; a result left unread is a warning.
// The formatter (version 14) misreads an attribute on an enum.
// clang-format off
enum [[nodiscard]] PI_Retcode : int {
  PI_OK = 0,            // done
  PI_NOT_OK = 1,        // no packet/segment/part, invalid argument, malformed data
  PI_BUFFER_FULL = 2,   // no room left in the packet buffer
  PI_SEGMENT_FULL = 3,  // the segment already holds 32767 parts
  PI_NO_DATA = 100      // no (more) data, end of a walk
};
// clang-format on

enum class SegmentKindEnum : unsigned char { Nil = 0, Request = 1, Reply = 2, ProcCall = 3, ProcReply = 4, Error = 5 };

enum class MessageTypeEnum : unsigned char {
  Nil = 0,
  ExecuteDirect = 2,
  Prepare = 3,
  TarqStream = 4,
  XAStart = 5,
  XAJoin = 6,
  XACommit = 7,
  XARollback = 8,
  Execute = 13,
  ReadLob = 16,
  WriteLob = 17,
  FindLob = 18,
  Ping = 25,
  Authenticate = 65,
  Connect = 66,
  Commit = 67,
  Rollback = 68,
  CloseResultSet = 69,
  DropStatementId = 70,
  FetchNext = 71,
  FetchAbsolute = 72,
  FetchRelative = 73,
  FetchFirst = 74,
  FetchLast = 75,
  FetchLastWithRowNo = 76,
  Disconnect = 77,
  ExecuteItab = 78,
  FetchNextItab = 79,
  InsertNextItab = 80,
  BatchPrepare = 81,
  DBConnectInfo = 82,
  XopenXAStart = 83,
  XopenXAEnd = 84,
  XopenXAPrepare = 85,
  XopenXACommit = 86,
  XopenXARollback = 87,
  XopenXARecover = 88,
  XopenXAForget = 89,
  PrepareAndExecute = 90,
  InsertNextParameter = 91
};

enum class FunctionCodeEnum : short {
  Nil = 0,
  DDL = 1,
  Insert = 2,
  Update = 3,
  Delete = 4,
  Select = 5,
  SelectForUpdate = 6,
  Explain = 7,
  ProcedureCall = 8,
  ProcedureCallWithResultSet = 9,
  Fetch = 10,
  Commit = 11,
  Rollback = 12,
  Savepoint = 13,
  Connect = 14,
  WriteLob = 15,
  ReadLob = 16,
  Ping = 17,
  Disconnect = 18,
  CloseCursor = 19,
  FindLob = 20,
  TarqStream = 21,
  XAStart = 22,
  XAJoin = 23,
  ItabWrite = 24,
  XopenXAControl = 25,
  XopenXAPrepare = 26,
  XopenXARecover = 27,
  ParameterStreaming = 28
};

enum class PartKindEnum : unsigned char {
  Nil = 0,
  Command = 3,
  ResultSet = 5,
  Error = 6,
  ColumnResult = 9,
  StatementId = 10,
  TransactionId = 11,
  RowsAffected = 12,
  ResultSetId = 13,
  TopologyInformation = 15,
  TableLocation = 16,
  ReadLobRequest = 17,
  ReadLobReply = 18,
  ItabParameter = 24,
  TarqInputStream = 25,
  TarqOutputStream = 26,
  CommandInfo = 27,
  WriteLobRequest = 28,
  ClientContext = 29,
  WriteLobReply = 30,
  Parameters = 32,
  Authentication = 33,
  SessionContext = 34,
  ClientId = 35,
  Profile = 38,
  StatementContext = 39,
  PartitionInfo = 40,
  OutputParameters = 41,
  ConnectOptions = 42,
  CommitOptions = 43,
  FetchOptions = 44,
  FetchSize = 45,
  ParameterMetadata = 47,
  ResultSetMetadata = 48,
  FindLobRequest = 49,
  FindLobReply = 50,
  ItabShm = 51,
  ItabChunkMetadata = 53,
  ItabMetadata = 55,
  ItabResultChunk = 56,
  ClientInfo = 57,
  StreamData = 58,
  OutputStreamResult = 59,
  PlxRequestMetadata = 60,
  PlxReplyMetadata = 61,
  BatchPrepare = 62,
  BatchExecute = 63,
  TransactionFlags = 64,
  RowSlotImageParamMetadata = 65,  // no printed name; laid out like ParameterMetadata
  RowSlotImageResultSet = 66,
  DBConnectInfo = 67,
  LobFlags = 68,
  ResultSetOptions = 69,
  XATransactionInfo = 70,
  SessionVariable = 71,
  WorkloadReplayContext = 72,
  SQLReplyOptions = 73,
  PrintOptions = 74,
  DropStatementId = 75,
  TableParameter = 76,
  IncompleteParameter = 77,
  ClientRoutingInfo = 78
};

// Bit numbers of the part attributes byte (bit 1 << enumerator).
enum class PartAttributesEnum : unsigned char {
  LastPacket = 0,
  NextPacket = 1,
  FirstPacket = 2,
  RowNotFound = 3,
  ResultSetClosed = 4
};

// Bit numbers of the request segment's command options byte.
enum class CommandOptionEnum : unsigned char {
  SelfetchOff = 0,       // 0x01
  NoResultSetClose = 2,  // 0x04
  HoldOverCommit = 3,    // 0x08
  ExecuteLocally = 4,    // 0x10
  ScrollableCursor = 5,  // 0x20
  HoldOverRollback = 6   // 0x40
};

enum class ConnectOptionsEnum : unsigned char {
  ConnectionID = 1,
  CompleteArrayExecution = 2,
  ClientLocale = 3,
  SupportsLargeBulkOperations = 4,
  DistributionEnabled = 5,
  PrimaryConnectionId = 6,
  PrimaryConnectionHost = 7,
  PrimaryConnectionPort = 8,
  CompleteDatatypeSupport = 9,
  LargeNumberOfParametersSupport = 10,
  SystemID = 11,
  DataFormatVersion = 12,
  TarqVarcharMode = 13,
  SelectForUpdateSupported = 14,
  ClientDistributionMode = 15,
  EngineDataFormatVersion = 16,
  DistributionProtocolVersion = 17,
  SplitBatchCommands = 18,
  UseTransactionFlagsOnly = 19,
  RowSlotImageParameter = 20,
  IgnoreUnknownParts = 21,
  TableOutputParameterMetadataSupport = 22,
  DataFormatVersion2 = 23,
  ItabParameter = 24,
  DescribeTableOutputParameter = 25,
  ColumnarResultSet = 26,
  ScrollableResultSet = 27,
  ClientInfoNullValueSupported = 28,
  AssociatedConnectionID = 29,
  NonTransactionalPrepare = 30,
  PlxEnabled = 31,
  OSUser = 32,
  RowSlotImageResultSet = 33,
  Endianness = 34,
  UpdateTopologyAnwhere = 35,
  EnableArrayType = 36,
  ImplicitLobStreaming = 37,
  CachedViewProperty = 38,
  XOpenXAProtocolSupported = 39,
  MasterCommitRedirectionSupported = 40,
  ActiveActiveProtocolVersion = 41,
  ActiveActiveConnectionOriginSite = 42,
  QueryTimeoutSupported = 43,
  FullVersionString = 44,
  DatabaseName = 45,
  BuildPlatform = 46,
  ImplicitXASessionSupported = 47,
  ClientSideColumnEncryptionVersion = 48,
  CompressionLevelAndFlags = 49,
  ClientSideReExecutionSupported = 50,
  ClientReconnectWaitTimeout = 51,
  OriginalAnchorConnectionID = 52,
  FlagSet1 = 53,
  TopologyNetworkGroup = 54,
  IPAddress = 55,
  LRRPingTime = 56
};

// Bit numbers of the FlagSet1 connect option.
enum class FlagSet1Enum : unsigned char {
  HoldCursorOverRollbackSupported = 0,
  SupportDropStatementIDPart = 1,
  SupportFullCompileOnPrepare = 2,
  Support32BitFetchSize = 3,
  SupportSessionContextOnSecondary = 4,
  SupportSavepointSQL = 5,
  SupportDeferredPrepare = 6,
  SupportImplicitXAJoinOnPrepare = 7,
  SupportSessionContextPartOnConnect = 8,
  SupportInputTableParameter = 9,
  SupportIdlePing = 10,
  SupportIdlePingDuringRequest = 11,
  LobLocator0FullValueOK = 12,
  SupportClientRoutingInfo = 13,
  DisabledClientRouting_IgnoreTopology = 14
};

enum class DataTypeCodeEnum : unsigned char {
  Null = 0,
  TinyInt = 1,
  SmallInt = 2,
  Int = 3,
  BigInt = 4,
  Decimal = 5,
  Real = 6,
  Double = 7,
  Char = 8,
  VarChar1 = 9,
  NChar = 10,
  NVarChar = 11,
  Binary = 12,
  VarBinary = 13,
  Date = 14,
  Time = 15,
  Timestamp = 16,
  TimeTZ = 17,
  TimeLTZ = 18,
  TimestampTZ = 19,
  TimestampLTZ = 20,
  IntervalYM = 21,
  IntervalDS = 22,
  RowId = 23,
  URowId = 24,
  Clob = 25,
  NClob = 26,
  Blob = 27,
  Boolean = 28,
  String = 29,
  NString = 30,
  Locator = 31,
  NLocator = 32,
  BString = 33,
  DecimalDigitArray = 34,
  VarChar2 = 35,
  Table = 45,
  Text = 51,
  ShortText = 52,
  BinText = 53,
  AlphaNum = 55,
  LongDate = 61,
  SecondDate = 62,
  DayDate = 63,
  SecondTime = 64,
  Geometry = 74,
  Point = 75,
  Fixed16 = 76,
  Fixed8 = 81,
  Fixed12 = 82
};

// Added to a type code in parameter data to mark a NULL value of that type.
constexpr unsigned char DataTypeCodeNullFlag = 0x80;

enum class ErrorLevelEnum : unsigned char {
  Warning = 0,
  Error = 1,
  FatalError = 2  // the server releases the connection
};

// Bit numbers of the LOB options byte.
enum class LOBOptionsTypeEnum : unsigned char {
  LastData = 2  // 0x04: the chunk that ends the LOB
};

enum class SiteType : unsigned char { None = 0, Primary = 1, Secondary = 2, Tertiary = 3 };

// Server service kinds 0..10; the library gives only two of them a role.
enum class ServiceType : int {
  NameService = 1,
  IndexServer = 3  // the primary query service
};

enum class PartitionMethodEnum : unsigned char {
  None = 0,
  RoundRobin = 1,
  Hash = 2,
  Range = 3,
  HashNoBatchSplit = 4,
  RangeNoBatchSplit = 5
};

enum class PartitionFunctionEnum : unsigned char { Value = 0, Year = 1, Month = 2 };

enum class PartitionComparisonEnum : unsigned char { GT = 0, GE = 1, EQ = 2, NE = 3, LE = 4, LT = 5 };

enum class DataFormatVersionEnum : unsigned char {
  Version0 = 0,
  Version1 = 1,
  Version2 = 2,
  Version3 = 3,
  Version4 = 4,
  Version5 = 5,
  Version6 = 6,
  Version7 = 7,
  Version8 = 8
};

// 1 is the byte order of this client; any other value means swapped headers.
enum EndiannessEnum : std::int32_t { OtherByteOrder = 0, HostByteOrder = 1 };

enum TransportTypeEnum : std::int32_t { TransportType0 = 0, TransportType1 = 1 };

enum ClientRoutingInfoDescriptionType : std::int32_t { AAFallbackReason = 1, RoutingWarning = 2 };

}  // namespace Communication::Protocol
