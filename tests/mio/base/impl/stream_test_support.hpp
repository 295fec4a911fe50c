// Helpers of the stream tests: a string stream on the malloc allocator and
// stream buffers that refuse or count.
#pragma once

#include <string>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/sstream.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace streamtest {

inline mion::allocator& heap() { return mion::impl::getMallocAllocator(); }

// Takes the stream's text out.
template <class S>
std::string text(S& s) {
  auto t = s.str();
  return std::string(t.data(), t.size());
}

// Put area of `room` characters; refuses everything beyond; counts syncs.
class LimitedBuf : public mion::streambuf {
 public:
  explicit LimitedBuf(long room) : room_(room) { setp(data_, data_ + (room < 64 ? room : 64)); }
  std::string written() const { return std::string(pbase(), pptr()); }
  int syncs = 0;

 protected:
  int_type overflow(int_type) override { return sc::eof(); }
  int sync() override {
    ++syncs;
    return 0;
  }

 private:
  long room_;
  char data_[64];
};

}  // namespace streamtest
