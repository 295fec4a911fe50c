/*
 * Sets up and tears down environments and the connections made on them. Each environment links
 * itself into a process-wide ring on construction and leaves it on destruction, both under the
 * ring's mutex. Profile counters travel upward: releaseConnection moves a connection's into the
 * environment, and the destructor moves the environment's into the process array kept beside the
 * ring. Connections are placed into memory from an allocator, so they have to end through
 * releaseConnection and not through delete.
 */
#include "Interfaces/VELQOR/Connection/Environment.hpp"

#include <new>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Transport/Factory.hpp"
#include "Interfaces/VELQOR/Transport/FactoryObject.hpp"
#include "Interfaces/VELQOR/Transport/IdleThread.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"

namespace VELQOR {

namespace {

// The process's environments; a sentinel node heads the ring.
struct EnvironmentList {
  Synchronization::SystemMutex mutex;
  Environment::ListLink head;
  std::uint64_t processCounters[PROFILE_COUNTER_COUNT] = {};
  EnvironmentList() {
    // An empty ring points at itself, so linking and unlinking need no null checks.
    head.next = &head;
    head.previous = &head;
  }
};

EnvironmentList& environmentList() {
  static EnvironmentList* list = new EnvironmentList();  // outlives static destruction order
  return *list;
}

// The trace's view of a property set.
class TracePropertyMap : public TraceRuntime::PropertyMap {
 public:
  // Holds a reference only, so the property set must outlive the map; both users keep the map
  // within one call.
  explicit TracePropertyMap(ConnectProperties& properties) : m_properties(properties) {}
  const char* get(const char* key, const char* fallback) const override { return m_properties.get(key, fallback); }
  void put(const char* key, const char* value) override { m_properties.put(key, value); }
  void clear() override { m_properties.clear(); }

 private:
  ConnectProperties& m_properties;
};

}  // namespace

Environment::Environment(Runtime& r)
    : RuntimeItem(&r, r.getTracer(), &r.global_allocator()),
      m_locationManager(r),
      m_idleThread(r.getFactory().createIdleThread(*allocator)) {
  // Leads a walker from the node back to its environment. The sentinel's owner stays null, so a
  // walk must stop before reading it.
  m_link.owner = this;
  if (GlobalTraceManager* manager = r.getTraceManager()) {
    manager->refreshRuntimeTraceOptions();
  }
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Environment::Environment");
  EnvironmentList& list = environmentList();
  list.mutex.lock();
  // Links in just before the sentinel, at the tail, which gives forEachEnvironment its creation
  // order. With A alone in the ring, head.previous is A, so B becomes both A's next and the new
  // head.previous.
  m_link.previous = list.head.previous;
  m_link.next = &list.head;
  list.head.previous->next = &m_link;
  list.head.previous = &m_link;
  list.mutex.unlock();
}

Environment::~Environment() {
  // Stops the heartbeats first: their sessions must not outlive the environment's users.
  destroyOn(*allocator, static_cast<WorkerThread*>(m_idleThread));
  m_idleThread = nullptr;
  EnvironmentList& list = environmentList();
  list.mutex.lock();
  // The process counters are shared by all environments, so they are added to under the list's
  // mutex.
  m_profile.submitCounters(list.processCounters);
  m_link.previous->next = m_link.next;
  m_link.next->previous = m_link.previous;
  m_link.next = m_link.previous = nullptr;
  list.mutex.unlock();
}

void Environment::forEachEnvironment(Runtime& r, void (*visit)(Environment&, void*), void* context) {
  EnvironmentList& list = environmentList();
  list.mutex.lock();
  // The next link is read after the visit, so the visitor must leave the visited environment alive
  // and linked.
  for (ListLink* link = list.head.next; link != &list.head; link = link->next) {
    if (link->owner->runtime == &r) visit(*link->owner, context);
  }
  list.mutex.unlock();
}

std::uint64_t* Environment::getProcessProfileCounters() noexcept { return environmentList().processCounters; }

void Environment::submitProcessProfileCounters(std::uint64_t* target) noexcept {
  EnvironmentList& list = environmentList();
  list.mutex.lock();
  submitProfileCounters(list.processCounters, target);
  list.mutex.unlock();
}

Connection* Environment::getConnection() { return getConnection(*allocator); }

Connection* Environment::getConnection(mion::allocator& alloc) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Environment::getConnection");
  Connection* connection = nullptr;
  void* memory = alloc.allocateNoThrow(sizeof(Connection));
  if (memory != nullptr) {
    // The pointer is assigned only once the constructor has returned, so bad_alloc from it leaves
    // null to return and just the raw memory to give back.
    try {
      connection = new (memory) Connection(*this, alloc);
    } catch (const std::bad_alloc&) {
      alloc.deallocate(memory);
    }
  }
  return trace_return_1(connection, frame);
}

void Environment::releaseConnection(Connection* connection) {
  if (connection == nullptr) {
    return;
  }
  // Counters are taken while the connection still lives, and the allocator is fetched before the
  // destructor ends the object that names it.
  connection->submitCounters(m_profile.counters());
  mion::allocator& alloc = connection->getAllocator();
  connection->~Connection();
  alloc.deallocate(connection);
}

void Environment::setTraceOptions(const ConnectProperties& properties) {
  if (tracer != nullptr) {
    // The cast is needed because the map keeps a mutable reference for put and clear.
    TracePropertyMap map(const_cast<ConnectProperties&>(properties));
    tracer->setTraceOptions(map);
  }
  if (GlobalTraceManager* manager = runtime->getTraceManager()) {
    manager->refreshRuntimeTraceOptions();
  }
}

void Environment::getTraceOptions(ConnectProperties& properties) {
  // Cleared even without a tracer, so the caller gets an empty set and not its old entries.
  properties.clear();
  if (tracer != nullptr) {
    TracePropertyMap map(properties);
    tracer->getTraceOptions(map);
  }
}

void Environment::setTracewriter(void (*writer)(const char*, unsigned long)) {
  if (tracer != nullptr) {
    tracer->getWriter().setExternalTraceWriter(writer);
  }
}

}  // namespace VELQOR
