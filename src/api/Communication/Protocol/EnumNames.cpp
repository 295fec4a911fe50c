/*
 * Turns the numeric codes of the protocol into constant strings for printing. Code ranges with
 * gaps are kept as pairs of value and name that one linear search goes through, ranges without
 * gaps are mostly plain arrays indexed by the code behind a bounds check, and the smallest
 * enumerations use a switch. Each way ends in a null pointer for a code without a name, so a
 * caller has to test the result before streaming it. The returned pointers refer to string
 * literals, which last for the whole run and must not be freed. The two print order arrays belong
 * to the names: a set is printed by walking an order and asking for the name of each member found.
 */
#include "api/Communication/Protocol/EnumNames.hpp"

namespace Communication::Protocol {

namespace {

// One row of a table whose codes may leave gaps. The row carries its own code, so rows can be
// added, removed or reordered without changing what the others mean, unlike in the indexed arrays
// below.
struct Named {
  // Held as int so that one row type serves each of these tables; an unsigned char code widens to
  // it without loss, so 0 to 255 compare unchanged.
  int value;
  // lookup hands out this pointer itself, not a copy of the text.
  const char* name;
};

// Compares the rows from the front, so the first match wins and a code listed twice would show
// only its first name. Taking the array by reference lets N follow from the table, so a new row is
// searched without any count to adjust. The rows need no sorting.
template <unsigned N>
const char* lookup(const Named (&table)[N], int value) {
  for (const Named& entry : table) {
    if (entry.value == value) {
      return entry.name;
    }
  }
  // Reached once each row has been compared without a match, as for message type 9, which falls
  // between the rows 8 and 13.
  return nullptr;
}

// These codes have no gaps, yet they go through lookup like the sparse tables; a kind of 6 or more
// finds no row.
const Named SegmentKinds[] = {{0, "NIL"}, {1, "CMD"}, {2, "RETURN"}, {3, "PROCCALL"}, {4, "PROCREPLY"}, {5, "ERROR"}};

// The numbers jump, for example from 17 to 25 and from 25 to 65, which an indexed array would have
// to fill with null entries. Type 1 has no row either, so it yields null although 0 and 2 have
// names.
const Named MessageTypes[] = {{0, "NIL"},
                              {2, "EXECUTEDIRECT"},
                              {3, "PREPARE"},
                              {4, "TARQ STREAM"},
                              {5, "XA START"},
                              {6, "XA JOIN"},
                              {7, "XA COMMIT"},
                              {8, "XA ROLLBACK"},
                              {13, "EXECUTE"},
                              {16, "READLOB"},
                              {17, "WRITELOB"},
                              {25, "PING"},
                              {65, "AUTHENTICATE"},
                              {66, "CONNECT"},
                              {67, "COMMIT"},
                              {68, "ROLLBACK"},
                              {69, "CLOSERESULTSET"},
                              {70, "DROPSTATEMENTID"},
                              {71, "FETCHNEXT"},
                              {72, "FETCHABSOLUTE"},
                              {73, "FETCHRELATIVE"},
                              {74, "FETCHFIRST"},
                              {75, "FETCHLAST"},
                              {76, "FETCHLASTWITHROWNO"},
                              {77, "DISCONNECT"},
                              {78, "EXECUTE ITAB"},
                              {79, "FETCH NEXT ITAB"},
                              {80, "INSERT NEXT ITAB"},
                              {81, "BATCH PREPARE"},
                              {82, "DB CONNECT INFO"},
                              {83, "XOPEN XA START"},
                              {84, "XOPEN XA END"},
                              {85, "XOPEN XA PREPARE"},
                              {86, "XOPEN XA COMMIT"},
                              {87, "XOPEN XA ROLLBACK"},
                              {88, "XOPEN XA RECOVER"},
                              {89, "XOPEN XA FORGET"},
                              {90, "PREPARE AND EXECUTE"},
                              {91, "INSERT NEXT PARAMETER"}};

// The position is the code, counted from 0: INSERT is 2, FETCH is 10 and the last entry, PARAMETER
// STREAMING, is 28. A name inserted or dropped in the middle would rename each code behind it, so
// a new code goes at the end, and a code without a name needs a nullptr to hold its place.
const char* const FunctionCodes[] = {"NIL",
                                     "DDL",
                                     "INSERT",
                                     "UPDATE",
                                     "DELETE",
                                     "SELECT",
                                     "SELECT FOR UPDATE",
                                     "EXPLAIN",
                                     "PROCEDURE CALL",
                                     "PROCEDURE CALL WITH RESULTSET",
                                     "FETCH",
                                     "COMMIT",
                                     "ROLLBACK",
                                     "SAVEPOINT",
                                     "CONNECT",
                                     "WRITELOB",
                                     "READLOB",
                                     "PING",
                                     "DISCONNECT",
                                     "CLOSE CURSOR",
                                     "FINDLOB",
                                     "TARQ STREAM",
                                     "XA START",
                                     "XA JOIN",
                                     "ITAB WRITE",
                                     "XOPEN XA CONTROL",
                                     "XOPEN XA PREPARE",
                                     "XOPEN XA RECOVER",
                                     "PARAMETER STREAMING"};

// Numbers without a row, such as 1, 2, 4, 7 and 8, yield null. Similar names stand for separate
// kinds: STATEMENTID is 10 but DROP STATEMENT ID is 75, and RESULTSET is 5 but RESULTSETID is 13.
const Named PartKinds[] = {{0, "NIL"},
                           {3, "COMMAND"},
                           {5, "RESULTSET"},
                           {6, "ERROR"},
                           {9, "COLUMN RESULT"},
                           {10, "STATEMENTID"},
                           {11, "TRANSACTION ID"},
                           {12, "ROWSAFFECTED"},
                           {13, "RESULTSETID"},
                           {15, "TOPOLOGY INFORMATION"},
                           {16, "TABLE LOCATION"},
                           {17, "READLOB REQUEST"},
                           {18, "READLOB REPLY"},
                           {24, "ITAB PARAMETER"},
                           {25, "TARQ INPUT STREAM"},
                           {26, "TARQ OUTPUT STREAM"},
                           {27, "COMMANDINFO"},
                           {28, "WRITELOB REQUEST"},
                           {29, "CLIENT CONTEXT"},
                           {30, "WRITELOB REPLY"},
                           {32, "PARAMETERS"},
                           {33, "AUTHENTICATION"},
                           {34, "SESSION CONTEXT"},
                           {35, "CLIENTID"},
                           {38, "PROFILE"},
                           {39, "STATEMENT CONTEXT"},
                           {40, "PARTITION INFO"},
                           {41, "OUTPUTPARAMETERS"},
                           {42, "CONNECTOPTIONS"},
                           {43, "COMMITOPTIONS"},
                           {44, "FETCHOPTIONS"},
                           {45, "FETCHSIZE"},
                           {47, "PARAMETERMETADATA"},
                           {48, "RESULTSETMETADATA"},
                           {49, "FINDLOB REQUEST"},
                           {50, "FINDLOB REPLY"},
                           {51, "ITAB SHARED MEMORY"},
                           {53, "ITAB CHUNK METADATA"},
                           {55, "ITAB METADATA"},
                           {56, "ITAB RESULT CHUNK"},
                           {57, "CLIENT INFO"},
                           {58, "STREAM DATA"},
                           {59, "OUTPUT STREAM RESULT"},
                           {60, "PLX REQUEST METADATA"},
                           {61, "PLX REPLY METADATA"},
                           {62, "BATCH PREPARE"},
                           {63, "BATCH EXECUTE"},
                           {64, "TRANSACTION FLAGS"},
                           {66, "ROWSLOTIMAGE RESULT"},
                           {67, "DBCONNECTINFO"},
                           {68, "LOB FLAGS"},
                           {69, "RESULTSETOPTIONS"},
                           {70, "XA TRANSACTION INFO"},
                           {71, "SESSION VARIABLE"},
                           {72, "WORKLOAD REPLAY CONTEXT"},
                           {73, "SQL REPLY OPTIONS"},
                           {74, "SQL PRINT OPTIONS"},
                           {75, "DROP STATEMENT ID"},
                           {76, "TABLE PARAMETER"},
                           {77, "INCOMPLETE PARAMETER"},
                           {78, "CLIENT ROUTING INFO"}};

// The position is the option key. Key 0 has no name, and its nullptr keeps ConnectionID at 1;
// without that entry each name would slip down by one key. The last named key is 56, LRRPingTime.
// FlagSet1 is key 53, and the names of its single bits are in the next table.
const char* const ConnectOptions[] = {nullptr,
                                      "ConnectionID",
                                      "CompleteArrayExecution",
                                      "ClientLocale",
                                      "SupportsLargeBulkOperations",
                                      "DistributionEnabled",
                                      "PrimaryConnectionId",
                                      "PrimaryConnectionHost",
                                      "PrimaryConnectionPort",
                                      "CompleteDatatypeSupport",
                                      "LargeNumberOfParametersSupport",
                                      "SystemID",
                                      "DataFormatVersion",
                                      "TarqVarcharMode",
                                      "SelectForUpdateSupported",
                                      "ClientDistributionMode",
                                      "EngineDataFormatVersion",
                                      "DistributionProtocolVersion",
                                      "SplitBatchCommands",
                                      "UseTransactionFlagsOnly",
                                      "RowSlotImageParameter",
                                      "IgnoreUnknownParts",
                                      "TableOutputParameterMetadataSupport",
                                      "DataFormatVersion2",
                                      "ItabParameter",
                                      "DescribeTableOutputParameter",
                                      "ColumnarResultSet",
                                      "ScrollableResultSet",
                                      "ClientInfoNullValueSupported",
                                      "AssociatedConnectionID",
                                      "NonTransactionalPrepare",
                                      "PlxEnabled",
                                      "OSUser",
                                      "RowSlotImageResultSet",
                                      "Endianness",
                                      "UpdateTopologyAnwhere",
                                      "EnableArrayType",
                                      "ImplicitLobStreaming",
                                      "CachedViewProperty",
                                      "XOpenXAProtocolSupported",
                                      "MasterCommitRedirectionSupported",
                                      "ActiveActiveProtocolVersion",
                                      "ActiveActiveConnectionOriginSite",
                                      "QueryTimeoutSupported",
                                      "FullVersionString",
                                      "DatabaseName",
                                      "BuildPlatform",
                                      "ImplicitXASessionSupported",
                                      "ClientSideColumnEncryptionVersion",
                                      "CompressionLevelAndFlags",
                                      "ClientSideReExecutionSupported",
                                      "ClientReconnectWaitTimeout",
                                      "OriginalAnchorConnectionID",
                                      "FlagSet1",
                                      "TopologyNetworkGroup",
                                      "IPAddress",
                                      "LRRPingTime"};

// The position is a bit number, not a mask: bit 3 is Support32BitFetchSize. Its mask, 8, used as
// an index would pick SupportSessionContextPartOnConnect instead.
const char* const FlagSet1Bits[] = {"HoldCursorOverRollbackSupported",
                                    "SupportDropStatementIDPart",
                                    "SupportFullCompileOnPrepare",
                                    "Support32BitFetchSize",
                                    "SupportSessionContextOnSecondary",
                                    "SupportSavepointSQL",
                                    "SupportDeferredPrepare",
                                    "SupportImplicitXAJoinOnPrepare",
                                    "SupportSessionContextPartOnConnect",
                                    "SupportInputTableParameter",
                                    "SupportIdlePing",
                                    "SupportIdlePingDuringRequest",
                                    "LobLocator0FullValueOK",
                                    "SupportClientRoutingInfo",
                                    "DisabledClientRouting_IgnoreTopology"};

// The codes run without a gap from 0 to 35 and then jump to 45, 51, 55 and further up to 82. A
// code in between, such as 40, has no row and yields null.
const Named DataTypeCodes[] = {
    {0, "NULL"},           {1, "TINYINT"},      {2, "SMALLINT"},     {3, "INT"},        {4, "BIGINT"},
    {5, "DECIMAL"},        {6, "REAL"},         {7, "DOUBLE"},       {8, "CHAR"},       {9, "VARCHAR1"},
    {10, "NCHAR"},         {11, "NVARCHAR"},    {12, "BINARY"},      {13, "VARBINARY"}, {14, "DATE"},
    {15, "TIME"},          {16, "TIMESTAMP"},   {17, "TIME_TZ"},     {18, "TIME_LTZ"},  {19, "TIMESTAMP_TZ"},
    {20, "TIMESTAMP_LTZ"}, {21, "INTERVAL_YM"}, {22, "INTERVAL_DS"}, {23, "ROWID"},     {24, "UROWID"},
    {25, "CLOB"},          {26, "NCLOB"},       {27, "BLOB"},        {28, "BOOLEAN"},   {29, "STRING"},
    {30, "NSTRING"},       {31, "LOCATOR"},     {32, "NLOCATOR"},    {33, "BSTRING"},   {34, "DECIMAL_DIGIT_ARRAY"},
    {35, "VARCHAR2"},      {45, "TABLE"},       {51, "TEXT"},        {52, "SHORTTEXT"}, {53, "BINTEXT"},
    {55, "ALPHANUM"},      {61, "LONGDATE"},    {62, "SECONDDATE"},  {63, "DAYDATE"},   {64, "SECONDTIME"},
    {74, "GEOMETRY"},      {75, "POINT"},       {76, "FIXED16"},     {81, "FIXED8"},    {82, "FIXED12"}};

// A numbering of its own that must not be mixed with DataTypeCodes, although both are one-byte
// codes and share names. INT is 73 here and 3 there, and the value 64 means LONGDATE here but
// SECONDTIME there.
const Named PartitionColumnTypes[] = {{64, "LONGDATE"},      {65, "ALPHANUM"},   {66, "FIXED"},    {67, "FIXEDSTRING"},
                                      {68, "DATE"},          {70, "FLOAT"},      {73, "INT"},      {76, "SDFLOAT"},
                                      {77, "DECIMAL_FLOAT"}, {82, "RAW"},        {83, "STRING"},   {84, "TEXT_OLD"},
                                      {86, "TEXT"},          {100, "DOUBLE"},    {101, "DAYDATE"}, {115, "SECONDDATE"},
                                      {116, "TIME"},         {117, "SECONDTIME"}};

}  // namespace

// The order of output, independent of how the set was filled: a set of LastPacket and FirstPacket
// prints as (FIRST_PACKET|LAST_PACKET). An attribute missing from this list is not printed even
// when it is set. The extern declaration in the included header gives the array external linkage;
// const alone would make it local to this source file. The bound has to agree with that
// declaration.
const PartAttributesEnum PartAttributesPrintOrder[5] = {
    PartAttributesEnum::FirstPacket, PartAttributesEnum::NextPacket, PartAttributesEnum::LastPacket,
    PartAttributesEnum::ResultSetClosed, PartAttributesEnum::RowNotFound};

// Each option listed needs a case in commandOptionName, because the set printer streams the name
// without a null test. The two hold options are neighbours, so a set of both prints as
// (HOLD_OVER_COMMIT|HOLD_OVER_ROLLBACK).
const CommandOptionEnum CommandOptionsPrintOrder[6] = {
    CommandOptionEnum::SelfetchOff,      CommandOptionEnum::ScrollableCursor, CommandOptionEnum::HoldOverCommit,
    CommandOptionEnum::HoldOverRollback, CommandOptionEnum::ExecuteLocally,   CommandOptionEnum::NoResultSetClose};

// The parameter is the raw byte rather than an enumerator, so a value read from a packet can be
// passed on without checking it first; the same holds for the other functions that take an
// unsigned char.
const char* segmentKindName(unsigned char kind) { return lookup(SegmentKinds, kind); }
const char* messageTypeName(unsigned char type) { return lookup(MessageTypes, type); }

// The code is signed, so it needs a test at both ends: -1 and 29 give null, 0 gives NIL and 28
// gives the last name.
const char* functionCodeName(short code) {
  // The lower test has to come before the indexing. The upper bound is computed from the array,
  // here 29 entries, and follows it when a name is appended.
  return code >= 0 && code < short(sizeof FunctionCodes / sizeof *FunctionCodes) ? FunctionCodes[code] : nullptr;
}

const char* partKindName(unsigned char kind) { return lookup(PartKinds, kind); }

// Maps single attributes, not a combined byte of several; the printer of a set calls it once for
// each member it finds. With no default label, a compiler that checks switches over enumerations
// can point out an enumerator that lacks a case.
const char* partAttributeName(PartAttributesEnum attribute) {
  switch (attribute) {
    case PartAttributesEnum::LastPacket:
      return "LAST_PACKET";
    case PartAttributesEnum::NextPacket:
      return "NEXT_PACKET";
    case PartAttributesEnum::FirstPacket:
      return "FIRST_PACKET";
    case PartAttributesEnum::RowNotFound:
      return "ROW_NOT_FOUND";
    case PartAttributesEnum::ResultSetClosed:
      return "RESULTSET_CLOSED";
  }
  // An enumeration variable can hold a number that is no enumerator, for instance after a cast
  // from a byte, and such a value ends here.
  return nullptr;
}

// Works like partAttributeName, one option per call. The order of the cases has no effect on the
// output, which follows CommandOptionsPrintOrder.
const char* commandOptionName(CommandOptionEnum option) {
  switch (option) {
    case CommandOptionEnum::SelfetchOff:
      return "SELFETCH_OFF";
    case CommandOptionEnum::NoResultSetClose:
      return "NO_RESULTSET_CLOSE";
    case CommandOptionEnum::HoldOverCommit:
      return "HOLD_OVER_COMMIT";
    case CommandOptionEnum::ExecuteLocally:
      return "EXECUTE_LOCALLY";
    case CommandOptionEnum::ScrollableCursor:
      return "SCROLLABLE_CURSOR";
    case CommandOptionEnum::HoldOverRollback:
      return "HOLD_OVER_ROLLBACK";
  }
  return nullptr;
}

// Null has two sources that a caller cannot tell apart: key 0 passes the bounds test and reads the
// nullptr stored in the table, while a key of 57 or more fails the test.
const char* connectOptionName(unsigned char key) {
  // The key is unsigned, so the upper bound is the only one to test.
  return key < sizeof ConnectOptions / sizeof *ConnectOptions ? ConnectOptions[key] : nullptr;
}

// Expects the number of one bit, so a caller with a flag word has to go through its bits one at a
// time. Bits 0 to 14 have names; 15 and above give null.
const char* flagSet1Name(unsigned bit) {
  return bit < sizeof FlagSet1Bits / sizeof *FlagSet1Bits ? FlagSet1Bits[bit] : nullptr;
}

const char* dataTypeCodeName(unsigned char code) { return lookup(DataTypeCodes, code); }

// Knows the methods 0, 1 and 2. Any other byte falls to the default label and gives null, which
// the stream operator turns into text such as UNKNOWN(3).
const char* partitionMethodName(unsigned char method) {
  switch (method) {
    case 0:
      return "NONE";
    case 1:
      return "ROUNDROBIN";
    case 2:
      return "HASH";
    default:
      return nullptr;
  }
}

const char* partitionColumnTypeName(unsigned char type) { return lookup(PartitionColumnTypes, type); }

// The blank in front is part of each name, so a caller that joins or compares these strings has to
// allow for it: 2 gives a blank followed by EQ.
const char* partitionComparisonName(unsigned char comparison) {
  // Static, so the array of pointers is set up once and not on each call.
  static const char* const names[] = {" GT", " GE", " EQ", " NE", " LE", " LT"};
  // The 6 is the number of names above and has to change together with them, as it is not computed
  // from the array.
  return comparison < 6 ? names[comparison] : nullptr;
}

}  // namespace Communication::Protocol
