#pragma once
// Storage forms of enumeration values inside headers and payloads.

#include <cstring>
#include <type_traits>

namespace Communication::Protocol {

// One value of an enumeration held as a fixed-width integer.
template <class E, int Count, class Storage>
class EnumContainer {
 public:
  constexpr EnumContainer() = default;
  constexpr EnumContainer(E value) : m_value(static_cast<Storage>(value)) {}  // NOLINT: implicit by design
  constexpr E get() const { return static_cast<E>(m_value); }
  constexpr Storage raw() const { return m_value; }
  constexpr void set(E value) { m_value = static_cast<Storage>(value); }
  // True when the value is one of the Count values the enumeration has.
  constexpr bool isValid() const { return static_cast<long long>(m_value) >= 0 && m_value < Count; }
  friend constexpr bool operator==(EnumContainer a, EnumContainer b) { return a.m_value == b.m_value; }

 private:
  Storage m_value = 0;
};

// A set of enumerators held as bits of one byte; enumerator e is bit 1 << e.
template <class E, int MaxCount>
class SmallSetContainer {
  static_assert(MaxCount <= 8);

 public:
  constexpr SmallSetContainer() = default;
  constexpr explicit SmallSetContainer(unsigned char bits) : m_bits(bits) {}
  constexpr bool contains(E e) const { return (m_bits >> static_cast<unsigned>(e)) & 1u; }
  constexpr void insert(E e) { m_bits = static_cast<unsigned char>(m_bits | (1u << static_cast<unsigned>(e))); }
  constexpr void erase(E e) { m_bits = static_cast<unsigned char>(m_bits & ~(1u << static_cast<unsigned>(e))); }
  constexpr unsigned char raw() const { return m_bits; }
  constexpr bool empty() const { return m_bits == 0; }

 private:
  unsigned char m_bits = 0;
};

// A set over all 256 one-byte values: value c is bit (c mod 8) of byte (c div 8).
template <class E, int Count>
class SetContainer {
  static_assert(Count == 256);

 public:
  static constexpr unsigned Bytes = Count / 8;
  constexpr SetContainer() = default;
  constexpr bool contains(E e) const {
    const unsigned c = static_cast<unsigned char>(e);
    return (m_bytes[c / 8] >> (c % 8)) & 1u;
  }
  constexpr void insert(E e) {
    const unsigned c = static_cast<unsigned char>(e);
    m_bytes[c / 8] = static_cast<unsigned char>(m_bytes[c / 8] | (1u << (c % 8)));
  }
  constexpr void erase(E e) {
    const unsigned c = static_cast<unsigned char>(e);
    m_bytes[c / 8] = static_cast<unsigned char>(m_bytes[c / 8] & ~(1u << (c % 8)));
  }
  void clear() { std::memset(m_bytes, 0, Bytes); }
  const unsigned char* data() const { return m_bytes; }
  unsigned char* data() { return m_bytes; }

 private:
  unsigned char m_bytes[Bytes] = {};
};

}  // namespace Communication::Protocol
