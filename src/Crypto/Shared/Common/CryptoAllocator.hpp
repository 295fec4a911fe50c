#pragma once

namespace mion {
class allocator;
}

namespace Crypto {

// The crypto layer's own sub-allocator "Crypto", made once from the global
// allocator and kept for the life of the process.
mion::allocator& getAllocator();

}  // namespace Crypto
