/*
 * Stores the bindings by position and answers the questions of an execute in a single walk over
 * the description's parameters. The answers stay valid while the kept stamp equals the
 * description's; assign, clear and edit set it to 0, which no ParseInfo stamp ever is, so the next
 * scan walks again.
 */
#include "Interfaces/VELQOR/Statement/ParameterBindings.hpp"

#include "Interfaces/VELQOR/Statement/TableParameterMap.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

// An entry of a kept list; without room for it no list is kept.
template <class T>
void list(mion::vector<T>& entries, const T& entry, ParameterBindings::Scan& scan) noexcept {
  try {
    entries.push_back(entry);
  } catch (const mion::bad_alloc&) {
    scan.listed = false;
  }
}

}  // namespace

ParameterBindings::ParameterBindings(mion::allocator& allocator)
    : m_bindings(allocator), m_withIndicator(allocator), m_inputs(allocator) {}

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
  // Reset before the caller writes: a reference kept past the next scan and changed then would
  // leave stale answers.
  m_scannedStamp = 0;
  return m_bindings[position];
}

void ParameterBindings::setNoneProcessed() noexcept {
  for (Parameter& binding : m_bindings) binding.setProcessed(false);
}

const ParameterBindings::Scan& ParameterBindings::rescan_(const ParseInfo& description) const {
  const std::uint64_t stamp = description.getParameterStamp();
  Scan scan;
  scan.listed = true;
  m_withIndicator.clear();
  m_inputs.clear();
  const TableParameterMap& tables = *description.getTableParameterMap();
  const int count = description.getParameterCount();
  for (int i = 1; i <= count; ++i) {
    Conversion::Translator* translator = description.getParameterTranslator(unsigned(i));
    const std::uint8_t mode = translator->getMode();
    // Modes 1 and 2 are the ones ParseInfo::addParameter counts as inputs.
    if (mode != 1 && mode != 2) continue;
    if (std::size_t(i) > m_bindings.size()) {
      if (scan.unbound == 0) scan.unbound = i;
      continue;
    }
    const Parameter& binding = m_bindings[std::size_t(i) - 1];
    // Table columns travel in TABLE PARAMETER parts.
    if (scan.listed && !tables.isTableColumn(unsigned(i))) {
      const Conversion::Translator::InputRoute route = translator->keptInputRoute(binding);
      list(m_inputs,
           Input{unsigned(i), translator, route, &binding, binding.getBytesLength(), binding.isTerminate(),
                 binding.isBoundByAddress() ? nullptr : route.direct},
           scan);
    }
    // A slot can exist without a binding: assign(3) on an empty list also creates positions 1 and
    // 2.
    if (binding.getHostType() == VELQOR_HOSTTYPE_NOT_SET && scan.unbound == 0) scan.unbound = i;
    if (binding.getHostType() == VELQOR_HOSTTYPE_TARQ_ITAB) {
      if (scan.itab == NoItab) {
        scan.itab = unsigned(i - 1);
      } else {
        scan.secondItab = true;
      }
    }
    if (binding.getLengthIndicator() != nullptr && scan.listed) list(m_withIndicator, unsigned(i), scan);
  }
  // A partly filled list would pass for a complete one, so both are emptied when either ran out of
  // room.
  if (!scan.listed) {
    m_withIndicator.clear();
    m_inputs.clear();
  }
  // Pointers are taken only after the walk, because push_back may move the storage.
  scan.withIndicator = m_withIndicator.data();
  scan.withIndicatorCount = m_withIndicator.size();
  scan.inputs = m_inputs.data();
  scan.inputCount = m_inputs.size();
  m_scan = scan;
  m_scannedStamp = stamp;
  return m_scan;
}

}  // namespace VELQOR
