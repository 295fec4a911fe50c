#include "Interfaces/VELQOR/Statement/ParameterBindings.hpp"

#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

ParameterBindings::ParameterBindings(mion::allocator& allocator) : m_bindings(allocator), m_withIndicator(allocator) {}

void ParameterBindings::assign(unsigned index, const Parameter& binding) {
  m_scannedStamp = 0;
  if (m_bindings.size() < index) m_bindings.resize(index);
  m_bindings[index - 1] = binding;
}

void ParameterBindings::clear() noexcept {
  m_scannedStamp = 0;
  m_bindings.clear();
}

Parameter& ParameterBindings::edit(std::size_t position) noexcept {
  m_scannedStamp = 0;
  return m_bindings[position];
}

void ParameterBindings::setNoneProcessed() noexcept {
  for (Parameter& binding : m_bindings) binding.setProcessed(false);
}

const ParameterBindings::Scan& ParameterBindings::scan(const ParseInfo& description) const {
  const std::uint64_t stamp = description.getParameterStamp();
  if (m_scannedStamp == stamp) return m_scan;
  Scan scan;
  scan.listed = true;
  m_withIndicator.clear();
  const int count = description.getParameterCount();
  for (int i = 1; i <= count; ++i) {
    const std::uint8_t mode = description.getParameterTranslator(unsigned(i))->getMode();
    if (mode != 1 && mode != 2) continue;
    if (std::size_t(i) > m_bindings.size()) {
      if (scan.unbound == 0) scan.unbound = i;
      continue;
    }
    const Parameter& binding = m_bindings[std::size_t(i) - 1];
    if (binding.getHostType() == VELQOR_HOSTTYPE_NOT_SET && scan.unbound == 0) scan.unbound = i;
    if (binding.getHostType() == VELQOR_HOSTTYPE_TARQ_ITAB) {
      if (scan.itab == NoItab) {
        scan.itab = unsigned(i - 1);
      } else {
        scan.secondItab = true;
      }
    }
    if (binding.getLengthIndicator() == nullptr || !scan.listed) continue;
    try {
      m_withIndicator.push_back(unsigned(i));
    } catch (const mion::bad_alloc&) {
      m_withIndicator.clear();
      scan.listed = false;
    }
  }
  scan.withIndicator = m_withIndicator.data();
  scan.withIndicatorCount = m_withIndicator.size();
  m_scan = scan;
  m_scannedStamp = stamp;
  return m_scan;
}

}  // namespace VELQOR
