#pragma once

namespace mion {
class allocator;
}

namespace Authentication {

// The authentication layer's own sub-allocator "Authentication", made once
// from the global allocator and kept for the life of the process.
mion::allocator& getAllocator();

}  // namespace Authentication
