#pragma once
// What a connection needs of the LOBs kept alive beyond their result sets
// (the LOB room's KeepAliveLOBs, made there on first use): a cursor close
// that waits for them, their end with the transaction, and their release
// with the connection.

namespace VELQOR {

class ResultSetID;

class KeptLOBs {
 public:
  // True while a LOB of the result set is kept alive: its cursor closes with the last one.
  [[nodiscard]] virtual bool defersClose(const ResultSetID& resultSet) = 0;
  // Releases every kept handle and its reader; the cursors that waited close now.
  virtual void clearLOBs() noexcept = 0;
  // Destroys the object and gives its memory back to the connection's allocator.
  virtual void release() noexcept = 0;

 protected:
  ~KeptLOBs() = default;
};

}  // namespace VELQOR
