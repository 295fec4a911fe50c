// The rows (0-based, added in increasing order) of the request a split-batch
// stream is filling, as bits over the rows from the request's first one: the
// streams' rows interleave, so a stream's request spans a few times its own
// rows, which costs a few bits each instead of a list entry each. The words
// stay for the stream's next request, emptied. Not shared between threads.
#pragma once

#include <algorithm>
#include <cstdint>

#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class RequestRows {
 public:
  explicit RequestRows(mion::allocator& allocator) : m_words(allocator) {}

  [[nodiscard]] std::uint64_t count() const noexcept { return m_count; }

  // row is above every row added since the set was last emptied.
  // Inline: once per row put.
  [[gnu::always_inline]] void add(std::uint64_t row) {
    if (m_count == 0) m_base = row & ~std::uint64_t(63);
    const std::uint64_t word = (row - m_base) >> 6;
    if (word >= m_words.size()) [[unlikely]]
      grow(word);
    m_words[word] |= std::uint64_t(1) << (row & 63);
    m_used = word + 1;
    ++m_count;
  }

  // Calls visit(row) for every row in increasing order and empties the set.
  template <class Visit>
  void take(Visit&& visit) {
    for (std::uint64_t word = 0; word < m_used; ++word) {
      std::uint64_t bits = m_words[word];
      m_words[word] = 0;
      while (bits != 0) {
        visit(m_base + word * 64 + std::uint64_t(__builtin_ctzll(bits)));
        bits &= bits - 1;
      }
    }
    m_used = 0;
    m_count = 0;
  }

  void clear() noexcept {
    std::fill(m_words.begin(), m_words.begin() + std::ptrdiff_t(m_used), 0);
    m_used = 0;
    m_count = 0;
  }

 private:
  // Doubling: a request's span is not known in advance.
  [[gnu::noinline]] void grow(std::uint64_t word) {
    m_words.resize(std::max<std::uint64_t>(word + 1, 2 * m_words.size()), 0);
  }

  mion::vector<std::uint64_t> m_words;
  std::uint64_t m_base = 0;
  std::uint64_t m_used = 0;
  std::uint64_t m_count = 0;
};

}  // namespace VELQOR
