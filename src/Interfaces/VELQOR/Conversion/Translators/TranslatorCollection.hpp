// The column translators of one result in column order, with their wire type
// codes and the summed estimate of a row's wire size (which sizes fetches).
// Destroying the collection releases its translators unless they were handed
// to someone else.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "api/Communication/Protocol/ProtocolEnums.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR::Conversion {

class TranslatorCollection {
 public:
  explicit TranslatorCollection(mion::allocator& allocator) noexcept
      : m_translators(allocator), m_typeCodes(allocator), m_allocator(allocator) {}
  TranslatorCollection(const TranslatorCollection&) = delete;
  TranslatorCollection& operator=(const TranslatorCollection&) = delete;
  ~TranslatorCollection() { clear(); }

  // Appends; the collection owns the translator from here on unless it is marked not owning.
  void add(Translator* translator);
  // Releases the translators it owns and empties itself.
  void clear() noexcept;
  // Exchanges translators, ownership and estimates with a collection of the same allocator.
  void swap(TranslatorCollection& other);
  // True while the translators still fit the column descriptions (Translator::check).
  [[nodiscard]] bool checkResultSetMetaData(const Communication::Protocol::ResultSetMetaDataPart& part) const;
  void setTranslatorsNotOwned() noexcept { m_notOwned = true; }

  [[nodiscard]] std::int32_t size() const noexcept { return static_cast<std::int32_t>(m_translators.size()); }
  [[nodiscard]] Translator* const* translators() const noexcept { return m_translators.data(); }
  [[nodiscard]] const Communication::Protocol::DataTypeCodeEnum* typeCodes() const noexcept {
    return m_typeCodes.data();
  }
  [[nodiscard]] std::uint64_t getEstimatedRowSize() const noexcept { return m_estimatedRowSize; }
  [[nodiscard]] mion::allocator& getAllocator() const noexcept { return m_allocator; }

 private:
  bool m_notOwned = false;
  mion::vector<Translator*> m_translators;
  mion::vector<Communication::Protocol::DataTypeCodeEnum> m_typeCodes;
  std::uint64_t m_estimatedRowSize = 0;
  mion::allocator& m_allocator;
};

// The view of column description `index` (from 0) of a part, for Translator::create.
[[nodiscard]] bool describeColumn(const Communication::Protocol::ResultSetMetaDataPart& part, int index,
                                  ResultSetMetaDataView& view);

}  // namespace VELQOR::Conversion
