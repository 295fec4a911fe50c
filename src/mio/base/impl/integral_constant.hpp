#pragma once

// Compile-time constant as a type, in the standard shape; the string adapters are
// instantiated over integral_constant<bool, true>.

namespace mion {

template <class V, V v>
struct integral_constant {
  using value_type = V;
  using type = integral_constant;
  static constexpr V value = v;
  constexpr operator value_type() const noexcept { return value; }
};

}  // namespace mion
