#pragma once
// The logical connection: one per application connection, created and
// released by its environment. Every connection-bound object reaches it
// through its ConnectionItem base (the first polymorphic base, so a
// Connection* and its ConnectionItem* are one address). `init` is its one
// reset routine: run at the end of construction and by `close`, so a member
// reads the same after both unless close keeps the logon data.
//
// Lock order: m_apiMutex (held by the public layer for a whole call), then
// m_stateMutex, then a physical connection's mutex.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "BasisClient/Synchronization/SpinLock.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/Foundation/Encoding/BuildWatch.hpp"
#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/KeyStore/UUID.hpp"
#include "Interfaces/VELQOR/Connection/BackOffTimer.hpp"
#include "Interfaces/VELQOR/Connection/CancelLogon.hpp"
#include "Interfaces/VELQOR/Connection/ClientInfo.hpp"
#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionProfile.hpp"
#include "Interfaces/VELQOR/Connection/LostTransaction.hpp"
#include "Interfaces/VELQOR/Connection/ParseInfoCache.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnectionOwner.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnectionSet.hpp"
#include "Interfaces/VELQOR/Connection/SessionVariableCache.hpp"
#include "Interfaces/VELQOR/Connection/StatementID.hpp"
#include "Interfaces/VELQOR/Connection/SystemInfo.hpp"
#include "Interfaces/VELQOR/Connection/Transaction.hpp"
#include "Interfaces/VELQOR/Connection/TransactionConnection.hpp"
#include "Interfaces/VELQOR/Connection/WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Connection/XopenBranch.hpp"
#include "Interfaces/VELQOR/Packet/StatementContextInfo.hpp"
#include "Interfaces/VELQOR/Packet/TransactionAction.hpp"
#include "Interfaces/VELQOR/Packet/TransactionFlagsReader.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "Interfaces/VELQOR/Transport/SecretString.hpp"
#include "Interfaces/VELQOR/Transport/StopWatch.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/MultiLineOptionParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/map.hpp"
#include "mio/base/impl/set.hpp"
#include "mio/base/impl/shared_ptr.hpp"
#include "mio/base/impl/vector.hpp"
#include "mio/impl/rng_mt.hpp"

namespace Communication::Protocol {
class Segment;
}

namespace VELQOR {

class Environment;
struct VELQOR_Xid;
class VELQOR_XidList;
class ResultSetID;
class KeptLOBs;
class ReplyPacket;
class ReplySegment;
struct StatementContextRecords;
class PendingPrefetch;
class Statement;
class PreparedStatement;

class Connection : public RuntimeItem,
                   public ConnectionItem,
                   public ConnectionProfile,
                   public PhysicalConnectionOwner,
                   public TransactionConnection {
 public:
  enum SQLMode : std::int32_t { SQLMODE_INTERNAL = 2, SQLMODE_ANSI, SQLMODE_DB2, SQLMODE_ORACLE, SQLMODE_ZYRCL };
  enum PartitionSelectStrategy : std::int32_t { FIRSTFIT = 1, ROUNDROBIN = 2, SELECTONE = 3 };
  enum PrimaryConnectionPolicy : std::int32_t { ANCHOR = 1, LASTEXECUTE = 2, LASTPRIMARY = 3 };
  // Room a request without a STATEMENT CONTEXT part keeps for one, should a
  // reply bring a context before the request is sent.
  static constexpr unsigned StatementContextRoom = 512;
  enum CursorHoldability : std::int32_t {
    HOLD_CURSORS_OVER_COMMIT = 20,
    HOLD_CURSORS_NONE = 21,
    HOLD_CURSORS_OVER_ROLLBACK = 22,
    HOLD_CURSORS_OVER_COMMIT_AND_ROLLBACK = 23
  };
  struct ServerVersion {
    std::uint32_t major = 0, revision = 0, patch = 0;
    std::uint64_t build = 0;
  };

  // The flag set of one request through the request cycle. Bits 1, 2 and 6
  // belong to the statement, result-set and LOB code and are carried unchanged.
  struct ExecutionFlags {
    static constexpr std::uint32_t prepareCommand = 0x10;
    static constexpr std::uint32_t setLastExecuteConnection = 0x20;
    static constexpr std::uint32_t noReconnect = 0x80;
    static constexpr std::uint32_t hintRouted = 0x200;
    static constexpr std::uint32_t forceRouted = 0x400;
    static constexpr std::uint32_t commitCommand = 0x800;
    static constexpr std::uint32_t rollbackCommand = 0x1000;
    static constexpr std::uint32_t reexecuteAfterReconnect = 0x2000;
    static constexpr std::uint32_t receiveFallbackAllowed = 0x4000;
    // An application's statement that ends the transaction on the server (a
    // COMMIT or ROLLBACK, a DDL statement under DDL autocommit): a lost reply
    // leaves its outcome unknown, and loses nothing the application has not ended.
    static constexpr std::uint32_t statementEndsTransaction = 0x8000;
    // The sets used by the connection itself.
    static constexpr std::uint32_t InternalSql = 0x42;
    static constexpr std::uint32_t Drop = 0xc2;
    static constexpr std::uint32_t Commit = 0x842;
    static constexpr std::uint32_t Rollback = 0x1042;

    constexpr ExecutionFlags(std::uint32_t bits = 0) noexcept : value(bits) {}  // NOLINT: flags pass as numbers
    [[nodiscard]] constexpr bool has(std::uint32_t bit) const noexcept { return (value & bit) != 0; }
    std::uint32_t value;
  };

  static const char* const sqlModes[7];
  static constexpr std::uint32_t DEFAULT_NODE_CONNECT_TIMEOUT = 60000;
  static constexpr std::uint32_t DEFAULT_WEBSOCKET_PING_TIMEOUT = 30000;
  static constexpr std::uint64_t DEFAULT_PROXY_PORT = 1080;
  static constexpr std::int32_t DEFAULT_MAX_LAZY_DROPPED_STATEMENTS = 50;

  Connection(Environment& environment, mion::allocator& allocator);
  // A new, unconnected connection for cancel's side session, with the
  // source's settings as they are now (same thread only) or as given.
  explicit Connection(const Connection* source);
  Connection(const Connection* source, const CancelLogon::Settings& settings);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The first flag has no effect.
  void init(bool, bool resetLogonData, bool endTransaction, bool commitOnEnd, bool resetWireCounters);
  [[nodiscard]] VELQOR_Retcode close(bool commit = false, bool keepTransaction = false, bool keepLogonData = false,
                                     bool commitOnEnd = false, bool resetWireCounters = false);

  [[nodiscard]] bool isClosed() const;
  [[nodiscard]] bool isConnectionDistributionEnabled() const noexcept {
    return m_distributionMode == Communication::Protocol::DistributionMode::Connection ||
           m_distributionMode == Communication::Protocol::DistributionMode::All;
  }
  [[nodiscard]] bool isRouteDirectExecuteEnabled() const noexcept {
    return m_routeDirectExecute && m_locationsPerSite >= 2 &&
           static_cast<int>(m_distributionMode) >
               static_cast<int>(Communication::Protocol::DistributionMode::Connection);
  }
  // From the ISOLATIONLEVEL property; 1 when absent or not understood.
  [[nodiscard]] int getIsolationLevel() const;
  [[nodiscard]] const char* getSQLModeName() const noexcept;
  // Results carry the cached-view meta columns (CACHEDVIEWTS asked for and the server agreed).
  [[nodiscard]] bool hasCachedViewTimestamps() const noexcept { return m_cachedViewTimestamps; }
  // A batch request that holds `rows` rows takes no more: 32,767 unless the
  // server grants large bulk operations. Every batch road asks here.
  [[nodiscard]] bool isBatchRequestFull(std::uint64_t rows) const noexcept {
    return rows >= static_cast<std::uint64_t>(m_maxBatchRows);
  }

  // Connect preparation (ConnectionProperties.cpp).
  // Validates and completes m_connectProperties and copies them into members.
  [[nodiscard]] VELQOR_Retcode checkProperties();
  [[nodiscard]] VELQOR_Retcode checkPropertiesWebSocket();
  // Security switches and numbers take only their own values (client error 93
  // otherwise); switches are rewritten as "1" or "0" so that every later
  // reader agrees.
  [[nodiscard]] VELQOR_Retcode checkPropertyValues();
  // Keys the library does not know stay (the server may know them) and are named in the trace.
  void traceUnknownProperties() const;
  [[nodiscard]] VELQOR_Retcode checkPropertiesNetworkGroup();
  // 0 without SPATIALTYPES, 2 for "2", else its boolean value.
  [[nodiscard]] int evaluateSpatialSupport() const;
  // 0 found, 1 reserved key, 100 not found or store error (error set).
  [[nodiscard]] int evaluateKey(const char* key);
  // Connection-specific tracing to "stdout" or "stderr" from traceOptions and traceFile.
  [[nodiscard]] VELQOR_Retcode startConnectionTracing(const ConnectProperties& properties);
  [[nodiscard]] const char* getSiteTypeString(int siteType) const noexcept;
  // SITETYPE text to site type: PRIMARY 1, SECONDARY 2, TERTIARY 3, else 0.
  [[nodiscard]] static int parseSiteType(const char* text) noexcept;
  void setWrongSiteTypeError(int siteType);

  // Connect steps of one pass (ConnectionConnect.cpp).
  // User (when it has characters), password and host of the connect call.
  void setLogonData(const char* host, std::int64_t hostLength, const char* user, std::int64_t userLength,
                    const char* password, std::int64_t passwordLength, VELQOR_StringEncodingType::Encoding encoding);
  // Connect with host list, user and password; text2 is not used. The first
  // form connects with no properties.
  [[nodiscard]] VELQOR_Retcode connect(const char* host, std::int64_t hostLength, const char* text2,
                                       std::int64_t text2Length, const char* user, std::int64_t userLength,
                                       const char* password, std::int64_t passwordLength,
                                       VELQOR_StringEncodingType::Encoding encoding);
  [[nodiscard]] VELQOR_Retcode connect(const char* host, std::int64_t hostLength, const char* text2,
                                       std::int64_t text2Length, const char* user, std::int64_t userLength,
                                       const char* password, std::int64_t passwordLength,
                                       VELQOR_StringEncodingType::Encoding encoding,
                                       const ConnectProperties& properties, int* connectionIdOut);
  // The main connect: candidates tried in order within the time-outs, the
  // first good session becomes the anchor. reconnect: after a lost session.
  [[nodiscard]] VELQOR_Retcode connect(const char* host, std::int64_t hostLength, const char* user,
                                       std::int64_t userLength, const char* password, std::int64_t passwordLength,
                                       VELQOR_StringEncodingType::Encoding encoding,
                                       const ConnectProperties& properties, bool reconnect, int* connectionIdOut);

  // Physical connect and logon of one candidate (ConnectionLogon.cpp).
  // Creates and opens a session; with a database name asks the server which
  // process serves it and moves there once.
  virtual VELQOR_Retcode getPhysicalConnection(mion::smart_ptr<Location> location,
                                               mion::shared_ptr<PhysicalConnection>& physicalConnection,
                                               LocationManager& locationManager, SiteVolumeID& expectedMaster,
                                               StopWatch& stopWatch, bool allowDatabaseRedirect);
  // Logs an opened session on and takes over what the server answered.
  virtual VELQOR_Retcode doConnection(bool reconnect, PhysicalConnection& physicalConnection, StopWatch& stopWatch,
                                      bool& mismatch, int& indexServerCount, mion::smart_ptr<Location>& redirect);
  void updateSystemReplicationAnchorSystemType();
  void setFlagsFromConnectionProperties(bool reconnect);
  void setDBSIDFromConnectOptions(EncodedString& dbsid, Communication::Protocol::ConnectOptionsPart& options);
  [[nodiscard]] VELQOR_Retcode evaluateConnectOptions(PhysicalConnection& physicalConnection,
                                                      Communication::Protocol::ConnectOptionsPart& options,
                                                      int& indexServerCount, bool& mismatch, bool full);

  // Topology and session state the server reports (ConnectionTopology.cpp,
  // ConnectionSessionVariables.cpp). A bad topology is ignored from then on
  // (OK), unless SITETYPE PRIMARY/SECONDARY was asked for (error 206).
  virtual VELQOR_Retcode updateTopology(PhysicalConnection& pc, const Communication::Protocol::Segment& reply,
                                        int& indexServerCount, const EncodedString* dbsid);
  VELQOR_Retcode doUpdateTopology(PhysicalConnection& pc, Communication::Protocol::TopologyInformationPart& part,
                                  int& indexServerCount, const EncodedString* dbsid);
  // Splits the host field into host and port; false with the reason for an
  // invalid host or port or a port-forwarded own location.
  bool validateAndUpdateTopologyRecord(TopologyUpdateRecord& record, std::uint16_t connectPort, const char** reason);
  // The bool has no effect.
  VELQOR_Retcode traceAndIgnoreBadTopology(PhysicalConnection& pc, mion::vector<TopologyUpdateRecord>& records, bool,
                                           const char* reason);
  VELQOR_Retcode setIgnoreTopology(const char* reason);
  // forceReconnect is set when connection distribution is switched on or off
  // with other than one index server.
  void updateDistributionMode(Communication::Protocol::DistributionMode mode, int indexServerCount,
                              bool& forceReconnect);
  // "M.RR.PPP.QQ.BBBBBBBBBB"; all outputs 0 and false when malformed.
  static bool parseServerFullVersionString(const unsigned char* text, unsigned long length, std::uint32_t& major,
                                           std::uint32_t& revision, std::uint32_t& patch, std::uint64_t& build);
  void getServerVersion(Communication::Protocol::ConnectOptionsPart& options);
  void updateClientsideEncryptionVersion(Communication::Protocol::ConnectOptionsPart& options, bool& forceReconnect);
  // Every reply: its SESSION VARIABLE part goes to every other session.
  VELQOR_Retcode updateSessionVariableCache(PhysicalConnection& pc, const Communication::Protocol::Segment& reply,
                                            Error& error);
  // The current schema as "_SYS_DEFAULT_SCHEMA" to every other session.
  VELQOR_Retcode setCurrentSchemaInSessionVariableCache(PhysicalConnection& pc, Error& error);

  // Connection features and server information (ConnectionFeatures.cpp).
  // Modes outside 3..6 become INTERNAL; leaving ZYRCL drops the keys it forced.
  void setSQLMode(int mode);
  void clearZYRCLProperties();
  [[nodiscard]] VELQOR_Retcode getCurrentSchema(void* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                                std::size_t bufferSize, std::int64_t* length) const;
  // "SQLCURS_1", "SQLCURS_2", ... unique per connection across threads.
  void getNextCursorName(EncodedString& name);
  // SELECT CURRENT_USER on a statement of its own; user is empty unless OK.
  VELQOR_Retcode getCurrentUserFromServer(mion::string& user);
  [[nodiscard]] int getKernelVersion() const noexcept { return m_kernelVersion; }
  // Every connect property and the settings in use; error 5 without a session.
  VELQOR_Retcode getConnectionFeatures(ConnectProperties& features);
  // From IGNORESERVERWARNINGS: true ignores every warning, else a list of codes.
  void setIgnoreServerWarnings();
  // 0 when statements may be force-routed now, else the client error to record.
  [[nodiscard]] int getForceRoutedErrorCode() const;
  Ostream& distTrace(Ostream& os) const;

  // Statement housekeeping and cancel (ConnectionHousekeeping.cpp).
  // A statement on the connection's allocator; null with the memory error recorded.
  [[nodiscard]] Statement* createStatement();
  // A prepared statement on the connection's allocator; null with the memory error recorded.
  [[nodiscard]] PreparedStatement* createPreparedStatement();
  // Hands the statement's counters to the connection, then destroys it.
  void releaseStatement(Statement* statement) noexcept;
  // Queues the drop on the statement's session; false when it cannot wait there.
  bool enqueueLazyDropStatement(const StatementID& id);
  // Deferred while a reply is awaited, else queued or sent at once; never reported.
  void dropStatement(const StatementID& id);
  // CLOSERESULTSET for the cursor (id 0: nothing); the statement, when given,
  // takes the reply's server statistics. A cursor whose LOBs are kept alive
  // closes when the last of them does.
  VELQOR_Retcode closeCursor(const ResultSetID& id, Error& error, ConnectionItem* statement);
  // The LOBs kept alive beyond their results (made by KeepAliveLOBs::of on
  // first use) and the next of their indexes, from 1.
  [[nodiscard]] KeptLOBs* keptLOBs() const noexcept { return m_keepAliveLOBs; }
  void setKeptLOBs(KeptLOBs* lobs) noexcept { m_keepAliveLOBs = lobs; }
  [[nodiscard]] std::int64_t getNextLOBIndex() noexcept { return std::int64_t(++m_nextLobIndex); }
  VELQOR_Retcode dropCursor(const ResultSetID& id, Error& error, ConnectionItem* statement);
  // From another thread, without the API mutex: a side connection asks the
  // server to cancel (force: disconnect) the blocked session. NO_DATA_FOUND
  // without a request in flight. The cancel's own failure goes into error,
  // never into the connection's, which the request writes meanwhile.
  VELQOR_Retcode cancel(bool force, Error& error);
  void setError(const Error& error);
  [[nodiscard]] static constexpr std::int64_t getPreferredLOBSize() noexcept { return 1047552; }

  // Connect by URL is not offered: refreshes the trace options and fails
  // with the memory-allocation error, without network activity.
  [[nodiscard]] VELQOR_Retcode connect(const char* url, std::int64_t urlLength, const char* text2,
                                       std::int64_t text2Length, VELQOR_StringEncodingType::Encoding encoding,
                                       const ConnectProperties& properties);
  // Ends the sessions; the session cookie goes too unless kept. The first flag has no effect.
  VELQOR_Retcode release(bool, bool keepSessionCookie);
  // A location on port 443 switches encryption on unless ENCRYPT is explicitly false.
  void applyPort443Encryption();
  // The budget of the next candidate in ms (0: none) within what remains of
  // the overall watch; false with error 52 when nothing remains.
  [[nodiscard]] bool getNodeConnectBudget(const StopWatch& overall, std::uint32_t& budget);

  // The outermost hold is one call of the application: an abort from its
  // start to its end ends it, wherever it lands (see abort).
  void lock() {
    m_apiMutex.lock();
    if (m_apiMutex.getLockCount() == 1) markCall_(true);
  }
  void unlock() {
    if (m_apiMutex.getLockCount() == 1) markCall_(false);
    m_apiMutex.unlock();
  }
  [[nodiscard]] bool isLockedByCaller() const noexcept { return m_apiMutex.isLockedBySelf(); }

  Environment* getEnvironment() const noexcept { return m_environment; }
  Tracer* getTracer() const noexcept override { return tracer; }

  // What the sessions and the request packets need (RequestConnection).
  RequestSession* findPhysicalConnection(int clientConnectionId) override;
  RequestSession* firstPhysicalConnection() override;
  int getAnchorConnectionId() const override { return m_physicalConnections.m_anchorConnectionId; }
  int getPrimaryConnection() const override { return m_transaction.getPrimaryConnection(); }
  bool isSessionContextHandlingNecessary() const override;
  bool isSessionContextSent() const override { return m_sessionContextSent; }
  void setSessionContextSent() override { m_sessionContextSent = true; }
  bool isQueryTimeoutSupported() const override { return m_queryTimeoutSupported; }
  bool ignoresUnknownParts() const override { return m_serverIgnoresUnknownParts; }
  bool isClientInfoNullValueSupported() const override { return m_clientInfoNullValues; }
  std::vector<ClientInfoEntry> getClientInfo() const override;
  bool hasClientInfoFailure() const override { return m_clientInfo.hasAllocationFailed(); }
  StatementContextInfo& getStatementSequenceInfo() override { return m_statementContext; }
  // A buffer of the standard size goes into the one spare slot, a larger one
  // back to the process's LargePacketStore; any other is freed.
  void releasePacket(void* buffer, std::uint64_t size) override;
  // One the process's LargePacketStore keeps for `bytes`, or a new one with
  // some room beyond `bytes`.
  void* lendLargePacket(std::uint64_t bytes, std::uint64_t limit, std::uint64_t& capacity) noexcept override;
  // The bytes and number of the request buffers this connection keeps for
  // later requests (the large ones are the process's); read while no request
  // runs (tests and diagnostics).
  std::uint64_t keptPacketBytes(std::size_t& buffers) const noexcept;
  bool isIgnoredServerWarning(int code) const override;
  bool isCesu8Sql() const override { return m_cesu8Sql; }

  // PhysicalConnectionOwner.
  const ConnectProperties& getConnectProperties() const override { return m_connectProperties; }
  const ClientInfo& getConnectionClientInfo() const override { return m_clientInfo; }
  bool isSessionContextOnSecondary() const override { return m_sessionContextOnSecondary; }
  // size 0: the standard size, which takes the spare buffer when there is one.
  VELQOR_Retcode getRequestPacket(RequestPacket& packet, Error& error, std::uint32_t size) final;
  // The packet size of the session with the lowest id, 1 MiB without sessions.
  [[nodiscard]] std::uint64_t getStandardPacketSize() const;

  // Request cycle (ConnectionRequest.cpp). A request returns OK even when the
  // reply carries an ordinary SQL error: callers test the error as well.
  // connectionId 0 is the transaction's primary session.
  VELQOR_Retcode sqlaexecute(int connectionId, RequestPacket& request, ReplyPacket& reply, const ExecutionFlags& flags,
                             Error& error, bool ignoreReconnecting = false, bool allowSecondaryFallback = false);
  // Sends without waiting; the reply is collected by sqlareceive on the same session.
  VELQOR_Retcode sqlasend(int connectionId, RequestPacket& request, const ExecutionFlags& flags, Error& error);
  VELQOR_Retcode sqlasend(const mion::shared_ptr<PhysicalConnection>& physicalConnection, RequestPacket& request,
                          const ExecutionFlags& flags, Error& error);
  VELQOR_Retcode sqlareceive(int connectionId, RequestPacket& request, ReplyPacket& reply, const ExecutionFlags& flags,
                             Communication::Protocol::MessageTypeEnum messageType, bool autocommit, Error& error);
  VELQOR_Retcode sqlareceive(const mion::shared_ptr<PhysicalConnection>& physicalConnection, RequestPacket& request,
                             ReplyPacket& reply, const ExecutionFlags& flags,
                             Communication::Protocol::MessageTypeEnum messageType, bool autocommit, Error& error);
  // id 0 becomes the primary's id; a lost primary is reconnected when allowed.
  mion::shared_ptr<PhysicalConnection> getPhysicalConnectionFromConnectionID(int& id);
  // No session for a request: the reason of a reconnect that failed just now
  // (a refused logon, say), else "not connected".
  void reportNotConnected_(Error& error);
  // A reply in between (a collected prefetch) may have brought a newer
  // statement sequence info than the one written into the request.
  VELQOR_Retcode updateStatementContextInRequest(RequestPacket& request, Error& error);
  // records: where the part's records lie, when the reply's index read them.
  VELQOR_Retcode updateStatementContextFromReply(PhysicalConnection& physicalConnection,
                                                 Communication::Protocol::Part& part, const ExecutionFlags& flags,
                                                 Error& error, const StatementContextRecords* records = nullptr);
  void setExecutingConnection(const mion::shared_ptr<PhysicalConnection>& physicalConnection);
  void clearExecutingConnection();
  // A copy of the session of the request in flight (null between requests); any thread.
  [[nodiscard]] mion::shared_ptr<PhysicalConnection> getExecutingConnection();
  // The connect's side of abort: its start and end, the session it opens next
  // (aborted at once when an abort came already), and whether one came.
  void setConnecting_(bool connecting);
  void watchConnect_(const mion::shared_ptr<PhysicalConnection>& physicalConnection);
  [[nodiscard]] bool connectAborted_();
  // A call of the application starts or ends: an abort left from before goes.
  // Inline, without m_executingLock: one store per call (see m_call).
  void markCall_(bool running) noexcept { m_call.store(running ? CallRunning : CallIdle, std::memory_order_relaxed); }
  [[nodiscard]] bool callAborted_() const noexcept { return m_call.load(std::memory_order_relaxed) == CallAborted; }
  // The call's request build, watched for an abort from another thread while
  // the scope lives: a long conversion stops within a block.
  [[nodiscard]] BuildWatch::Scope watchBuild() const noexcept { return BuildWatch::Scope(m_call, CallAborted); }
  // A request whose build the abort stopped fails as its send would have
  // failed, aborted before its first byte: -10807 with the abort's text, the
  // session given up (the next call connects again). Nothing of it was sent,
  // so it ends nothing; rows written before it in the transaction are lost.
  VELQOR_Retcode abandonRequest(int connectionId, Error& error);
  virtual void checklock() const {}

  // Transaction status and joins (ConnectionTransactionStatus.cpp). Joins
  // return the session's id, 0 on failure with the reason in error.
  void updateTransactionFlags(Communication::Protocol::TransactionFlagPart& part);
  // Inline: most sessions are not implicit XA sessions.
  VELQOR_Retcode processImplicitXASession(Communication::Protocol::MessageTypeEnum type, const PhysicalConnection& pc,
                                          Error& error, ReplySegment& reply) {
    return m_implicitXASession ? processImplicitXASession_(type, pc, error, reply) : VELQOR_OK;
  }
  VELQOR_Retcode processImplicitXASession_(Communication::Protocol::MessageTypeEnum type, const PhysicalConnection& pc,
                                           Error& error, ReplySegment& reply);
  VELQOR_Retcode updateTransactionStatus(int connectionId, TransactionAction action, const ExecutionFlags& flags,
                                         Runtime::Error& runtimeError, Error& error);
  // Chooses a primary session when none is set and no transaction is open.
  // The set one inline: every execute asks.
  int getPrimaryConnection() {
    const int id = m_transaction.getPrimaryConnection();
    return id != 0 ? id : choosePrimaryConnection_();
  }
  int getOrUpdatePrimaryConnection(int failedId, Error& error);
  int startTransaction(int id, bool isForWriteCommand, Error& error);
  int joinToCurrentTransaction(int id, bool isForWriteCommand, Error& error);
  // The join of a session a held result, LOB or stream lives on: id, or 0
  // (error set) when the session is gone, also where the join replaced it.
  [[nodiscard]] int joinHeldToCurrentTransaction(int id, Error& error);
  int joinToReadTransaction(int id, bool isForWriteCommand, Error& error);
  int joinToWriteTransaction(int id, bool isForWriteCommand, Error& error);
  // The session of the master process, opened when needed; 0 when none.
  int getMasterConnection();
  // The sessions a statement touching several volumes runs on, each joined to
  // the transaction; false with ids empty when one cannot be had. fallbacks:
  // where the warnings go of volumes whose session could not be opened.
  bool getAllPhysicalConnections(mion::set<int>& ids, const mion::set<SiteTypeVolumeID>& volumes, bool isUpdateCommand,
                                 Error& error, Error* fallbacks = nullptr);
  // The connection's own distributed transaction (Xa/ConnectionXa.cpp): XA
  // START on the primary session keeps the server's token; XA JOIN makes a
  // further session a member (on a lost session, a reopened one whose id
  // replaces connectionId).
  VELQOR_Retcode xaStart(Error& error);
  VELQOR_Retcode xaJoin(int& connectionId, Error& error);

  // X/Open XA calls on the connection's own error object. The outcome of a
  // commit, rollback or prepare whose reply was lost is unknown: it stays an
  // error and never reads as done.
  VELQOR_Retcode xopenStart(const VELQOR_Xid* xid, std::int32_t flags);
  VELQOR_Retcode xopenEnd(const VELQOR_Xid* xid, std::int32_t flags);
  VELQOR_Retcode xopenPrepare(const VELQOR_Xid* xid);
  VELQOR_Retcode xopenCommit(const VELQOR_Xid* xid, bool onePhase);
  VELQOR_Retcode xopenRollback(const VELQOR_Xid* xid);
  VELQOR_Retcode xopenForget(const VELQOR_Xid* xid);
  // Replaces the list with the server's prepared and heuristically completed branches.
  VELQOR_Retcode xopenRecover(std::int32_t flags, VELQOR_XidList* xidList);
  VELQOR_Retcode xopenExecute(const char* name, const VELQOR_Xid* xid, std::int32_t flags, bool sendFlags,
                              bool invalidFlags, bool onePhase, bool sendOnePhase,
                              Communication::Protocol::MessageTypeEnum messageType);
  bool checkXid(const VELQOR_Xid* xid);
  // Releases the LOB handles kept alive beyond their result (commit, rollback
  // and the X/Open calls do first).
  void clearKeptLOBs_() noexcept;
  // The 140-byte wire record: format id, the two lengths, gtrid then bqual.
  static void copyXid(unsigned char (&info)[140], const VELQOR_Xid& xid) noexcept;

  // Physical connection routing (ConnectionRouting.cpp). Each returns the id
  // of the session that carries the request, 0 with the reason in error.
  static constexpr std::uint32_t NoLocationIndex = 4294967295u;
  using SiteTypeVolumeIDSet = mion::set<SiteTypeVolumeID>;
  int openConnection(const SiteTypeVolumeID& target, Error& error, bool forceRouted);
  // Errors of the open are dropped; with fallback, an open that failed
  // leaves there the warning that the request goes to another session.
  int getOrOpenConnection(const SiteTypeVolumeID& target, Error* fallback = nullptr);
  // A target whose session cannot be opened gets the primary, with that
  // warning in fallback (error when none is given).
  int selectPhysicalConnection(const SiteTypeVolumeID& target, bool isUpdateCommand, Error& error,
                               Error* fallback = nullptr);
  // error: why target's session could not be had (its current entry, or
  // nothing); it becomes the warning -11001 that a request for target goes
  // to another session.
  void warnRoutingFallback(const SiteTypeVolumeID& target, Error& error);
  // locationIndex: the caller's cursor over the candidates, NoLocationIndex at first.
  int selectPhysicalConnection(const SiteTypeVolumeIDSet& candidates, std::uint32_t& locationIndex,
                               bool isUpdateCommand, Error& error);
  int selectPhysicalConnectionRoundRobin(const SiteTypeVolumeIDSet& candidates, std::uint32_t& locationIndex,
                                         bool isUpdateCommand, Error& error, bool fallbackToPrimary);
  int selectPhysicalConnectionFirstFit(const SiteTypeVolumeIDSet& candidates, std::uint32_t& locationIndex,
                                       bool isUpdateCommand, Error& error, bool fallbackToPrimary);
  int selectPhysicalConnectionSelectOne(const SiteTypeVolumeIDSet& candidates, std::uint32_t& locationIndex,
                                        bool isUpdateCommand, Error& error, bool fallbackToPrimary);
  void nextRandomLocationIndex(std::uint32_t& locationIndex, const SiteTypeVolumeIDSet& candidates);
  int selectPhysicalConnectionForceRouted(Error& error, std::uint8_t siteId);
  int getPrimarySiblingConnection(std::uint32_t volume);
  [[nodiscard]] bool shouldHintBasedRoute() const;
  [[nodiscard]] bool canDoForceRoute() const { return shouldHintBasedRoute(); }
  [[nodiscard]] bool isRoutedFromPrimaryToSecondary(const SiteTypeVolumeID& target) const;
  [[nodiscard]] bool isRoutedFromSecondaryToPrimary(const SiteTypeVolumeID& target) const;
  [[nodiscard]] bool isSecondaryReady() const;
  void updateTimerSuccessHintRouted();
  void updateTimerFailedHintRouted();
  // Whether a request that failed on a further session may be repeated on the primary or anchor one.
  [[nodiscard]] bool isSecondarySessionFallbackPossible(int connectionId,
                                                        Communication::Protocol::MessageTypeEnum messageType,
                                                        bool receiveFailed, const ExecutionFlags& flags) const;

  // Transaction control (ConnectionTransaction.cpp).
  static const char* const isolationLevels[4];
  VELQOR_Retcode commit();
  VELQOR_Retcode rollback();
  // A transaction lost with its session, not yet ended by the application.
  [[nodiscard]] bool isTransactionLost() const noexcept { return m_lostTransaction.isSet(); }
  // The commit of a lost transaction: rolls back what ran since the loss and
  // fails with -10806 in error; nothing of it is committed. The transaction
  // ends only once that rollback is done and the loss reported.
  VELQOR_Retcode failCommitOfLostTransaction(Error& error);
  // The open X/Open branch lost its session: every statement until the
  // branch's end fails with that loss (-10807), in error and the connection's.
  [[nodiscard]] bool isBranchLost() const noexcept { return m_xaOpen && m_xaBranch.isLost(); }
  VELQOR_Retcode failInLostBranch(Error& error);
  // A commit (or a statement that commits) that failed with the session: where
  // its send failed inside a write transaction, error says -10806 (rolled
  // back), not -10807 (outcome unknown).
  void reportCommitNotSent(bool writeTransactionOpen, Error& error);
  // Before a commit is sent (the call's, or a statement's COMMIT): a write
  // member whose session the server closed or reset took its rows with it,
  // and no commit can store what is left. True where one did: the commit
  // failed with -10806 in error, reported once, and the transaction ended.
  [[nodiscard]] bool failCommitOfClosedMember(Error& error);
  // The session of the write transaction that the server closed or reset, the
  // primary (where the commit goes) looked at first (0: none seen).
  [[nodiscard]] int writeMemberClosedByPeer_(int primary) const;
  // Marks the transaction lost through that member's end and drops its session.
  void onWriteMemberClosedByPeer_(int id);
  // A statement read as COMMIT or ROLLBACK succeeded: the transaction ended,
  // whether or not the reply's flags said so.
  void onStatementEndedTransaction(bool committed);
  // Breaks the request in flight, the connect under way, or the call that
  // holds the connection (its next request, when none is in flight yet),
  // from another thread; NO_DATA_FOUND without any of them.
  VELQOR_Retcode abort();
  // Switched on by the application (updateProperty): the answer of the
  // implicit commit, a warning of its reply or of a rebuilt session included.
  // Stays off while that commit leaves a lost transaction unended.
  VELQOR_Retcode setAutoCommit(bool on, bool updateProperty);
  void setAutoCommitInternal(bool on);
  [[nodiscard]] bool getAutoCommit() const noexcept { return m_autoCommit; }
  VELQOR_Retcode setDDLAutocommit(bool on);
  [[nodiscard]] int getTransactionIsolation() const noexcept { return m_isolationLevel; }
  // applicationCall: the sessions' warnings are its answer
  // (SUCCESS_WITH_INFO) once every session took the level (otherwise they
  // are dropped), and with no session up it goes to the server whatever the
  // level: a lost session is rebuilt first, as for a statement, and without
  // a server to go back to it fails as not connected.
  VELQOR_Retcode setTransactionIsolation(int level, bool excludePrimary, bool reconnecting, bool updateProperty,
                                         bool applicationCall = false);
  VELQOR_Retcode executeSqlInternalOnAllOpenSessions(const char* sql, bool excludePrimary, bool skipHintRouted,
                                                     bool ignoreReconnecting, Error* warnings = nullptr);
  // OK also where the reply carried only warnings: they go to warnings (null:
  // dropped), not into the connection's error.
  VELQOR_Retcode executeSqlInternal(const char* sql, int connectionId, bool ignoreReconnecting,
                                    bool allowSecondaryFallback, Error* warnings = nullptr);
  void onCommit();
  void onRollback();
  void onDDL();
  // The schema of the CURRENTSCHEMA property, set on the anchor session at connect.
  VELQOR_Retcode setCurrentSchema(bool reconnect);

  // Communication errors, reset and reconnect (ConnectionReconnect.cpp).
  // Decides what a failed send or receive leaves of the connection; the error holds the outcome.
  void handleCommErrors(const char* where, int connectionId, Runtime::Error& runtimeError, Error& error,
                        const ExecutionFlags& flags, bool receiveSide, bool sessionClosed);
  void reset(int connectionId);
  // Whether losing the session of a request with these flags loses rows of
  // the open transaction that the application has not ended.
  [[nodiscard]] bool losesTransaction_(const ExecutionFlags& flags) const noexcept;
  // Connects again within the reconnect wait time-out; id: the new session.
  VELQOR_Retcode reconnect(int& id);
  VELQOR_Retcode testAllPhysicalConnections(Error& error);

  // TransactionConnection.
  int getPrimaryConnectionPolicy() const override { return m_primaryConnectionPolicy; }
  int getLastExecuteConnectionId() const override { return m_lastExecuteConnectionId; }
  bool updatePrimaryConnection(int id) override;
  std::uint64_t getConnectionNumber() const noexcept { return m_connectionNumber; }
  int nextPhysicalConnectionId() noexcept { return m_physicalConnectionCounter.fetch_add(1) + 1; }

  // Identity, ownership and property sets.
  Environment* m_environment;
  void* m_publicConnection = nullptr;  // the public handle, set by the public layer
  ConnectProperties m_connectProperties;
  ClientInfo m_clientInfo;
  // Cancel's copy of the logon data and properties (stored when a session is set up or reset).
  CancelLogon m_cancelLogon;

  // Logon data.
  EncodedString m_host;
  EncodedString m_databaseName;
  EncodedString m_userName;
  SecretString m_password;
  SecretString m_keystorePassword;
  // Key ids the last key administration reply listed (reply option types 12, 17, 18).
  std::vector<std::shared_ptr<ClientEncryption::UUID>> m_cseKeyIDs;
  EncodedString m_dbsid;
  char m_sessionCookie[33] = {};
  std::uint32_t m_connectTimeout = 0;
  std::uint32_t m_communicationTimeout = 0;
  std::uint32_t m_nodeConnectTimeout = DEFAULT_NODE_CONNECT_TIMEOUT;
  EncodedString m_currentschema;
  EncodedString m_cursorNamePrefix;
  std::atomic<std::int32_t> m_cursorNameCounter{0};
  bool m_useKnownTopology = false;
  std::int32_t m_kernelVersion = 0;
  std::int32_t m_systemIndex = 0;

  // Physical connections and distribution.
  PhysicalConnectionSet m_physicalConnections;
  std::int32_t m_systemReplicationProtocolVersion = 2;
  Communication::Protocol::DistributionMode m_distributionMode = Communication::Protocol::DistributionMode::Off;
  bool m_distributionNotSupported = false;
  bool m_hasAssociatedConnection = false;

  // Locks, tracing and identity numbers.
  Synchronization::SystemMutex m_stateMutex;
  Synchronization::SystemMutex m_apiMutex;
  mion::shared_ptr<Tracer> m_tracer;  // own tracer of connection-specific tracing
  std::uint64_t m_connectionNumber;
  std::atomic<bool> m_receiving{false};  // read by cancel from another thread
  bool m_closing = false;
  bool m_reconnecting = false;
  // Set while a reconnect waits between its tries, which cancel ends from another thread.
  std::atomic<bool> m_reconnectWaitCancellable{false};
  bool m_reconnectFailed = false;  // the last lookup of a session tried a reconnect, which failed
  std::atomic<std::int32_t> m_physicalConnectionCounter{0};

  // Session settings from connect properties and connect options.
  std::uint16_t m_isolationLevel = 1;
  bool m_reconnectEnabled = true;
  bool m_chopBlanksInput = false;
  bool m_spaceOption = false;
  bool m_reportDecfloatScale = false;
  bool m_compatibleMetadata = false;
  bool m_disableDateToCharacter = false;
  bool m_simulateNoDataFound = true;
  bool m_chopBlanks = false;
  bool m_tarqTimeFormat = false;
  bool m_tarqVarcharMode = false;
  bool m_serverIgnoresUnknownParts = false;
  bool m_splitBatchCommands = true;
  bool m_partitionAwareSelect = true;
  bool m_itabParameterSupported = false;
  bool m_plxEnabled = false;
  std::atomic<bool> m_reconnectWaitCancelled{false};
  char m_decimalSeparator = '.';
  std::int64_t m_splitBatchThreshold = 0;
  std::int32_t m_partitionSelectStrategy = ROUNDROBIN;
  std::int32_t m_primaryConnectionPolicy = ANCHOR;
  mion::rng_mt m_random;
  // The session of the request in flight; cancel and abort read it from other
  // threads, so it is copied and replaced only under m_executingLock.
  mion::shared_ptr<PhysicalConnection> m_executingConnection;
  // A connect under way (and the session it opens), and whether abort came
  // during it: for abort, also under m_executingLock.
  mion::shared_ptr<PhysicalConnection> m_connectingConnection;
  bool m_connecting = false;
  bool m_connectAborted = false;
  // A call holds m_apiMutex, and whether abort came during it: an abort that
  // lands before the call's request reaches a session (while the request is
  // built, between two requests) reaches each session the call sends on next.
  // One atomic word, so that abort's look and mark (Running to Aborted) is
  // one step against the call's start and end, which store it without
  // m_executingLock. Relaxed: nothing else is published through it; abort
  // and the request's look at it (setExecutingConnection, watchConnect_,
  // connectAborted_) are ordered by m_executingLock, which they hold.
  enum : std::uint8_t { CallIdle, CallRunning, CallAborted };
  std::atomic<std::uint8_t> m_call{CallIdle};
  Synchronization::impl::SpinLock m_executingLock;
  bool m_autoCommit = false;
  bool m_ddlAutoCommit = true;
  bool m_nonTransactionalPrepare = false;
  std::atomic<bool> m_cancelled{false};  // set by a forcing cancel from another thread
  std::uint8_t m_dataFormatVersion = 1;
  std::int32_t m_sqlMode = SQLMODE_INTERNAL;
  bool m_scrollableResult = false;
  bool m_clientInfoNullValues = false;
  std::int32_t m_spatialTypes = 0;
  bool m_implicitLobStreaming = false;
  bool m_cachedViewTimestamps = true;
  bool m_ignoreTopology = false;
  bool m_serverBigEndian = false;
  bool m_queryTimeoutSupported = false;
  bool m_prefetch = true;
  std::int64_t m_fetchSize = 0;
  bool m_emptyTimestampIsNull = true;
  bool m_isoTimestampOutput = false;
  bool m_reconnectWaitTimeoutSet = false;
  std::int32_t m_reconnectWaitTimeout = 0;
  std::int32_t m_initialReconnectWaitTimeout = 0;
  bool m_sessionRecoverable = true;
  bool m_encrypt = false;
  bool m_connDownRollbackError = false;
  bool m_oldServerVersion = false;
  bool m_commErrorFlag = false;
  bool m_lobSupportedDatabaseProcedure = false;
  Transaction m_transaction;
  TransactionFlagsReader m_transactionFlagsReader;
  StatementContextInfo m_statementContext;
  bool m_cursorHoldOverRollback = false;
  std::int32_t m_cursorHoldability = HOLD_CURSORS_OVER_COMMIT;
  bool m_routeDirectExecute = false;
  std::int32_t m_locationsPerSite = 0;
  std::int32_t m_maxBatchRows = 32767;
  void* m_tableTypes = nullptr;
  bool m_secondarySessionFallback = true;
  bool m_connectInProgress = true;

  // The LOBs kept alive beyond their results (made on first use) and their numbering.
  KeptLOBs* m_keepAliveLOBs = nullptr;
  std::uint64_t m_nextLobIndex = 0;
  std::int64_t m_lastReadPosition = 1;
  std::atomic<void*> m_packetBuffer{nullptr};
  // Standard buffers beyond the first, for requests filled at the same time
  // (the streams of a split batch), up to SparePacketBytes together.
  static constexpr std::size_t SparePacketBuffers = 4;
  static constexpr std::uint64_t SparePacketBytes = std::uint64_t(4) << 20;
  std::array<std::atomic<void*>, SparePacketBuffers> m_sparePacketBuffers{};
  // A buffer a request grows into has this much room beyond its need, for
  // what the next request of its size adds; it goes back to the process's
  // LargePacketStore, not to the connection: an idle connection holds none.
  static constexpr std::uint64_t LargePacketHeadroom = 64 * 1024;
  // Drops asked for while a reply was awaited; sent by the next reply processing.
  mion::vector<StatementID> m_statementsToDrop;
  // Created at the first failed hint-routed attempt; lives as long as the connection.
  mion::shared_ptr<BackOffTimer> m_backOffTimer;
  std::int32_t m_lastExecuteConnectionId = 0;
  std::int32_t m_lastAnchorConnectionId = 0;

  // Proxy and WebSocket settings.
  bool m_proxyHttp = false;
  mion::string m_proxyHost;
  std::uint64_t m_proxyPort = DEFAULT_PROXY_PORT;
  mion::string m_proxyUserId;
  SecretString m_proxyPassword;
  mion::string m_proxyRvnAccount;
  mion::string m_webSocketUrl;
  std::uint32_t m_webSocketPingTimeout = DEFAULT_WEBSOCKET_PING_TIMEOUT;

  // Time stamps, session state and server capabilities. The client-side
  // encryption key ids join with client-side encryption.
  internal::trace_ts m_firstConnectTime{};
  internal::trace_ts m_lastConnectTime{};
  internal::trace_ts m_disconnectTime{};
  internal::trace_ts m_lastCommErrorTime{};
  mion::string m_lastCommError;
  // A lost session took rows of a write transaction that the application had
  // not ended. Ended by the end of the transaction: a rollback (the
  // application's or the server's), the commit that reports it, autocommit
  // switched on with nothing written since, a connect or a close, and a commit
  // the server made by itself (what it stored is not reported rolled back).
  LostTransaction m_lostTransaction;
  // The X/Open branch started last (open while m_xaOpen): its session, and
  // that session's loss while it was open. Ended by the branch's end, a connect.
  XopenBranch m_xaBranch;
  SessionVariableCache m_sessionVariableCache;
  // Never sent: collects every change since connect; new sessions start from a copy.
  SessionVariableCache::DeltaPointer m_sessionVariableDelta;
  bool m_multipleSites = false;
  bool m_masterCommitRedirection = false;
  mion::vector<std::int32_t> m_ignoredServerWarnings;
  PendingPrefetch* m_pendingPrefetch = nullptr;  // the one outstanding result-set prefetch, collected before any send
  std::int32_t m_xaState = 0;
  bool m_implicitXASession = false;
  bool m_xaSupported = false;
  bool m_xaOpen = false;
  std::int32_t m_cseProtocolVersion = 3;
  std::int32_t m_cseAlterTableBatchSize = 10000;
  bool m_staleParameterReexecute = true;
  std::int32_t m_maxLazyDroppedStatements = DEFAULT_MAX_LAZY_DROPPED_STATEMENTS;
  std::int8_t m_secondarySiteId = -1;
  bool m_fetchSize32Bit = false;
  bool m_implicitXAJoinOnPrepare = false;
  bool m_sessionContextOnSecondary = false;
  bool m_cloudEdition = false;
  EncodedString m_networkGroup;
  bool m_tableInputParameterSupport = false;
  bool m_lockUserStoreOnKeyRead = true;
  bool m_cesu8Sql = true;
  ParseInfoCache m_parseInfoCache{tracer};  // prepared texts of released statements
  mion::map<std::uint8_t, Communication::Protocol::SiteType> m_siteTypes;
  SystemInfo m_systemInfo;  // this connection's own copy of its system's topology
  bool m_zyrclMode = false;
  std::uint64_t m_sqlModeChanges = 0;
  ServerVersion m_serverVersion;
  std::int32_t m_heartbeatTime = 0;
  bool m_idlePingDuringRequest = false;
  bool m_allowFetchWarnings = false;
  bool m_sessionContextSent = false;
  // The server's measurements of the last request (statements refill it).
  WorkloadReplayContext m_workloadReplayContext;

 private:
  // getPrimaryConnection without a session set.
  int choosePrimaryConnection_();
  // One line into the connection's trace when it traces at all.
  void traceLine_(const char* text) const;
  // When the connect budget ran out (client error 52), adds the last other
  // failure of the candidates tried to its message.
  void keepLastFailure(const Error& lastFailure);
  // The trace stream when the connection traces at all, else null.
  [[nodiscard]] Ostream* traceStream_() const;
  [[nodiscard]] Ostream* sqlTraceStream_() const;
  // The error object's current entry is a warning.
  [[nodiscard]] bool hasOnlyWarning_() const;
  VELQOR_Retcode connect_(const char* host, std::int64_t hostLength, const char* user, std::int64_t userLength,
                          const char* password, std::int64_t passwordLength,
                          VELQOR_StringEncodingType::Encoding encoding, const ConnectProperties& properties,
                          bool reconnect, int* connectionIdOut);
  void resetSessionSettings_() noexcept;
  // Gives cancel the logon data and properties as they stand now.
  void storeCancelLogon_();
  void freePacketBuffer_() noexcept;
  // A kept buffer of exactly that many bytes, or null; kept ones of another size are freed.
  // `buffer`: the one taken from m_packetBuffer (null or of another size).
  void* takeKeptPacket_(void* buffer, std::uint64_t bytes) noexcept;
  // A spare standard buffer, or null.
  void* takeSparePacket_() noexcept;
  // Keeps a standard buffer as a spare when there is room; else gives it back to the caller.
  void* keepSparePacket_(void* buffer, std::uint64_t size) noexcept;

  // Request cycle steps. Buffers in and out: the request buffer and its capacity.
  // held: the caller holds the session's lockExchange.
  bool doSend_(const mion::shared_ptr<PhysicalConnection>& physicalConnection, RequestPacket& request, Error& error,
               Runtime::Error& runtimeError, bool ignoreReconnecting, void*& buffer, unsigned long& capacity,
               bool held);
  bool doReceive_(PhysicalConnection& physicalConnection, void*& buffer, unsigned long& length,
                  Runtime::Error& runtimeError, bool held);
  VELQOR_Retcode doProcessReply_(PhysicalConnection& physicalConnection, RequestPacket& request, ReplyPacket& reply,
                                 unsigned long requestCapacity, void* replyBuffer, unsigned long replyLength,
                                 const ExecutionFlags& flags, Communication::Protocol::MessageTypeEnum messageType,
                                 bool autocommit, Runtime::Error& runtimeError, Error& error);
  void recordCommError_(const Runtime::Error& runtimeError, const char* where, const PhysicalConnection* pc);
  // A session the server ended with an error has no runtime error of its
  // own: the server's error (code and text) stands for it.
  static void takeServerErrorAsRuntimeError_(Runtime::Error& runtimeError, const Error& error) noexcept;
  void removePhysicalConnection_(int id);
  // Closes the hint-routed sessions; the primary and the last execute do not stay on one of them.
  void closeAllHintRouted_();
  // Moves the primary to the anchor and forgets the last execute where they name a session no longer in the set.
  void dropRolesOfGoneSessions_();
  // A transaction's end when the anchor went while other sessions stayed (a
  // join that met its loss): no session opens without the anchor, so the
  // connection is reset now that nothing is at stake, and the next call
  // connects again. Nothing otherwise.
  void resetWithoutAnchor_();
  void dropDeferredStatements_(mion::vector<StatementID>& ids);
  // Collects an outstanding prefetch reply (errors dropped) before the transaction changes.
  void receiveAndCachePrefetchReplyBeforeChangeTxn();
  void notifyStatementsOfRollback_();
  void notifyStatementsOfReconnect_();
  // Routing steps (ConnectionRouting.cpp).
  [[nodiscard]] SiteType anchorSiteType_() const noexcept {
    return m_physicalConnections.m_anchorSiteVolumeId.siteType;
  }
  void backOffHintRouting_();
  void traceSecondaryNotReady_() const;
};

// Trace form of an XID; null prints "XID: NULL".
Ostream& operator<<(Ostream& os, const VELQOR_Xid* xid);

}  // namespace VELQOR
