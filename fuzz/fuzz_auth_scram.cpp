// The server's side of a SCRAM logon as the client's logon driver reads it:
// the challenge (method name, salt, server nonce, PBKDF2 rounds) answering the
// initial request, then the CONNECT reply with the server proof. Input: two
// bytes (little-endian) giving the challenge's length, the challenge, and the
// rest as the CONNECT reply.

#include <cstring>

#include "Authentication/Client/Manager/Manager.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"

using namespace Authentication;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2 || size > 8192) return 0;
  std::size_t first = data[0] | data[1] << 8;
  if (first > size - 2) first = size - 2;
  const unsigned char* challenge = data + 2;
  const unsigned char* reply = challenge + first;
  const std::size_t replyLength = size - 2 - first;
  mion::allocator& a = mion::allocator::global_allocator();
  mion::smart_ptr<Client::Manager::Initiator> driver = Client::Manager::createInitiatorSmartPtr(a);
  try {
    driver->setLogonName("TESTUSER");
    if (!driver->initialize(true, nullptr) || !driver->setPlainVerifier("Test1234", 8)) return 0;
    void* out = nullptr;
    std::size_t length = 0;
    Client::EvalStatus status = Client::EvalStatus_NONE;
    if (!driver->evaluate(nullptr, 0, out, length, status)) return 0;
    if (!driver->evaluate(challenge, first, out, length, status) || status != Client::EvalStatus_FINAL) return 0;
    (void)driver->evaluate(reply, replyLength, out, length, status);
  } catch (const mion::exception& e) {
    e.mark_processed();
  }
  return 0;
}
