#pragma once
// The hidden objects between the public handles and their implementation
// objects. Every handle that forwards to a connection item holds one; the
// connection's form also links it into its environment's list and anchors the
// list of its statements, which the connection's profile walks.

#include <cstdint>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionProfile.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ClientInfo.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ErrorHndl.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_WorkloadReplayContext.hpp"

namespace VELQOR {

class Connection;
class VELQOR_Connection;
class VELQOR_Statement;

class VELQOR_ConnectionItemStorage {
 public:
  explicit VELQOR_ConnectionItemStorage(ConnectionItem* item) noexcept : m_item(item) {}
  virtual ~VELQOR_ConnectionItemStorage() = default;
  VELQOR_ConnectionItemStorage(const VELQOR_ConnectionItemStorage&) = delete;
  VELQOR_ConnectionItemStorage& operator=(const VELQOR_ConnectionItemStorage&) = delete;

  ConnectionItem* m_item;  // what every call forwards to; null when it could not be had
  // What the storage came from: m_item may be gone by the time it goes back.
  mion::allocator* m_allocator = nullptr;
  VELQOR_ClientInfo m_clientInfo;
  VELQOR_ErrorHndl m_error;
};

// A node of an intrusive circular list; an anchor is a node that links to itself.
struct VELQOR_ListLink {
  explicit VELQOR_ListLink(void* owner = nullptr) noexcept : owner(owner) {}
  VELQOR_ListLink(const VELQOR_ListLink&) = delete;
  VELQOR_ListLink& operator=(const VELQOR_ListLink&) = delete;

  VELQOR_ListLink* previous = this;
  VELQOR_ListLink* next = this;
  void* owner;  // the object the link is a member of; null for an anchor

  [[nodiscard]] bool isLinked() const noexcept { return next != this; }
  void insertBefore(VELQOR_ListLink& anchor) noexcept {
    previous = anchor.previous;
    next = &anchor;
    anchor.previous->next = this;
    anchor.previous = this;
  }
  void unlink() noexcept {
    previous->next = next;
    next->previous = previous;
    previous = next = this;
  }
};

class VELQOR_ConnectionItemStorageForConnection : public VELQOR_ConnectionItemStorage, public ProfileStatementList {
 public:
  // Registers the statement list with the connection's profile.
  VELQOR_ConnectionItemStorageForConnection(Connection* connection, VELQOR_Connection* handle) noexcept;
  // Releases every statement still in the list and clears that registration.
  ~VELQOR_ConnectionItemStorageForConnection() override;

  void submitStatementCounters(std::uint64_t* target) override;
  void forEachStatement(void (*visit)(Statement&, void*), void* context) override;
  // Unlinks the statement under the list mutex, then, under the connection's
  // lock, frees its handle, hands its counters to the connection and drops it.
  void releaseStatement(VELQOR_Statement* statement) noexcept;

  [[nodiscard]] Connection* getConnection() const noexcept;
  VELQOR_ListLink m_environmentLink{this};  // in the environment's connection list
  VELQOR_ListLink m_statements;             // anchor of the statement storages
  Synchronization::SystemMutex m_statementMutex;
  VELQOR_Connection* m_handle;
  VELQOR_WorkloadReplayContext m_workloadReplay;  // pointed at the connection's context on first use
};

}  // namespace VELQOR
