// A statement prepared once on the server and executed many times with bound
// parameters: single rows, and arrays of rows as batches (as many EXECUTE
// requests as the parameter rows need). The parse information comes from the
// connection's statement cache when the text is known there and goes back to
// it when the statement is destroyed. No lock of its own: callers hold the
// connection's API mutex.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Lob/WriteLOBHost.hpp"
#include "Interfaces/VELQOR/Statement/Parameter.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "mio/base/impl/smart_ptr.hpp"
#include "mio/base/impl/vector.hpp"

namespace Communication::Protocol {
class ParametersPart;
}

namespace VELQOR {

class PreparedStatement : public Statement {
 public:
  // EXECUTE: records the session that ran it, hint routing may fall back,
  // repeatable at isolation 0 or 1 after a reconnect.
  static constexpr std::uint32_t ExecuteFlags = 0x2222;
  // Re-prepares and re-sends after a lost session or stale metadata, per execute.
  static constexpr int MaxRecoveries = 3;

  explicit PreparedStatement(Connection& connection);
  ~PreparedStatement() override;

  // length: bytes, or NullTerminated.
  VELQOR_Retcode prepare(const char* sql, std::int64_t length, VELQOR_StringEncodingType::Encoding encoding);
  VELQOR_Retcode prepare(const EncodedString& sql);

  // Bindings may be made before the prepare; the execute checks them.
  VELQOR_Retcode bindParameter(unsigned index, VELQOR_HostType type, const void* address, std::int64_t* lengthIndicator,
                               std::int64_t bufferLength, std::int64_t precision, std::int64_t scale, bool terminate);
  VELQOR_Retcode bindParameterAddr(unsigned index, VELQOR_HostType type, void* address, std::int64_t* lengthIndicator,
                                   std::int64_t bufferLength, bool terminate, bool isLastRowLob);
  VELQOR_Retcode clearParameters(bool unbind, bool closelobs);
  [[nodiscard]] std::uint32_t getBoundParameterCount() const noexcept {
    return static_cast<std::uint32_t>(m_bindings.size());
  }
  [[nodiscard]] const Parameter* getBinding(unsigned index) const noexcept {
    return index >= 1 && index <= m_bindings.size() ? &m_bindings[index - 1] : nullptr;
  }

  // Parameter rows per execute; 0 is refused (ErrorCode 56).
  VELQOR_Retcode setRowArraySize(std::uint64_t rows);
  [[nodiscard]] std::uint64_t getRowArraySize() const noexcept override { return m_rowArraySize; }
  // 0: column-wise; else the byte size of one row record.
  VELQOR_Retcode setBindingType(std::uint64_t rowSize);
  [[nodiscard]] std::uint64_t getBindingType() const noexcept { return m_bindingRowSize; }

  // The entry of every execute: one row or a batch.
  VELQOR_Retcode executeBatchSelector();
  VELQOR_Retcode execute();
  VELQOR_Retcode executeBatch();

  [[nodiscard]] bool isQuery() const override;
  [[nodiscard]] ParseInfo* getParseInfo() const noexcept { return m_parseInfo.get(); }
  [[nodiscard]] bool isFullCompileOnPrepare() const override { return m_fullCompileOnPrepare; }

 private:
  // Rows [0, rows) through as many EXECUTE requests as they need.
  VELQOR_Retcode executeRows_(std::uint64_t rows);
  // One request from row `first`; `sent` tells how many rows it carried.
  VELQOR_Retcode executeRequest_(int& connectionID, std::uint64_t first, std::uint64_t rows, std::uint64_t& sent,
                                 bool& recoverable);
  // Converts the rows from `first` into the part until it is full; the count written.
  VELQOR_Retcode fillParameters_(Communication::Protocol::ParametersPart& part, std::uint64_t first, std::uint64_t rows,
                                 std::uint64_t& written);
  // A PREPARE of the parse information's text on that session; records its id there.
  VELQOR_Retcode reprepare_(int& connectionID);
  // Sends PREPARE; the new parse information on success.
  VELQOR_Retcode sendPrepare_(const EncodedString& sql, int connectionID, mion::smart_ptr<ParseInfo>& made);
  VELQOR_Retcode readPrepareReply_(ReplyPacket& reply, const EncodedString& sql, mion::smart_ptr<ParseInfo>& made);
  // Statuses of rows [first, first + count) from a ROWSAFFECTED part (the server's convention).
  void applyRowsAffected_(const Communication::Protocol::Part& part, std::uint64_t first, std::uint64_t count);
  [[nodiscard]] bool mayRecover_(int attempt) const;
  void releaseParseInfo_();
  // The writer of a LOB parameter's value in row r, its descriptor in the row.
  VELQOR_Retcode addLOBWriter_(Communication::Protocol::ParametersPart& part, Conversion::Translator& translator,
                               const Parameter& binding, std::uint64_t r, bool lastRow, bool& full);

  mion::smart_ptr<ParseInfo> m_parseInfo;
  mion::vector<Parameter> m_bindings;
  std::uint64_t m_bindingRowSize = 0;
  std::uint64_t m_rowArraySize = 1;
  std::int32_t m_dataAtExecuteState = 0;
  bool m_fullCompileOnPrepare = false;
  // The LOB parameters of the current execute.
  WriteLOBHost m_writeLOBs;
};

}  // namespace VELQOR
