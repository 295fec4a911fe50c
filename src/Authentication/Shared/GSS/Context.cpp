/*
 * Runs GSS-API security contexts through the function table of the Manager's provider. An object
 * is built for the initiator or the acceptor role, and its owner calls the matching step method
 * with the peer's tokens until the exchange is complete. m_Handle carries the library's context
 * from one step to the next and is what the later queries work on. Output tokens are copied into
 * memory of the authentication allocator, while the library's own buffers go back to the library.
 * Library failures come back as a false or empty result, with the status codes in the Error
 * argument.
 */
#include "Authentication/Shared/GSS/Context.hpp"

#include <cstring>
#include <new>

#include "Authentication/Shared/Common/Allocator.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Credential.hpp"
#include "Authentication/Shared/GSS/Error.hpp"
#include "Authentication/Shared/GSS/Manager.hpp"
#include "Authentication/Shared/GSS/Name.hpp"
#include "Authentication/Shared/GSS/Oid.hpp"
#include "Authentication/Shared/GSS/Provider.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Authentication {
namespace GSS {

namespace {
GssFunctionTable const* functions(mion::smart_ptr<Provider> const& provider) {
  return provider ? provider->getFunctions() : nullptr;
}

// Matches the whole status value, so a routine error combined with a supplementary bit, such as
// GSS_S_FAILURE together with GSS_S_OLD_TOKEN, finds no text. Null then tells acceptSecContext to
// trace the number instead.
char const* acceptStatusText(OM_uint32 major) {
  switch (major) {
    case GSS_S_CONTINUE_NEEDED:
      return "GSS_S_CONTINUE_NEEDED: Control information in the returned output token must be sent to the initiator "
             "and a response must be received and passed as the input_token argument to a continuation call to the "
             "gss_accept_sec_context() routine.";
    case GSS_S_DUPLICATE_TOKEN:
      return "GSS_S_DUPLICATE_TOKEN: The token is a duplicate of a token that has already been processed. This is a "
             "fatal error during context establishment.";
    case GSS_S_OLD_TOKEN:
      return "GSS_S_OLD_TOKEN: The token is too old to be checked for duplication against previous tokens. This is a "
             "fatal error during context establishment.";
    case GSS_S_BAD_MECH:
      return "GSS_S_BAD_MECH: The security mechanism used by the context initiator is not available on the acceptor "
             "system.";
    case GSS_S_BAD_BINDINGS:
      return "GSS_S_BAD_BINDINGS: The input_token parameter contains different channel bindings from those specified "
             "with the input_chan_bindings parameter.";
    case GSS_S_BAD_SIG:
      return "GSS_S_BAD_SIG: The received input token contains an incorrect signature.";
    case GSS_S_NO_CRED:
      return "GSS_S_NO_CRED: No credentials are available or the credentials are valid for context initiation use "
             "only.";
    case GSS_S_NO_CONTEXT:
      return "GSS_S_NO_CONTEXT: The context identifier provided by the caller does not refer to a valid security "
             "context.";
    case GSS_S_DEFECTIVE_TOKEN:
      return "GSS_S_DEFECTIVE_TOKEN: Consistency checks performed on the input token failed.";
    case GSS_S_DEFECTIVE_CREDENTIAL:
      return "GSS_S_DEFECTIVE_CREDENTIAL: Consistency checks performed on the credential structure referenced by the "
             "verifier_cred_handle parameter failed.";
    case GSS_S_CREDENTIALS_EXPIRED:
      return "GSS_S_CREDENTIALS_EXPIRED: Credentials are no longer valid.";
    case GSS_S_FAILURE:
      return "GSS_S_FAILURE: The routine failed for reasons that are not defined at the GSS level. The minor_status "
             "return parameter contains a mechanism-dependent error code describing the reason for the failure.";
    default:
      return nullptr;
  }
}
}  // namespace

// The context keeps the address of the mechanism, not a copy, so the Oid has to outlive it. No
// context exists in the library yet; the first step creates it, which is why request flags can
// still be added until then.
ContextGSSAPI::ContextGSSAPI(mion::smart_ptr<Name> const& target, Oid const& mechanism, unsigned int flags,
                             Error& error)
    : m_Mechanism(&mechanism), m_Target(target), m_Handle(nullptr), m_Spnego(false) {
  m_RequestFlags = flags;
  error.assign(&mechanism, 0u, 0u);
  m_Spnego = mechanism.equals(OID_SPNEGO);
  if (mechanism.equals(OID_KERBEROS5)) m_Credential = Manager::getInstance().getDelegatedCredential();
}

// Target and request flags keep their empty defaults, since the accept call takes neither. The
// mechanism must outlive this context too.
ContextGSSAPI::ContextGSSAPI(mion::smart_ptr<Credential> const& credential, Oid const& mechanism, Error& error)
    : m_Mechanism(&mechanism), m_Credential(credential), m_Handle(nullptr), m_Spnego(false) {
  error.assign(&mechanism, 0u, 0u);
  m_Spnego = mechanism.equals(OID_SPNEGO);
}

ContextGSSAPI::~ContextGSSAPI() {
  if (m_Handle == nullptr) return;
  if (GssFunctionTable const* gss = functions(Manager::getInstance().getProvider())) {
    OM_uint32 minor = 0;
    (void)gss->gss_delete_sec_context(&minor, &m_Handle, nullptr);
  }
}

// Moves a library token into caller-owned memory and hands the library's buffer back on success
// and on failure. With always set, an empty token still yields a one-byte allocation, so output is
// non-null with length 0; without it, an empty token leaves output as the caller set it. False
// means that the allocation failed.
bool ContextGSSAPI::copyToken(gss_buffer_desc& token, GssFunctionTable const& gss, void*& output,
                              unsigned long& outputLength, bool always) {
  OM_uint32 minor = 0;
  if (always || token.length != 0) {
    try {
      void* copy = getAllocator().allocate(token.length != 0 ? token.length : 1);
      if (token.length != 0) std::memcpy(copy, token.value, token.length);
      output = copy;
      outputLength = token.length;
    } catch (mion::bad_alloc const& e) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Out of memory: " << e);
      e.mark_processed();
      (void)gss.gss_release_buffer(&minor, &token);
      outputLength = 0;
      return false;
    }
  }
  (void)gss.gss_release_buffer(&minor, &token);
  return true;
}

bool ContextGSSAPI::initSecContext(void const* input, unsigned long inputLength, void*& output,
                                   unsigned long& outputLength, Error& error) {
  GssFunctionTable const* gss = functions(Manager::getInstance().getProvider());
  if (gss == nullptr) {
    error.assign(nullptr, GSS_S_CALL_INACCESSIBLE_READ, 0u);
    return false;
  }
  output = nullptr;
  outputLength = 0;
  gss_OID const mechanism = m_Mechanism->empty() ? nullptr : m_Mechanism->getDesc();
  if (TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::DebugFull) {
    mion::basic_string<char> text(getAllocator());
    m_Mechanism->toASN1(text);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "initSecContext: mechanism=" << text);
  }
  gss_buffer_desc in{inputLength, const_cast<void*>(input)};
  // The first step has no peer token yet, which the library expects to see as a null pointer.
  gss_buffer_t const inToken = input == nullptr || inputLength == 0 ? nullptr : &in;
  gss_cred_id_t credential = nullptr;
  if (m_Credential && m_Credential->getHandle() != nullptr) {
    credential = m_Credential->getHandle();
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Init client context with a provided credential.");
  } else {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Init client context with the default credential.");
  }
  gss_name_t const target = m_Target ? m_Target->getHandle() : nullptr;
  gss_buffer_desc out{0, nullptr};
  OM_uint32 minor = 0;
  OM_uint32 returned = 0;
  // m_Handle is null on the first call, which makes the library create the context; later calls
  // continue the same one. The 0 asks for the default lifetime.
  OM_uint32 const major = gss->gss_init_sec_context(&minor, credential, &m_Handle, target, mechanism, m_RequestFlags, 0,
                                                    nullptr, inToken, nullptr, &out, &returned, nullptr);
  // error receives the status on success as well, so after a step that needs another round it is
  // given GSS_S_CONTINUE_NEEDED although the method can return true.
  error.assign(m_Mechanism, major, minor);
  if (major != GSS_S_COMPLETE && major != GSS_S_CONTINUE_NEEDED) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Init client context failed.");
    OM_uint32 ignored = 0;
    (void)gss->gss_release_buffer(&ignored, &out);
    return false;
  }
  m_ReturnedFlags = returned;
  if (TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::DebugFull) {
    mion::basic_string<char> text(getAllocator());
    if (m_Target) m_Target->toString(text);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Init client context done for target " << text);
  }
  // While the exchange continues, the caller gets an allocated token even if it is empty. After
  // GSS_S_COMPLETE an empty token means nothing is left to send, and output stays null with length
  // 0.
  return copyToken(out, *gss, output, outputLength, major != GSS_S_COMPLETE);
}

bool ContextGSSAPI::acceptSecContext(void const* input, unsigned long inputLength, void*& output,
                                     unsigned long& outputLength, Error& error) {
  GssFunctionTable const* gss = functions(Manager::getInstance().getProvider());
  if (gss == nullptr) {
    error.assign(nullptr, GSS_S_CALL_INACCESSIBLE_READ, 0u);
    return false;
  }
  outputLength = 0;
  output = nullptr;
  // An acceptor cannot start without a token from the initiator, so empty input is refused before
  // the library is called.
  if (input == nullptr || inputLength == 0) {
    error.assign(m_Mechanism, GSS_S_CALL_INACCESSIBLE_READ, 0u);
    return false;
  }
  gss_buffer_desc in{inputLength, const_cast<void*>(input)};
  // The library allocates the source name and the delegated credential, so both are released on
  // success and on failure; getSrcName asks the context for the name later.
  gss_name_t source = nullptr;
  gss_buffer_desc out{0, nullptr};
  gss_cred_id_t delegated = nullptr;
  OM_uint32 minor = 0;
  OM_uint32 returned = 0;
  OM_uint32 timeRec = 0;
  gss_cred_id_t const credential = m_Credential ? m_Credential->getHandle() : nullptr;
  OM_uint32 const major = gss->gss_accept_sec_context(&minor, &m_Handle, credential, &in, nullptr, &source, nullptr,
                                                      &out, &returned, &timeRec, &delegated);
  // Other mechanisms may go on for another round, but for SPNEGO GSS_S_CONTINUE_NEEDED counts as
  // failure: its negotiation has to finish in a single accept call.
  bool success = major == GSS_S_COMPLETE || (major == GSS_S_CONTINUE_NEEDED && !m_Spnego);
  if (major != GSS_S_COMPLETE) {
    if (char const* text = acceptStatusText(major))
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Warning, text);
    else
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Warning,
                 "Kerberos token rejected (Major: " << static_cast<unsigned long>(major) << ")");
  }
  OM_uint32 ignored = 0;
  if (!success) {
    error.assign(m_Mechanism, major, minor);
    (void)gss->gss_release_buffer(&ignored, &out);
    if (source != nullptr) (void)gss->gss_release_name(&ignored, &source);
    if (delegated != nullptr) (void)gss->gss_release_cred(&ignored, &delegated);
    return false;
  }
  m_ReturnedFlags = returned;
  if (source != nullptr) (void)gss->gss_release_name(&ignored, &source);
  if (delegated != nullptr) (void)gss->gss_release_cred(&ignored, &delegated);
  // Passing true gives the caller a non-null output even when the library produced an empty token.
  return copyToken(out, *gss, output, outputLength, true);
}

// The two failures share one status and differ in the mechanism passed along: null for a missing
// provider, m_Mechanism when no step has created a context yet. error is left alone on success.
GssFunctionTable const* ContextGSSAPI::established(Error& error) const {
  GssFunctionTable const* gss = functions(Manager::getInstance().getProvider());
  if (gss == nullptr)
    error.assign(nullptr, GSS_S_CALL_INACCESSIBLE_READ, 0u);
  else if (m_Handle == nullptr)
    error.assign(m_Mechanism, GSS_S_CALL_INACCESSIBLE_READ, 0u);
  return gss != nullptr && m_Handle != nullptr ? gss : nullptr;
}

// False has two meanings: with a status in error the query failed, while an untouched error means
// that the context exists but its exchange is not finished.
bool ContextGSSAPI::isEstablished(Error& error) {
  GssFunctionTable const* gss = established(error);
  if (gss == nullptr) return false;
  OM_uint32 minor = 0;
  int open = 0;
  OM_uint32 const major =
      gss->gss_inquire_context(&minor, m_Handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &open);
  if (major != GSS_S_COMPLETE) {
    error.assign(m_Mechanism, major, minor);
    return false;
  }
  return open != 0;
}

// Gets the initiator's name in stages: the context yields a library name, that yields display
// text, and the text becomes a Name. A failing stage gives an empty pointer with the status in
// error, after releasing what the earlier stages allocated.
mion::smart_ptr<Name> ContextGSSAPI::getSrcName(Error& error) {
  mion::smart_ptr<Name> result;
  GssFunctionTable const* gss = established(error);
  if (gss == nullptr) return result;
  OM_uint32 minor = 0;
  gss_name_t source = nullptr;
  OM_uint32 major =
      gss->gss_inquire_context(&minor, m_Handle, &source, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (major != GSS_S_COMPLETE) {
    error.assign(m_Mechanism, major, minor);
    return result;
  }
  gss_buffer_desc display{0, nullptr};
  major = gss->gss_display_name(&minor, source, &display, nullptr);
  if (major != GSS_S_COMPLETE) {
    error.assign(m_Mechanism, major, minor);
    OM_uint32 ignored = 0;
    (void)gss->gss_release_name(&ignored, &source);
    return result;
  }
  major = gss->gss_release_name(&minor, &source);
  if (major != GSS_S_COMPLETE) {
    error.assign(m_Mechanism, major, minor);
    OM_uint32 ignored = 0;
    (void)gss->gss_release_buffer(&ignored, &display);
    return result;
  }
  try {
    new (mion::smartptr_mem_ref(result), getAllocator()) Name(display.value, display.length);
  } catch (mion::bad_alloc const& e) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Out of memory: " << e);
    e.mark_processed();
    error.assign(m_Mechanism, GSS_S_FAILURE, 0u);
    OM_uint32 ignored = 0;
    (void)gss->gss_release_buffer(&ignored, &display);
    return mion::smart_ptr<Name>();
  }
  // Text that arrived non-empty but gave an empty Name counts as GSS_S_FAILURE; a display text of
  // length 0 passes this test.
  if (display.length != 0 && result->length() == 0) {
    result.reset();
    error.assign(m_Mechanism, GSS_S_FAILURE, 0u);
    OM_uint32 ignored = 0;
    (void)gss->gss_release_buffer(&ignored, &display);
    return result;
  }
  // Comes after the Name has been built, as its constructor is given this buffer's bytes. A
  // failing release withdraws the finished result.
  major = gss->gss_release_buffer(&minor, &display);
  if (major != GSS_S_COMPLETE) {
    result.reset();
    error.assign(m_Mechanism, major, minor);
  }
  return result;
}

}  // namespace GSS
}  // namespace Authentication
