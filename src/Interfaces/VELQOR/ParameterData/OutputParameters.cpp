// Output parameters of a procedure call: the reply's OUTPUTPARAMETERS row is
// kept with the statement, bound OUT and INOUT parameters are filled from it
// after a successful execute, and getObject converts any of its values
// afterwards. A conversion that fails does not stop the others; the first
// failure's error stays and the call reports the worst result, so a buffer
// left half-written is never reported as OK. The workload replay output hash
// comes from the same reply.

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/ColumnCiphers/Decrypter.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/ParameterData/OutputParameterHash.hpp"
#include "Interfaces/VELQOR/ResultSet/BoundColumnFill.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultValueReader.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

using Communication::Protocol::PartKindEnum;

namespace {

constexpr std::uint8_t ModeIn = 1;
constexpr std::uint8_t TableTypeCode = 45;

}  // namespace

// Positions count from 0 here but translators from 1. There may be fewer bindings than parameters,
// so the size check comes first; a position past the end is simply not bound.
bool PreparedStatement::isOutputParameterBound_(unsigned position) const noexcept {
  if (position >= m_bindings.size()) return false;
  const Conversion::Translator* translator = m_parseInfo->getParameterTranslator(position + 1);
  if (translator == nullptr || (translator->getMode() != 2 && translator->getMode() != 4)) return false;
  return m_bindings[position].getHostType() != VELQOR_HOSTTYPE_NOT_SET;
}

// Keeps the reply's output row for both the bound parameters and later getObject calls. A reply
// without the part is an error, so callers must first know that the call has output parameters.
VELQOR_Retcode PreparedStatement::storeOutputData_(ReplyPacket& reply) {
  const Communication::Protocol::ReplySegment segment = reply.GetFirstSegment();
  const Communication::Protocol::Part part =
      segment.FindPart(Communication::Protocol::PartKind(PartKindEnum::OutputParameters));
  if (part.isEmpty()) {
    m_error.setRuntimeError(*this, ERR_OUTPUT_PARAMETER_DATA_MISSING);
    return VELQOR_NOT_OK;
  }
  try {
    // The statement can be executed again, so the types of the call before must go first.
    m_outputTypes.clear();
    const int count = m_parseInfo->getParameterCount();
    for (int i = 1; i <= count; ++i) {
      const Conversion::Translator* translator = m_parseInfo->getParameterTranslator(unsigned(i));
      // The row holds values for non-input parameters only, so the list skips the others: with
      // modes 1, 4, 1, 2 it gets the types of parameters 2 and 4. Values are therefore read by
      // getOutputIndex, not by parameter number.
      if (translator != nullptr && translator->getMode() != ModeIn) {
        m_outputTypes.push_back(static_cast<Communication::Protocol::DataTypeCodeEnum>(translator->typeCode));
      }
    }
    m_outputRow.set(reply.getPhysicalConnectionId(), Communication::Protocol::OutputParametersPart(part),
                    static_cast<HeapResultSetPart::FormatVersion>(connection().m_dataFormatVersion), getAllocator(),
                    m_outputTypes.data(), m_outputTypes.data() + m_outputTypes.size());
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  readOutputParameterHash_(segment);
  return VELQOR_OK;
}

// The flag is only ever raised here; when the part or its option is absent, both the flag and the
// hash stay as they were.
void PreparedStatement::readOutputParameterHash_(const Communication::Protocol::Segment& segment) {
  const Communication::Protocol::Part part =
      segment.FindPart(Communication::Protocol::PartKind(PartKindEnum::WorkloadReplayContext));
  if (!part.isEmpty() && readOutputParameterHash(part, m_outputParameterHash)) m_hasOutputParameterHash = true;
}

// The one conversion path for execute and getObject. Exceptions end here: each kind caught becomes
// an entry in m_error and a return code, so the caller's loop can go on to the next parameter.
VELQOR_Retcode PreparedStatement::convertOutputValue_(const Conversion::Translator& translator,
                                                      VELQOR_HostType hostType, void* data, std::int64_t bufferLength,
                                                      std::int64_t* lengthIndicator, bool terminate) {
  const Conversion::ConversionOptions options =
      conversionOptions(getConversionSettings(), translator, std::int32_t(translator.getIndex()), hostType, terminate);
  // Stands in for the length indicator when the caller gave none, so that the conversion has a
  // place to write the length.
  std::int64_t scratch = 0;
  Conversion::HostValue host{data, bufferLength, lengthIndicator != nullptr ? lengthIndicator : &scratch};
  Conversion::DatabaseValue value;
  // Starts at 0 on each call, so a repeated getObject for the same non-LOB parameter reads its
  // value from the beginning again.
  std::int64_t readOffset = 0;
  Tracer* tracer = getConnectionTracer();
  try {
    // Client-side encrypted outputs are decrypted first; types the decryption does not know pass as they are.
    if (translator.dataIsEncrypted() && Decrypter::isSupported(translator.typeCode)) {
      return readAndConvertEncryptedValue(m_outputRow, translator.getOutputIndex(),
                                          const_cast<Conversion::Translator&>(translator), value, readOffset, hostType,
                                          host, options, m_error, tracer);
    }
    return readAndConvertValue(m_outputRow, translator.getOutputIndex(),
                               static_cast<Communication::Protocol::DataTypeCodeEnum>(translator.typeCode), value,
                               readOffset, hostType, host, options, m_error, tracer);
  } catch (const Conversion::OutputConversionException& e) {
    // The exception brings its own error and return code; the error must be in m_error before it
    // is traced.
    m_error.assign(e.getError());
    m_error.traceErrorAndEvaluateTraceStopping(tracer);
    return e.getReturnCode();
  } catch (const mion::null_pointer&) {
    m_error.setRuntimeError(*this, ERR_NO_DATA_AT_COLUMN, int(translator.getIndex()));
    return VELQOR_NOT_OK;
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
}

// Stores the row, then fills each bound output parameter in turn. Problems with the binding or the
// reply return at once, while a failed conversion is noted and the loop goes on.
VELQOR_Retcode PreparedStatement::fillBoundOutputParameters_(ReplyPacket& reply) {
  // Returns before the reply is looked at, since storeOutputData_ would report the absent part as
  // an error.
  if (m_parseInfo->getOutputParameterCount() == 0) return VELQOR_OK;
  const VELQOR_Retcode stored = storeOutputData_(reply);
  if (stored != VELQOR_OK) return stored;
  bool protocolError = false;
  // The row must be current before a value is read. getObject does not position it again and
  // relies on this step.
  if (!m_outputRow.iterator().setRow(0, protocolError)) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_PROTOCOL_ERROR);
    return VELQOR_NOT_OK;
  }
  VELQOR_Retcode combined = VELQOR_OK;
  std::optional<Error> saved;
  const int count = m_parseInfo->getParameterCount();
  for (int p = 0; p < count; ++p) {
    Conversion::Translator* translator = m_parseInfo->getParameterTranslator(unsigned(p + 1));
    if (translator == nullptr) {
      m_error.setRuntimeError(*this, ERR_INVALID_PARAMETER_INDEX_NUMBER, p + 1);
      return VELQOR_NOT_OK;
    }
    // Unbound output parameters are passed over without an error; their values stay in the row for
    // getObject.
    if (translator->getMode() == ModeIn || !isOutputParameterBound_(unsigned(p))) continue;
    const Parameter& binding = m_bindings[std::size_t(p)];
    if (translator->isLOB()) {
      const VELQOR_Retcode rc = fillLOBOutput_(*translator, binding);
      if (rc == VELQOR_NOT_OK) return rc;
      combined = mergeRetcode(combined, rc);
      continue;
    }
    // No position or position 1 means the whole value. Reading from further in, say from 5, is
    // supported for LOBs only, which have left the loop body above.
    const std::int64_t* position = binding.getPositionIndicator();
    if (position != nullptr && *position != 1) {
      m_error.setRuntimeError(*this, ERR_NOT_IMPLEMENTED,
                              "Binding of data types other than BLOB/CLOB/NCLOB with offset", __FILE__, __LINE__);
      return VELQOR_NOT_OK;
    }
    // A call returns a single output row, so only row 0 of the binding is filled.
    void* data = binding.dataAt(0, m_bindingRowSize);
    // Type code 45 is let through without a data pointer; for other types a null pointer ends the
    // call.
    if (data == nullptr && translator->typeCode != TableTypeCode) {
      m_error.setRuntimeError(*this, ERR_PARAMETER_NULL_POINTER, p + 1);
      return VELQOR_NOT_OK;
    }
    const VELQOR_Retcode rc = convertOutputValue_(*translator, binding.getHostType(), data, binding.getBytesLength(),
                                                  binding.indicatorAt(0, m_bindingRowSize), binding.isTerminate());
    // Truncation and need-data count towards the result but are not failures. The error is copied
    // because the next conversion may overwrite m_error: if parameters 2 and 3 both fail, the one
    // from 2 is kept.
    if (rc != VELQOR_OK && rc != VELQOR_DATA_TRUNC && rc != VELQOR_NEED_DATA && !saved) {
      try {
        saved.emplace(m_error);
      } catch (const mion::bad_alloc&) {
        // Copying the error can itself run out of memory; the call then ends with that error
        // instead.
        m_error.addMemoryAllocationFailed(1);
        return VELQOR_NOT_OK;
      }
    }
    combined = mergeRetcode(combined, rc);
  }
  // Puts the first failure's error back over whatever later conversions left in m_error.
  if (saved) m_error.assign(*saved);
  return combined;
}

// Reads one parameter from the row kept by the last stored reply, bound or not. The index counts
// from 1, and the order of checks decides the result: bad arguments first, then a missing row,
// then the parameter's mode.
VELQOR_Retcode PreparedStatement::getObject(int index, void* data, std::int64_t bufferLength, VELQOR_HostType hostType,
                                            std::int64_t* lengthIndicator, std::int64_t* position, bool terminate) {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 15)) {
    *os << "\n::GETOBJECT [" << static_cast<const void*>(this) << "]\nPARAMETER\n"
        << "INDEX TYPE       AT LENGTH     INDICATOR          DATA               POSITION\n";
  }
  clearError();
  if (bufferLength < 0) {
    m_error.setRuntimeError(*this, ERR_NEGATIVE_BUFFER_LENGTH, index, int(bufferLength));
    return VELQOR_NOT_OK;
  }
  // The parse info may be null here, and is tested before the index is compared with its count.
  Conversion::Translator* translator = m_parseInfo && index >= 1 && index <= m_parseInfo->getParameterCount()
                                           ? m_parseInfo->getParameterTranslator(unsigned(index))
                                           : nullptr;
  if (translator == nullptr) {
    m_error.setRuntimeError(*this, ERR_INVALID_PARAMETER_INDEX_NUMBER, index);
    return VELQOR_NOT_OK;
  }
  // A change of parameter sets the LOB read position back to 1; calls for 3, 3, 4 and 3 therefore
  // start anew at the first, third and fourth.
  const bool another = std::uint32_t(index) != m_lastGetObjectIndex;
  if (another) {
    m_lastGetObjectIndex = std::uint32_t(index);
    m_lobReadPosition = 1;
  }
  // Without a kept row even an input parameter gives this code and no error, as its mode is tested
  // only below.
  if (m_outputRow.getHeldSize() == 0) return VELQOR_NO_DATA_FOUND;
  if (translator->isLOB() && translator->getMode() != ModeIn) {
    // A LOB is read in pieces: on from the last one, from the start for another parameter.
    std::int64_t start = position != nullptr ? *position : another ? 1 : 0;
    // The start is passed as a local copy, so the caller's position is not changed. With no
    // position given it is 1 for another parameter and 0 for the same one.
    return getLOBOutput_(*translator, data, bufferLength, hostType, lengthIndicator, &start, terminate);
  }
  if (translator->getMode() == ModeIn) {
    // An input parameter has no value in the output row.
    m_error.setRuntimeError(*this, ERR_NO_DATA_AT_COLUMN, index);
    return VELQOR_NOT_OK;
  }
  return convertOutputValue_(*translator, hostType, data, bufferLength, lengthIndicator, terminate);
}

}  // namespace VELQOR
