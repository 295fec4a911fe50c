// Arbitrary bytes as what a SOCKS5 or HTTP CONNECT proxy answers. The first
// input byte picks the proxy kind and which credentials are set; the rest is
// the proxy's side of the traversal, read with every length checked.

#include <cstddef>

#include "Interfaces/VELQOR/Transport/Proxy.hpp"
#include "Interfaces/VELQOR/Transport/SecretString.hpp"
#include "fuzz_velqor_socket.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  mion::allocator& a = mion::allocator::global_allocator();
  const unsigned char choice = data[0];
  VELQOR::SecretString password(a);
  password.set((choice & 2) != 0 ? "secret" : "", VELQOR::EncodedString::NullTerminated,
               VELQOR_StringEncodingType::Ascii);
  const VELQOR::RuntimeItem item(nullptr, nullptr, &a);
  const Network::ProxyInfo info(item, (choice & 1) != 0, "proxy.example", 1080, (choice & 4) != 0 ? "user" : "",
                                password, (choice & 8) != 0 ? "account.location" : "");
  fuzz_velqor::InputSocket socket(data + 1, size - 1);
  try {
    Network::traverseProxy(socket, info, (choice & 16) != 0 ? "::1" : "db.example", 30015, nullptr);
  } catch (mion::exception& e) {
    e.dump();
  }
  return 0;
}
