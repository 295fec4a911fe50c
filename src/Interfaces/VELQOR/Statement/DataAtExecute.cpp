/*
 * Keeps the order in which parameters are asked for and a cursor on the current one. The
 * parameters are listed first, then next() steps through them one at a time and clears what
 * belonged to the previous value, and reset() readies the descriptor for another exchange.
 */
#include "Interfaces/VELQOR/Statement/DataAtExecute.hpp"

#include <algorithm>

#include "Interfaces/Foundation/Error/Error.hpp"

namespace VELQOR {

DataAtExecuteDescriptor::DataAtExecuteDescriptor(const RuntimeItem& item, mion::allocator& allocator)
    : packet(item), indexes(allocator) {}

void DataAtExecuteDescriptor::addParameter(std::uint32_t index) {
  // Inserting at the boundary keeps LOB entries behind: adding 1, LOB 2, then 3 gives 1, 3, 2. An
  // insertion after next() has begun could shift the entries under the cursor.
  indexes.insert(indexes.begin() + nonlobcount, index);
  ++nonlobcount;
}

void DataAtExecuteDescriptor::addLOBParameter(std::uint32_t index) { indexes.push_back(index); }

bool DataAtExecuteDescriptor::isListed(std::uint32_t index) const noexcept {
  return std::find(indexes.begin(), indexes.end(), index) != indexes.end();
}

VELQOR_Retcode DataAtExecuteDescriptor::next(int index, Error& error, const ErrorContext& item) {
  // The cursor starts at -1 and stays put here, so the last parameter remains current after
  // NO_DATA_FOUND.
  if (std::size_t(current + 1) >= indexes.size()) return VELQOR_NO_DATA_FOUND;
  if (index != 0) {
    const auto found = index > 0 ? std::find(indexes.begin(), indexes.end(), std::uint32_t(index)) : indexes.end();
    if (found == indexes.end()) {
      error.setRuntimeError(item, ERR_INVALID_PARAMETER_INDEX_NUMBER, index);
      return VELQOR_NOT_OK;
    }
    const auto position = std::int32_t(found - indexes.begin());
    // With the list 1, 3, 2 and the cursor on 1, index 1 is already processed, 2 is out of
    // sequence and 3 is accepted. A refusal leaves the current value's state untouched.
    if (current != -1 && position <= current) {
      error.setRuntimeError(item, ERR_PARAMETER_ALREADY_PROCESSED, index);
      return VELQOR_NOT_OK;
    }
    if (position != current + 1) {
      error.setRuntimeError(item, ERR_PARAMETER_SEQUENCE_INVALID, index);
      return VELQOR_NOT_OK;
    }
  }
  ++current;
  integral = nullordefault = latelobs = putdatacalled = false;
  currentwritelob = nullptr;
  offset = 0;
  lastputend = 0;
  lastputindex = 0;
  valuebytes = 0;
  return VELQOR_OK;
}

void DataAtExecuteDescriptor::reset() noexcept {
  indexes.clear();
  nonlobcount = 0;
  current = -1;
  integral = nullordefault = latelobs = putdatacalled = false;
  currentwritelob = nullptr;
  offset = 0;
  row = firstrow = 0;
  executesent = 0;
  connectionid = 0;
  lastputend = 0;
  lastputindex = 0;
  valuebytes = 0;
  rows = 1;
  overall = VELQOR_OK;
  itabinchunks = false;
  segment = Communication::Protocol::RequestSegment();
  datapart = Communication::Protocol::ParametersPart();
  lobpart = Communication::Protocol::Part();
  lobconnection = 0;
  // Released last, after the segment and parts of the request have been emptied.
  packet.destroy(true);
}

}  // namespace VELQOR
