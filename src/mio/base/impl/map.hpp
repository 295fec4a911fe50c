/*
 * Thin ordered containers over one binary tree: the shared base forwards lookup, iteration and
 * erasure to the tree, and the derived templates supply insertion, where unique and repeated keys
 * part. Insertion from a separate key and value goes through the inserter helpers, which reach the
 * tree by impl_() and build the pair with the container's allocator. Indexing yields a cursor that
 * puts off its lookup until it is read or assigned.
 */
#pragma once
// Ordered maps over the binary tree.

#include "mio/base/impl/bin_tree.hpp"
#include "mio/base/impl/container_functional.hpp"
#include "mio/base/impl/map_access.hpp"
#include "mio/base/impl/pair.hpp"

namespace mion {

// Multi must agree with the insertion calls of the derived class: it selects how count works but
// does not itself keep keys unique.
template <class Key, class T, class Compare, class Balancer, bool Multi>
class map_base_ {
 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = typename impl::map_pair<Key, T>::type;
  using key_compare = Compare;
  using tree_type = bin_tree<Key, value_type, select1st<value_type>, Compare, Balancer>;
  using size_type = typename tree_type::size_type;
  using iterator = typename tree_type::iterator;
  using const_iterator = typename tree_type::const_iterator;
  using reverse_iterator = typename tree_type::reverse_iterator;
  using const_reverse_iterator = typename tree_type::const_reverse_iterator;

  explicit map_base_(mion::allocator& alloc, const Compare& compare = Compare()) : m_tree(alloc, compare) {}
  map_base_(const map_base_& other, mion::allocator& alloc) : m_tree(other.m_tree, alloc) {}
  map_base_(const map_base_& other) = default;
  map_base_(map_base_&& other) noexcept = default;
  map_base_& operator=(const map_base_& other) = default;
  map_base_& operator=(map_base_&& other) = default;

  mion::allocator& get_allocator() const noexcept { return m_tree.get_allocator(); }

  iterator begin() noexcept { return m_tree.begin(); }
  iterator end() noexcept { return m_tree.end(); }
  const_iterator begin() const noexcept { return m_tree.begin(); }
  const_iterator end() const noexcept { return m_tree.end(); }
  reverse_iterator rbegin() noexcept { return m_tree.rbegin(); }
  reverse_iterator rend() noexcept { return m_tree.rend(); }

  size_type size() const noexcept { return m_tree.size(); }
  bool empty() const noexcept { return m_tree.empty(); }

  iterator find(const Key& key) noexcept { return m_tree.find(key); }
  const_iterator find(const Key& key) const noexcept { return m_tree.find(key); }
  size_type count(const Key& key) const noexcept {
    if constexpr (Multi) {
      return m_tree.count(key);
    } else {
      return m_tree.find(key) != m_tree.end() ? 1 : 0;  // unique keys: one lookup
    }
  }
  iterator lower_bound(const Key& key) noexcept { return m_tree.lower_bound(key); }
  iterator upper_bound(const Key& key) noexcept { return m_tree.upper_bound(key); }
  mion::pair<iterator, iterator> equal_range(const Key& key) noexcept { return m_tree.equal_range(key); }

  void erase(const_iterator pos) noexcept { m_tree.erase(pos); }
  void erase(const_iterator first, const_iterator last) noexcept { m_tree.erase(first, last); }
  size_type erase(const Key& key) noexcept { return m_tree.erase(key); }
  void clear() noexcept { m_tree.clear(); }
  void swap(map_base_& other) { m_tree.swap(other.m_tree); }

  // The inserter helpers call the tree's insert_unique_ and insert_equal_ through this. An equal
  // insertion made here on a map would break the one-entry-per-key rule that count relies on.
  tree_type& impl_() noexcept { return m_tree; }
  const tree_type& impl_() const noexcept { return m_tree; }

 protected:
  tree_type m_tree;
};

template <class Key, class T, class Compare = less<Key>, class Balancer = rb_tree_balancier>
class map : public map_base_<Key, T, Compare, Balancer, false> {
  using Base = map_base_<Key, T, Compare, Balancer, false>;

 public:
  using typename Base::iterator;
  using typename Base::value_type;
  using cursor = typename impl::Map<Key, T, map>::cursor;

  using Base::Base;

  mion::pair<iterator, bool> insert(const value_type& value) { return this->m_tree.insert_unique(value); }
  // The pair is built from key and mapped by a callback, so no temporary pair is needed. The bool
  // tells whether an insertion took place; for a key already present the position is that of the
  // existing entry and its value stays.
  mion::pair<iterator, bool> insert(const Key& key, const T& mapped) {
    return impl::MapInserter<map>::insert(*this, key, mapped);
  }

  // The cursor stores the addresses of the map and of key, so nothing is searched yet. Assigning
  // to m[5] overwrites the value or inserts the pair; reading m[5] while 5 is absent inserts a
  // default value. That is why there is no const form: use find to look without changing the map.
  cursor operator[](const Key& key) noexcept { return cursor(*this, key); }
};

template <class Key, class T, class Compare = less<Key>, class Balancer = rb_tree_balancier>
class multimap : public map_base_<Key, T, Compare, Balancer, true> {
  using Base = map_base_<Key, T, Compare, Balancer, true>;

 public:
  using typename Base::iterator;
  using typename Base::value_type;

  using Base::Base;

  iterator insert(const value_type& value) { return this->m_tree.insert_equal(value); }
  // Repeated keys are accepted, so there is no inserted flag to answer; the new entry goes behind
  // those with an equal key.
  iterator insert(const Key& key, const T& mapped) {
    return impl::MultiMapInserter<multimap>::insert(*this, key, mapped);
  }
};

template <class Key, class T, class Compare, class Balancer>
inline void swap(map<Key, T, Compare, Balancer>& a, map<Key, T, Compare, Balancer>& b) {
  a.swap(b);
}

}  // namespace mion
