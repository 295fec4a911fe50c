#pragma once

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/HexTestSupport.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"

namespace CryptoTest {

using test_support::hex;
using test_support::unhex;

inline std::vector<unsigned char> bytes(std::string const& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

inline std::vector<unsigned char> repeat(unsigned char value, std::size_t count) {
  return std::vector<unsigned char>(count, value);
}

// Deterministic filler for differential tests.
inline std::vector<unsigned char> pattern(std::size_t count, unsigned seed = 1) {
  std::vector<unsigned char> out(count);
  unsigned x = seed * 2654435761u + 12345u;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(x >> 16);
  }
  return out;
}

// The first error's message with its arguments in place.
inline std::string message(mion::exception const& e) {
  char text[1024];
  text[0] = '\0';
  if (e.begin() != e.end()) e.begin().expand(text, sizeof text);
  return text;
}

// A malloc allocator that keeps a copy of every block's bytes as they were
// when the block was returned, to show what is left behind in freed memory.
class RecordingAllocator : public mion_extern::MioMallocAllocator {
 public:
  RecordingAllocator() : mion_extern::MioMallocAllocator("CryptoTestRecording", nullptr, 16) {}

  void* allocateNoThrowImpl(unsigned long size, const void* hint) noexcept override {
    void* p = mion_extern::MioMallocAllocator::allocateNoThrowImpl(size, hint);
    if (p != nullptr) sizes[p] = size;
    return p;
  }
  void deallocateImpl(void* p, const void* hint) noexcept override {
    auto it = sizes.find(p);
    if (it != sizes.end()) {
      unsigned char const* bytes = static_cast<unsigned char const*>(p);
      freed.emplace_back(bytes, bytes + it->second);
      sizes.erase(it);
    }
    mion_extern::MioMallocAllocator::deallocateImpl(p, hint);
  }

  std::map<void*, unsigned long> sizes;
  std::vector<std::vector<unsigned char>> freed;
};

inline bool allZero(std::vector<unsigned char> const& bytes) {
  for (unsigned char b : bytes)
    if (b != 0) return false;
  return true;
}

}  // namespace CryptoTest

// Runs the statement and expects a mion exception of the type with the expanded text.
#define EXPECT_CRYPTO_THROW(statement, Type, text)           \
  do {                                                       \
    bool caught_ = false;                                    \
    try {                                                    \
      statement;                                             \
    } catch (Type const& e_) {                               \
      caught_ = true;                                        \
      EXPECT_EQ(CryptoTest::message(e_), std::string(text)); \
      e_.mark_processed();                                   \
    }                                                        \
    EXPECT_TRUE(caught_) << "no " #Type " from " #statement; \
  } while (0)
