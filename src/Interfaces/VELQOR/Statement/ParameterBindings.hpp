#pragma once
// The parameter bindings of a prepared statement, and what every execute asks
// of them under the statement's parameter description: the first input
// parameter left unbound, the one bound as a TARQ ITAB, those bound with
// length indicators, the ones a row sends with their translators. The answers are kept until a binding changes (every
// change goes through assign, clear or edit; a moved buffer or the processed
// mark change no answer) or the description does (its stamp), so that a row
// at a time does not walk the parameters three times.

#include <cstddef>
#include <cstdint>

#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class ParameterBindings {
 public:
  static constexpr unsigned NoItab = 0xFFFFFFFFu;

  // An input parameter a row sends in the parameters part (no table column).
  struct Input {
    unsigned index = 0;  // from 1
    Conversion::Translator* translator = nullptr;
    // The conversion the binding's host type takes into the translator's type.
    Conversion::Translator::InputRoute route;
    // What the row fill reads of the binding for each value; a moved buffer
    // is read from the binding itself.
    const Parameter* binding = nullptr;
    std::int64_t elementLength = 0;  // the binding's byte width
    bool terminate = false;
    // The route's direct writer; null too for a binding whose values'
    // addresses are read from its buffer.
    Conversion::Translator::DirectInput direct = nullptr;
  };

  struct Scan {
    // The first input parameter (from 1) without a binding; 0: all are bound.
    int unbound = 0;
    // The first input parameter (from 0) bound as a TARQ ITAB, and whether a second one is.
    unsigned itab = NoItab;
    bool secondItab = false;
    // The input parameters (from 1) bound with length indicators, in order.
    const unsigned* withIndicator = nullptr;
    std::size_t withIndicatorCount = 0;
    // The bound input parameters a row sends, in order.
    const Input* inputs = nullptr;
    std::size_t inputCount = 0;
    // Both lists are complete only when listed (no room for them otherwise).
    bool listed = false;
  };

  explicit ParameterBindings(mion::allocator& allocator);
  // The kept answers point into their own list.
  ParameterBindings(const ParameterBindings&) = delete;
  ParameterBindings& operator=(const ParameterBindings&) = delete;

  [[nodiscard]] std::size_t size() const noexcept { return m_bindings.size(); }
  [[nodiscard]] bool empty() const noexcept { return m_bindings.empty(); }
  [[nodiscard]] const Parameter* data() const noexcept { return m_bindings.data(); }
  [[nodiscard]] const Parameter& operator[](std::size_t position) const noexcept { return m_bindings[position]; }
  [[nodiscard]] const Parameter* begin() const noexcept { return m_bindings.data(); }
  [[nodiscard]] const Parameter* end() const noexcept { return m_bindings.data() + m_bindings.size(); }

  // index from 1; the parameters before it stay as they are (unbound when new). Throws mion::bad_alloc.
  void assign(unsigned index, const Parameter& binding);
  void clear() noexcept;
  // A binding to change in place.
  [[nodiscard]] Parameter& edit(std::size_t position) noexcept;
  // Another buffer for a binding.
  void moveData(std::size_t position, void* data) noexcept { m_bindings[position].setData(data); }
  void setProcessed(std::size_t position, bool processed) noexcept { m_bindings[position].setProcessed(processed); }
  void setNoneProcessed() noexcept;

  // The answers for these bindings under that description: asked several
  // times an execute, walked again only after a change.
  [[nodiscard]] const Scan& scan(const ParseInfo& description) const {
    return m_scannedStamp == description.getParameterStamp() ? m_scan : rescan_(description);
  }

 private:
  const Scan& rescan_(const ParseInfo& description) const;

  mion::vector<Parameter> m_bindings;
  // Scans walk again when 0 or when the description's stamp differs.
  mutable std::uint64_t m_scannedStamp = 0;
  mutable Scan m_scan;
  mutable mion::vector<unsigned> m_withIndicator;
  mutable mion::vector<Input> m_inputs;
};

}  // namespace VELQOR
