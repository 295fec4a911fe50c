// A connect string as an application gives it to kintar_connect: keys,
// quoted and braced values, repeats, lengths and the CHARSET value.

#include <cstdlib>
#include <cstring>

#include "Interfaces/VELQOR/Public/VELQOR_ConnectProperties.hpp"
#include "Interfaces/kintar/impl/ConnectString.hpp"
#include "mio/base/impl/allocator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size > 8192) return 0;
  // The interface takes a terminated text; a zero byte inside ends it early.
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (size != 0) std::memcpy(text, data, size);
  text[size] = '\0';
  VELQOR::VELQOR_ConnectProperties properties;
  kintar::ConnectAttributes attributes;
  kintar::ErrorState state(mion::allocator::global_allocator());
  (void)kintar::parseConnectString(text, attributes, properties, mion::allocator::global_allocator(), state);
  // The same text as one property value.
  (void)kintar::setConnectAttribute("SERVERNODE", text, attributes, properties, state);
  (void)kintar::setConnectAttribute("CHARSET", text, attributes, properties, state);
  std::free(text);
  return 0;
}
