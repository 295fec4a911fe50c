/*
 * Feeds a LOB parameter from another LOB by alternating reads into one owned buffer with transfers
 * into the request. Both transfer forms run through the same loop, which refills the buffer once
 * the base writer has consumed the current piece. Read state lives in the object, so a transfer
 * that stops at a full part resumes in the next one at the same byte.
 */
#include "Interfaces/VELQOR/Lob/WriteLOBCopy.hpp"

#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "Interfaces/VELQOR/Lob/ReadLOB.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {
namespace Conversion {

// The base starts without data; the host type is mapped to its data host type so that readPiece
// can compare it directly with the source's.
WriteLOBCopy::WriteLOBCopy(std::uint32_t column, std::int64_t row, unsigned char typeCode, VELQOR_HostType hostType,
                           const LOBData* source, mion::allocator& allocator, TranslatorHost& item, bool isLastRowLob)
    : WriteLOB(column, row, typeCode, LOB::getDataHostType(hostType), nullptr, 0, nullptr, false, item, isLastRowLob),
      m_source(source),
      m_allocator(allocator) {}

WriteLOBCopy::~WriteLOBCopy() {
  if (m_buffer != nullptr) m_allocator.deallocate(m_buffer);
}

VELQOR_Retcode WriteLOBCopy::readPiece(TranslatorHost& item) {
  QESA_TRANSLATOR_FRAME(item, "WriteLOBCopy::readFully");
  // The source record is the application's: its handle is used only while it is alive.
  LOB* source = m_source != nullptr ? LOB::checked(m_source->lob) : nullptr;
  if (source == nullptr) {
    recordLOBError(item, ERR_INVALID_LOB);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (source->getDataHostType() != m_hosttype || m_hosttype == VELQOR_HOSTTYPE_NOT_SET) {
    recordLOBError(item, ERR_LOB_COPY_TYPE_MISMATCH, int(m_column));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (m_buffer == nullptr) {
    try {
      m_buffer = static_cast<unsigned char*>(m_allocator.allocate(CopyChunk));
    } catch (const mion::bad_alloc&) {
      recordLOBError(item, ERR_LOB_WRITE_FAILED, int(m_column));
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
  }
  // With a full buffer per read, a binary source of 600 KiB arrives as pieces of 262144, 262144
  // and 90112 bytes.
  std::int64_t indicator = 0;
  std::int64_t written = 0;
  // The first piece from the source's start, then on where it stopped.
  const VELQOR_Retcode rc = source->getData(m_buffer, &indicator, CopyChunk, m_pieceReady ? 0 : 1, false, written);
  if (rc == VELQOR_NOT_OK) {
    // The source's host holds the read's error; the copy names its parameter.
    recordLOBError(item, ERR_LOB_READ_FAILED, int(m_column));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // DATA_TRUNC means the source holds more; any other successful result makes this the last piece,
  // which may be empty.
  m_sourceDone = rc != VELQOR_DATA_TRUNC;
  m_pieceLength = rc == VELQOR_NO_DATA_FOUND ? 0 : written;
  m_pieceReady = true;
  return trace_return_1(setData(m_buffer, &m_pieceLength, m_pieceLength, false, item), frame);
}

// The buffer may be overwritten only when m_datapos has reached m_dataend, because the writer
// borrows it. A failed read is remembered, so later calls fail instead of continuing a broken
// copy.
template <class Transfer>
VELQOR_Retcode WriteLOBCopy::copy(TranslatorHost& item, Transfer&& transfer) {
  if (m_failed) {
    recordLOBError(item, ERR_INVALID_LOB);
    return VELQOR_NOT_OK;
  }
  for (;;) {
    // A new piece when none was read yet or the last one went out whole.
    if (!m_pieceReady || (m_dataend != nullptr && m_datapos == m_dataend)) {
      if (m_pieceReady && m_sourceDone) return transfer(true);
      const VELQOR_Retcode read = readPiece(item);
      if (read != VELQOR_OK) {
        m_failed = true;
        return read;
      }
    }
    // Only the source's last piece may close the LOB, so the caller's closeAtEnd is ignored in
    // both overrides.
    const VELQOR_Retcode rc = transfer(m_sourceDone);
    if (rc != VELQOR_OK || isComplete()) return rc;
  }
}

VELQOR_Retcode WriteLOBCopy::transferStream(Communication::Protocol::ParametersPart& part, TranslatorHost& item, bool,
                                            std::uint32_t reserve, bool deferLastRowLob) {
  QESA_TRANSLATOR_FRAME(item, "WriteLOBCopy::transferStream");
  return trace_return_1(
      copy(item, [&](bool last) { return WriteLOB::transferStream(part, item, last, reserve, deferLastRowLob); }),
      frame);
}

VELQOR_Retcode WriteLOBCopy::transferStream(Communication::Protocol::Part& part, TranslatorHost& item, bool, bool,
                                            bool* partFull) {
  QESA_TRANSLATOR_FRAME(item, "WriteLOBCopy::transferStream(execute)");
  return trace_return_1(
      copy(item, [&](bool last) { return WriteLOB::transferStream(part, item, last, false, partFull); }), frame);
}

}  // namespace Conversion
}  // namespace VELQOR
