/*
 * Manages the per-stream array of user words, along with the default formatting state and the
 * helpers that raise stream errors. Access by index goes through grow_words_, which hands out a
 * slot of m_words and moves from the eight built-in words to a heap array when the index lies
 * beyond them. A failed growth is reported through the virtual words_failed_, and the caller then
 * gets a spare slot.
 */
#include "mio/base/impl/ios.hpp"

#include <cstring>

#include "mio/base/impl/allocator.hpp"

namespace mion {

namespace {

// One process-wide sub-allocator for word arrays on the heap.
allocator& iosAllocator() noexcept {
  // Created on first use, so streams built during static initialisation can already allocate.
  static refcounted_handle<allocator> handle =
      allocator::global_allocator().createSubAllocator("mio::ios base", qesa_component());
  return *handle.get();
}

std::atomic<int> xallocCounter{0};

}  // namespace

ios_base::ios_base() noexcept
    : m_precision(0),
      m_width(0),
      m_flags(skipws | dec),
      m_exceptionMask(0),
      m_state(0),
      m_failWords{0, nullptr},
      m_localWords(),
      m_wordCount(8),
      m_words(m_localWords),
      m_locale() {}

ios_base::~ios_base() { deallocate_words_(); }

void ios_base::init_() noexcept {
  m_precision = 6;
  m_width = 0;
  m_flags = skipws | dec;
  m_locale = locale();
}

int ios_base::xalloc() noexcept {
  int previous = xallocCounter.load(std::memory_order_relaxed);
  // A failed exchange reloads previous, so concurrent callers get different indices; the first one
  // is 5.
  while (!xallocCounter.compare_exchange_weak(previous, previous + 1, std::memory_order_relaxed)) {
  }
  return previous + 5;
}

ios_base::PIWords* ios_base::allocate_words_(int n) noexcept {
  if (n <= 0) return nullptr;
  return static_cast<PIWords*>(iosAllocator().allocateNoThrow(static_cast<unsigned long>(n) * sizeof(PIWords)));
}

void ios_base::deallocate_words_(PIWords* p) noexcept {
  if (p != nullptr) iosAllocator().deallocate(p);
}

void ios_base::deallocate_words_() noexcept {
  if (m_words != m_localWords && m_words != nullptr) deallocate_words_(m_words);
  m_words = m_localWords;
  m_wordCount = 8;
}

void ios_base::words_failed_(const char*) { m_state |= badbit; }

ios_base::PIWords& ios_base::grow_words_(int index, bool isPointer) {
  if (index >= 0 && index < m_wordCount) return m_words[index];
  const char* problem = nullptr;
  PIWords* fresh = nullptr;
  // INT_MAX is refused because index + 1 would overflow.
  if (index < 0 || index == INT_MAX) {
    problem = "mio::ios_base::grow_words_ is not valid";
  } else {
    fresh = allocate_words_(index + 1);
    if (fresh == nullptr) problem = "mio::ios_base::grow_words_ allocation failed";
  }
  if (problem != nullptr) {
    words_failed_(problem);
    if (isPointer)
      m_failWords.pword = nullptr;
    else
      m_failWords.iword = 0;
    return m_failWords;
  }
  // Index 8 on the built-in words gives a heap array of 9: eight copied, one zeroed. References
  // handed out earlier do not follow the move.
  for (int i = 0; i < m_wordCount; ++i) fresh[i] = m_words[i];
  for (int i = m_wordCount; i <= index; ++i) fresh[i] = PIWords{0, nullptr};
  if (m_words != m_localWords) deallocate_words_(m_words);
  m_words = fresh;
  m_wordCount = index + 1;
  return m_words[index];
}

void ios_base::throwIOSFailure(const char* file, int line, const char* text) { tThrow(failure(file, line, text)); }

void ios_base::throwNullFacetPointer(const char* file, int line) { tThrow(null_pointer(file, line)); }

}  // namespace mion
