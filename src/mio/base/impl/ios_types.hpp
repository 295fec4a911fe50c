// Flag words, states, open modes, seek directions and positions of the streams.
// The numbers are fixed: callers build masks from them.
#pragma once

#include <cstdint>
#include <cwchar>

namespace mion {
namespace impl {

using IosFmtflags = std::uint32_t;
using IosIostate = std::uint32_t;
using IosOpenmode = std::uint32_t;
using IosSeekdir = int;

}  // namespace impl

using streamoff = long;
using streamsize = long;

// A 64-bit offset plus a conversion state; -1 is the invalid position.
template <class State>
class fpos {
 public:
  fpos(streamoff off = 0) noexcept : off_(off), state_() {}  // NOLINT: converts like an offset
  operator streamoff() const noexcept { return off_; }
  State state() const noexcept { return state_; }
  void state(State s) noexcept { state_ = s; }
  bool operator==(const fpos& o) const noexcept { return off_ == o.off_; }
  bool operator!=(const fpos& o) const noexcept { return off_ != o.off_; }

 private:
  streamoff off_;
  State state_;
};

using streampos = fpos<__mbstate_t>;

}  // namespace mion
