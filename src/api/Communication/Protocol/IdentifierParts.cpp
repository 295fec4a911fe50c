/*
 * Reads and writes parts made of fixed-size values: 8-byte ids and 4-byte counts. Id parts keep
 * one index that both adding and reading advance, so reading back ids just added needs resetIndex
 * first. Reads are limited by the argument count and by the data length, since the two may
 * disagree.
 */
#include "api/Communication/Protocol/IdentifierParts.hpp"

#include <cstdint>

namespace Communication::Protocol {

namespace {

// The argument is counted only after its bytes are stored, so a failed add leaves the count alone.
PI_Retcode addId(Part& part, const unsigned char (&id)[8]) {
  if (part.AddData(id, 8) != PI_OK) {
    return PI_BUFFER_FULL;
  }
  part.countArgument();
  return PI_OK;
}

PI_Retcode getId(const Part& part, int index, unsigned char (&id)[8]) {
  if (part.isEmpty()) {
    return PI_NOT_OK;
  }
  // Index 2 needs 24 bytes; the 64-bit arithmetic keeps the product from overflowing.
  if (index >= part.getArgumentCount() || std::int64_t(part.getBufferLength()) < 8 * (std::int64_t(index) + 1)) {
    return PI_NO_DATA;
  }
  return part.getData(id, static_cast<unsigned>(8 * index), 8) == PI_OK ? PI_OK : PI_NO_DATA;
}

}  // namespace

PI_Retcode StatementIDPart::addStatementID(const unsigned char (&id)[8]) {
  const PI_Retcode rc = addId(*this, id);
  if (rc == PI_OK) {
    ++m_index;
  }
  return rc;
}

// A failed read leaves the index in place, so the same id is tried again on the next call.
PI_Retcode StatementIDPart::getStatementID(unsigned char (&id)[8]) {
  const PI_Retcode rc = getId(*this, m_index, id);
  if (rc == PI_OK) {
    ++m_index;
  }
  return rc;
}

PI_Retcode ResultSetIDPart::addResultSetID(const unsigned char (&id)[8]) {
  const PI_Retcode rc = addId(*this, id);
  if (rc == PI_OK) {
    ++m_index;
  }
  return rc;
}

PI_Retcode ResultSetIDPart::getResultSetID(unsigned char (&id)[8]) {
  const PI_Retcode rc = getId(*this, m_index, id);
  if (rc == PI_OK) {
    ++m_index;
  }
  return rc;
}

PI_Retcode FetchSizePart::getFetchSize(int& fetchSize) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  // A short part reads as no fetch size rather than past its data.
  if (getBufferLength() < 4) {
    return PI_NOT_OK;
  }
  fetchSize = getInt4(0);
  return PI_OK;
}

PI_Retcode RowsAffectedPart::getRowsAffected(int row, int& count) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  // This test meets the precondition of the unchecked rowsAffectedAt.
  if (row < 0 || row >= rowsHeld()) {
    return PI_NO_DATA;
  }
  count = rowsAffectedAt(row);
  return PI_OK;
}

int RowsAffectedPart::rowsHeld() const {
  if (isEmpty()) return 0;
  const int length = getBufferLength();
  const int claimed = getArgumentCount();
  const int reached = length < 0 ? 0 : length / 4;
  // With 5 rows claimed and 14 bytes of data, 14 / 4 reaches 3 rows, so 3 is returned; a negative
  // claim counts as 0.
  return claimed < 0 ? 0 : claimed < reached ? claimed : reached;
}

}  // namespace Communication::Protocol
