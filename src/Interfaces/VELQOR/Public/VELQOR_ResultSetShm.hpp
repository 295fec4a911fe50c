#pragma once
// Public handle of a result set delivered through shared memory. The library
// reads no result that way: VELQOR_PreparedStatement::getResultSetShm always
// answers null, so applications never receive such a handle, and one made by
// hand holds nothing.

#include "Interfaces/VELQOR/Public/PublicExport.hpp"

namespace VELQOR {

class ResultSetShm;
class VELQOR_PreparedStatement;

class VELQOR_EXPORT VELQOR_ResultSetShm {
 public:
  VELQOR_ResultSetShm(VELQOR_PreparedStatement* statement, ResultSetShm* resultSet) noexcept;
  VELQOR_ResultSetShm(const VELQOR_ResultSetShm&) = delete;
  VELQOR_ResultSetShm& operator=(const VELQOR_ResultSetShm&) = delete;

  // Nothing to close.
  void close() noexcept;
};

}  // namespace VELQOR
