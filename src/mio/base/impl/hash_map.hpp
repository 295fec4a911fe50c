/*
 * Wraps the chained hash table as a map with unique keys. The table stores whole key-and-value
 * pairs and takes the key out with select1st, so lookups, erasure and iteration pass straight
 * through to it. Elements enter through insert, while the subscript operator hands back a cursor
 * built from the map and the key. Allocator handling, growth and iterator rules are those of the
 * table.
 */
#pragma once
// Map over the hash table.

#include "mio/base/impl/container_functional.hpp"
#include "mio/base/impl/hashtable.hpp"
#include "mio/base/impl/map_access.hpp"
#include "mio/base/impl/pair.hpp"

namespace mion {

template <class Key, class T, class HashFcn = hash<Key>, class EqualKey = equal_to<Key>>
class hash_map {
 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = typename impl::map_pair<Key, T>::type;
  using table_type = hashtable<value_type, Key, HashFcn, select1st<value_type>, EqualKey>;
  using size_type = typename table_type::size_type;
  using iterator = typename table_type::iterator;
  using const_iterator = typename table_type::const_iterator;
  using cursor = typename impl::Map<Key, T, hash_map>::cursor;

  explicit hash_map(mion::allocator& alloc, const HashFcn& hash = HashFcn(), const EqualKey& equal = EqualKey())
      : m_table(alloc, hash, equal) {}
  // Copies onto the given allocator; the plain copy constructor below stays on the source's
  // allocator.
  hash_map(const hash_map& other, mion::allocator& alloc) : m_table(other.m_table, alloc) {}
  hash_map(const hash_map& other) = default;
  hash_map(hash_map&& other) noexcept = default;
  hash_map& operator=(const hash_map& other) = default;
  hash_map& operator=(hash_map&& other) = default;

  mion::allocator& get_allocator() const noexcept { return m_table.get_allocator(); }

  iterator begin() noexcept { return m_table.begin(); }
  iterator end() noexcept { return m_table.end(); }
  const_iterator begin() const noexcept { return m_table.begin(); }
  const_iterator end() const noexcept { return m_table.end(); }

  size_type size() const noexcept { return m_table.size(); }
  bool empty() const noexcept { return m_table.empty(); }
  size_type bucket_count() const noexcept { return m_table.bucket_count(); }

  // When the key is already present, the stored element is kept unchanged and the result is its
  // position with false.
  mion::pair<iterator, bool> insert(const value_type& value) { return m_table.insert_unique(value); }
  mion::pair<iterator, bool> insert(const Key& key, const T& mapped) {
    return impl::MapInserter<hash_map>::insert(*this, key, mapped);
  }
  // The result is a cursor, not a T&, so auto x = map[key] deduces the cursor type.
  cursor operator[](const Key& key) noexcept { return cursor(*this, key); }

  iterator find(const Key& key) noexcept { return m_table.find(key); }
  const_iterator find(const Key& key) const noexcept { return m_table.find(key); }
  size_type count(const Key& key) const noexcept { return m_table.count(key); }

  void erase(const_iterator pos) noexcept { m_table.erase(pos); }
  size_type erase(const Key& key) noexcept { return m_table.erase(key); }
  void clear() noexcept { m_table.clear(); }
  // Not noexcept, because maps on different allocators are swapped by copying their elements.
  void swap(hash_map& other) { m_table.swap(other.m_table); }

  // Gives direct access to the table. Adding through its insert_equal would break the rule of one
  // element per key.
  table_type& impl_() noexcept { return m_table; }
  const table_type& impl_() const noexcept { return m_table; }

 private:
  table_type m_table;
};

}  // namespace mion
