#pragma once

#include <cstddef>
#include <cstring>

namespace Crypto::Primitive::impl {

// Feeds data to a 64-byte-block hash: completes the partly filled block first,
// hands whole blocks straight from the caller's data to compress(blocks, count),
// and keeps the tail for the next call.
template <class Compress>
void feedBlocks(unsigned char (&block)[64], std::size_t& fill, unsigned char const* in, std::size_t length,
                Compress&& compress) {
  if (fill != 0) {
    std::size_t const take = length < 64 - fill ? length : 64 - fill;
    std::memcpy(block + fill, in, take);
    fill += take;
    in += take;
    length -= take;
    if (fill < 64) return;
    compress(block, std::size_t(1));
    fill = 0;
  }
  if (length >= 64) {
    std::size_t const blocks = length / 64;
    compress(in, blocks);
    in += blocks * 64;
    length -= blocks * 64;
  }
  if (length != 0) {
    std::memcpy(block, in, length);
    fill = length;
  }
}

}  // namespace Crypto::Primitive::impl
