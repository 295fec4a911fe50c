#pragma once
// The application's X/Open transaction identifier and the list that recover
// fills with the identifiers of the server's prepared branches.

#include <cstdint>

#include "Interfaces/VELQOR/Public/PublicExport.hpp"

namespace VELQOR {

// The branch qualifier always starts 64 bytes after the global transaction
// id, whatever the latter's length; both lengths are at most 64.
struct VELQOR_Xid {
  std::int32_t formatID;
  std::int32_t gtrid_length;
  std::int32_t bqual_length;
  char gtrid[64];
  char bqual[64];
};
static_assert(sizeof(VELQOR_Xid) == 140, "VELQOR_Xid is 140 bytes");

class VELQOR_EXPORT VELQOR_XidList {
 public:
  VELQOR_XidList() noexcept = default;
  ~VELQOR_XidList();
  VELQOR_XidList(const VELQOR_XidList&) = delete;
  VELQOR_XidList& operator=(const VELQOR_XidList&) = delete;

  // Replaces the list: frees the array held before and takes ownership of
  // this one, which must come from the client library's allocator.
  void addItems(std::int32_t count, VELQOR_Xid* items) noexcept;
  [[nodiscard]] std::int32_t getCount() const noexcept { return m_count; }
  // Null for an index outside the list.
  [[nodiscard]] const VELQOR_Xid* getItem(std::int32_t index) const noexcept;
  const VELQOR_Xid* operator[](std::int32_t index) const noexcept { return getItem(index); }

 private:
  std::int32_t m_count = 0;
  VELQOR_Xid* m_items = nullptr;
};

}  // namespace VELQOR
