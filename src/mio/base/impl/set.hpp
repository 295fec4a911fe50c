/*
 * Keeps unique keys in order by wrapping one bin_tree whose stored value is the key itself, with
 * identity as the key extractor. Lookups, insertion and removal go straight to that tree, so
 * ordering and balancing are settled by the Compare and Balancer handed to it. Both iterator names
 * stand for the tree's const iterator, because changing a key in place would break the order the
 * tree searches by.
 */
#pragma once
// Ordered set over the binary tree.

#include "mio/base/impl/bin_tree.hpp"
#include "mio/base/impl/container_functional.hpp"
#include "mio/base/impl/pair.hpp"

namespace mion {

template <class Key, class Compare = less<Key>, class Balancer = rb_tree_balancier>
class set {
 public:
  using key_type = Key;
  using value_type = Key;
  using key_compare = Compare;
  using tree_type = bin_tree<Key, Key, identity<Key>, Compare, Balancer>;
  using size_type = typename tree_type::size_type;
  // Elements are keys: never changed in place.
  using iterator = typename tree_type::const_iterator;
  using const_iterator = typename tree_type::const_iterator;
  using reverse_iterator = typename tree_type::const_reverse_iterator;
  using const_reverse_iterator = typename tree_type::const_reverse_iterator;

  explicit set(mion::allocator& alloc, const Compare& compare = Compare()) : m_tree(alloc, compare) {}
  set(const set& other, mion::allocator& alloc) : m_tree(other.m_tree, alloc) {}
  set(const set& other) = default;
  set(set&& other) noexcept = default;
  // Defaulted copy and move do whatever the tree does, since the tree is the only data member.
  set& operator=(const set& other) = default;
  set& operator=(set&& other) = default;

  mion::allocator& get_allocator() const noexcept { return m_tree.get_allocator(); }

  const_iterator begin() const noexcept { return m_tree.begin(); }
  const_iterator end() const noexcept { return m_tree.end(); }
  const_reverse_iterator rbegin() const noexcept { return m_tree.rbegin(); }
  const_reverse_iterator rend() const noexcept { return m_tree.rend(); }

  size_type size() const noexcept { return m_tree.size(); }
  bool empty() const noexcept { return m_tree.empty(); }

  // The tree answers with its mutable iterator, so the pair is rebuilt around the read-only one
  // before it leaves the set.
  mion::pair<iterator, bool> insert(const Key& key) {
    mion::pair<typename tree_type::iterator, bool> r = m_tree.insert_unique(key);
    return mion::pair<iterator, bool>(r.first, r.second);
  }

  // An absent key gives end(), which is what count() tests for.
  const_iterator find(const Key& key) const noexcept { return m_tree.find(key); }
  // Keys are unique: one lookup answers.
  size_type count(const Key& key) const noexcept { return m_tree.find(key) != m_tree.end() ? 1 : 0; }
  const_iterator lower_bound(const Key& key) const noexcept { return m_tree.lower_bound(key); }
  const_iterator upper_bound(const Key& key) const noexcept { return m_tree.upper_bound(key); }

  void erase(const_iterator pos) noexcept { m_tree.erase(pos); }
  void erase(const_iterator first, const_iterator last) noexcept { m_tree.erase(first, last); }
  size_type erase(const Key& key) noexcept { return m_tree.erase(key); }
  void clear() noexcept { m_tree.clear(); }
  void swap(set& other) { m_tree.swap(other.m_tree); }

  const tree_type& tree_() const noexcept { return m_tree; }

 private:
  tree_type m_tree;
};

// Found by argument-dependent lookup, so an unqualified swap(a, b) exchanges the trees directly
// instead of moving whole sets through a temporary.
template <class Key, class Compare, class Balancer>
inline void swap(set<Key, Compare, Balancer>& a, set<Key, Compare, Balancer>& b) {
  a.swap(b);
}

}  // namespace mion
