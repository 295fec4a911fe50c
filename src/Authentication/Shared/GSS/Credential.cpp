/*
 * Wraps library credentials in objects that own one handle. The constructors fill it in different
 * ways: by acquiring a credential for a name, by impersonating a user with a service credential,
 * by playing both sides of a context exchange to gain a delegated credential, or by importing hex
 * text. Their outcome is reported through the Error argument, so an object can exist without a
 * usable credential. exportCredential is the counterpart of the import, and
 * DelegatedCredentialHandle gives a delegated credential out once and then ends the delegation.
 */
#include "Authentication/Shared/GSS/Credential.hpp"

#include <new>

#include "Authentication/Shared/Common/Allocator.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Error.hpp"
#include "Authentication/Shared/GSS/Manager.hpp"
#include "Authentication/Shared/GSS/Name.hpp"
#include "Authentication/Shared/GSS/Provider.hpp"
#include "Authentication/Shared/GSS/ProviderGSSAPI.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "mio/base/impl/sstream.hpp"

namespace Authentication {
namespace GSS {

namespace {
GssFunctionTable const* functions() {
  mion::smart_ptr<Provider> const provider = Manager::getInstance().getProvider();
  return provider ? provider->getFunctions() : nullptr;
}

// The first mechanism of the list stands for the whole list in error reports. The result points
// into the list and is valid only while that lives; a missing or empty list gives null.
Oid const* firstMechanism(OidList const& mechanisms) {
  return mechanisms && !mechanisms->empty() ? &(*mechanisms)[0] : nullptr;
}

char const* stepWord(OM_uint32 status) {
  return status == GSS_S_COMPLETE ? "COMPLETE" : status == GSS_S_CONTINUE_NEEDED ? "CONTINUE" : "ERROR";
}

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
}  // namespace

void wipe(mion::basic_string<char>& secret) {
  if (!secret.empty()) Crypto::CryptoUtil::secureZero(&secret[0], secret.size());
}

CredentialGSSAPI::CredentialGSSAPI(mion::smart_ptr<Name> const& name, unsigned int lifetime, OidList const& mechanisms,
                                   unsigned int const& usage, Error& error)
    : m_Handle(nullptr) {
  // Held until the constructor ends, because the library call reads the set through set->get().
  mion::smart_ptr<GssMechSet> const set = Oid::createTmpMechSet(mechanisms, getAllocator());
  Oid const* first = firstMechanism(mechanisms);
  if (!name) {
    error.assign(first, "Invalid name for credential.");
    return;
  }
  GssFunctionTable const* gss = functions();
  if (gss == nullptr) {
    error.assign(first, GSS_S_FAILURE, 0u);
    return;
  }
  OM_uint32 minor = 0;
  OM_uint32 const major = gss->gss_acquire_cred(&minor, name->getHandle(), lifetime, set->get(),
                                                static_cast<gss_cred_usage_t>(usage), &m_Handle, nullptr, nullptr);
  if (major != GSS_S_COMPLETE)
    error.assign(first, major, minor);
  else
    error.assign(nullptr, 0u, 0u);
}

// Acquires a credential in the user's name by means of the service credential, then checks whom it
// really names. Acquisition alone does not count as success: the name is read back from the new
// credential and compared with the requested user.
CredentialGSSAPI::CredentialGSSAPI(mion::smart_ptr<Credential> const& impersonator, mion::smart_ptr<Name> const& user,
                                   unsigned int lifetime, OidList const& mechanisms, unsigned int const& usage,
                                   Error& error)
    : m_Handle(nullptr) {
  mion::allocator& allocator = getAllocator();
  mion::smart_ptr<GssMechSet> const set = Oid::createTmpMechSet(mechanisms, allocator);
  Oid const* first = firstMechanism(mechanisms);
  GssFunctionTable const* gss = functions();
  if (!impersonator || impersonator->getHandle() == nullptr || gss == nullptr) {
    error.assign(first, "Invalid service credential");
    return;
  }
  OM_uint32 minor = 0;
  OM_uint32 major = gss->gss_acquire_cred_impersonate_name(
      &minor, impersonator->getHandle(), user ? user->getHandle() : nullptr, lifetime, set->get(),
      static_cast<gss_cred_usage_t>(usage), &m_Handle, nullptr, nullptr);
  if (major != GSS_S_COMPLETE) {
    error.assign(first, major, minor);
    return;
  }
  if (TRACE_AUTHENTICATION.isActive(Diagnose::Debug)) {
    mion::basic_string<char> text(allocator);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
               "Impersonate called with mechset " << ProviderGSSAPI::printOIDSetDesc(set->get(), text, allocator)
                                                  << " usage:" << usage);
  }
  gss_name_t name = nullptr;
  gss_cred_usage_t actualUsage = 0;
  major = gss->gss_inquire_cred(&minor, m_Handle, &name, nullptr, &actualUsage, nullptr);
  if (major != GSS_S_COMPLETE) {
    error.assign(first, major, minor);
    return;
  }
  int equal = 0;
  major = gss->gss_compare_name(&minor, user ? user->getHandle() : nullptr, name, &equal);
  // The release writes its minor status into a variable of its own, which keeps the comparison's
  // code in minor intact for the report below.
  OM_uint32 ignored = 0;
  (void)gss->gss_release_name(&ignored, &name);
  // Three outcomes: the comparison failed, the names agree, or the credential is for someone else.
  // In the last case m_Handle still holds the credential, so error and not the handle tells
  // whether the object may be used.
  if (major != GSS_S_COMPLETE)
    error.assign(first, major, minor);
  else if (equal != 0)
    error.assign(nullptr, 0u, 0u);
  else
    error.assign(first, "Returned credential name mismatch. S4U extension may be missing on KDC.");
}

// Plays both ends of a context exchange inside one process: the user credential initiates towards
// the service's name, the service credential accepts, and the credential that the accept call
// delegates becomes this object's handle. Lifetime and usage are unnamed because they play no part
// here.
CredentialGSSAPI::CredentialGSSAPI(mion::smart_ptr<Credential> const& service, mion::smart_ptr<Credential> const& user,
                                   unsigned int, OidList const& mechanisms, unsigned int const&, Error& error)
    : m_Handle(nullptr) {
  mion::allocator& allocator = getAllocator();
  mion::smart_ptr<GssMechSet> const set = Oid::createTmpMechSet(mechanisms, allocator);
  Oid const* first = firstMechanism(mechanisms);
  GssFunctionTable const* gss = functions();
  if (!service || !user || gss == nullptr) return;
  mion::smart_ptr<Name> const serviceName = service->getName(error);
  if (error.getMajor() != 0 || !serviceName) return;
  mion::smart_ptr<Name> const userName = user->getName(error);
  if (error.getMajor() != 0 || !userName) return;
  bool const fullTrace = TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::DebugFull;
  mion::basic_string<char> serviceText(allocator), userText(allocator);
  serviceName->toString(serviceText);
  userName->toString(userText);

  gss_OID const mechanism = first != nullptr ? first->getDesc() : nullptr;
  gss_ctx_id_t initiator = nullptr;
  gss_ctx_id_t acceptor = nullptr;
  gss_buffer_desc initiatorToken{0, nullptr};
  gss_buffer_desc acceptorToken{0, nullptr};
  OM_uint32 initiatorStatus = GSS_S_CONTINUE_NEEDED;
  OM_uint32 acceptorStatus = GSS_S_CONTINUE_NEEDED;
  OM_uint32 initiatorMinor = 0;
  OM_uint32 acceptorMinor = 0;
  gss_name_t source = nullptr;
  OM_uint32 ignored = 0;
  // A round is one initiator call and, unless the exchange is over, one accept call. If the
  // initiator completes at once, round 0 runs both and ends at the bottom test. If it needs an
  // answer, round 0 can give CONTINUE and COMPLETE; round 1 then feeds the acceptor's token back
  // and leaves at the middle test. The limit of 32 stops an exchange that never settles, which
  // then counts as failed.
  for (int step = 0; step < 32; ++step) {
    (void)gss->gss_release_buffer(&ignored, &initiatorToken);
    gss_OID actual = nullptr;
    OM_uint32 flags = 0;
    initiatorStatus =
        gss->gss_init_sec_context(&initiatorMinor, user->getHandle(), &initiator, serviceName->getHandle(), mechanism,
                                  GSS_C_REPLAY_FLAG | GSS_C_SEQUENCE_FLAG, GSS_C_INDEFINITE, nullptr, &acceptorToken,
                                  &actual, &initiatorToken, &flags, nullptr);
    if (fullTrace) {
      mion::basic_ostringstream<char> text(allocator);
      mion::basic_string<char> piece(allocator);
      text << "Init sec context called for user UPN " << userText << " type "
           << ProviderGSSAPI::printOIDDesc(&userName->getNameTypeDesc(), piece, allocator) << "and with target SPN "
           << serviceText << " type " << ProviderGSSAPI::printOIDDesc(&serviceName->getNameTypeDesc(), piece, allocator)
           << " with mech " << ProviderGSSAPI::printOIDDesc(mechanism, piece, allocator) << " from mech set "
           << ProviderGSSAPI::printOIDSetDesc(set->get(), piece, allocator) << " and had as return "
           << stepWord(initiatorStatus) << " provided mech " << ProviderGSSAPI::printOIDDesc(actual, piece, allocator)
           << " ret flags ";
      conv_bin(flags, text);
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, text.str(allocator));
    }
    // GSS_S_COMPLETE is 0 and GSS_S_CONTINUE_NEEDED is 1, so a greater value is an error or
    // carries a supplementary bit. Once the acceptor has finished, a further token would have no
    // receiver.
    if (acceptorStatus == GSS_S_COMPLETE || initiatorStatus > GSS_S_CONTINUE_NEEDED) break;
    (void)gss->gss_release_buffer(&ignored, &acceptorToken);
    if (source != nullptr) (void)gss->gss_release_name(&ignored, &source);
    gss_OID acceptedMechanism = mechanism;
    OM_uint32 flags2 = 0;
    // The previous round's source and acceptor token are released above, since this call replaces
    // them. The last argument receives the delegated credential.
    acceptorStatus =
        gss->gss_accept_sec_context(&acceptorMinor, &acceptor, service->getHandle(), &initiatorToken, nullptr, &source,
                                    &acceptedMechanism, &acceptorToken, &flags2, nullptr, &m_Handle);
    if (fullTrace) {
      mion::basic_ostringstream<char> text(allocator);
      mion::basic_string<char> piece(allocator);
      gss_buffer_desc display{0, nullptr};
      gss_OID sourceType = nullptr;
      bool const named =
          source != nullptr && gss->gss_display_name(&ignored, source, &display, &sourceType) == GSS_S_COMPLETE;
      text << "Accept sec context called for SPN " << serviceText << " type "
           << ProviderGSSAPI::printOIDDesc(&serviceName->getNameTypeDesc(), piece, allocator)
           << " with target mech (in/out) " << ProviderGSSAPI::printOIDDesc(acceptedMechanism, piece, allocator)
           << " from mech set " << ProviderGSSAPI::printOIDSetDesc(set->get(), piece, allocator) << " with return "
           << stepWord(acceptorStatus) << " source name ";
      // GSS buffers carry a length and need not end in a zero, hence write with the length.
      if (named)
        text.write(static_cast<char const*>(display.value), static_cast<long>(display.length));
      else
        text << "No source";
      text << " type " << ProviderGSSAPI::printOIDDesc(sourceType, piece, allocator) << " ret flags ";
      conv_bin(flags2, text);
      if (named) (void)gss->gss_release_buffer(&ignored, &display);
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, text.str(allocator));
    }
    if (acceptorStatus > GSS_S_CONTINUE_NEEDED || initiatorStatus == GSS_S_COMPLETE) break;
  }
  (void)gss->gss_release_buffer(&ignored, &initiatorToken);
  (void)gss->gss_release_buffer(&ignored, &acceptorToken);
  // Contexts, tokens and source name were only the means to get the credential and go away on
  // success and failure alike. The releases report into ignored, so the saved minor codes stay
  // usable for error.
  if (source != nullptr) (void)gss->gss_release_name(&ignored, &source);
  if (initiator != nullptr) (void)gss->gss_delete_sec_context(&ignored, &initiator, nullptr);
  if (acceptor != nullptr) (void)gss->gss_delete_sec_context(&ignored, &acceptor, nullptr);
  if (initiatorStatus != GSS_S_COMPLETE || acceptorStatus != GSS_S_COMPLETE) {
    if (initiatorStatus != GSS_S_COMPLETE)
      error.assign(first, initiatorStatus, initiatorMinor);
    else
      error.assign(first, acceptorStatus, acceptorMinor);
    // A credential from an unfinished exchange is not kept. The release also resets the handle to
    // null, so the destructor does not release it again.
    if (m_Handle != nullptr) (void)gss->gss_release_cred(&ignored, &m_Handle);
    return;
  }
  // The exchange can complete without the library delegating anything, so a null handle has to be
  // tested apart from the two statuses.
  if (m_Handle == nullptr) {
    error.assign(first, "Delegation not allowed.");
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "No delegated credential returned. Verify that:");
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, " - The TGT for the impersonating service is forwardable");
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, " - The T2A4D flag set on the impersonating service's UAC");
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
               " - The user is not marked as sensitive and cannot be delegated to");
    return;
  }
  error.assign(nullptr, 0u, 0u);
}

// Imports the text form that exportCredential writes, two hex digits per byte. The decoded bytes
// are wiped before each return that follows the decoding, and the hex text in token is only read.
CredentialGSSAPI::CredentialGSSAPI(mion::basic_string<char>& token, unsigned int, OidList const& mechanisms,
                                   unsigned int const&, Error& error)
    : m_Handle(nullptr) {
  mion::allocator& allocator = getAllocator();
  mion::basic_string<char> bytes(allocator);
  if (!decodeBase16(token, bytes)) {
    // Decoding stops at the first bad character, so bytes can already hold the start of the
    // credential.
    wipe(bytes);
    error.assign(nullptr, "Bad token");
    return;
  }
  // The credential itself (tickets and their session keys) never goes to a trace.
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
             "Imported credential buffer size: " << static_cast<unsigned long>(bytes.size()));
  GssFunctionTable const* gss = functions();
  Oid const* first = firstMechanism(mechanisms);
  if (gss == nullptr) {
    wipe(bytes);
    error.assign(first, GSS_S_FAILURE, 0u);
    return;
  }
  gss_buffer_desc buffer{bytes.size(), const_cast<char*>(bytes.data())};
  OM_uint32 minor = 0;
  OM_uint32 const major = gss->gss_import_cred(&minor, &buffer, &m_Handle);
  // Done before the status is looked at, so it covers success and failure of the import alike.
  wipe(bytes);
  if (major != GSS_S_COMPLETE)
    error.assign(first, major, minor);
  else
    error.assign(nullptr, 0u, 0u);
}

CredentialGSSAPI::~CredentialGSSAPI() {
  if (m_Handle == nullptr) return;
  if (GssFunctionTable const* gss = functions()) {
    OM_uint32 minor = 0;
    (void)gss->gss_release_cred(&minor, &m_Handle);
  }
}

mion::smart_ptr<Name> CredentialGSSAPI::getName(Error& error) {
  mion::smart_ptr<Name> result;
  if (functions() == nullptr) return result;
  new (mion::smartptr_mem_ref(result), getAllocator()) NameGSSAPI(m_Handle, error);
  if (result->getHandle() == nullptr) result.reset();
  return result;
}

void CredentialGSSAPI::exportCredential(mion::basic_string<char>& out, Error& error) {
  mion::smart_ptr<Provider> const provider = Manager::getInstance().getProvider();
  GssFunctionTable const* gss = provider ? provider->getFunctions() : nullptr;
  if (gss == nullptr) {
    error.assign(nullptr, "No GSS provider.");
    return;
  }
  gss_buffer_desc buffer{0, nullptr};
  OM_uint32 minor = 0;
  OM_uint32 const major = gss->gss_export_cred(&minor, m_Handle, &buffer);
  if (major != GSS_S_COMPLETE) {
    OidList const assigned = provider->getAssignedMechs();
    error.assign(firstMechanism(assigned), major, minor);
    return;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
             "Exported credential buffer size: " << static_cast<unsigned long>(buffer.length));
  gssBufferToString(out, &buffer);
  (void)gss->gss_release_buffer(&minor, &buffer);
  // The zero major code is what DelegatedCredentialHandle::exportCredential reads as success.
  error.assign(nullptr, 0u, 0u);
}

// Writes two uppercase digits per byte without separators, high half first: byte 0x3A becomes
// "3A". The input must be unsigned, as a negative char shifted right would index outside
// HEX_DIGITS.
void CredentialGSSAPI::encodeBase16(mion::basic_string<char>& out, unsigned char const* bytes, unsigned long length) {
  out.clear();
  for (unsigned long i = 0; i < length; ++i) {
    out.push_back(HEX_DIGITS[bytes[i] >> 4]);
    out.push_back(HEX_DIGITS[bytes[i] & 0x0F]);
  }
}

// Accepts both letter cases: 'b' gives 'b' - 'a' + 10 = 11. For a character that is no hex digit,
// value stays unchanged.
bool CredentialGSSAPI::decodeBase16Char(char c, unsigned char& value) {
  if (c >= 'A' && c <= 'F')
    value = static_cast<unsigned char>(c - 'A' + 10);
  else if (c >= 'a' && c <= 'f')
    value = static_cast<unsigned char>(c - 'a' + 10);
  else if (c >= '0' && c <= '9')
    value = static_cast<unsigned char>(c - '0');
  else
    return false;
  return true;
}

// Appends to out without clearing it. "3aF0" gives the bytes 0x3A and 0xF0; "3aF" is refused at
// once for its odd length, while "3aG0" fails after 0x3A has been appended. Empty text succeeds
// with no bytes.
bool CredentialGSSAPI::decodeBase16(mion::basic_string<char>& in, mion::basic_string<char>& out) {
  if (in.size() % 2 != 0) return false;
  mion::basic_string<char> const& text = in;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned char high = 0;
    unsigned char low = 0;
    if (!decodeBase16Char(text[i], high) || !decodeBase16Char(text[i + 1], low)) return false;
    out.push_back(static_cast<char>((high << 4) | low));
  }
  return true;
}

void CredentialGSSAPI::gssBufferToString(mion::basic_string<char>& out, gss_buffer_desc* buffer) {
  encodeBase16(out, static_cast<unsigned char const*>(buffer->value), buffer->length);
}

DelegatedCredentialHandle::DelegatedCredentialHandle(mion::smart_ptr<Credential> const& credential)
    : m_Credential(credential) {}

DelegatedCredentialHandle::~DelegatedCredentialHandle() { cleanup(); }

// Ends the delegation in the Manager and drops this object's reference. It runs after a successful
// export and again from the destructor, so both steps have to bear a repeat.
void DelegatedCredentialHandle::cleanup() {
  Manager::getInstance().cleanupDelegation();
  m_Credential.reset();
}

// A successful export uses the credential up: the next call finds m_Credential empty and reports
// that. After a failed export it stays, so the call can be repeated.
void DelegatedCredentialHandle::exportCredential(mion::basic_string<char>& out, Error& error) {
  if (!m_Credential) {
    error.assign(nullptr, "No delegated credential.");
    return;
  }
  m_Credential->exportCredential(out, error);
  if (error.getMajor() == 0) cleanup();
}

}  // namespace GSS
}  // namespace Authentication
