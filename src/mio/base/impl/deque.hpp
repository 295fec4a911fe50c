/*
 * Stores elements in separately allocated blocks of equal size and keeps the block pointers in a
 * map, an array with spare slots on both sides so that either end can grow. Iterators carry their
 * place in a block plus its map slot, which lets them step between blocks. The push methods build
 * in the current block when it has room; otherwise helpers add a block and, if the map is full on
 * that side, recentre or enlarge it. Pushes leave existing elements in place, so references
 * survive them, while a map change invalidates iterators.
 */
#pragma once
// Allocator-bound double-ended queue: fixed-size blocks reached through a map.

#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/container_memory.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace mion {

// Elements per block: 512 bytes worth, at least one for larger elements.
template <class T>
struct deque_buffer_size {
  // An 8-byte element gives 64 per block and a 24-byte one gives 21 (504 bytes); an element of 512
  // bytes or more gets a block to itself.
  static constexpr unsigned long value = sizeof(T) < 512 ? 512 / sizeof(T) : 1;
};

template <class T, bool Const>
class deque_iterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = long;
  using pointer = std::conditional_t<Const, const T*, T*>;
  using reference = std::conditional_t<Const, const T&, T&>;

  static constexpr long blockSize = static_cast<long>(deque_buffer_size<T>::value);

  // Null iterators compare equal, so a loop over a deque that has no map yet ends at once.
  deque_iterator() noexcept : m_cur(nullptr), m_first(nullptr), m_last(nullptr), m_node(nullptr) {}
  // Enabled for the const iterator alone: a mutable iterator converts to a const one, but not the
  // other way round.
  template <bool C = Const, class = std::enable_if_t<C>>
  deque_iterator(const deque_iterator<T, false>& other) noexcept
      : m_cur(other.m_cur), m_first(other.m_first), m_last(other.m_last), m_node(other.m_node) {}

  reference operator*() const noexcept { return *m_cur; }
  pointer operator->() const noexcept { return m_cur; }
  reference operator[](difference_type n) const noexcept { return *(*this + n); }

  deque_iterator& operator++() noexcept {
    // Stepping off the last slot enters the next block at once, so m_cur is not left on m_last.
    // This reads the next map slot, which must hold a block; the deque ensures that by keeping its
    // finish position inside an allocated block.
    if (++m_cur == m_last) {
      setNode_(m_node + 1);
      m_cur = m_first;
    }
    return *this;
  }
  deque_iterator operator++(int) noexcept {
    deque_iterator old = *this;
    ++*this;
    return old;
  }
  deque_iterator& operator--() noexcept {
    if (m_cur == m_first) {
      setNode_(m_node - 1);
      m_cur = m_last;
    }
    --m_cur;
    return *this;
  }
  deque_iterator operator--(int) noexcept {
    deque_iterator old = *this;
    --*this;
    return old;
  }
  deque_iterator& operator+=(difference_type n) noexcept {
    const difference_type offset = n + (m_cur - m_first);
    if (offset >= 0 && offset < blockSize) {
      m_cur += n;
    } else {
      // Rounds towards the lower block, because plain division would round negative offsets
      // towards zero. With 64 elements per block, offset -1 gives node -1 and slot 63, offset -65
      // gives node -2 and again slot 63, and offset 130 gives node 2 and slot 2.
      const difference_type nodeOffset = offset > 0 ? offset / blockSize : -((-offset - 1) / blockSize) - 1;
      setNode_(m_node + nodeOffset);
      m_cur = m_first + (offset - nodeOffset * blockSize);
    }
    return *this;
  }
  deque_iterator& operator-=(difference_type n) noexcept { return *this += -n; }
  friend deque_iterator operator+(deque_iterator it, difference_type n) noexcept { return it += n; }
  friend deque_iterator operator+(difference_type n, deque_iterator it) noexcept { return it += n; }
  friend deque_iterator operator-(deque_iterator it, difference_type n) noexcept { return it -= n; }
  friend difference_type operator-(const deque_iterator& a, const deque_iterator& b) noexcept {
    if (a.m_node == b.m_node) return a.m_cur - b.m_cur;
    // Adds the full blocks in between, the part of a's block before a and the part of b's block
    // from b on. With 64 per block, a at slot 3 of block 2 and b at slot 60 of block 0 give 64 * 1
    // + 3 + 4 = 71; swapping them gives -71.
    return blockSize * (a.m_node - b.m_node - 1) + (a.m_cur - a.m_first) + (b.m_last - b.m_cur);
  }
  // Comparing m_cur is enough because a block boundary has one form, the first slot of the later
  // block.
  friend bool operator==(const deque_iterator& a, const deque_iterator& b) noexcept { return a.m_cur == b.m_cur; }
  friend bool operator!=(const deque_iterator& a, const deque_iterator& b) noexcept { return a.m_cur != b.m_cur; }
  friend bool operator<(const deque_iterator& a, const deque_iterator& b) noexcept {
    return a.m_node == b.m_node ? a.m_cur < b.m_cur : a.m_node < b.m_node;
  }
  friend bool operator>(const deque_iterator& a, const deque_iterator& b) noexcept { return b < a; }
  friend bool operator<=(const deque_iterator& a, const deque_iterator& b) noexcept { return !(b < a); }
  friend bool operator>=(const deque_iterator& a, const deque_iterator& b) noexcept { return !(a < b); }

  // Leaves m_cur unchanged. A caller that moves to another block must set it afterwards, while
  // reallocate_map_ relies on it staying, since there the block keeps its address and just its map
  // slot changes.
  void setNode_(T** node) noexcept {
    m_node = node;
    m_first = *node;
    m_last = m_first + blockSize;
  }

  // Position: current element, first slot of its block, end of its block,
  // map slot of its block.
  T* m_cur;
  T* m_first;
  T* m_last;
  T** m_node;
};

template <class T>
class deque {
 public:
  using value_type = T;
  using size_type = unsigned long;
  using difference_type = long;
  using reference = T&;
  using const_reference = const T&;
  using iterator = deque_iterator<T, false>;
  using const_iterator = deque_iterator<T, true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  static constexpr size_type blockSize = deque_buffer_size<T>::value;
  static constexpr size_type initialMapSize = 8;

  // Allocates nothing; a null m_map means "no storage" throughout the class until the first push.
  explicit deque(mion::allocator& alloc) noexcept : m_count(0), m_allocator(&alloc), m_map(nullptr), m_mapSize(0) {}

  deque(const deque& other, mion::allocator& alloc) : deque(alloc) {
    try {
      for (const T& value : other) push_back(value);
    } catch (...) {
      // The delegated constructor has already completed, so the destructor also runs after the
      // rethrow. clear_ leaves m_map null, which makes that second call return at once.
      clear_();
      throw;
    }
  }

  deque(const deque& other) : deque(other, *other.m_allocator) {}

  // Takes over the storage together with the allocator it came from, leaving the source empty but
  // usable.
  deque(deque&& other) noexcept : deque(*other.m_allocator) { swapStorage_(other); }

  ~deque() { clear_(); }

  deque& operator=(const deque& other) {
    if (this != &other) {
      // Copying first means a throwing element copy leaves this deque unchanged; the old elements
      // are destroyed with the temporary, on the allocator that holds them.
      deque copy(other, *m_allocator);
      swapStorage_(copy);
    }
    return *this;
  }

  // Storage can change hands only between deques on the same allocator. Otherwise the elements are
  // copied, which may throw and leaves the source with its contents.
  deque& operator=(deque&& other) {
    if (this == &other) return *this;
    if (m_allocator == other.m_allocator) {
      clear_();
      swapStorage_(other);
    } else {
      *this = static_cast<const deque&>(other);
    }
    return *this;
  }

  mion::allocator& get_allocator() const noexcept { return *m_allocator; }

  iterator begin() noexcept { return m_map ? m_start : iterator(); }
  iterator end() noexcept { return m_map ? m_finish : iterator(); }
  const_iterator begin() const noexcept { return m_map ? const_iterator(m_start) : const_iterator(); }
  const_iterator end() const noexcept { return m_map ? const_iterator(m_finish) : const_iterator(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }

  size_type size() const noexcept { return m_count; }
  bool empty() const noexcept { return m_count == 0; }

  // No index checks: a bad index is the caller's error.
  T& operator[](size_type i) noexcept { return m_start[static_cast<difference_type>(i)]; }
  const T& operator[](size_type i) const noexcept { return const_iterator(m_start)[static_cast<difference_type>(i)]; }
  T& front() noexcept { return *m_start.m_cur; }
  const T& front() const noexcept { return *m_start.m_cur; }
  // Requires a non-empty deque. The decrement goes through the iterator because the finish
  // position may be the first slot of a block, with the last element in the block before.
  T& back() noexcept {
    iterator last = m_finish;
    --last;
    return *last;
  }
  const T& back() const noexcept {
    const_iterator last = m_finish;
    --last;
    return *last;
  }

  void push_back(const T& value) {
    // The last slot of a block takes the slow path, since filling it requires a following block.
    // The position and count change after construction, so a throwing constructor leaves the deque
    // as it was.
    if (m_map && m_finish.m_cur != m_finish.m_last - 1) {
      impl::constructCopy(m_finish.m_cur, value, *m_allocator);
      ++m_finish.m_cur;
      ++m_count;
    } else {
      push_back_([&](T* p) { impl::constructCopy(p, value, *m_allocator); });
    }
  }

  void push_back(T&& value) {
    if (m_map && m_finish.m_cur != m_finish.m_last - 1) {
      impl::constructMove(m_finish.m_cur, std::move(value), *m_allocator);
      ++m_finish.m_cur;
      ++m_count;
    } else {
      push_back_([&](T* p) { impl::constructMove(p, std::move(value), *m_allocator); });
    }
  }

  void push_front(const T& value) {
    // Room in front exists when the start is not at its block's first slot; the new element goes
    // just before it.
    if (m_map && m_start.m_cur != m_start.m_first) {
      impl::constructCopy(m_start.m_cur - 1, value, *m_allocator);
      --m_start.m_cur;
      ++m_count;
    } else {
      push_front_([&](T* p) { impl::constructCopy(p, value, *m_allocator); });
    }
  }

  void pop_front() noexcept {
    // Requires a non-empty deque. An element in the last slot of its block is the final one there,
    // so the slow path also frees the block.
    if (m_start.m_cur != m_start.m_last - 1) {
      impl::destroyElement(m_start.m_cur);
      ++m_start.m_cur;
      --m_count;
    } else {
      pop_front_();
    }
  }

  void pop_back() noexcept {
    // Requires a non-empty deque. A finish position at the first slot means its block holds no
    // elements: that block is freed and the last slot of the previous one becomes the finish
    // position.
    if (m_finish.m_cur != m_finish.m_first) {
      --m_finish.m_cur;
      impl::destroyElement(m_finish.m_cur);
    } else {
      freeBlock_(m_finish.m_first);
      m_finish.setNode_(m_finish.m_node - 1);
      m_finish.m_cur = m_finish.m_last - 1;
      impl::destroyElement(m_finish.m_cur);
    }
    --m_count;
  }

  void clear() noexcept { clear_(); }

  void swap(deque& other) {
    if (this == &other) return;
    if (m_allocator == other.m_allocator) {
      swapStorage_(other);
      return;
    }
    // Both copies are made before either deque changes, so a failure leaves both intact. Each copy
    // sits on the allocator of the deque that will receive it.
    deque mineOnTheirs(*this, *other.m_allocator);
    deque theirsOnMine(other, *m_allocator);
    swapStorage_(theirsOnMine);
    other.swapStorage_(mineOnTheirs);
  }

  // For tests of the block layout: map slot of the first block.
  size_type startSlot_() const noexcept { return m_map ? static_cast<size_type>(m_start.m_node - m_map) : 0; }
  size_type mapSize_() const noexcept { return m_mapSize; }
  size_type blockCount_() const noexcept {
    return m_map ? static_cast<size_type>(m_finish.m_node - m_start.m_node) + 1 : 0;
  }

 private:
  void* allocateChecked_(unsigned long bytes, int line) {
    void* memory = m_allocator->allocate(bytes);
    if (!memory) mion::tThrow(mion::bad_alloc("deque", line));
    return memory;
  }

  T* allocateBlock_() { return static_cast<T*>(allocateChecked_(blockSize * sizeof(T), __LINE__)); }
  void freeBlock_(T* block) noexcept { m_allocator->deallocate(block); }

  void initializeMap_() {
    m_map = static_cast<T**>(allocateChecked_(initialMapSize * sizeof(T*), __LINE__));
    m_mapSize = initialMapSize;
    // Starting at slot 3 of 8 leaves three free slots in front and four behind.
    T** slot = m_map + 3;
    try {
      *slot = allocateBlock_();
    } catch (...) {
      // Resetting the map fields keeps the deque in its "no storage" state, so a later push can
      // start again.
      m_allocator->deallocate(m_map);
      m_map = nullptr;
      m_mapSize = 0;
      throw;
    }
    m_start.setNode_(slot);
    m_start.m_cur = m_start.m_first;
    m_finish = m_start;
  }

  template <class Build>
  void push_back_(Build&& build) {
    if (!m_map) initializeMap_();
    if (m_finish.m_cur != m_finish.m_last - 1) {
      build(m_finish.m_cur);
      ++m_finish.m_cur;
      ++m_count;
      return;
    }
    // The last slot of the block: the next block is made first, so the
    // finish position always has a slot to point at.
    if (static_cast<size_type>(m_finish.m_node - m_map) + 1 == m_mapSize) reallocate_map_(1, false);
    T* block = allocateBlock_();
    // The new block enters the map after the build succeeds; on a throw it is freed and the
    // elements are untouched.
    try {
      build(m_finish.m_cur);
    } catch (...) {
      freeBlock_(block);
      throw;
    }
    m_finish.m_node[1] = block;
    m_finish.setNode_(m_finish.m_node + 1);
    m_finish.m_cur = m_finish.m_first;
    ++m_count;
  }

  template <class Build>
  void push_front_(Build&& build) {
    if (!m_map) {
      // With no storage yet, front and back are the same place, so the first element is built as a
      // push_back would.
      push_back_(build);
      return;
    }
    if (m_start.m_node == m_map) reallocate_map_(1, true);
    T* block = allocateBlock_();
    try {
      // Fills the new block from its last slot, so later front pushes can work downwards through
      // it.
      build(block + blockSize - 1);
    } catch (...) {
      freeBlock_(block);
      throw;
    }
    m_start.m_node[-1] = block;
    m_start.setNode_(m_start.m_node - 1);
    m_start.m_cur = m_start.m_last - 1;
    ++m_count;
  }

  void pop_front_() noexcept {
    impl::destroyElement(m_start.m_cur);
    freeBlock_(m_start.m_first);
    // A following block exists: the element just removed was in the last slot, so the finish
    // position must lie in a later block.
    m_start.setNode_(m_start.m_node + 1);
    m_start.m_cur = m_start.m_first;
    --m_count;
  }

  void reallocate_map_(size_type nodesToAdd, bool atFront) {
    const size_type oldNodes = static_cast<size_type>(m_finish.m_node - m_start.m_node) + 1;
    const size_type newNodes = oldNodes + nodesToAdd;
    T** newStart;
    // A map more than twice the needed size is recentred instead of enlarged, as when a queue
    // drifts towards one end. One block in slot 7 of 8, with one to add behind, moves to slot 3;
    // memmove is needed because the ranges may overlap.
    if (m_mapSize > 2 * newNodes) {
      newStart = m_map + (m_mapSize - newNodes) / 2 + (atFront ? nodesToAdd : 0);
      std::memmove(newStart, m_start.m_node, oldNodes * sizeof(T*));
    } else {
      // Roughly doubles the map. Five blocks in slots 3 to 7 of 8, with one to add behind, give 18
      // slots and a new start at (18 - 6) / 2 = 6, leaving slot 11 for the new block.
      const size_type grow = m_mapSize > nodesToAdd ? m_mapSize : nodesToAdd;
      const size_type newMapSize = m_mapSize + grow + 2;
      impl::checkElementCount<T*>(newMapSize);
      T** newMap = static_cast<T**>(allocateChecked_(newMapSize * sizeof(T*), __LINE__));
      newStart = newMap + (newMapSize - newNodes) / 2 + (atFront ? nodesToAdd : 0);
      std::memcpy(newStart, m_start.m_node, oldNodes * sizeof(T*));
      m_allocator->deallocate(m_map);
      m_map = newMap;
      m_mapSize = newMapSize;
    }
    m_start.setNode_(newStart);
    m_finish.setNode_(newStart + oldNodes - 1);
  }

  void clear_() noexcept {
    if (!m_map) return;
    // Elements go first, because stepping the iterator reads the map and the blocks. The second
    // loop includes the finish block, which is allocated even when it holds no element.
    for (iterator it = m_start; it != m_finish; ++it) impl::destroyElement(it.m_cur);
    for (T** node = m_start.m_node; node <= m_finish.m_node; ++node) freeBlock_(*node);
    m_allocator->deallocate(m_map);
    m_map = nullptr;
    m_mapSize = 0;
    m_count = 0;
    m_start = m_finish = iterator();
  }

  // Leaves the allocators where they are, so both deques must use the same one.
  void swapStorage_(deque& other) noexcept {
    std::swap(m_start, other.m_start);
    std::swap(m_finish, other.m_finish);
    std::swap(m_count, other.m_count);
    std::swap(m_map, other.m_map);
    std::swap(m_mapSize, other.m_mapSize);
  }

  iterator m_start;
  // One past the last element, kept inside an allocated block while a map exists.
  iterator m_finish;
  size_type m_count;
  mion::allocator* m_allocator;
  T** m_map;
  size_type m_mapSize;
};

template <class T>
inline void swap(deque<T>& a, deque<T>& b) {
  a.swap(b);
}

}  // namespace mion
