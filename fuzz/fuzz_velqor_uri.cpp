// A communication URI as a connect property or a server's redirect gives it:
// scheme, kind, address and encoded arguments, then the typed getters.

#include <cstdlib>
#include <cstring>

#include "Interfaces/VELQOR/Transport/ConnectionURI.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size > 8192) return 0;
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (size != 0) std::memcpy(text, data, size);
  text[size] = '\0';
  mion::allocator& a = mion::allocator::global_allocator();
  try {
    VELQOR::ConnectionURI uri(text, a);
    volatile std::size_t sink = std::strlen(uri.getScheme()) + std::strlen(uri.getKind()) +
                                std::strlen(uri.getAddress()) + uri.getArgumentCount();
    (void)sink;
    for (const char* name : {"PROXY", "ENCRYPT", "TIMEOUT", "A"}) {
      (void)uri.getArgument(name);
      (void)uri.getBooleanArgument(name, true);
      (void)uri.getUIntArgument(name, 7);
    }
    VELQOR::ConnectionURI copy(uri, a);
    // Writing it back: every decoded argument value encodes again.
    VELQOR::ConnectionURI::String out(a);
    VELQOR::ConnectionURI::appendPrefix(out, copy.getAddress());
    VELQOR::ConnectionURI::appendArgument(out, "A", text, size);
  } catch (const mion::exception& e) {
    e.mark_processed();
  }
  std::free(text);
  return 0;
}
