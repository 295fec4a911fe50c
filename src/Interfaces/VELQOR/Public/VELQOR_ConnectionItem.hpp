#pragma once
// Base of the public handles that forward to a connection item. The one
// forwarding rule lives here: no storage or no implementation answers with
// the failure value and the memory error; otherwise the call runs under the
// logical connection's recursive lock, released also when an exception passes.

#include "Interfaces/VELQOR/Public/PublicExport.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ErrorHndl.hpp"

namespace mion {
class allocator;
}  // namespace mion

namespace VELQOR {

class ConnectionItem;
class VELQOR_Connection;
class VELQOR_ConnectionItemStorage;

class VELQOR_EXPORT VELQOR_ConnectionItem {
 public:
  // forConnection: the storage also anchors the connection's statements and links into its environment.
  VELQOR_ConnectionItem(ConnectionItem* item, bool forConnection, VELQOR_Connection* connection) noexcept;
  virtual ~VELQOR_ConnectionItem();
  VELQOR_ConnectionItem(const VELQOR_ConnectionItem&) = delete;
  VELQOR_ConnectionItem& operator=(const VELQOR_ConnectionItem&) = delete;

  // The implementation's current error (traced when asked for); the memory error without storage.
  VELQOR_ErrorHndl& error();
  // Empties the implementation's error; no lock.
  void clearError();
  // False for a handle made without the memory for its storage or its
  // implementation: its calls answer the memory error.
  [[nodiscard]] bool isBuilt() const noexcept;

 protected:
  // Defined with the storage (VELQOR_ConnectionItemForward.hpp), which only
  // the library's own files see.
  [[nodiscard]] inline ConnectionItem* item() const noexcept;

  // The forwarding rule; clearError: empty the implementation's error first
  // (the connection's calls do, statements keep theirs).
  template <class Result, class Call>
  Result forward(Result failure, bool clearError, Call&& call);

  VELQOR_ConnectionItemStorage* m_storage;

 private:
  mion::allocator& storageAllocator_() const noexcept;
};

}  // namespace VELQOR
