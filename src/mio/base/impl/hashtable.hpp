/*
 * Keeps values in singly linked nodes that hang from a vector of chain heads; a key's hash modulo
 * the bucket count picks the chain. The inserts that take a value or a builder first call resize_,
 * then a _noresize_ step that searches the chain and links a new node. Lookups and erasure walk
 * that one chain. Buckets and nodes both come from the allocator given at construction, so tables
 * on different allocators exchange contents by copying. A new table has no buckets, which is why
 * lookups test for an empty vector before taking the modulo.
 */
#pragma once
// Allocator-bound hash table with separate chaining and prime bucket counts.

#include <iterator>
#include <type_traits>
#include <utility>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/container_memory.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/hash_size.hpp"
#include "mio/base/impl/pair.hpp"
#include "mio/base/impl/vector.hpp"

namespace mion {

// A node keeps its key's full hash so that rehashing never hashes again.
struct hashtable_node_base {
  hashtable_node_base* m_next;
  unsigned long m_hash;
};

template <class V>
struct hashtable_node : hashtable_node_base {
  // Raw bytes, so the value's lifetime is run by hand: createNode_ builds it here and destroyNode_
  // ends it before the memory goes back.
  alignas(V) unsigned char m_storage[sizeof(V)];
  V* value() noexcept { return reinterpret_cast<V*>(m_storage); }
};

// Bucket policy: the chain heads are a mion::vector on the table's allocator.
struct hash_vectorbuckets {
  using type = mion::vector<hashtable_node_base*>;
};

// Forward iterator made of the current node and the address of the table's bucket vector; a null
// node is the end. The bucket is worked out afresh from the stored hash, so an iterator survives a
// rehash, though the order of what follows may change. It refers to the table object itself and
// must not outlive it.
template <class V, bool Const>
class hashtable_iterator {
  using Buckets = mion::vector<hashtable_node_base*>;

 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = V;
  using difference_type = long;
  using pointer = std::conditional_t<Const, const V*, V*>;
  using reference = std::conditional_t<Const, const V&, V&>;

  hashtable_iterator() noexcept : m_node(nullptr), m_buckets(nullptr) {}
  hashtable_iterator(hashtable_node_base* node, const Buckets* buckets) noexcept : m_node(node), m_buckets(buckets) {}
  // Lets an iterator turn into a const_iterator; the condition rules out the opposite conversion.
  template <bool C = Const, class = std::enable_if_t<C>>
  hashtable_iterator(const hashtable_iterator<V, false>& other) noexcept
      : m_node(other.node_()), m_buckets(other.buckets_()) {}

  reference operator*() const noexcept { return *static_cast<hashtable_node<V>*>(m_node)->value(); }
  pointer operator->() const noexcept { return static_cast<hashtable_node<V>*>(m_node)->value(); }

  // Must not be called at the end, as the node is read at once.
  hashtable_iterator& operator++() noexcept {
    if (m_node->m_next) {
      m_node = m_node->m_next;
      return *this;
    }
    const unsigned long count = m_buckets->size();
    // This chain is done, so the search goes on behind its bucket. A node with hash 60 among 53
    // buckets sits in bucket 7, so bucket 8 is tried next.
    for (unsigned long b = m_node->m_hash % count + 1; b < count; ++b) {
      if ((*m_buckets)[b]) {
        m_node = (*m_buckets)[b];
        return *this;
      }
    }
    m_node = nullptr;
    return *this;
  }
  hashtable_iterator operator++(int) noexcept {
    hashtable_iterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const hashtable_iterator& a, const hashtable_iterator& b) noexcept {
    // Compares nodes alone, so a default-constructed iterator equals end().
    return a.m_node == b.m_node;
  }
  friend bool operator!=(const hashtable_iterator& a, const hashtable_iterator& b) noexcept {
    return a.m_node != b.m_node;
  }

  hashtable_node_base* node_() const noexcept { return m_node; }
  const Buckets* buckets_() const noexcept { return m_buckets; }

 private:
  hashtable_node_base* m_node;
  const Buckets* m_buckets;
};

template <class Value, class Key, class HashFcn, class ExtractKey, class EqualKey,
          class BucketPolicy = hash_vectorbuckets, class SizePolicy = hash_size>
class hashtable {
  using Node = hashtable_node<Value>;
  using Base = hashtable_node_base;
  using Buckets = typename BucketPolicy::type;

 public:
  using key_type = Key;
  using value_type = Value;
  using hasher = HashFcn;
  using key_equal = EqualKey;
  using size_type = unsigned long;
  using iterator = hashtable_iterator<Value, false>;
  using const_iterator = hashtable_iterator<Value, true>;

  explicit hashtable(mion::allocator& alloc, const HashFcn& hash = HashFcn(), const EqualKey& equal = EqualKey(),
                     const ExtractKey& extract = ExtractKey())
      : m_buckets(alloc),
        m_hash(hash),
        m_extract(extract),
        m_equal(equal),
        m_nodeAllocator(&alloc.smallSizeAllocator()),
        m_count(0) {}

  // Once the delegated constructor has finished, the object counts as constructed. If copying a
  // value then throws, the destructor runs and frees the nodes cloned so far.
  hashtable(const hashtable& other, mion::allocator& alloc)
      : hashtable(alloc, other.m_hash, other.m_equal, other.m_extract) {
    copyFrom_(other);
  }

  hashtable(const hashtable& other) : hashtable(other, other.get_allocator()) {}

  hashtable(hashtable&& other) noexcept
      : m_buckets(std::move(other.m_buckets)),
        m_hash(other.m_hash),
        m_extract(other.m_extract),
        m_equal(other.m_equal),
        m_nodeAllocator(other.m_nodeAllocator),
        m_count(other.m_count) {
    // The nodes now belong to the new table, so the source must not go on counting them.
    other.m_count = 0;
  }

  ~hashtable() { clearNodes_(); }

  hashtable& operator=(const hashtable& other) {
    if (this != &other) {
      // The copy is made on this table's own allocator before anything changes, so a throw leaves
      // the table as it was. The old nodes go away with the temporary.
      hashtable copy(other, get_allocator());
      swapSame_(copy);
    }
    return *this;
  }

  hashtable& operator=(hashtable&& other) {
    if (this == &other) return *this;
    // Nodes can change owner only if both tables share an allocator. Otherwise the elements are
    // copied and other keeps its own.
    if (&get_allocator() == &other.get_allocator()) {
      // Takes the present contents away first, so they are freed at the end of this block rather
      // than handed to other.
      hashtable dropped(std::move(*this));
      swapSame_(other);
    } else {
      *this = static_cast<const hashtable&>(other);
    }
    return *this;
  }

  mion::allocator& get_allocator() const noexcept { return m_buckets.get_allocator(); }

  iterator begin() noexcept { return iterator(firstNode_(), &m_buckets); }
  iterator end() noexcept { return iterator(nullptr, &m_buckets); }
  const_iterator begin() const noexcept { return const_iterator(firstNode_(), &m_buckets); }
  const_iterator end() const noexcept { return const_iterator(nullptr, &m_buckets); }

  size_type size() const noexcept { return m_count; }
  bool empty() const noexcept { return m_count == 0; }
  size_type bucket_count() const noexcept { return m_buckets.size(); }

  mion::pair<iterator, bool> insert_unique(const Value& value) {
    return insert_unique_(m_extract(value), [&](Value* p) { impl::constructCopy(p, value, get_allocator()); });
  }

  iterator insert_equal(const Value& value) {
    return insert_equal_(m_extract(value), [&](Value* p) { impl::constructCopy(p, value, get_allocator()); });
  }

  // Insertion with the value built in place; `build` constructs it.
  template <class Build>
  mion::pair<iterator, bool> insert_unique_(const Key& key, Build&& build) {
    // Room is made before the search for the key, so even a rejected duplicate can cause a rehash.
    resize_(m_count + 1);
    return insert_unique_noresize_(key, m_hash(key), build);
  }

  template <class Build>
  iterator insert_equal_(const Key& key, Build&& build) {
    resize_(m_count + 1);
    return insert_equal_noresize_(key, m_hash(key), build);
  }

  iterator find(const Key& key) noexcept { return iterator(findNode_(key), &m_buckets); }
  const_iterator find(const Key& key) const noexcept { return const_iterator(findNode_(key), &m_buckets); }

  size_type count(const Key& key) const noexcept {
    size_type n = 0;
    if (m_buckets.empty()) return 0;
    const unsigned long h = m_hash(key);
    // Walks the whole chain, since insert_equal may have stored the key more than once.
    for (Base* p = m_buckets[h % m_buckets.size()]; p; p = p->m_next)
      if (p->m_hash == h && m_equal(keyOf_(p), key)) ++n;
    return n;
  }

  mion::pair<iterator, iterator> equal_range(const Key& key) noexcept {
    Base* first = findNode_(key);
    if (!first) return mion::pair<iterator, iterator>(end(), end());
    // The range is half open: last steps past the equal keys, moving into a later bucket if the
    // chain ends there.
    iterator last(first, &m_buckets);
    // Equal keys are kept next to each other in their chain.
    while (last != end() && m_equal(keyOf_(last.node_()), key)) ++last;
    return mion::pair<iterator, iterator>(iterator(first, &m_buckets), last);
  }

  void erase(const_iterator position) noexcept {
    Base* node = position.node_();
    // link is the pointer that leads to the node, either the bucket head or a predecessor's
    // m_next, so both cases unlink alike. The position must be an element of this table, as the
    // walk has no other stop.
    Base** link = &m_buckets[node->m_hash % m_buckets.size()];
    while (*link != node) link = &(*link)->m_next;
    *link = node->m_next;
    destroyNode_(node);
    --m_count;
  }

  size_type erase(const Key& key) noexcept {
    if (m_buckets.empty()) return 0;
    const unsigned long h = m_hash(key);
    Base** link = &m_buckets[h % m_buckets.size()];
    size_type n = 0;
    // Removes every equal element. After a removal link stays put, because it already leads to the
    // next node.
    while (*link) {
      Base* node = *link;
      if (node->m_hash == h && m_equal(keyOf_(node), key)) {
        *link = node->m_next;
        destroyNode_(node);
        ++n;
      } else {
        link = &node->m_next;
      }
    }
    m_count -= n;
    return n;
  }

  void clear() noexcept { clearNodes_(); }

  void swap(hashtable& other) {
    if (this == &other) return;
    if (&get_allocator() == &other.get_allocator()) {
      swapSame_(other);
      return;
    }
    // Each table is copied onto the other's allocator before either one changes, so a throwing
    // copy leaves both intact. The temporaries then carry the old nodes away.
    hashtable mineOnTheirs(*this, other.get_allocator());
    hashtable theirsOnMine(other, get_allocator());
    swapSame_(theirsOnMine);
    other.swapSame_(mineOnTheirs);
  }

  // Makes room for `hint` elements: the bucket count never stays below the
  // element count. Nodes move to their new chains by their stored hash.
  void resize_(size_type hint) {
    const size_type old = m_buckets.size();
    if (hint <= old) return;
    const size_type n = SizePolicy::next(hint);
    // Beyond the largest prime the policy returns that same prime, so the table stops growing and
    // its chains get longer instead.
    if (n <= old) return;
    // Allocated before a node is moved, so a failure here leaves the table unchanged. The first
    // insert asks for 1 and gets 53 buckets; the 54th element asks for 54 and gets 97.
    Buckets fresh(n, nullptr, get_allocator());
    for (size_type b = 0; b != old; ++b) {
      Base* p = m_buckets[b];
      while (p) {
        Base* next = p->m_next;
        // A node with hash 100 moves from bucket 47 of 53 to bucket 3 of 97. Pushing at the head
        // reverses the order, but equal keys are moved one after another into the same chain and
        // so stay adjacent.
        Base*& head = fresh[p->m_hash % n];
        p->m_next = head;
        head = p;
        p = next;
      }
      m_buckets[b] = nullptr;
    }
    // fresh now holds the old heads, all null, and frees just that array.
    m_buckets.swap(fresh);
  }

  template <class Build>
  mion::pair<iterator, bool> insert_unique_noresize_(const Key& key, unsigned long h, Build& build) {
    // Needs at least one bucket, which resize_ provides. h must be the key's own hash, or later
    // lookups will search another chain.
    Base*& head = m_buckets[h % m_buckets.size()];
    for (Base* p = head; p; p = p->m_next)
      if (p->m_hash == h && m_equal(keyOf_(p), key)) return mion::pair<iterator, bool>(iterator(p, &m_buckets), false);
    Base* node = createNode_(h, build);
    node->m_next = head;
    head = node;
    ++m_count;
    return mion::pair<iterator, bool>(iterator(node, &m_buckets), true);
  }

  // An equal key's node goes right behind the first equal one, so equal
  // keys stay together.
  template <class Build>
  iterator insert_equal_noresize_(const Key& key, unsigned long h, Build& build) {
    Base*& head = m_buckets[h % m_buckets.size()];
    // Built before the chain is touched, so a throwing build leaves the links as they were.
    Base* node = createNode_(h, build);
    for (Base* p = head; p; p = p->m_next) {
      if (p->m_hash == h && m_equal(keyOf_(p), key)) {
        // Inserting equal values A, B and C in turn gives the chain order A, C, B.
        node->m_next = p->m_next;
        p->m_next = node;
        ++m_count;
        return iterator(node, &m_buckets);
      }
    }
    node->m_next = head;
    head = node;
    ++m_count;
    return iterator(node, &m_buckets);
  }

 private:
  const Key& keyOf_(Base* node) const noexcept { return m_extract(*static_cast<Node*>(node)->value()); }

  Base* firstNode_() const noexcept {
    for (size_type b = 0; b != m_buckets.size(); ++b)
      if (m_buckets[b]) return m_buckets[b];
    return nullptr;
  }

  Base* findNode_(const Key& key) const noexcept {
    if (m_buckets.empty()) return nullptr;
    const unsigned long h = m_hash(key);
    // Comparing the full hashes first spares the call of m_equal for keys that merely share a
    // bucket.
    for (Base* p = m_buckets[h % m_buckets.size()]; p; p = p->m_next)
      if (p->m_hash == h && m_equal(keyOf_(p), key)) return p;
    return nullptr;
  }

  template <class Build>
  Node* createNode_(unsigned long h, Build& build) {
    Node* node = static_cast<Node*>(m_nodeAllocator->allocate(sizeof(Node)));
    // A null result from the allocator becomes a bad_alloc, so callers always get a real node.
    if (!node) mion::tThrow(mion::bad_alloc("hashtable", __LINE__));
    try {
      build(node->value());
    } catch (...) {
      // The value was never completed, so just the memory is given back and no destructor is
      // called.
      m_nodeAllocator->deallocate(node);
      throw;
    }
    node->m_next = nullptr;
    node->m_hash = h;
    return node;
  }

  void destroyNode_(Base* node) noexcept {
    Node* n = static_cast<Node*>(node);
    impl::destroyElement(n->value());
    m_nodeAllocator->deallocate(n);
  }

  void clearNodes_() noexcept {
    for (size_type b = 0; b != m_buckets.size(); ++b) {
      Base* p = m_buckets[b];
      while (p) {
        // The link is read first because destroyNode_ frees the node that holds it.
        Base* next = p->m_next;
        destroyNode_(p);
        p = next;
      }
      // The bucket array keeps its size, so a cleared table can be filled again without an early
      // rehash.
      m_buckets[b] = nullptr;
    }
    m_count = 0;
  }

  // Same bucket count, each chain cloned in its order.
  void copyFrom_(const hashtable& other) {
    if (other.m_buckets.empty()) return;
    m_buckets.assign(other.m_buckets.size(), nullptr);
    for (size_type b = 0; b != other.m_buckets.size(); ++b) {
      // Appending through link keeps the chain's order, and with it the grouping of equal keys.
      // createNode_ sets m_next to null, so the chain is properly ended after each step and can be
      // freed if a later copy throws.
      Base** link = &m_buckets[b];
      for (Base* p = other.m_buckets[b]; p; p = p->m_next) {
        const Value& value = *static_cast<Node*>(p)->value();
        auto build = [&](Value* target) { impl::constructCopy(target, value, get_allocator()); };
        Base* node = createNode_(p->m_hash, build);
        *link = node;
        link = &node->m_next;
        ++m_count;
      }
    }
  }

  // Leaves m_nodeAllocator alone, so both tables must be on the same allocator; otherwise nodes
  // would be returned to the wrong one.
  void swapSame_(hashtable& other) noexcept {
    m_buckets.swap(other.m_buckets);
    std::swap(m_hash, other.m_hash);
    std::swap(m_extract, other.m_extract);
    std::swap(m_equal, other.m_equal);
    std::swap(m_count, other.m_count);
  }

  Buckets m_buckets;
  // The attribute lets stateless function objects take up no space of their own.
  [[no_unique_address]] HashFcn m_hash;
  [[no_unique_address]] ExtractKey m_extract;
  [[no_unique_address]] EqualKey m_equal;
  mion::allocator* m_nodeAllocator;
  size_type m_count;
};

}  // namespace mion
