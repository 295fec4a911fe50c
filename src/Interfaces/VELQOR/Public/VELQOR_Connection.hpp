#pragma once
// Public handle of a logical connection, made and released by its
// environment handle. Every method follows the forwarding rule of
// VELQOR_ConnectionItem and clears the connection's error first, unless its
// comment says otherwise.

#include <cstddef>
#include <cstdint>

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ClientInfo.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectProperties.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItem.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_XidList.hpp"

namespace VELQOR {

class ConnectProperties;
class Connection;
class Error;
class Tracer;
class VELQOR_ConnectionItemStorageForConnection;
class VELQOR_Statement;
class VELQOR_PreparedStatement;
class VELQOR_BatchPreparedStatement;

class VELQOR_EXPORT VELQOR_Connection : public VELQOR_ConnectionItem {
 public:
  // The flags of the X/Open XA standard.
  enum XaTransactionFlags : std::int32_t {
    TMNOFLAGS = 0,
    TMJOIN = 0x00200000,
    TMENDRSCAN = 0x00800000,
    TMSTARTRSCAN = 0x01000000,
    TMSUSPEND = 0x02000000,
    TMSUCCESS = 0x04000000,
    TMRESUME = 0x08000000,
    TMFAIL = 0x20000000,
  };

  explicit VELQOR_Connection(Connection* connection) noexcept;
  ~VELQOR_Connection() override;

  // Lengths in bytes, or -3 for zero-terminated text; the forms without
  // lengths pass -3, those without encoding ASCII. NOT_OK with the memory
  // error when the property set could not be allocated.
  VELQOR_Retcode connect(const char* host, std::int64_t hostLength, const char* database, std::int64_t databaseLength,
                         const char* user, std::int64_t userLength, const char* password, std::int64_t passwordLength,
                         VELQOR_StringEncodingType::Encoding encoding);
  VELQOR_Retcode connect(const char* host, std::int64_t hostLength, const char* database, std::int64_t databaseLength,
                         const char* user, std::int64_t userLength, const char* password, std::int64_t passwordLength,
                         VELQOR_StringEncodingType::Encoding encoding, const VELQOR_ConnectProperties& properties);
  VELQOR_Retcode connect(const char* host, const char* database, const char* user, const char* password);
  VELQOR_Retcode connect(const char* host, const char* database, const char* user, const char* password,
                         const VELQOR_ConnectProperties& properties);
  // No strings: everything comes from the properties (none for the first form).
  VELQOR_Retcode connect();
  VELQOR_Retcode connect(const VELQOR_ConnectProperties& properties);

  VELQOR_Retcode close();
  // Commits the open transaction, then closes.
  VELQOR_Retcode commitWorkRelease();
  // Ends the sessions without ending the transaction first.
  VELQOR_Retcode disconnect();

  // A new statement of this connection, linked into its list; null with the
  // memory error on the connection.
  VELQOR_Statement* createStatement();
  // A new prepared statement, linked like createStatement's; release it with releaseStatement.
  VELQOR_PreparedStatement* createPreparedStatement();
  // Unlinks, frees the handle and drops the statement; null is ignored.
  void releaseStatement(VELQOR_Statement* statement);
  // No batch of prepared statements is offered: null, and error 63 on the
  // connection. No lock.
  VELQOR_BatchPreparedStatement* createBatchPreparedStatement();
  // Error 63 on the connection; no lock.
  void releaseStatement(VELQOR_BatchPreparedStatement* statement);

  VELQOR_Retcode commit();
  VELQOR_Retcode rollback();
  // Aborts the request another thread is waiting on, or the call another
  // thread makes while holding the connection (lock), wherever it is: no lock,
  // no error clearing. NO_DATA_FOUND when no request is in flight and no call runs.
  VELQOR_Retcode abort();
  // Asks the server to cancel the request another thread is waiting on (force:
  // to disconnect its session); no lock, no error clearing. NO_DATA_FOUND when
  // no request is in flight.
  VELQOR_Retcode cancel();
  VELQOR_Retcode cancel(bool force);
  // The same with the cancel's own failure in error: the connection's error
  // belongs to the request that runs meanwhile.
  VELQOR_Retcode cancel(bool force, Error& error);
  // NOT_OK when the connection refuses (an XA transaction is open).
  VELQOR_Retcode setAutoCommit(bool on);
  // Level 0 to 3; NOT_OK with the connection's error for any other.
  VELQOR_Retcode setTransactionIsolation(int level);
  [[nodiscard]] int getTransactionIsolation();

  [[nodiscard]] bool getAutoCommit();

  // X/Open XA on the primary session. A commit, rollback or prepare whose
  // reply was lost returns an error: its outcome is for recover to tell.
  VELQOR_Retcode xaStart(const VELQOR_Xid* xid, std::int32_t flags);
  VELQOR_Retcode xaEnd(const VELQOR_Xid* xid, std::int32_t flags);
  VELQOR_Retcode xaPrepare(const VELQOR_Xid* xid);
  VELQOR_Retcode xaCommit(const VELQOR_Xid* xid, bool onePhase);
  VELQOR_Retcode xaRollback(const VELQOR_Xid* xid);
  VELQOR_Retcode xaForget(const VELQOR_Xid* xid);
  // Replaces the list's entries with the server's prepared branches.
  VELQOR_Retcode xaRecover(std::int32_t flags, VELQOR_XidList* xidList);
  // True when the implementation exists; no lock.
  [[nodiscard]] bool checkConnection() const noexcept;
  // A view of the connection's client info; null without implementation.
  VELQOR_ClientInfo* getClientInfo();
  [[nodiscard]] bool isConnected();
  [[nodiscard]] bool isDistributedTransaction();
  [[nodiscard]] std::int32_t getTransactionStatus();
  [[nodiscard]] bool isUnicodeDatabase() const noexcept { return true; }
  // The logical connection's recursive lock, for applications that group calls.
  void lock();
  void unlock();
  // Whether the calling thread holds that lock (a callback of a call on this
  // connection runs holding it); takes no lock.
  [[nodiscard]] bool isLockedByCaller() const noexcept;
  [[nodiscard]] std::int32_t getKernelVersion();
  // The following read or set plain values: no error clearing.
  [[nodiscard]] void* getTableTypes();
  void setTableTypes(void* tableTypes);
  [[nodiscard]] bool isScrollableCursorSupported();
  [[nodiscard]] bool isCommitRedirectedConnection();
  [[nodiscard]] bool isCloudEditionServer();
  // Counter index of the 41 profile counters; 0 outside them.
  [[nodiscard]] std::uint64_t getCounter(int index);
  [[nodiscard]] Tracer* getTracer();
  // SQL mode 3 to 6 (ANSI, DB2, ORACLE, ZYRCL); any other number is INTERNAL (2).
  void setSQLMode(int mode);
  // Every connect property and the settings in use into features; error 5
  // without a session, the memory error for a set that could not be had.
  VELQOR_Retcode getConnectionFeatures(VELQOR_ConnectProperties& features);
  // Zero-terminated into the buffer; DATA_TRUNC when it is too small.
  VELQOR_Retcode getCurrentSchema(void* buffer, VELQOR_StringEncodingType::Encoding encoding, std::size_t bufferSize,
                                  std::int64_t* length);
  // The server's measurements of the connection's last request; the same view every time.
  VELQOR_WorkloadReplayContext* getWorkloadReplayContext();

  // The implementation; null when it could not be had.
  [[nodiscard]] Connection* getImplementation() const noexcept;
  [[nodiscard]] VELQOR_ConnectionItemStorageForConnection* getStorage() const noexcept;

 private:
  // A statement handle over a new implementation made by create, linked into the statement list.
  template <class Handle, class Implementation>
  VELQOR_LOCAL Handle* makeStatementHandle(Implementation* (Connection::*create)());
  VELQOR_LOCAL void refuseBatchPreparedStatement_();
  VELQOR_Retcode connect_(const char* host, std::int64_t hostLength, const char* user, std::int64_t userLength,
                          const char* password, std::int64_t passwordLength,
                          VELQOR_StringEncodingType::Encoding encoding, const ConnectProperties* properties);
};

}  // namespace VELQOR
