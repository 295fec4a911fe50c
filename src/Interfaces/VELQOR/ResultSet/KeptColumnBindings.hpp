// The column bindings of a prepared query's result, with what the fill
// prepared from them, held by the statement while its next execute makes the
// next result: that result takes them when it has the same column
// description (the stamp), so a query executed again and again is bound and
// prepared once. The holder must have the allocator of the result sets.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/ResultSet/BoundColumnFill.hpp"
#include "Interfaces/VELQOR/ResultSet/ColumnBindings.hpp"

namespace VELQOR {

class KeptColumnBindings {
 public:
  explicit KeptColumnBindings(mion::allocator& allocator) : m_bindings(allocator), m_fill(allocator) {}

  [[nodiscard]] bool holds() const noexcept { return m_stamp != 0; }
  // Held for the description of this stamp (never 0).
  [[nodiscard]] std::uint64_t getStamp() const noexcept { return m_stamp; }
  // Drops what is held (the result sets' old bindings and preparation, left here by a swap).
  void clear() noexcept {
    m_bindings.clearColumns();
    m_fill.invalidate();
    m_stamp = 0;
  }

 private:
  friend class ResultSet;
  ColumnBindings m_bindings;
  BoundColumnFill::PreparedColumns m_fill;
  std::uint64_t m_stamp = 0;
};

}  // namespace VELQOR
