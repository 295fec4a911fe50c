#pragma once
// Parts with fixed, simple payloads: statement and result set ids, the fetch
// size, rows affected, the transaction id, the SQL text and stream data.

#include "api/Communication/Protocol/Part.hpp"

namespace Communication::Protocol {

// 8-byte statement ids, one per argument.
class StatementIDPart : public Part {
 public:
  explicit StatementIDPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit StatementIDPart(const Part& part) : Part(part.getRawPart()) {}
  PI_Retcode addStatementID(const unsigned char (&id)[8]);
  PI_Retcode getStatementID(unsigned char (&id)[8]);
  void resetIndex() { m_index = 0; }
  int getIndex() const { return m_index; }

 protected:
  int m_index = 0;
};

class DropStatementIDPart : public StatementIDPart {
 public:
  using StatementIDPart::StatementIDPart;
};

// 8-byte result set ids, one per argument.
class ResultSetIDPart : public Part {
 public:
  explicit ResultSetIDPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ResultSetIDPart(const Part& part) : Part(part.getRawPart()) {}
  PI_Retcode addResultSetID(const unsigned char (&id)[8]);
  PI_Retcode getResultSetID(unsigned char (&id)[8]);
  void resetIndex() { m_index = 0; }

 private:
  int m_index = 0;
};

class FetchSizePart : public Part {
 public:
  explicit FetchSizePart(RawPart* raw = nullptr) : Part(raw) {}
  explicit FetchSizePart(const Part& part) : Part(part.getRawPart()) {}
  PI_Retcode getFetchSize(int& fetchSize) const;
};

// One signed 32-bit count per executed row.
class RowsAffectedPart : public Part {
 public:
  explicit RowsAffectedPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit RowsAffectedPart(const Part& part) : Part(part.getRawPart()) {}
  // 1 without a part, 100 when the row is not in the part.
  PI_Retcode getRowsAffected(int row, int& count) const;
  // The rows it holds a count for: as many as it claims, as far as its data
  // reaches; 0 without a part.
  [[nodiscard]] int rowsHeld() const;
  // Unchecked: row below rowsHeld().
  [[nodiscard]] int rowsAffectedAt(int row) const { return getInt4(4 * row); }
};

// One variable-length field holding the transaction id.
class TransactionIDPart : public Part {
 public:
  explicit TransactionIDPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit TransactionIDPart(const Part& part) : Part(part.getRawPart()) {}
};

// The SQL text, as many bytes as the data length.
class CommandPart : public Part {
 public:
  explicit CommandPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit CommandPart(const Part& part) : Part(part.getRawPart()) {}
};

class StreamDataPart : public Part {
 public:
  explicit StreamDataPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit StreamDataPart(const Part& part) : Part(part.getRawPart()) {}
};

}  // namespace Communication::Protocol
