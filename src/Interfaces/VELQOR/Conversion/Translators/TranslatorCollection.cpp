#include "Interfaces/VELQOR/Conversion/Translators/TranslatorCollection.hpp"

#include <cstddef>
#include <utility>

namespace VELQOR::Conversion {

void TranslatorCollection::add(Translator* translator) {
  // Both arrays have room before either changes: a growth that fails leaves
  // the collection as it was, and the translator the caller's. The room
  // doubles (a reserve of one more per add copied the arrays every time,
  // quadratic in the parameters).
  const std::size_t size = m_translators.size();
  const std::size_t room = size < 4 ? 4 : 2 * size;
  if (m_translators.capacity() == size) m_translators.reserve(room);
  if (m_typeCodes.capacity() == m_typeCodes.size()) m_typeCodes.reserve(room);
  m_translators.push_back(translator);
  m_typeCodes.push_back(static_cast<Communication::Protocol::DataTypeCodeEnum>(translator->typeCode));
  m_estimatedRowSize += static_cast<std::uint64_t>(translator->getEstimatedColumnSize());
}

void TranslatorCollection::clear() noexcept {
  if (!m_notOwned) {
    for (Translator* translator : m_translators) Translator::release(translator, m_allocator);
  }
  m_translators.clear();
  m_typeCodes.clear();
  m_estimatedRowSize = 0;
}

void TranslatorCollection::swap(TranslatorCollection& other) {
  m_translators.swap(other.m_translators);
  m_typeCodes.swap(other.m_typeCodes);
  std::swap(m_estimatedRowSize, other.m_estimatedRowSize);
  std::swap(m_notOwned, other.m_notOwned);
}

bool describeColumn(const Communication::Protocol::ResultSetMetaDataPart& part, int index,
                    ResultSetMetaDataView& view) {
  if (!part.getDescriptor(index, view.descriptor)) return false;
  view.part = &part;
  view.encryptionInfo = nullptr;
  if (part.isExtended()) {
    unsigned char flag = 0;
    const unsigned char* extension = nullptr;
    // The flag byte sits right before its extension in the flag area.
    if (part.getFlag(index, flag, extension) && extension != nullptr) view.encryptionInfo = extension - 1;
  }
  return true;
}

bool TranslatorCollection::checkResultSetMetaData(const Communication::Protocol::ResultSetMetaDataPart& part) const {
  const int count = part.getArgumentCount() < 0 ? 0 : part.getArgumentCount();
  ResultSetMetaDataView view;
  for (int i = 0; i < count; ++i) {
    if (static_cast<std::size_t>(i) >= m_translators.size() || !describeColumn(part, i, view) ||
        !m_translators[i]->check(view)) {
      return false;
    }
  }
  return static_cast<std::size_t>(count) == m_translators.size();
}

}  // namespace VELQOR::Conversion
