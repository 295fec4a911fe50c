/*
 * Keeps values sorted by a key that KeyOfValue reads out of each one, in separately allocated
 * nodes joined by parent, left and right links. An insertion descends from the root, builds the
 * node, links it in and then lets the Balancer restore its shape rules; an erasure runs the
 * Balancer first and frees the node it hands back. Lookups descend while remembering the last
 * candidate and fall back on the header, which doubles as end(). The header caches root, leftmost
 * and rightmost, so a structural change must keep these links and the count in step. Nodes change
 * hands only between trees on the same allocator; otherwise the elements are copied.
 */
#pragma once
// Allocator-bound ordered binary search tree with a pluggable balancer; the
// header node lives in the tree object.

#include <iterator>
#include <type_traits>
#include <utility>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/container_memory.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/pair.hpp"
#include "mio/base/impl/tree_node_base.hpp"

namespace mion {

// The value sits in raw aligned storage, so a node can be allocated first and its value built in
// place afterwards. Link handling needs only the base part, which is why the header can be a plain
// tree_node_base without a value.
template <class V>
struct tree_node : tree_node_base {
  alignas(V) unsigned char m_storage[sizeof(V)];
  V* value() noexcept { return reinterpret_cast<V*>(m_storage); }
};

// A position is just a node pointer, with the header node standing for the end. Balancer is not
// used in the body; it makes iterators of trees with different balancers distinct types.
template <class V, class Balancer, bool Const = false>
class tree_iterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = V;
  using difference_type = long;
  using pointer = std::conditional_t<Const, const V*, V*>;
  using reference = std::conditional_t<Const, const V&, V&>;

  tree_iterator() noexcept : m_node(nullptr) {}
  explicit tree_iterator(tree_node_base* node) noexcept : m_node(node) {}
  // Enabled only for the const iterator: a mutable one converts to const, never the reverse. Mixed
  // comparisons and erase() with a mutable iterator rely on this conversion.
  template <bool C = Const, class = std::enable_if_t<C>>
  tree_iterator(const tree_iterator<V, Balancer, false>& other) noexcept : m_node(other.node_()) {}

  // Not for the end position: the header is no tree_node, so the downcast would reach storage that
  // does not exist.
  reference operator*() const noexcept { return *static_cast<tree_node<V>*>(m_node)->value(); }
  pointer operator->() const noexcept { return static_cast<tree_node<V>*>(m_node)->value(); }
  tree_iterator& operator++() noexcept {
    m_node = tree_node_base::increment(m_node);
    return *this;
  }
  tree_iterator operator++(int) noexcept {
    tree_iterator old = *this;
    m_node = tree_node_base::increment(m_node);
    return old;
  }
  tree_iterator& operator--() noexcept {
    m_node = tree_node_base::decrement(m_node);
    return *this;
  }
  tree_iterator operator--(int) noexcept {
    tree_iterator old = *this;
    m_node = tree_node_base::decrement(m_node);
    return old;
  }
  friend bool operator==(const tree_iterator& a, const tree_iterator& b) noexcept { return a.m_node == b.m_node; }
  friend bool operator!=(const tree_iterator& a, const tree_iterator& b) noexcept { return a.m_node != b.m_node; }

  tree_node_base* node_() const noexcept { return m_node; }

 private:
  // Non-const even in a const iterator, so that erase() can take const_iterator and still unlink
  // the node.
  tree_node_base* m_node;
};

template <class Key, class Value, class KeyOfValue, class Compare, class Balancer>
class bin_tree {
  using Node = tree_node<Value>;
  using Base = tree_node_base;

 public:
  using key_type = Key;
  using value_type = Value;
  using key_compare = Compare;
  using size_type = unsigned long;
  using difference_type = long;
  using iterator = tree_iterator<Value, Balancer, false>;
  using const_iterator = tree_iterator<Value, Balancer, true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  // Nodes come from the allocator's small-size allocator, while the allocator itself is kept for
  // constructing the elements.
  explicit bin_tree(mion::allocator& alloc, const Compare& compare = Compare())
      : m_nodeAllocator(&alloc.smallSizeAllocator()), m_allocator(&alloc), m_count(0), m_compare(compare) {
    resetHeader_();
  }

  // Clones the shape and balance fields node by node: no rebalancing.
  bin_tree(const bin_tree& other, mion::allocator& alloc) : bin_tree(alloc, other.m_compare) { copyFrom_(other); }

  bin_tree(const bin_tree& other) : bin_tree(other, *other.m_allocator) {}

  // Starts empty on the source's allocator and swaps, so no element is copied and the source ends
  // up as a valid empty tree.
  bin_tree(bin_tree&& other) noexcept : bin_tree(*other.m_allocator, other.m_compare) { swapHeader_(other); }

  ~bin_tree() { eraseAll_(); }

  // The copy is complete before this tree changes, so an exception while cloning leaves the old
  // contents in place. After the swap the old nodes belong to `copy`, whose destructor frees them.
  bin_tree& operator=(const bin_tree& other) {
    if (this != &other) {
      bin_tree copy(other, *m_allocator);
      swapHeader_(copy);
    }
    return *this;
  }

  bin_tree& operator=(bin_tree&& other) {
    if (this == &other) return *this;
    // Nodes must return to the allocator they came from, so they can be taken over only if both
    // trees share it. Otherwise the elements are copied, which may throw and leaves `other`
    // filled.
    if (m_allocator == other.m_allocator) {
      eraseAll_();
      swapHeader_(other);
    } else {
      *this = static_cast<const bin_tree&>(other);
    }
    return *this;
  }

  mion::allocator& get_allocator() const noexcept { return *m_allocator; }
  Compare key_comp() const { return m_compare; }

  // In an empty tree the leftmost link points at the header itself, so begin() equals end()
  // without a special case.
  iterator begin() noexcept { return iterator(m_header.m_left); }
  iterator end() noexcept { return iterator(&m_header); }
  const_iterator begin() const noexcept { return const_iterator(m_header.m_left); }
  const_iterator end() const noexcept { return const_iterator(const_cast<Base*>(&m_header)); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  size_type size() const noexcept { return m_count; }
  bool empty() const noexcept { return m_count == 0; }

  // The value is copied only when its key turns out to be new; for a duplicate the build step
  // never runs and nothing is allocated.
  mion::pair<iterator, bool> insert_unique(const Value& value) {
    return insert_unique_(KeyOfValue()(value), [&](Value* p) { impl::constructCopy(p, value, *m_allocator); });
  }

  iterator insert_equal(const Value& value) {
    return insert_equal_(KeyOfValue()(value), [&](Value* p) { impl::constructCopy(p, value, *m_allocator); });
  }

  // Insertion with the value built in place once the key's position is
  // known; `build` constructs the value at the given address.
  template <class Build>
  mion::pair<iterator, bool> insert_unique_(const Key& key, Build&& build) {
    Base* y = &m_header;
    Base* x = m_header.m_parent;
    bool goLeft = true;
    while (x) {
      y = x;
      goLeft = m_compare(key, keyOf_(x));
      x = goLeft ? x->m_left : x->m_right;
    }
    // The descent has found the free slot; what remains is whether the key's in-order predecessor
    // j is equal to it. With 10, 20, 30 and root 20, key 25 ends left of 30, j steps back to 20,
    // and 20 < 25 allows the insertion. Key 20 ends in the same slot, but 20 < 20 is false, so the
    // existing node is returned.
    Base* j = y;
    if (goLeft) {
      // A slot left of the leftmost node has no predecessor to compare with. An empty tree also
      // ends here, since y and the leftmost link are then both the header.
      if (j == m_header.m_left) return mion::pair<iterator, bool>(insert_(y, true, build), true);
      j = Base::decrement(j);
    }
    if (m_compare(keyOf_(j), key)) return mion::pair<iterator, bool>(insert_(y, goLeft, build), true);
    return mion::pair<iterator, bool>(iterator(j), false);
  }

  // Equal keys go to the right of existing ones: insertion order is kept.
  template <class Build>
  iterator insert_equal_(const Key& key, Build&& build) {
    Base* y = &m_header;
    Base* x = m_header.m_parent;
    while (x) {
      y = x;
      x = m_compare(key, keyOf_(x)) ? x->m_left : x->m_right;
    }
    // The header test must come first, because the header holds no key to compare.
    return insert_(y, y == &m_header || m_compare(key, keyOf_(y)), build);
  }

  // The lookups are noexcept, so Compare must not throw when called from them.
  iterator find(const Key& key) noexcept { return iterator(find_(key)); }
  const_iterator find(const Key& key) const noexcept { return const_iterator(find_(key)); }

  iterator lower_bound(const Key& key) noexcept { return iterator(lowerBound_(key)); }
  const_iterator lower_bound(const Key& key) const noexcept { return const_iterator(lowerBound_(key)); }
  iterator upper_bound(const Key& key) noexcept { return iterator(upperBound_(key)); }
  const_iterator upper_bound(const Key& key) const noexcept { return const_iterator(upperBound_(key)); }

  // For an absent key both ends are the first element with a greater key, giving an empty range:
  // with 10, 20, 30 and key 15, both point at 20.
  mion::pair<iterator, iterator> equal_range(const Key& key) noexcept {
    return mion::pair<iterator, iterator>(lower_bound(key), upper_bound(key));
  }

  // Walks the equal elements one by one, so the cost grows with their number.
  size_type count(const Key& key) const noexcept {
    size_type n = 0;
    for (const_iterator it = lower_bound(key), last = upper_bound(key); it != last; ++it) ++n;
    return n;
  }

  void erase(const_iterator pos) noexcept { eraseNode_(pos.node_()); }

  void erase(const_iterator first, const_iterator last) noexcept { erase_(first.node_(), last.node_()); }

  size_type erase(const Key& key) noexcept {
    // Both bounds are found before anything is freed and the key is not read afterwards, so it may
    // refer to an element that is about to be erased.
    const_iterator first = lower_bound(key);
    const_iterator last = upper_bound(key);
    size_type n = 0;
    while (first != last) {
      Base* node = first.node_();
      // Step on before erasing: the node's links are gone once it is freed.
      ++first;
      eraseNode_(node);
      ++n;
    }
    return n;
  }

  void clear() noexcept { eraseAll_(); }

  // With a shared allocator only the links change hands: iterators to elements stay usable but now
  // belong to the other tree, while end() stays with its own tree object. With different
  // allocators the elements are copied and iterators to the old ones become invalid.
  void swap(bin_tree& other) {
    if (this == &other) return;
    if (m_allocator == other.m_allocator) {
      swapHeader_(other);
      return;
    }
    // Both copies are made before either tree is touched, so an exception leaves both as they
    // were. Each copy lives on the allocator of the tree that will receive it, and the temporaries
    // then free the old nodes.
    bin_tree mineOnTheirs(*this, *other.m_allocator);
    bin_tree theirsOnMine(other, *m_allocator);
    swapHeader_(theirsOnMine);
    other.swapHeader_(mineOnTheirs);
  }

  // The header node, for structure checks.
  const tree_node_base* header_() const noexcept { return &m_header; }

 private:
  static const Key& keyOf_(Base* node) noexcept { return KeyOfValue()(*static_cast<Node*>(node)->value()); }

  void resetHeader_() noexcept {
    m_header.m_parent = nullptr;
    m_header.m_left = &m_header;
    m_header.m_right = &m_header;
    m_header.m_balance = Balancer::headerMark;
    m_count = 0;
  }

  // Returns a node with only its value built; links and balance are still raw memory and the
  // caller must set them. If `build` throws, the memory goes back to the node allocator and the
  // exception travels on.
  template <class Build>
  Node* createNode_(Build&& build) {
    Node* node = static_cast<Node*>(m_nodeAllocator->allocate(sizeof(Node)));
    if (!node) mion::tThrow(mion::bad_alloc("tree", __LINE__));
    try {
      build(node->value());
    } catch (...) {
      m_nodeAllocator->deallocate(node);
      throw;
    }
    return node;
  }

  void destroyNode_(Base* node) noexcept {
    Node* n = static_cast<Node*>(node);
    impl::destroyElement(n->value());
    m_nodeAllocator->deallocate(n);
  }

  // The first node is root, leftmost and rightmost at once, and its balance comes straight from
  // the Balancer's constant without a rebalance.
  void insert_root_(Base* z) noexcept {
    m_header.m_parent = z;
    m_header.m_left = z;
    m_header.m_right = z;
    z->m_parent = &m_header;
    z->m_left = z->m_right = nullptr;
    z->m_balance = Balancer::rootBalance;
    m_count = 1;
  }

  template <class Build>
  iterator insert_(Base* y, bool asLeft, Build& build) {
    // The only step that may throw while building comes before any link is changed, so a failed
    // insertion leaves the tree as it was.
    Base* z = createNode_(build);
    if (y == &m_header) {
      insert_root_(z);
      return iterator(z);
    }
    z->m_parent = y;
    z->m_left = z->m_right = nullptr;
    if (asLeft) {
      y->m_left = z;
      // A new leaf can become leftmost only as the left child of the current leftmost node; the
      // rightmost case mirrors this.
      if (y == m_header.m_left) m_header.m_left = z;
    } else {
      y->m_right = z;
      if (y == m_header.m_right) m_header.m_right = z;
    }
    ++m_count;
    // Runs once z is fully linked. Its m_balance has not been set on this path, so that is left to
    // the Balancer.
    Balancer::rebalance(z, m_header.m_parent);
    return iterator(z);
  }

  // Finds the first node whose key is not less than `key`, or the header if there is none. With
  // 10, 20, 30 and root 20, key 15 records 20, goes left to 10, then right to nothing, and returns
  // 20.
  Base* lowerBound_(const Key& key) const noexcept {
    Base* y = const_cast<Base*>(&m_header);
    Base* x = m_header.m_parent;
    while (x) {
      if (!m_compare(keyOf_(x), key)) {
        y = x;
        x = x->m_left;
      } else {
        x = x->m_right;
      }
    }
    return y;
  }

  // Differs from lowerBound_ in stepping right on equal keys, so it stops at the first strictly
  // greater one: for key 20 among 10, 20, 30 it returns 30.
  Base* upperBound_(const Key& key) const noexcept {
    Base* y = const_cast<Base*>(&m_header);
    Base* x = m_header.m_parent;
    while (x) {
      if (m_compare(key, keyOf_(x))) {
        y = x;
        x = x->m_left;
      } else {
        x = x->m_right;
      }
    }
    return y;
  }

  Base* find_(const Key& key) const noexcept {
    Base* j = lowerBound_(key);
    // The lower bound is already not less than the key, so one comparison the other way settles
    // equality. The header is ruled out first because it has no key.
    if (j == &m_header || m_compare(key, keyOf_(j))) return const_cast<Base*>(&m_header);
    return j;
  }

  // Needs a real element, never end(). Nothing here adjusts root, leftmost or rightmost while
  // elements remain, so the Balancer must do so through the links it is given; the node it returns
  // is the one freed.
  void eraseNode_(Base* z) noexcept {
    Base* gone = Balancer::rebalance_for_erase(z, m_header.m_parent, m_header.m_left, m_header.m_right);
    if (--m_count == 0) resetHeader_();
    destroyNode_(gone);
  }

  // The whole tree goes in one pass; any other range node by node.
  void erase_(Base* first, Base* last) noexcept {
    if (first == m_header.m_left && last == &m_header) {
      eraseAll_();
      return;
    }
    while (first != last) {
      Base* node = first;
      first = Base::increment(first);
      eraseNode_(node);
    }
  }

  // Post-order walk without recursion: descend to a leaf, free it, cut the
  // link in its parent and continue from there.
  void eraseAll_() noexcept {
    Base* x = m_header.m_parent;
    while (x) {
      if (x->m_left) {
        x = x->m_left;
      } else if (x->m_right) {
        x = x->m_right;
      } else {
        Base* parent = x->m_parent;
        destroyNode_(x);
        // The header is not an allocated node, so the walk ends once the root is gone;
        // resetHeader_ then clears the stale links.
        if (parent == &m_header) break;
        if (parent->m_left == x)
          parent->m_left = nullptr;
        else
          parent->m_right = nullptr;
        x = parent;
      }
    }
    resetHeader_();
  }

  // Frees a partial copy when a clone fails part way.
  class TreeGuard {
   public:
    explicit TreeGuard(bin_tree& tree) noexcept : m_tree(tree), m_done(false) {}
    ~TreeGuard() {
      if (!m_done) m_tree.eraseAll_();
    }
    TreeGuard(const TreeGuard&) = delete;
    TreeGuard& operator=(const TreeGuard&) = delete;

    // The clone comes back without a parent link; the caller must hook it in before cloning the
    // next node, or a later exception would leave it out of reach of eraseAll_.
    Base* clone_node(Base* source) {
      const Value& value = *static_cast<Node*>(source)->value();
      Node* node = m_tree.createNode_([&](Value* p) { impl::constructCopy(p, value, *m_tree.m_allocator); });
      node->m_left = node->m_right = nullptr;
      node->m_balance = source->m_balance;
      return node;
    }

    void done() noexcept { m_done = true; }

   private:
    bin_tree& m_tree;
    bool m_done;
  };

  // Iterative pre-order walk over the source, cloning in step.
  void copyFrom_(const bin_tree& other) {
    Base* sourceRoot = other.m_header.m_parent;
    if (!sourceRoot) return;
    TreeGuard guard(*this);
    Base* root = guard.clone_node(sourceRoot);
    root->m_parent = &m_header;
    m_header.m_parent = root;
    Base* s = sourceRoot;
    Base* d = root;
    for (;;) {
      // A child present in the source but missing in the copy is one not yet visited, so the copy
      // itself records the progress. For root 20 with children 10 and 30: 20 and 10 are cloned,
      // the walk climbs to 20, clones 30, climbs again and stops at the root.
      if (s->m_left && !d->m_left) {
        d->m_left = guard.clone_node(s->m_left);
        d->m_left->m_parent = d;
        s = s->m_left;
        d = d->m_left;
      } else if (s->m_right && !d->m_right) {
        d->m_right = guard.clone_node(s->m_right);
        d->m_right->m_parent = d;
        s = s->m_right;
        d = d->m_right;
      } else if (s == sourceRoot) {
        break;
      } else {
        s = s->m_parent;
        d = d->m_parent;
      }
    }
    guard.done();
    m_header.m_left = Base::minimum_left(root);
    m_header.m_right = Base::maximum_right(root);
    m_count = other.m_count;
  }

  // After a swap the root's parent link, or an empty tree's own left and right links, still point
  // at the other tree's header; this turns them back to the local one.
  void fixHeader_() noexcept {
    if (m_header.m_parent) {
      m_header.m_parent->m_parent = &m_header;
    } else {
      m_header.m_left = &m_header;
      m_header.m_right = &m_header;
    }
  }

  // The allocators stay where they are, so both trees must use the same one.
  void swapHeader_(bin_tree& other) noexcept {
    std::swap(m_header.m_parent, other.m_header.m_parent);
    std::swap(m_header.m_left, other.m_header.m_left);
    std::swap(m_header.m_right, other.m_header.m_right);
    std::swap(m_header.m_balance, other.m_header.m_balance);
    std::swap(m_count, other.m_count);
    fixHeader_();
    other.fixHeader_();
  }

  // Fields: root, leftmost and rightmost are the header's links, the header
  // mark its balance field.
  tree_node_base m_header;
  mion::allocator* m_nodeAllocator;
  mion::allocator* m_allocator;
  size_type m_count;
  // An empty comparator need not take up any space in the tree.
  [[no_unique_address]] Compare m_compare;
};

}  // namespace mion
