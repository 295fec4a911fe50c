// The entry of the fast table exchange: a reader for a query, a writer for an
// INSERT or UPDATE, owned by the statement until the next executeItab.

#include "Interfaces/Foundation/Encoding/StringEncodingPrinter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/ItabTransfer.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"

namespace VELQOR {

namespace {

// Takes the pointer by reference, so that the member itself becomes null and no pointer to the
// deleted object stays behind.
template <class T>
void destroyOn(mion::allocator& allocator, T*& object) {
  deleteOnAllocator(allocator, object);
  object = nullptr;
}

// The new one in place of the old one; false when memory ran out (the old one is gone either way).
template <class Made, class Base, class Block>
bool replace(PreparedStatement& statement, Base*& current, bool isLocalOperation, Block* block) {
  destroyOn(statement.getAllocator(), current);
  current = newOnAllocator<Made>(statement.getAllocator(), statement, false, isLocalOperation, block);
  return current != nullptr;
}

}  // namespace

// Drops the reader and the writer alike, whichever kind the last executeItab made.
void PreparedStatement::destroyItab_() {
  destroyOn(getAllocator(), m_itabReader);
  destroyOn(getAllocator(), m_itabWriter);
}

// Checks the block and the statement, then puts a new writer or reader in place. The checks up to
// the replacement return early and leave an earlier reader or writer untouched.
VELQOR_Retcode PreparedStatement::executeItab(void* parameterBlock, bool isLocalOperation) {
  clearError();
  if (ostream* os = statementDebugTrace(getConnectionTracer())) {
    *os << "isLocalOperation=" << (isLocalOperation ? "TRUE" : "FALSE") << "\n";
  }
  resetServerStat();
  if (parameterBlock == nullptr) {
    m_error.setRuntimeError(*this, ERR_PARAMETER_NULL_POINTER, 1);
    return VELQOR_NOT_OK;
  }
  if (!m_parseInfo) {
    m_error.setRuntimeError(*this, ERR_NO_PREPARED_COMMAND);
    return VELQOR_NOT_OK;
  }
  if (m_parseInfo->isMdx()) return refuseMdx_("table transfer of an MDX statement");
  const std::int16_t code = m_parseInfo->getFunctionCode();
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    printText(*os << "\n"
                  << (code == 2 ? "::EXECUTE INSERT ITAB " : "::EXECUTE UPDATE ITAB "),
              m_parseInfo->getSQL())
        << " " << currenttime << " [" << static_cast<const void*>(this) << "]\n";
    const EncodedString& sql = m_parseInfo->getSQL();
    printText(*os << "SQL COMMAND : ", sql) << "\nENCODING    : " << sql.getEncoding() << "\n";
    if (m_parseInfo->getParameterCount() != 0) {
      *os << "INPUT PARAMETERS\nAPPLICATION\nINDEX TYPE       AT LENGTH        INDICATOR     DATA\n";
    }
  }
  // Both blocks begin with the same version words.
  const auto* version = static_cast<const ExecuteReadParamData_v0_0*>(parameterBlock);
  // The version decides how the rest of the block is laid out, so it is checked before the
  // descriptor or memory pointer is used.
  if (version->major != 0 || version->minor != 0) {
    m_error.setRuntimeError(*this, ERR_UNSUPPORTED_PROTOCOL_VERSION, int(version->major), int(version->minor));
    return VELQOR_NOT_OK;
  }
  // Codes 2 and 3 lead to the writer, 5 and 6 to the reader. A code of 4, for instance, fails both
  // tests and is reported with its number.
  const bool isInsert = code == 2 || code == 3;
  if (!isInsert && code != 5 && code != 6) {
    m_error.setRuntimeError(*this, ERR_ITAB_INSERT_NOT_INSERT, int(code));
    return VELQOR_NOT_OK;
  }
  // Only the reader's path needs the bound parameters here. NEED_DATA goes back before a reader
  // exists, so the earlier one is still in place at that point.
  if (!isInsert) {
    if (!checkParameterBinding_()) return VELQOR_NOT_OK;
    if (needsDataAtExecute_(1)) return VELQOR_NEED_DATA;
  }
  // Both pointers name the same memory; from here on isInsert decides which of the two is used.
  auto* read = static_cast<ExecuteReadParamData_v0_0*>(parameterBlock);
  auto* modify = static_cast<ExecuteModifyParamData_v0_0*>(parameterBlock);
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    if (isInsert) {
      *os << *modify;
    } else {
      *os << *read;
    }
  }
  const bool made =
      isInsert
          ? replace<VersionedItabWriter<ExecuteModifyParamData_v0_0>>(*this, m_itabWriter, isLocalOperation, modify)
          : replace<VersionedItabReader<ExecuteReadParamData_v0_0>>(*this, m_itabReader, isLocalOperation, read);
  // The old object is already gone here and its member is null.
  if (!made) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  // Counts successful replacements only, since a failed allocation has returned above.
  ++m_itabGeneration;
  const PlxItabDescriptor_v0_0* descriptor = isInsert ? modify->descriptor : read->descriptor;
  // The field check comes after the replacement: when it fails, its code is returned but the new
  // reader or writer stays. A block without a descriptor skips the check.
  if (descriptor != nullptr) {
    std::uint16_t initialFields = 0;
    return checkTarqTargetFieldConsistency(*descriptor, initialFields, isInsert);
  }
  return VELQOR_OK;
}

}  // namespace VELQOR
