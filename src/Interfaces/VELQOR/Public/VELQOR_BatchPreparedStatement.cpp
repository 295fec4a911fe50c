/*
 * Refuses every request on a batch handle with a fixed answer: NOT_OK for adding and executing,
 * null for both lookups, nothing for close; the stored connection and its error are not touched.
 */
#include "Interfaces/VELQOR/Public/VELQOR_BatchPreparedStatement.hpp"

namespace VELQOR {

VELQOR_Retcode VELQOR_BatchPreparedStatement::addForExecution(VELQOR_Statement*) { return VELQOR_NOT_OK; }

VELQOR_Retcode VELQOR_BatchPreparedStatement::addForPreparation(VELQOR_PreparedStatement*) { return VELQOR_NOT_OK; }

VELQOR_Retcode VELQOR_BatchPreparedStatement::execute() { return VELQOR_NOT_OK; }

VELQOR_Statement* VELQOR_BatchPreparedStatement::getStatement(unsigned) { return nullptr; }

VELQOR_PreparedStatement* VELQOR_BatchPreparedStatement::getPreparedStatement(unsigned) { return nullptr; }

void VELQOR_BatchPreparedStatement::close() noexcept {}

}  // namespace VELQOR
