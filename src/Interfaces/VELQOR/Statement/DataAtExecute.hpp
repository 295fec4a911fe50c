// The bookkeeping of one data-at-execute exchange of a prepared statement:
// the request being built while the application hands over the values of
// parameters bound for data at execute, piece by piece, and which parameter
// it is asked for. The request buffer is the statement's from the first
// parameter asked for until the exchange ends, and is released then.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class Error;
class ErrorContext;

enum class DataAtExecuteState : std::int32_t {
  None = 0,
  ParamData = 1,       // single row: execute returned NEED_DATA, nothing built yet
  PutData = 2,         // single row: a parameter is being asked for
  ParamDataBatch = 3,  // batch: the fill stopped at a row that needs data
  PutDataBatch = 4,    // batch: a parameter of that row is being asked for
  LOBWrite = 5         // the execute returned and LOB handles are open for writing
};

namespace Conversion {
class WriteLOB;
}

class DataAtExecuteDescriptor {
 public:
  DataAtExecuteDescriptor(const RuntimeItem& item, mion::allocator& allocator);
  DataAtExecuteDescriptor(const DataAtExecuteDescriptor&) = delete;
  DataAtExecuteDescriptor& operator=(const DataAtExecuteDescriptor&) = delete;

  // A 1-based parameter index that needs data: non-LOB ones are asked for
  // first, in parameter order, then the LOB ones.
  void addParameter(std::uint32_t index);
  void addLOBParameter(std::uint32_t index);
  // Moves to the next parameter: index 0 takes the next one, any other must
  // be exactly the next one (ErrorCode 81, 82 or 83 otherwise).
  // NO_DATA_FOUND when none is left.
  VELQOR_Retcode next(int index, Error& error, const ErrorContext& item);
  [[nodiscard]] bool hasCurrent() const noexcept { return current >= 0 && std::size_t(current) < indexes.size(); }
  [[nodiscard]] std::uint32_t currentIndex() const noexcept { return hasCurrent() ? indexes[current] : 0; }
  [[nodiscard]] bool isLast() const noexcept { return hasCurrent() && std::size_t(current) + 1 == indexes.size(); }
  [[nodiscard]] bool isListed(std::uint32_t index) const noexcept;
  // Everything back to the empty state; the request buffer is released.
  void reset() noexcept;

  RequestPacket packet;
  Communication::Protocol::RequestSegment segment;
  Communication::Protocol::ParametersPart datapart;
  // The WRITELOB REQUEST part of a pending WRITELOB request (LOB values given
  // at execute follow their EXECUTE) and the session it goes to.
  Communication::Protocol::Part lobpart;
  std::int32_t lobconnection = 0;
  bool latelobs = false;
  bool nullordefault = false;
  bool integral = false;
  Conversion::WriteLOB* currentwritelob = nullptr;
  bool putdatacalled = false;
  std::int64_t offset = 0;
  std::int64_t row = 0;
  std::int64_t firstrow = 0;
  // 1 while the LOB values of the current row follow its EXECUTE.
  std::int32_t executesent = 0;
  std::int32_t connectionid = 0;
  // Where the part ended after the last non-LOB piece, and whose piece it was:
  // a further piece of the same parameter continues the value only when
  // nothing was written behind it.
  std::uint64_t lastputend = 0;
  std::uint32_t lastputindex = 0;
  // Bytes given for the current value so far; 4 GiB and more are refused.
  std::uint64_t valuebytes = 0;
  mion::vector<std::uint32_t> indexes;
  std::uint32_t nonlobcount = 0;
  std::int32_t current = -1;
  // Rows of the execute (1 for a single row) and the worst result of the requests sent so far.
  std::uint64_t rows = 1;
  VELQOR_Retcode overall = VELQOR_OK;
  // A batch whose TARQ ITAB table did not come whole in its first chunk: one request only.
  bool itabinchunks = false;
};

}  // namespace VELQOR
