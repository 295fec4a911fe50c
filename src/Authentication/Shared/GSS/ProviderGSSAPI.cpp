/*
 * Opens a GSS-API library at run time, binds its entry points into one function table and settles
 * which mechanisms the provider serves. Provider::createProvider runs a constructor, and construct
 * then loads the library, asks it for its mechanisms and fills the served list, in that order
 * because the query goes through the table. Constructors return nothing, so success is read from
 * the major status in the Error passed along; after a failure the library and the table are
 * already released. The remaining methods build names, credentials and contexts through one
 * helper, turn status codes into text with the bound library, and print OID descriptors as binary
 * digits.
 */
#include "Authentication/Shared/GSS/ProviderGSSAPI.hpp"

#include <dlfcn.h>

#include <new>

#include "Authentication/Shared/Common/Allocator.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Context.hpp"
#include "Authentication/Shared/GSS/Credential.hpp"
#include "Authentication/Shared/GSS/Error.hpp"
#include "Authentication/Shared/GSS/Name.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/sstream.hpp"

namespace Authentication {
namespace GSS {

namespace no_extension {
// This and the three functions after it fill table slots for extensions, so a call through such a
// slot needs no null check: it gets GSS_S_UNAVAILABLE with a zero minor, and the output arguments
// stay as the caller set them.
OM_uint32 gss_acquire_cred_impersonate_name(OM_uint32* minor, gss_cred_id_t, gss_name_t, OM_uint32, gss_OID_set,
                                            gss_cred_usage_t, gss_cred_id_t*, gss_OID_set*, OM_uint32*) {
  *minor = 0;
  return GSS_S_UNAVAILABLE;
}
OM_uint32 gss_store_cred(OM_uint32* minor, gss_cred_id_t, gss_cred_usage_t, gss_OID, OM_uint32, OM_uint32, gss_OID_set*,
                         gss_cred_usage_t*) {
  *minor = 0;
  return GSS_S_UNAVAILABLE;
}
// Used just when the library has no gss_import_cred of its own; loadLibrary tries the real one
// first.
OM_uint32 gss_import_cred(OM_uint32* minor, gss_buffer_t, gss_cred_id_t*) {
  *minor = 0;
  return GSS_S_UNAVAILABLE;
}
OM_uint32 gss_export_cred(OM_uint32* minor, gss_cred_id_t, gss_buffer_t) {
  *minor = 0;
  return GSS_S_UNAVAILABLE;
}
}  // namespace no_extension

namespace {
constexpr unsigned int AUTHENTICATION_COMPONENT = 6;

// Looks up one entry point by name and casts it to the type of its slot, so a name paired with the
// wrong slot still compiles. The slot is written even when the lookup fails: it then holds null
// and the result is false.
template <class F>
bool bind(void* library, char const* name, F& entry) {
  entry = reinterpret_cast<F>(dlsym(library, name));
  return entry != nullptr;
}
}  // namespace

ProviderGSSAPI::ProviderGSSAPI(char const* path, Error& error)
    : m_Functions(nullptr),
      m_LibraryOwned(true),
      m_Lock("Authentication/GSS/Provider", mion::qesa_component(AUTHENTICATION_COMPONENT)),
      m_Library(nullptr),
      m_Path(getAllocator()) {
  construct(path, nullptr, error);
}

ProviderGSSAPI::ProviderGSSAPI(char const* path, Oid const* mechanism, Error& error)
    : m_Functions(nullptr),
      m_LibraryOwned(true),
      m_Lock("Authentication/GSS/Provider", mion::qesa_component(AUTHENTICATION_COMPONENT)),
      m_Library(nullptr),
      m_Path(getAllocator()) {
  construct(path, mechanism, error);
}

// Does the work of both constructors. On each failure path the error ends with a nonzero major,
// m_Library and m_Functions are null and m_AssignedMechs is unset, so what remains is an object to
// be dropped.
void ProviderGSSAPI::construct(char const* path, Oid const* mechanism, Error& error) {
  // Given a null name, and in glibc an empty one, dlopen returns the running program itself, so
  // such a path is refused before loading.
  if (path == nullptr || *path == '\0') {
    error.assign(mechanism, GSS_S_FAILURE, 0);
    return;
  }
  m_Path.assign(path);
  if (!loadLibrary(error)) {
    // loadLibrary describes a failed dlopen in the error, but returns a bare false when the table
    // cannot be allocated or a required entry point is missing. This gives those cases a major
    // status too.
    if (error.getMajor() == 0) error.assign(mechanism, GSS_S_FAILURE, 0);
    error.trace(Diagnose::Error, "Kerberos: Error loading GSS libs", __FILE__, __LINE__);
    // The load may have failed with the library open and the table half filled, so both are given
    // back here.
    releaseLibrary(error);
    m_Path.clear();
    return;
  }
  OidList const implemented = getImplementedMechs(error);
  // A requested mechanism must be among those the library lists: asking for Kerberos 5 from a
  // library that lists SPNEGO alone ends here with GSS_S_FAILURE.
  if (!implemented || implemented->empty() || (mechanism != nullptr && !mechanism->containedIn(implemented))) {
    releaseLibrary(error);
    m_Path.clear();
    error.assign(mechanism, GSS_S_FAILURE, 0);
    return;
  }
  if (mechanism == nullptr) {
    m_AssignedMechs = implemented;
  } else {
    mion::allocator& allocator = getAllocator();
    m_AssignedMechs = Oid::createSet(allocator);
    // Kerberos 5 gives the list SPNEGO, Kerberos 5; SPNEGO gives a list of one, as the test keeps
    // it from appearing twice. The entries are copies, so the caller's Oid is not needed after
    // construction.
    if (!mechanism->equals(OID_SPNEGO)) m_AssignedMechs->push_back(Oid(OID_SPNEGO, allocator));
    m_AssignedMechs->push_back(Oid(mechanism->getDesc(), allocator));
  }
  error.assign(mechanism, 0, 0);
}

// A failed construction has already nulled both pointers, and then nothing is left to do. The
// local Error merely fills the parameter of releaseLibrary, which does not use it.
ProviderGSSAPI::~ProviderGSSAPI() noexcept(false) {
  if (m_Library != nullptr || m_Functions != nullptr) {
    Error unused(getAllocator());
    releaseLibrary(unused);
  }
}

bool ProviderGSSAPI::loadLibrary(Error& error) {
  // Ownership follows from who opened the handle: one already present is not closed by
  // releaseLibrary, one opened here is.
  m_LibraryOwned = false;
  if (m_Library == nullptr) {
    m_LibraryOwned = true;
    // Closed but never unmapped: an unload of the Kerberos libraries leaves the per-thread
    // data they keep (the loading thread's included) behind, unreachable.
    m_Library = dlopen(m_Path.c_str(), RTLD_NOW | RTLD_NODELETE);
    if (m_Library == nullptr) {
      error.assign(nullptr, dlerror());
      return false;
    }
  }
  try {
    void* memory = getAllocator().allocate(sizeof(GssFunctionTable));
    // The braces zero the table, so a slot not yet bound reads as null rather than as garbage.
    m_Functions = new (memory) GssFunctionTable{};
  } catch (mion::bad_alloc const& e) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Out of memory: " << e);
    e.mark_processed();
    return false;
  }
  GssFunctionTable& f = *m_Functions;
  void* const l = m_Library;
  // These entry points are required: the chain stops at the first missing name, the later slots
  // stay null, and the whole load counts as failed.
  if (!bind(l, "gss_indicate_mechs", f.gss_indicate_mechs) || !bind(l, "gss_release_oid_set", f.gss_release_oid_set) ||
      !bind(l, "gss_import_name", f.gss_import_name) || !bind(l, "gss_export_name", f.gss_export_name) ||
      !bind(l, "gss_release_name", f.gss_release_name) || !bind(l, "gss_canonicalize_name", f.gss_canonicalize_name) ||
      !bind(l, "gss_acquire_cred", f.gss_acquire_cred))
    return false;
  // Extensions this layer never takes from the library.
  f.gss_acquire_cred_impersonate_name = &no_extension::gss_acquire_cred_impersonate_name;
  f.gss_store_cred = &no_extension::gss_store_cred;
  // A failed bind has just written null into the slot, so the substitute has to be set after the
  // attempt, not before it.
  if (!bind(l, "gss_import_cred", f.gss_import_cred)) f.gss_import_cred = &no_extension::gss_import_cred;
  f.gss_export_cred = &no_extension::gss_export_cred;
  if (!bind(l, "gss_release_cred", f.gss_release_cred) || !bind(l, "gss_inquire_cred", f.gss_inquire_cred) ||
      !bind(l, "gss_compare_name", f.gss_compare_name) || !bind(l, "gss_display_name", f.gss_display_name) ||
      !bind(l, "gss_release_buffer", f.gss_release_buffer) ||
      !bind(l, "gss_delete_sec_context", f.gss_delete_sec_context) ||
      !bind(l, "gss_init_sec_context", f.gss_init_sec_context) ||
      !bind(l, "gss_accept_sec_context", f.gss_accept_sec_context) ||
      !bind(l, "gss_inquire_context", f.gss_inquire_context) || !bind(l, "gss_wrap", f.gss_wrap) ||
      !bind(l, "gss_unwrap", f.gss_unwrap) || !bind(l, "gss_get_mic", f.gss_get_mic) ||
      !bind(l, "gss_verify_mic", f.gss_verify_mic) || !bind(l, "gss_display_status", f.gss_display_status))
    return false;
  (void)bind(l, "gss_release_oid", f.gss_release_oid);
  // The load succeeds even if gss_release_oid was not found; its slot is then null, and a caller
  // has to test it first.
  return true;
}

// May be called repeatedly, since each pointer is nulled once given back. The table returned by
// getFunctions ends here, so no caller may keep it longer. The result is true on every path.
bool ProviderGSSAPI::releaseLibrary(Error&) {
  if (m_Library != nullptr && m_LibraryOwned) {
    dlclose(m_Library);
    m_Library = nullptr;
  }
  if (m_Functions != nullptr) {
    getAllocator().deallocate(m_Functions);
    m_Functions = nullptr;
  }
  return true;
}

OidList ProviderGSSAPI::getImplementedMechs(Error&) {
  mion::allocator& allocator = getAllocator();
  if (m_Functions == nullptr) return Oid::createSet(allocator);
  // Starts as null, so a call that fails without producing a set leaves nothing to release; the
  // status itself is not looked at.
  gss_OID_set set = nullptr;
  OM_uint32 minor = 0;
  (void)m_Functions->gss_indicate_mechs(&minor, &set);
  // The list holds copies, which is why the library's set can be released right after.
  OidList result = Oid::createSet(set, allocator);
  // A set this large is not the library's own: better leaked than freed wrongly.
  if (set != nullptr && set->count <= 100) (void)m_Functions->gss_release_oid_set(&minor, &set);
  return result;
}

// Normally returns the list that construct filled. If it is null or empty the library is asked
// again, and just a nonempty answer is kept, so the result can still be null or empty and callers
// test for both.
OidList ProviderGSSAPI::getAssignedMechs() {
  if (m_AssignedMechs && !m_AssignedMechs->empty()) return m_AssignedMechs;
  Error local(getAllocator());
  OidList const implemented = getImplementedMechs(local);
  if (implemented && !implemented->empty()) m_AssignedMechs = implemented;
  return m_AssignedMechs;
}

// Changes out just when the mechanism is among the assigned ones; without a table, a list or a
// mechanism, out keeps its old content.
void ProviderGSSAPI::displayStatus(Oid const* mechanism, unsigned int status, int type, mion::basic_string<char>& out) {
  if (!m_AssignedMechs || m_AssignedMechs->empty() || m_Functions == nullptr || mechanism == nullptr) return;
  for (Oid const& assigned : *m_AssignedMechs) {
    if (!assigned.equals(*mechanism)) continue;
    out.clear();
    OM_uint32 context = 0;
    OM_uint32 major = 0;
    // gss_display_status hands out one message per call and leaves context nonzero while more
    // remain, so context must start at zero and survive between passes. Messages A and B become
    // "A, B". A failing call ends the loop and keeps what was gathered.
    do {
      OM_uint32 minor = 0;
      gss_buffer_desc buffer{0, nullptr};
      major = m_Functions->gss_display_status(&minor, status, type, assigned.getDesc(), &context, &buffer);
      if (major == GSS_S_COMPLETE) {
        if (!out.empty()) out.append(", ");
        // GSS_S_FAILURE says no more than that the minor status has the reason, so a fixed word
        // replaces the library's text. The test is for equality: a status with further bits set
        // keeps that text.
        if (type == GSS_C_GSS_CODE && status == GSS_S_FAILURE)
          out.append("unspecified");
        else if (buffer.value != nullptr)
          out.append(static_cast<char const*>(buffer.value), buffer.length);
      }
      (void)m_Functions->gss_release_buffer(&minor, &buffer);
    } while (major == GSS_S_COMPLETE && context != 0);
  }
}

// Major codes are defined by GSS-API and minor codes by the mechanism, yet both lookups need an
// assigned mechanism to give any text.
void ProviderGSSAPI::getDisplayStatusMajor(Oid const* mechanism, unsigned int status, mion::basic_string<char>& out) {
  displayStatus(mechanism, status, GSS_C_GSS_CODE, out);
}

void ProviderGSSAPI::getDisplayStatusMinor(Oid const* mechanism, unsigned int status, mion::basic_string<char>& out) {
  displayStatus(mechanism, status, GSS_C_MECH_CODE, out);
}

namespace {
// Allocates the object behind a shared pointer of its interface; drops it when
// the construction reported a failure.
template <class Interface, class Object, class... Args>
mion::smart_ptr<Interface> make(Error& error, Args&&... args) {
  mion::smart_ptr<Interface> result;
  // The error goes in as the last argument, so each Object needs a constructor that ends with it.
  new (mion::smartptr_mem_ref(result), getAllocator()) Object(static_cast<Args&&>(args)..., error);
  // A constructor cannot return a status, so the major left in the error decides whether the
  // caller gets the object or null.
  if (error.getMajor() != 0) result.reset();
  return result;
}
}  // namespace

mion::smart_ptr<Name> ProviderGSSAPI::createNameFromServicePrincipalName(mion::basic_string<char> const& principal,
                                                                         Oid const& nameType, Oid const& mechanism,
                                                                         Error& error) {
  return make<Name, NameGSSAPI>(error, principal.c_str(), nameType, mechanism);
}

mion::smart_ptr<Credential> ProviderGSSAPI::createCredential(mion::smart_ptr<Name> const& name, unsigned int lifetime,
                                                             OidList const& mechanisms, unsigned int const& usage,
                                                             Error& error) {
  return make<Credential, CredentialGSSAPI>(error, name, lifetime, mechanisms, usage);
}

mion::smart_ptr<Context> ProviderGSSAPI::createInitiatorContext(mion::smart_ptr<Name> const& target,
                                                                Oid const& mechanism, unsigned int flags,
                                                                Error& error) {
  // ContextGSSAPI serves both directions: a target name, mechanism and flags pick this
  // constructor, a credential and mechanism the one used by createAcceptorContext.
  return make<Context, ContextGSSAPI>(error, target, mechanism, flags);
}

mion::smart_ptr<Context> ProviderGSSAPI::createAcceptorContext(mion::smart_ptr<Credential> const& credential,
                                                               Oid const& mechanism, Error& error) {
  return make<Context, ContextGSSAPI>(error, credential, mechanism);
}

mion::basic_string<char>& ProviderGSSAPI::printOIDDesc(gss_OID_desc const* desc, mion::basic_string<char>& out,
                                                       mion::allocator& allocator) {
  mion::basic_ostringstream<char> text(allocator);
  if (desc == nullptr) {
    text << "NULL";
  } else {
    // SPNEGO, whose six bytes are 43, 6, 1, 5, 5 and 2, prints as "lgth:6 0101011 0110 01 0101
    // 0101 010 ". A descriptor with null elements prints its length alone.
    text << "lgth:" << static_cast<unsigned long>(desc->length) << " ";
    auto const* bytes = static_cast<unsigned char const*>(desc->elements);
    for (OM_uint32 i = 0; i < desc->length && bytes != nullptr; ++i) {
      conv_bin(bytes[i], text);
      text << " ";
    }
  }
  out = text.str(allocator);
  return out;
}

mion::basic_string<char>& ProviderGSSAPI::printOIDSetDesc(gss_OID_set_desc const* set, mion::basic_string<char>& out,
                                                          mion::allocator& allocator) {
  if (set == nullptr) {
    out.assign("NULL");
    return out;
  }
  mion::basic_ostringstream<char> text(allocator);
  text << "set lgth:" << static_cast<unsigned long>(set->count) << " (";
  mion::basic_string<char> element(allocator);
  // Each call overwrites element, so one string serves the whole set. An empty set prints as "set
  // lgth:0 ()".
  for (std::size_t i = 0; i < set->count; ++i) text << printOIDDesc(&set->elements[i], element, allocator);
  text << ")";
  out = text.str(allocator);
  return out;
}

mion::smart_ptr<Provider> Provider::createProvider(char const* path, Oid const* mechanism, Error& error) {
  // construct keeps a major status it finds when the load fails, so a stale one from an earlier
  // call would be reported as the cause of this failure.
  error.assign(nullptr, 0u, 0u);
  mion::smart_ptr<Provider> provider;
  try {
    // An empty Oid is treated like a null pointer: both lead to a provider for all the mechanisms
    // the library lists.
    if (mechanism != nullptr && !mechanism->empty())
      new (mion::smartptr_mem_ref(provider), getAllocator()) ProviderGSSAPI(path, mechanism, error);
    else
      new (mion::smartptr_mem_ref(provider), getAllocator()) ProviderGSSAPI(path, error);
  } catch (mion::bad_alloc const& e) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Out of memory: " << e);
    e.mark_processed();
    return mion::smart_ptr<Provider>();
  }
  // Done before the status is checked, so the error receives a failed provider as well; the table
  // of such a provider is null, and its displayStatus returns without text.
  error.setProviderExplicit(provider);
  if (error.getMajor() != 0) {
    provider.reset();
    error.trace(Diagnose::Error, "Kerberos: Error during initialization of GSS; ", __FILE__, __LINE__);
    return provider;
  }
  OidList const assigned = provider->getAssignedMechs();
  if (!assigned || assigned->empty()) {
    error.assign(nullptr, GSS_S_FAILURE, 0u);
    provider.reset();
  }
  return provider;
}

// Asks for Kerberos 5, so the provider it returns serves SPNEGO and Kerberos 5, in that order.
mion::smart_ptr<Provider> Provider::createDefaultProvider(Error& error) {
  Oid const kerberos(OID_KERBEROS5, getAllocator());
  mion::smart_ptr<Provider> provider = createProvider(DEFAULT_GSS_LIBRARY, &kerberos, error);
  if (provider) error.assign(nullptr, 0u, 0u);
  return provider;
}

}  // namespace GSS
}  // namespace Authentication
