// Arbitrary bytes as what a server sends after the initialization exchange:
// the reply reader takes header, lengths and LZ4 body from them, reply after
// reply, until it refuses one or the bytes run out.

#include <cstdlib>
#include <cstring>

#include "Interfaces/VELQOR/Transport/CompressionBuffer.hpp"
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"
#include "Interfaces/VELQOR/Transport/ReplyReader.hpp"
#include "fuzz_velqor_socket.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  mion::allocator& a = mion::allocator::global_allocator();
  // Its end is a closed peer.
  fuzz_velqor::InputSocket stream(data, size, 977);
  VELQOR::CompressionBuffer scratch(a);
  VELQOR::ReplyReader reader(scratch);
  unsigned char small[512];
  // A small limit keeps the fuzzer from asking for gigabytes the reader would rightly allow.
  const std::uint64_t limit = 1u << 20;
  for (int reply = 0; reply < 8; ++reply) {
    void* buffer = small;
    unsigned long length = 0;
    try {
      (void)reader.receive(stream, &buffer, sizeof small, length, 0xffffffffu, a, limit);
    } catch (const mion::exception&) {
      if (buffer != small) {
        a.deallocate(buffer);
      }
      break;
    }
    if (length < 56 || length > limit) {
      std::abort();  // a reply the reader should have refused
    }
    volatile unsigned char last = static_cast<unsigned char*>(buffer)[length - 1];
    (void)last;
    if (buffer != small) {
      a.deallocate(buffer);
    }
  }
  return 0;
}
