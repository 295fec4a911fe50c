// The entry of the fast table exchange: a reader for a query, a writer for an
// INSERT or UPDATE, owned by the statement until the next executeItab.

#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/StatementTrace.hpp"
#include "Interfaces/VELQOR/Tables/ItabTransfer.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

template <class T>
void destroyOn(mion::allocator& allocator, T*& object) {
  if (object == nullptr) return;
  object->~T();
  allocator.deallocate(object);
  object = nullptr;
}

template <class T, class... Args>
T* makeOn(mion::allocator& allocator, Args&&... args) {
  void* memory = allocator.allocateNoThrow(sizeof(T));
  if (memory == nullptr) return nullptr;
  return new (memory) T(static_cast<Args&&>(args)...);
}

}  // namespace

void PreparedStatement::destroyItab_() {
  destroyOn(getAllocator(), m_itabReader);
  destroyOn(getAllocator(), m_itabWriter);
}

VELQOR_Retcode PreparedStatement::executeItab(void* parameterBlock, bool isLocalOperation) {
  clearError();
  resetServerStat();
  if (parameterBlock == nullptr) {
    m_error.setRuntimeError(*this, ERR_PARAMETER_NULL_POINTER, 1);
    return VELQOR_NOT_OK;
  }
  if (!m_parseInfo) {
    m_error.setRuntimeError(*this, ERR_NO_PREPARED_COMMAND);
    return VELQOR_NOT_OK;
  }
  const std::int16_t code = m_parseInfo->getFunctionCode();
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    printText(*os << "\n"
                  << (code == 2 ? "::EXECUTE INSERT ITAB " : "::EXECUTE UPDATE ITAB "),
              m_parseInfo->getSQL())
        << " [" << static_cast<const void*>(this) << "]\n";
  }
  // Both blocks begin with the same version words.
  const auto* version = static_cast<const ExecuteReadParamData_v0_0*>(parameterBlock);
  if (version->major != 0 || version->minor != 0) {
    m_error.setRuntimeError(*this, ERR_UNSUPPORTED_PROTOCOL_VERSION, int(version->major), int(version->minor));
    return VELQOR_NOT_OK;
  }
  const PlxItabDescriptor_v0_0* descriptor = nullptr;
  bool isInsert = false;
  if (code == 5 || code == 6) {
    if (!checkParameterBinding_()) return VELQOR_NOT_OK;
    if (needsDataAtExecute_(1)) return VELQOR_NEED_DATA;
    auto* block = static_cast<ExecuteReadParamData_v0_0*>(parameterBlock);
    destroyOn(getAllocator(), m_itabReader);
    m_itabReader =
        makeOn<VersionedItabReader<ExecuteReadParamData_v0_0>>(getAllocator(), *this, false, isLocalOperation, block);
    if (m_itabReader == nullptr) {
      m_error.addMemoryAllocationFailed(1);
      return VELQOR_NOT_OK;
    }
    ++m_itabGeneration;
    descriptor = block->descriptor;
  } else if (code == 2 || code == 3) {
    auto* block = static_cast<ExecuteModifyParamData_v0_0*>(parameterBlock);
    destroyOn(getAllocator(), m_itabWriter);
    m_itabWriter =
        makeOn<VersionedItabWriter<ExecuteModifyParamData_v0_0>>(getAllocator(), *this, false, isLocalOperation, block);
    if (m_itabWriter == nullptr) {
      m_error.addMemoryAllocationFailed(1);
      return VELQOR_NOT_OK;
    }
    ++m_itabGeneration;
    descriptor = block->descriptor;
    isInsert = true;
  } else {
    m_error.setRuntimeError(*this, ERR_ITAB_INSERT_NOT_INSERT, int(code));
    return VELQOR_NOT_OK;
  }
  if (descriptor != nullptr) {
    std::uint16_t initialFields = 0;
    return checkTarqTargetFieldConsistency(*descriptor, initialFields, isInsert);
  }
  return VELQOR_OK;
}

}  // namespace VELQOR
