/*
 * Routes bytes either into the handshake or into record encryption, and settles which server name
 * a client sends and which name the peer certificate must carry. wrap and unwrap hold no state of
 * their own: they ask the engine for its handshake status on each call and hand over to evaluate,
 * encrypt or decrypt, which the concrete engine supplies. Both name functions read the engine's
 * configuration afresh, so it must be present when they run. validateHostName also needs the peer
 * certificate, so it belongs after the peer has sent one.
 */
#include "Crypto/Shared/SSL/Engine.hpp"

#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/SSL/HostName.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto {
namespace SSL {

namespace {

// Does not return, so callers can use what they have just checked: validateHostName dereferences
// the certificate right after its null test.
[[noreturn]] void validationFailed(char const* text) {
  mion::exception e(__FILE__, __LINE__, Crypto__ErrorSSLCertificateValidation());
  e << mion::msgarg_text("ErrorText", text);
  mion::tThrow(e);
}

}  // namespace

int Engine::wrap(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) {
  int const status = getHandshakeStatus();
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug, "ENTER Engine::wrap: handshake status=" << status);
  // A failed handshake takes this branch as well as a finished one, so evaluate is not run again
  // once the status is STATUS_FAILED.
  if (status == STATUS_FAILED || status == STATUS_FINISHED) {
    CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug, "ENTER Engine::wrap: calling encrypt");
    return encrypt(in, inLength, out, outLength);
  }
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug, "ENTER Engine::wrap: calling evaluate");
  return evaluate(in, inLength, out, outLength);
}

int Engine::unwrap(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) {
  int const status = getHandshakeStatus();
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug, "ENTER Engine::unwrap: handshake status=" << status);
  if (status == STATUS_FAILED || status == STATUS_FINISHED) return decrypt(in, inLength, out, outLength);
  return evaluate(in, inLength, out, outLength);
}

// Go by the return value, not by the text: chosen is already filled when the later checks return
// false, and is left untouched when SNI was not requested.
bool Engine::chooseSNIName(mion::basic_string<char>& chosen) const {
  Configuration* configuration = getConfiguration();
  if (!configuration->sniRequested()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "SSL SNI not requested");
    return false;
  }
  mion::basic_string<char> const& sni = configuration->getSNIName();
  mion::basic_string<char> const& host = configuration->getHostname();
  mion::basic_string<char> const& target = configuration->getTargetPrincipalName();
  bool const targetUsable = !target.empty() && !(target.size() == 1 && target.c_str()[0] == '*');
  // With no SNI name, target "*" and host "db.example.com", the target is unusable and the host
  // name is chosen. An SNI name of "*" is still taken here and then refused below, without falling
  // back to the target or host.
  chosen.assign(!sni.empty() ? sni : (targetUsable ? target : host));
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
               "SSL SNI - hostname: " << host.c_str() << " targethost: " << target.c_str()
                                      << " - sniname: " << sni.c_str() << "  choosen: " << chosen.c_str());
  if (chosen.empty() || (chosen.size() == 1 && chosen.c_str()[0] == '*')) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "SSL no hostname given - disable SNI support");
    return false;
  }
  // Server name indication carries host names only, never address literals.
  if (isIpAddress(chosen.c_str())) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "SSL SNI not sent for address " << chosen.c_str());
    return false;
  }
  return true;
}

void Engine::validateHostName() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "ENTER Engine::validateHostName");
  Configuration* configuration = getConfiguration();
  mion::basic_string<char> const& target = configuration->getTargetPrincipalName();
  mion::basic_string<char> const& name = target.empty() ? configuration->getHostname() : target;
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "validateHostName: target principal name=" << name.c_str());
  if (name.empty()) validationFailed("No host name provided");
  if (name.size() == 1 && name.c_str()[0] == '*') {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "validateHostName: host name check switched off by target '*'");
    return;
  }
  X509::CertificateHandle certificate = getPeerCertificate();
  if (!certificate) validationFailed("Could not access peer certificate");
  // The match decides alone. The names gathered after it serve only the error text, so a
  // successful check skips that work.
  if (certificate->matchesHostName(name.c_str())) return;

  // The message lists what the certificate names.
  X509::StringList dnsNames(get_allocator());
  certificate->getDNSNames(dnsNames);
  mion::basic_string<char> list(get_allocator());
  for (auto const& dns : dnsNames) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "validateHostName: DNS name in cert=" << dns.c_str());
    list.append(dns);
    // The separator also follows the last DNS name, because the common name is appended straight
    // after the list. DNS names a.example.com and b.example.com with common name c give
    // 'a.example.com, b.example.com, c'.
    list.append(", ");
  }
  mion::basic_string<char> commonName(get_allocator());
  // Subject and common name may each be absent; commonName then stays empty and the message is
  // still built.
  if (auto subject = certificate->getSubject()) {
    auto cn = subject->getCommonName(get_allocator());
    if (cn) commonName.assign(*cn);
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "validateHostName: common name in cert=" << commonName.c_str());
  mion::basic_string<char> message(get_allocator());
  message.assign("host name '");
  message.append(name);
  if (!dnsNames.empty()) {
    message.append("' does not match names in certificate: '");
    message.append(list);
  } else {
    message.append("' does not match name in certificate '");
  }
  message.append(commonName);
  message.append("'");
  validationFailed(message.c_str());
}

}  // namespace SSL
}  // namespace Crypto
