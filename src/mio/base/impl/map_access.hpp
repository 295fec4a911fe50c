#pragma once
// Indexing and key-value insertion shared by the tree and hash maps.

#include <new>
#include <type_traits>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/pair.hpp"

namespace mion {
namespace impl {

// Builds a node's pair from key and mapped value on the container's allocator.
template <class Pair, class Key, class Mapped>
inline void constructPair(Pair* p, const Key& key, const Mapped& mapped, mion::allocator& alloc) {
  if constexpr (std::is_constructible_v<Pair, const Key&, const Mapped&, mion::allocator&>)
    ::new (static_cast<void*>(p)) Pair(key, mapped, alloc);
  else
    ::new (static_cast<void*>(p)) Pair(key, mapped);
}

// Inserts key and value unless the key is present; answers (position, inserted).
template <class Container>
struct MapInserter {
  template <class Key, class Mapped>
  static auto insert(Container& c, const Key& key, const Mapped& mapped) {
    using Pair = typename Container::value_type;
    return c.impl_().insert_unique_(key, [&](Pair* p) { constructPair(p, key, mapped, c.get_allocator()); });
  }
};

// Inserts key and value after any equal keys; answers the position.
template <class Container>
struct MultiMapInserter {
  template <class Key, class Mapped>
  static auto insert(Container& c, const Key& key, const Mapped& mapped) {
    using Pair = typename Container::value_type;
    return c.impl_().insert_equal_(key, [&](Pair* p) { constructPair(p, key, mapped, c.get_allocator()); });
  }
};

// What indexing a map by key gives: assigning inserts the key when absent,
// else assigns the value; reading an absent key inserts a default value.
// Use it within the expression that indexed the map.
template <class Key, class Mapped, class Container>
struct Map {
  class cursor {
   public:
    cursor(Container& container, const Key& key) noexcept : m_container(&container), m_key(&key) {}

    void assign(const Mapped& value) {
      auto found = m_container->find(*m_key);
      if (found == m_container->end())
        MapInserter<Container>::insert(*m_container, *m_key, value);
      else
        found->second = value;
    }

    cursor& operator=(const Mapped& value) {
      assign(value);
      return *this;
    }

    Mapped& get() const {
      auto found = m_container->find(*m_key);
      if (found != m_container->end()) return found->second;
      return MapInserter<Container>::insert(*m_container, *m_key, defaultMapped_()).first->second;
    }

    operator Mapped&() const { return get(); }

   private:
    Mapped defaultMapped_() const {
      if constexpr (std::is_constructible_v<Mapped, mion::allocator&>)
        return Mapped(m_container->get_allocator());
      else
        return Mapped();
    }

    Container* m_container;
    const Key* m_key;
  };
};

}  // namespace impl
}  // namespace mion
