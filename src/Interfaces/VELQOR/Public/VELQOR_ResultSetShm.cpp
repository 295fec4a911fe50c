/*
 * Does nothing: the constructor ignores both pointers, and close changes no state.
 */
#include "Interfaces/VELQOR/Public/VELQOR_ResultSetShm.hpp"

namespace VELQOR {

VELQOR_ResultSetShm::VELQOR_ResultSetShm(VELQOR_PreparedStatement*, ResultSetShm*) noexcept {}

void VELQOR_ResultSetShm::close() noexcept {}

}  // namespace VELQOR
