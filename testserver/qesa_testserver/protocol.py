"""Numbers of the packet protocol: message types, function codes, part kinds,
type codes and option keys. Only what the server reads or writes is named."""

# Segment kinds
SEG_REQUEST = 1
SEG_REPLY = 2
SEG_ERROR = 5

# Message types of request segments
class MT:
    NIL = 0
    EXECUTEDIRECT = 2
    PREPARE = 3
    TARQSTREAM = 4
    XASTART = 5
    XAJOIN = 6
    EXECUTE = 13
    READLOB = 16
    WRITELOB = 17
    FINDLOB = 18
    PING = 25
    AUTHENTICATE = 65
    CONNECT = 66
    COMMIT = 67
    ROLLBACK = 68
    CLOSERESULTSET = 69
    DROPSTATEMENTID = 70
    FETCHNEXT = 71
    FETCHABSOLUTE = 72
    FETCHRELATIVE = 73
    FETCHFIRST = 74
    FETCHLAST = 75
    DISCONNECT = 77
    EXECUTEITAB = 78
    FETCHNEXTITAB = 79
    INSERTNEXTITAB = 80
    INSERTNEXTPARAMETER = 91
    DBCONNECTINFO = 82
    XOPENXASTART = 83
    XOPENXAEND = 84
    XOPENXAPREPARE = 85
    XOPENXACOMMIT = 86
    XOPENXAROLLBACK = 87
    XOPENXARECOVER = 88
    XOPENXAFORGET = 89


MESSAGE_TYPE_NAMES = {v: k for k, v in vars(MT).items() if not k.startswith('_')}
MESSAGE_TYPE_NAMES[MT.DBCONNECTINFO] = 'DBCONNECTINFO'


def message_type_by_name(name):
    """'EXECUTEDIRECT' -> 2; also accepts the number as text."""
    key = name.strip().upper().replace(' ', '').replace('_', '')
    if key.isdigit():
        return int(key)
    for value, known in MESSAGE_TYPE_NAMES.items():
        if known.replace('_', '') == key:
            return value
    raise ValueError('unknown message type %r' % name)


# Function codes of reply segments
class FC:
    NIL = 0
    DDL = 1
    INSERT = 2
    UPDATE = 3
    DELETE = 4
    SELECT = 5
    SELECT_FOR_UPDATE = 6
    DB_PROCEDURE_CALL = 8
    FETCH = 10
    COMMIT = 11
    ROLLBACK = 12
    SAVEPOINT = 13
    CONNECT = 14
    WRITELOB = 15
    READLOB = 16
    PING = 17
    FINDLOB = 20
    DISCONNECT = 18
    CLOSE_CURSOR = 19
    PARAMETER_STREAMING = 28


# Part kinds
class PK:
    COMMAND = 3
    READLOBREQUEST = 17
    READLOBREPLY = 18
    WRITELOBREQUEST = 28
    WRITELOBREPLY = 30
    FINDLOBREQUEST = 49
    FINDLOBREPLY = 50
    RESULTSET = 5
    ERROR = 6
    STATEMENTID = 10
    TRANSACTIONID = 11
    ROWSAFFECTED = 12
    RESULTSETID = 13
    TOPOLOGYINFORMATION = 15
    TABLELOCATION = 16
    CLIENTCONTEXT = 29
    PARAMETERS = 32
    AUTHENTICATION = 33
    SESSIONCONTEXT = 34
    CLIENTID = 35
    PROFILE = 38
    STATEMENTCONTEXT = 39
    PARTITIONINFO = 40
    OUTPUTPARAMETERS = 41
    CONNECTOPTIONS = 42
    COMMITOPTIONS = 43
    FETCHOPTIONS = 44
    FETCHSIZE = 45
    ITABRESULTCHUNK = 56
    PLXREQUESTMETADATA = 60
    PLXREPLYMETADATA = 61
    PARAMETERMETADATA = 47
    RESULTSETMETADATA = 48
    CLIENTINFO = 57
    TRANSACTIONFLAGS = 64
    DBCONNECTINFO = 67
    XATRANSACTIONINFO = 70
    SESSIONVARIABLE = 71
    WORKLOADREPLAYCONTEXT = 72
    SQLREPLYOPTIONS = 73
    SQLPRINTOPTIONS = 74
    DROPSTATEMENTID = 75


# Part attribute bits
ATTR_LAST_PACKET = 0x01
ATTR_NEXT_PACKET = 0x02
ATTR_FIRST_PACKET = 0x04
ATTR_ROW_NOT_FOUND = 0x08
ATTR_RESULTSET_CLOSED = 0x10

# Packet option bit
PACKET_COMPRESSED = 0x02


# Wire type codes
class TC:
    NULL = 0
    TINYINT = 1
    SMALLINT = 2
    INT = 3
    BIGINT = 4
    DECIMAL = 5
    REAL = 6
    DOUBLE = 7
    CHAR = 8
    VARCHAR1 = 9
    NCHAR = 10
    NVARCHAR = 11
    BINARY = 12
    VARBINARY = 13
    DATE = 14
    TIME = 15
    TIMESTAMP = 16
    CLOB = 25
    NCLOB = 26
    BLOB = 27
    BOOLEAN = 28
    STRING = 29
    NSTRING = 30
    BSTRING = 33
    VARCHAR2 = 35
    SHORTTEXT = 52
    ALPHANUM = 55
    LONGDATE = 61
    SECONDDATE = 62
    DAYDATE = 63
    SECONDTIME = 64
    FIXED16 = 76
    FIXED8 = 81
    FIXED12 = 82


# Connect option keys
class CO:
    ConnectionID = 1
    CompleteArrayExecution = 2
    SupportsLargeBulkOperations = 4
    DistributionEnabled = 5
    SystemID = 11
    DataFormatVersion = 12
    SelectForUpdateSupported = 14
    ClientDistributionMode = 15
    EngineDataFormatVersion = 16
    DistributionProtocolVersion = 17
    SplitBatchCommands = 18
    IgnoreUnknownParts = 21
    DataFormatVersion2 = 23
    ScrollableResultSet = 27
    ClientInfoNullValueSupported = 28
    NonTransactionalPrepare = 30
    OSUser = 32
    Endianness = 34
    CachedViewProperty = 38
    XOpenXAProtocolSupported = 39
    ActiveActiveProtocolVersion = 41
    QueryTimeoutSupported = 43
    FullVersionString = 44
    DatabaseName = 45
    ClientSideColumnEncryptionVersion = 48
    CompressionLevelAndFlags = 49
    ClientReconnectWaitTimeout = 51
    FlagSet1 = 53
    LRRPingTime = 56


# FlagSet1 bits
FLAG_HOLD_CURSOR_OVER_ROLLBACK = 0x1
FLAG_DROP_STATEMENT_ID_PART = 0x2
FLAG_FULL_COMPILE_ON_PREPARE = 0x4
FLAG_32BIT_FETCH_SIZE = 0x8
FLAG_SESSION_CONTEXT_ON_CONNECT = 0x100
FLAG_INPUT_TABLE_PARAMETER = 0x200
FLAG_IDLE_PING = 0x400
FLAG_IDLE_PING_DURING_REQUEST = 0x800

# Compression flags the client announces; both bits switch request compression on
COMPRESS_ANNOUNCED = 0x100
COMPRESS_ENABLED = 0x200

# Error levels
LEVEL_WARNING = 0
LEVEL_ERROR = 1
LEVEL_FATAL = 2

# The 14-byte initialisation request every client sends first
INIT_REQUEST = bytes([0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x14, 0x04, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01])
# Our 8-byte answer: protocol major 4, minor 20, little-endian (1), and zeros.
# The client reads and ignores it.
INIT_REPLY = bytes([0x04, 0x14, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00])

PACKET_HEADER_SIZE = 32
SEGMENT_HEADER_SIZE = 24
PART_HEADER_SIZE = 16
