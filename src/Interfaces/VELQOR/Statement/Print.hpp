// The PRINT lines the server sent with a statement's last execution, handed
// to the application one at a time, oldest first, converted like an NVARCHAR
// value.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class Print {
 public:
  explicit Print(mion::allocator& allocator);

  // Queues the STRING options of an SQL PRINT OPTIONS part; a malformed part
  // keeps the lines read before the fault.
  void parseResult(const Communication::Protocol::Part& part);
  // NO_DATA_FOUND without a line; a line that did not fit (DATA_TRUNC or a
  // failure) stays for the next call.
  VELQOR_Retcode getPrintLine(VELQOR_HostType hostType, void* buffer, std::int64_t* lengthIndicator,
                              std::int64_t bufferLength, bool terminate);
  void clear() noexcept { m_lines.clear(); }
  [[nodiscard]] std::size_t size() const noexcept { return m_lines.size(); }

 private:
  mion::allocator& m_allocator;
  mion::vector<mion::string> m_lines;  // oldest first
};

}  // namespace VELQOR
