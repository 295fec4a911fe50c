/*
 * Keeps one Manager for the process and passes requests for names, credentials and contexts on to
 * its Provider. getInstance builds the object once and creates the provider on first use; release
 * drops the provider so that a later getInstance creates it anew. Several methods return null
 * without touching the error when there is no provider or it lacks the mechanism, so callers test
 * the result as well as the error. The delegated credential is kept per thread: the setup methods
 * record it, and the export and context methods work with the calling thread's own.
 */
#include "Authentication/Shared/GSS/Manager.hpp"

#include <atomic>
#include <new>

#include "Authentication/Shared/Common/Allocator.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Context.hpp"
#include "Authentication/Shared/GSS/Credential.hpp"
#include "Authentication/Shared/GSS/Error.hpp"
#include "Authentication/Shared/GSS/Name.hpp"
#include "Authentication/Shared/GSS/Provider.hpp"
#include "BasisClient/Execution/Context.hpp"

namespace Authentication {
namespace GSS {

// A borrowed pointer: the handle belongs to the smart pointer that setupDelegationForUser or
// setDelegatedCredential returned. A delegation set on one thread is not visible on another.
thread_local DelegatedCredentialHandle* delegatedCredential = nullptr;

namespace {
constexpr unsigned int AUTHENTICATION_COMPONENT = 6;

// Raw static storage has no destructor to run at exit, so the manager is not torn down while other
// static objects or threads may still call it.
alignas(Manager) unsigned char s_managerStorage[sizeof(Manager)];
std::atomic<Manager*> s_instance{nullptr};
bool s_created = false;
// Lets getInstance skip the mutex once the set-up is done. It mirrors m_Initialized, which is read
// and written under the mutex, and both must change together.
std::atomic<bool> s_initialized{false};
// Set while this thread creates the provider: an error text formatted then
// must not start the initialisation again.
thread_local bool t_initializing = false;

void create_manager(void*) {
  Manager* manager = new (s_managerStorage) Manager();
  // Published after construction with release order; a thread that loads the pointer with acquire
  // order therefore sees a complete object.
  s_instance.store(manager, std::memory_order_release);
}

// The scope belongs to the calling method, so it lives until that method returns and not just
// until this helper ends.
void traceHosts(char const* name, void const* self, char const* listName, HostList const& hosts,
                Diagnose::TraceEntryExit& scope) {
  if (TRACE_AUTHENTICATION.getActiveLevel() < Diagnose::Interface) return;
  scope.start(TRACE_AUTHENTICATION, Diagnose::Interface, name, __FILE__, __LINE__);
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Interface, "Arg this = " << self);
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Interface,
             "Arg " << listName << ".get() = " << static_cast<void const*>(hosts.get()));
  // The null pointer itself has been traced by now; the size and the elements need a real list.
  if (!hosts) return;
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Interface,
             "Arg " << listName << "->size() = " << static_cast<unsigned long>(hosts->size()));
  for (mion::basic_string<char> const& host : *hosts)
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Interface, "Arg *it = " << host);
}
}  // namespace

Manager::Manager()
    : m_Initialized(false), m_Mutex("Authentication/GSS/Manager", mion::qesa_component(AUTHENTICATION_COMPONENT)) {}

Manager::~Manager() noexcept(false) = default;

// Creation and initialisation are separate steps, because release undoes the second but not the
// first. During initialisation an Error may ask for its provider and arrive here again on the same
// thread; t_initializing then lets it have the instance without entering initialize, whose mutex
// this thread already holds.
Manager& Manager::getInstance() {
  if (s_instance.load(std::memory_order_acquire) == nullptr)
    Execution::runOnceUnchecked(&create_manager, nullptr, s_created);
  Manager* const instance = s_instance.load(std::memory_order_acquire);
  if (!s_initialized.load(std::memory_order_acquire) && !t_initializing) instance->initialize();
  return *instance;
}

void Manager::initialize() {
  m_Mutex.lock();
  // Checked again under the lock: two threads can both find s_initialized false, and the one that
  // waited must not create a second provider.
  if (m_Initialized) {
    m_Mutex.unlock();
    return;
  }
  t_initializing = true;
  Error error(getAllocator());
  error.assign(nullptr, 0u, 0u);
  m_Provider = Provider::createDefaultProvider(error);
  if (!m_Provider) AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Failed to initialize Kerberos!");
  t_initializing = false;
  // Set even when no provider could be created, so the attempt is not repeated at each getInstance
  // but only after release.
  m_Initialized = true;
  // Stored after m_Provider is assigned, so a thread that reads true without the lock also sees
  // the provider.
  s_initialized.store(true, std::memory_order_release);
  m_Mutex.unlock();
}

// The manager object stays, and references to it remain valid. The forwarding methods read
// m_Provider without the mutex, so no other thread may be inside them during this call.
void Manager::release() {
  Manager* const instance = s_instance.load(std::memory_order_acquire);
  if (instance == nullptr) return;
  instance->m_Mutex.lock();
  instance->m_Provider.reset();
  instance->m_pHostnames.reset();
  instance->m_Initialized = false;
  s_initialized.store(false, std::memory_order_release);
  instance->m_Mutex.unlock();
}

// True implies that a provider exists, which is why callers use m_Provider afterwards without a
// test of their own.
bool Manager::isOffered(Oid const& mechanism) const {
  return m_Provider && mechanism.containedIn(m_Provider->getAssignedMechs());
}

// Follows the caller's order, not the provider's. The result points into the caller's list and is
// valid no longer than that list; a non-null result also proves that there is a provider.
Oid const* Manager::firstOffered(OidList const& mechanisms) const {
  if (!m_Provider || !mechanisms) return nullptr;
  OidList const assigned = m_Provider->getAssignedMechs();
  for (Oid const& m : *mechanisms)
    if (m.containedIn(assigned)) return &m;
  return nullptr;
}

// The allocator serves just the trace texts; the returned list is the provider's own.
OidList Manager::getProvidedMechanisms(mion::allocator& allocator) {
  if (!m_Provider) return OidList();
  OidList list = m_Provider->getAssignedMechs();
  if (list && !list->empty() && TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::DebugFull) {
    for (Oid const& m : *list) {
      mion::basic_string<char> text(allocator);
      m.toString(text);
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "getMechs: provided mechanism=" << text);
    }
  }
  return list;
}

mion::smart_ptr<Name> Manager::createNameFromServicePrincipalName(mion::basic_string<char> const& principal,
                                                                  Oid const& nameType, Oid const& mechanism,
                                                                  Error& error) {
  // The error is left as it was here, so a null name does not imply a failure status.
  if (!isOffered(mechanism)) return mion::smart_ptr<Name>();
  return m_Provider->createNameFromServicePrincipalName(principal, nameType, mechanism, error);
}

void Manager::getNameAndTypeFromCanonicalHostname(OidList const& mechanisms, unsigned int const& usage, Error& error,
                                                  mion::basic_string<char>& name, mion::smart_ptr<Oid>& nameType) {
  // Both results are emptied first, so without a provider or a matching mechanism the caller gets
  // an empty name and a null type instead of old values.
  name.clear();
  nameType.reset();
  if (!m_Provider) return;
  if (mechanisms) {
    OidList const assigned = m_Provider->getAssignedMechs();
    for (Oid const& m : *mechanisms)
      if (m.containedIn(assigned))
        m_Provider->getNameAndTypeFromCanonicalHostname(mechanisms, usage, error, name, nameType);
  }
  if (TRACE_AUTHENTICATION.isActive(Diagnose::Info)) {
    mion::basic_string<char> type(getAllocator());
    if (nameType) nameType->toASN1(type);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Info,
               "Kerberos: Using Service Principal Name " << name << " with name type: " << type);
  }
}

mion::smart_ptr<Credential> Manager::createCredential(mion::smart_ptr<Name> const& name, unsigned int lifetime,
                                                      OidList const& mechanisms, unsigned int const& usage,
                                                      Error& error) {
  if (!m_Provider) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "no provider!");
    return mion::smart_ptr<Credential>();
  }
  // One offered mechanism is enough to go on, and the provider then receives the whole list,
  // including entries it does not offer. A null or empty list ends here.
  if (firstOffered(mechanisms) == nullptr) return mion::smart_ptr<Credential>();
  return m_Provider->createCredential(name, lifetime, mechanisms, usage, error);
}

mion::smart_ptr<Credential> Manager::createDelegateCredentialForUser(mion::smart_ptr<Name> const& user,
                                                                     unsigned int lifetime, OidList const& mechanisms,
                                                                     unsigned int const& usage, Error& error) {
  if (!m_Provider) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "no provider!");
    return mion::smart_ptr<Credential>();
  }
  if (firstOffered(mechanisms) == nullptr) return mion::smart_ptr<Credential>();
  return m_Provider->createDelegateCredentialForUser(user, lifetime, mechanisms, usage, error);
}

mion::smart_ptr<Context> Manager::createInitiatorContext(mion::smart_ptr<Name> const& target, Oid const& mechanism,
                                                         unsigned int flags, Error& error) {
  if (!isOffered(mechanism)) return mion::smart_ptr<Context>();
  return m_Provider->createInitiatorContext(target, mechanism, flags, error);
}

mion::smart_ptr<Context> Manager::createAcceptorContext(mion::smart_ptr<Credential> const& credential,
                                                        Oid const& mechanism, Error& error) {
  // The mechanism is not compared with the offered ones as it is in createInitiatorContext; it
  // goes to the provider as given.
  if (!m_Provider) return mion::smart_ptr<Context>();
  return m_Provider->createAcceptorContext(credential, mechanism, error);
}

// Turns the user text into a Kerberos name, obtains a credential for that name and makes it this
// thread's delegation. Each failure returns null before delegatedCredential is changed, so an
// earlier delegation stays in place. The caller must keep the returned handle for as long as the
// delegation is used.
mion::smart_ptr<DelegatedCredentialHandle> Manager::setupDelegationForUser(mion::basic_string<char> const& user,
                                                                           Error& error) {
  mion::smart_ptr<DelegatedCredentialHandle> result;
  if (!m_Provider) {
    error.assign(nullptr, "No GSS Provider.");
    return result;
  }
  mion::allocator& allocator = getAllocator();
  Oid const principalType(OID_NT_KRB5_PRINCIPAL_NAME, allocator);
  Oid const kerberos(OID_KERBEROS5, allocator);
  mion::smart_ptr<Name> const name =
      m_Provider->createNameFromServicePrincipalName(user, principalType, kerberos, error);
  // Both are tested because a null name can come back without an error status.
  if (error.getMajor() != 0 || !name) {
    mion::basic_string<char> text(allocator);
    error.toString(text);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
               "Failed to create GSS user name entry for " << user << ": " << text);
    return result;
  }
  mion::basic_string<char> nameText(allocator);
  name->toString(nameText);
  // A difference is traced but does not stop the delegation. If "alice" came back as
  // "alice@REALM", the sizes 5 and 11 would differ, and the work would go on with the name as
  // created.
  if (!(nameText.size() == user.size() && nameText == user))
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Warning,
               "May have failed to create UPN " << user << ", received:" << nameText);
  // Kerberos is the sole entry, so a provider that does not offer it yields a null credential with
  // the error unchanged; the test below covers that case too.
  OidList const mechanisms = Oid::createSet(kerberos, allocator);
  unsigned int const usage = GSS_C_INITIATE;
  mion::smart_ptr<Credential> const credential =
      createDelegateCredentialForUser(name, GSS_C_INDEFINITE, mechanisms, usage, error);
  if (error.getMajor() != 0 || !credential) {
    mion::basic_string<char> text(allocator);
    error.toString(text);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
               "Failed to create delegated credential for user " << user << ": " << text);
    return result;
  }
  new (mion::smartptr_mem_ref(result), allocator) DelegatedCredentialHandle(credential);
  // The handle is a separate object managed by result, so its address stays the same when the
  // smart pointer is returned.
  delegatedCredential = result.get();
  return result;
}

// Makes an exported credential text this thread's delegation. Without a provider, or when the
// import yields nothing, the thread's previous delegation ends, so later calls cannot act for the
// earlier user by mistake.
mion::smart_ptr<DelegatedCredentialHandle> Manager::setDelegatedCredential(OidList const& mechanisms,
                                                                           unsigned int const& usage, Error& error,
                                                                           mion::basic_string<char>& token) {
  mion::smart_ptr<DelegatedCredentialHandle> result;
  if (!m_Provider) {
    error.assign(nullptr, "No GSS Provider.");
    delegatedCredential = nullptr;
    return result;
  }
  if (firstOffered(mechanisms) == nullptr) return result;
  mion::smart_ptr<Credential> const credential =
      m_Provider->createDelegateCredentialFromToken(token, mechanisms, usage, error);
  if (!credential) {
    delegatedCredential = nullptr;
    return result;
  }
  new (mion::smartptr_mem_ref(result), getAllocator()) DelegatedCredentialHandle(credential);
  delegatedCredential = result.get();
  return result;
}

// Forgets the delegation of the calling thread alone; the handle and its credential stay with
// their owner.
void Manager::cleanupDelegation() { delegatedCredential = nullptr; }

// Returns a counted reference, so the credential remains usable by the caller even after the
// handle is gone.
mion::smart_ptr<Credential> Manager::getDelegatedCredential() {
  if (delegatedCredential == nullptr) return mion::smart_ptr<Credential>();
  return delegatedCredential->getCredential();
}

// A successful export hands the credential over and ends the delegation, so the text in out has to
// be kept by the caller.
void Manager::exportDelegatedCredential(mion::basic_string<char>& out, Error& error) {
  if (delegatedCredential == nullptr) {
    error.assign(nullptr, "No Delegated credential.");
    return;
  }
  delegatedCredential->exportCredential(out, error);
}

void Manager::setHostnames(HostList hosts) {
  Diagnose::TraceEntryExit scope;
  traceHosts("void Authentication::GSS::Manager::setHostnames(mion::smart_ptr<mion::vector<mion::string> >)", this,
             "hosts", hosts, scope);
  // The pointer is stored, not the strings: caller and manager share one list, and later changes
  // to it show on both sides.
  m_pHostnames = hosts;
}

HostList Manager::getHostnames() {
  Diagnose::TraceEntryExit scope;
  traceHosts("mion::smart_ptr<mion::vector<mion::string> > Authentication::GSS::Manager::getHostnames()", this,
             "m_pHostnames", m_pHostnames, scope);
  return m_pHostnames;
}

// The credential is tested here but not passed on, so this must run on the thread that holds the
// delegation. Null means there is no delegation, no provider, or no context from the provider.
mion::smart_ptr<Context> Manager::getInitDelegationContext(mion::basic_string<char> const& service,
                                                           mion::basic_string<char> const& host) {
  if (!getDelegatedCredential() || !m_Provider) return mion::smart_ptr<Context>();
  return m_Provider->getInitDelegationContext(service, host);
}

}  // namespace GSS
}  // namespace Authentication
