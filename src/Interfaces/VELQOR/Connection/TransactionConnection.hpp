#pragma once
// What the transaction bookkeeping needs of its logical connection: the
// primary-session policy with the sessions it chooses from, the installation
// of a new primary session and the tracer.

namespace VELQOR {

class Tracer;

class TransactionConnection {
 public:
  // Values of the connection's primary-connection policy.
  enum PrimaryConnectionPolicy : int { ANCHOR = 1, LASTEXECUTE = 2, LASTPRIMARY = 3 };

  virtual ~TransactionConnection() = default;

  [[nodiscard]] virtual int getPrimaryConnectionPolicy() const = 0;
  // The session of the last execute; 0 when none.
  [[nodiscard]] virtual int getLastExecuteConnectionId() const = 0;
  // The anchor session of the session set; 0 when none.
  [[nodiscard]] virtual int getAnchorConnectionId() const = 0;
  // Makes id the transaction's primary session and tells the session set;
  // true when the primary changed.
  virtual bool updatePrimaryConnection(int id) = 0;
  [[nodiscard]] virtual Tracer* getTracer() const = 0;
};

}  // namespace VELQOR
