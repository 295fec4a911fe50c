/*
 * Implements a list whose end marker is a bare node head inside the list object, so an empty list
 * is a head linked to itself and linking needs no null checks. Elements live in separately
 * allocated nodes that are built first and hooked in afterwards, which keeps a throwing element
 * constructor from disturbing the chain. Bulk operations gather nodes in a temporary list and then
 * relink them in one step. Relinking is valid just between lists with the same allocator; with
 * different allocators the elements are copied. The allocator is held by pointer and must outlive
 * the list.
 */
#pragma once
// Allocator-bound circular doubly linked list with the sentinel in the object.

#include <iterator>
#include <type_traits>
#include <utility>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/container_memory.hpp"

namespace mion {

// Links without a payload, so the sentinel can be one of these and needs no T. The links start
// uninitialised and become valid through hookBefore() or by pointing the node at itself.
struct list_node_base {
  list_node_base* m_next;
  list_node_base* m_prev;

  void hookBefore(list_node_base* position) noexcept {
    m_next = position;
    // The old predecessor has to be read and relinked before position->m_prev is overwritten. With
    // A and B linked, hooking X before B gives A, X, B; hooking before the sentinel appends.
    m_prev = position->m_prev;
    position->m_prev->m_next = this;
    position->m_prev = this;
  }

  // Leaves this node's own links as they were. Applied to the sentinel it would cut the list
  // object out of its own chain, so callers pass element nodes.
  void unhook() noexcept {
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
  }
};

template <class T>
struct list_node : list_node_base {
  // Raw bytes, so allocating a node creates no T; the element is constructed and destroyed
  // separately through value().
  alignas(T) unsigned char m_storage[sizeof(T)];
  T* value() noexcept { return reinterpret_cast<T*>(m_storage); }
};

template <class T, bool Const>
class list_iterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = T;
  using difference_type = long;
  using pointer = std::conditional_t<Const, const T*, T*>;
  using reference = std::conditional_t<Const, const T&, T&>;

  list_iterator() noexcept : m_node(nullptr) {}
  explicit list_iterator(list_node_base* node) noexcept : m_node(node) {}
  // Allows iterator to const_iterator but not the reverse. For the non-const iterator the template
  // drops out of overload resolution.
  template <bool C = Const, class = std::enable_if_t<C>>
  list_iterator(const list_iterator<T, false>& other) noexcept : m_node(other.node_()) {}

  // The downcast holds just for element nodes. end() refers to the bare sentinel, which has no
  // storage behind it, so it must not be dereferenced.
  reference operator*() const noexcept { return *static_cast<list_node<T>*>(m_node)->value(); }
  pointer operator->() const noexcept { return static_cast<list_node<T>*>(m_node)->value(); }
  list_iterator& operator++() noexcept {
    m_node = m_node->m_next;
    return *this;
  }
  list_iterator operator++(int) noexcept {
    list_iterator old = *this;
    m_node = m_node->m_next;
    return old;
  }
  list_iterator& operator--() noexcept {
    m_node = m_node->m_prev;
    return *this;
  }
  list_iterator operator--(int) noexcept {
    list_iterator old = *this;
    m_node = m_node->m_prev;
    return old;
  }
  friend bool operator==(const list_iterator& a, const list_iterator& b) noexcept { return a.m_node == b.m_node; }
  friend bool operator!=(const list_iterator& a, const list_iterator& b) noexcept { return a.m_node != b.m_node; }

  list_node_base* node_() const noexcept { return m_node; }

 private:
  list_node_base* m_node;
};

class list_base {
 protected:
  explicit list_base(mion::allocator& alloc) noexcept
      : m_nodeAllocator(&alloc.smallSizeAllocator()), m_allocator(&alloc) {
    m_head.m_next = m_head.m_prev = &m_head;
  }

  // Exchanges all nodes with `other`; both lists must use the same allocator.
  void swapNodes_(list_base& other) noexcept {
    // A temporary sentinel makes this a three-way rotation. Each move's target is empty at that
    // moment, as moveAllNodes_ requires, and an empty source leaves its target self-linked.
    list_node_base parked;
    parked.m_next = parked.m_prev = &parked;
    moveAllNodes_(parked, m_head);
    moveAllNodes_(m_head, other.m_head);
    moveAllNodes_(other.m_head, parked);
  }

  // `to` must be empty; the sentinel lives in the object, so its
  // neighbours are re-pointed.
  static void moveAllNodes_(list_node_base& to, list_node_base& from) noexcept {
    if (from.m_next == &from) return;
    to.m_next = from.m_next;
    to.m_prev = from.m_prev;
    // The outer nodes still point at the old sentinel. Without these two writes, a walk would run
    // on into the other list object.
    to.m_next->m_prev = &to;
    to.m_prev->m_next = &to;
    from.m_next = from.m_prev = &from;
  }

  list_node_base m_head;
  // Node memory is taken from and returned to this allocator. m_allocator is the one compared
  // between lists and handed to element constructors.
  mion::allocator* m_nodeAllocator;
  mion::allocator* m_allocator;
};

template <class T>
class list : private list_base {
  using Node = list_node<T>;

 public:
  using value_type = T;
  using size_type = unsigned long;
  using difference_type = long;
  using reference = T&;
  using const_reference = const T&;
  using iterator = list_iterator<T, false>;
  using const_iterator = list_iterator<T, true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  explicit list(mion::allocator& alloc) noexcept : list_base(alloc) {}

  list(const list& other, mion::allocator& alloc) : list_base(alloc) {
    try {
      for (const T& value : other) push_back(value);
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so nodes copied so far
      // are released here.
      clear_();
      throw;
    }
  }

  list(const list& other) : list(other, *other.m_allocator) {}

  // Relinks nodes without touching elements, so iterators to elements stay valid and the source is
  // left empty but usable with its allocator.
  list(list&& other) noexcept : list_base(*other.m_allocator) { takeAll_(other); }

  ~list() { clear_(); }

  list& operator=(const list& other) {
    if (this != &other) {
      // The copy is completed on this list's own allocator before anything is cleared, so a
      // throwing element copy leaves the old contents in place.
      list copy(other, *m_allocator);
      clear_();
      takeAll_(copy);
    }
    return *this;
  }

  list& operator=(list&& other) {
    if (this == &other) return *this;
    // Nodes can change owner just when both lists share an allocator. Otherwise the copy
    // assignment runs, which may throw and leaves the source's elements where they are.
    if (m_allocator == other.m_allocator) {
      clear_();
      takeAll_(other);
    } else {
      *this = static_cast<const list&>(other);
    }
    return *this;
  }

  mion::allocator& get_allocator() const noexcept { return *m_allocator; }

  iterator begin() noexcept { return iterator(m_head.m_next); }
  iterator end() noexcept { return iterator(&m_head); }
  const_iterator begin() const noexcept { return const_iterator(const_cast<list_node_base*>(m_head.m_next)); }
  const_iterator end() const noexcept { return const_iterator(const_cast<list_node_base*>(&m_head)); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  bool empty() const noexcept { return m_head.m_next == &m_head; }

  // The list keeps no count; the size is found by walking.
  size_type size() const noexcept {
    size_type n = 0;
    for (const list_node_base* p = m_head.m_next; p != &m_head; p = p->m_next) ++n;
    return n;
  }

  T& front() noexcept { return *begin(); }
  const T& front() const noexcept { return *begin(); }
  T& back() noexcept { return *iterator(m_head.m_prev); }
  const T& back() const noexcept { return *const_iterator(m_head.m_prev); }

  void push_back(const T& value) { createNode_(value)->hookBefore(&m_head); }
  void push_back(T&& value) { createNodeMove_(std::move(value))->hookBefore(&m_head); }
  void push_front(const T& value) { createNode_(value)->hookBefore(m_head.m_next); }
  void push_front(T&& value) { createNodeMove_(std::move(value))->hookBefore(m_head.m_next); }
  // Requires a non-empty list, as pop_back() does; on an empty one the node passed on would be the
  // sentinel.
  void pop_front() noexcept { erase_(m_head.m_next); }
  void pop_back() noexcept { erase_(m_head.m_prev); }

  iterator insert(const_iterator pos, const T& value) {
    Node* node = createNode_(value);
    node->hookBefore(pos.node_());
    return iterator(node);
  }

  // Integral arguments are excluded so that two plain numbers are not taken for an iterator pair.
  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  iterator insert(const_iterator pos, It first, It last) {
    // Build aside first so a failing copy leaves this list unchanged.
    list built(*m_allocator);
    for (; first != last; ++first) built.push_back(*first);
    if (built.empty()) return iterator(pos.node_());
    // Remembered before the transfer, because afterwards the temporary's head points to itself
    // again.
    list_node_base* firstNew = built.m_head.m_next;
    transfer_(pos.node_(), built);
    return iterator(firstNew);
  }

  iterator erase(const_iterator pos) noexcept {
    // Read before erase_ frees the node. pos must refer to an element, not to end().
    list_node_base* next = pos.node_()->m_next;
    erase_(pos.node_());
    return iterator(next);
  }

  iterator erase(const_iterator first, const_iterator last) noexcept {
    list_node_base* p = first.node_();
    while (p != last.node_()) {
      list_node_base* next = p->m_next;
      erase_(p);
      p = next;
    }
    return iterator(last.node_());
  }

  void clear() noexcept { clear_(); }

  void resize(size_type n) { resizeWith_(n, nullptr); }
  void resize(size_type n, const T& value) { resizeWith_(n, &value); }

  // Same allocator: nodes are relinked. Another allocator: the elements are
  // copied onto this list's allocator and the source is emptied.
  void splice(const_iterator pos, list& other) {
    // Splicing a list into itself does nothing, whatever the position.
    if (&other == this || other.empty()) return;
    if (m_allocator == other.m_allocator) {
      transfer_(pos.node_(), other);
      return;
    }
    // All copies exist before either list changes, so a throwing copy leaves both as they were.
    list copies(other, *m_allocator);
    transfer_(pos.node_(), copies);
    other.clear_();
  }

  void swap(list& other) {
    if (this == &other) return;
    if (m_allocator == other.m_allocator) {
      list_base::swapNodes_(other);
      return;
    }
    // Both copies are made first, each on the allocator of the list that will receive it; a
    // failure in either leaves both lists unchanged.
    list mineOnTheirs(*this, *other.m_allocator);
    list theirsOnMine(other, *m_allocator);
    clear_();
    takeAll_(theirsOnMine);
    other.clear_();
    other.takeAll_(mineOnTheirs);
  }

 private:
  // Allocates a node and lets the callback construct the element in it. The returned node has no
  // valid links until the caller hooks it, so a failure here needs no list repair.
  template <class Build>
  Node* makeNode_(Build&& build) {
    void* memory = m_nodeAllocator->allocate(sizeof(Node));
    Node* node = static_cast<Node*>(memory);
    try {
      build(node->value());
    } catch (...) {
      m_nodeAllocator->deallocate(memory);
      throw;
    }
    return node;
  }

  Node* createNode_(const T& value) {
    return makeNode_([&](T* p) { impl::constructCopy(p, value, *m_allocator); });
  }

  Node* createNodeMove_(T&& value) {
    return makeNode_([&](T* p) { impl::constructMove(p, std::move(value), *m_allocator); });
  }

  void erase_(list_node_base* node) noexcept {
    node->unhook();
    Node* n = static_cast<Node*>(node);
    impl::destroyElement(n->value());
    m_nodeAllocator->deallocate(n);
  }

  // Destroys nodes without unhooking each one, since the whole chain goes away; resetting the head
  // at the end is what makes the list valid and empty again.
  void clear_() noexcept {
    list_node_base* p = m_head.m_next;
    while (p != &m_head) {
      list_node_base* next = p->m_next;
      Node* n = static_cast<Node*>(p);
      impl::destroyElement(n->value());
      m_nodeAllocator->deallocate(n);
      p = next;
    }
    m_head.m_next = m_head.m_prev = &m_head;
  }

  // Moves every node of `other` (same allocator) before `pos`.
  static void transferNodes_(list_node_base* pos, list_node_base& otherHead) noexcept {
    // The source must not be empty, or its sentinel would be linked in as if it were an element.
    // transfer_ checks this.
    list_node_base* first = otherHead.m_next;
    list_node_base* last = otherHead.m_prev;
    otherHead.m_next = otherHead.m_prev = &otherHead;
    // pos->m_prev serves both of these links and is therefore replaced last. Moving X, Y before B
    // in A, B gives A, X, Y, B.
    first->m_prev = pos->m_prev;
    pos->m_prev->m_next = first;
    last->m_next = pos;
    pos->m_prev = last;
  }

  void transfer_(list_node_base* pos, list& other) noexcept {
    if (!other.empty()) transferNodes_(pos, other.m_head);
  }

  // Only into an empty list.
  void takeAll_(list& other) noexcept { transfer_(&m_head, other); }

  // Walks at most n nodes, so the size is not computed first. With 5 elements and n = 2, p stops
  // on the third node and the rest is erased; with 3 elements and n = 5, the walk ends at the
  // sentinel with kept = 3 and two are added. A null value asks for default elements.
  void resizeWith_(size_type n, const T* value) {
    list_node_base* p = m_head.m_next;
    size_type kept = 0;
    while (p != &m_head && kept != n) {
      p = p->m_next;
      ++kept;
    }
    if (kept == n) {
      erase(const_iterator(p), end());
      return;
    }
    // New elements are gathered aside, so if one fails to construct, the list keeps its former
    // length.
    list extra(*m_allocator);
    for (; kept != n; ++kept) {
      if (value)
        extra.push_back(*value);
      else
        extra.push_back(makeDefault_());
    }
    transfer_(&m_head, extra);
  }

  // Elements that can be built from an allocator receive this list's one instead of being default
  // constructed.
  T makeDefault_() {
    if constexpr (std::is_constructible_v<T, mion::allocator&>)
      return T(*m_allocator);
    else
      return T();
  }
};

template <class T>
inline void swap(list<T>& a, list<T>& b) {
  a.swap(b);
}

}  // namespace mion
