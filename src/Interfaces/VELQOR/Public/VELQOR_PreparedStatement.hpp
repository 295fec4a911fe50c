#pragma once
// Public handle of a prepared statement, made by its connection handle and
// released like any statement handle. Prepare once, bind parameters (single
// values or arrays of batch-size rows), execute many times. Calls run under
// the logical connection's lock.

#include <cstdint>

#include "Interfaces/VELQOR/Public/VELQOR_ParameterMetaData.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {

class PreparedStatement;

class VELQOR_EXPORT VELQOR_PreparedStatement : public VELQOR_Statement {
 public:
  explicit VELQOR_PreparedStatement(PreparedStatement* statement) noexcept;
  ~VELQOR_PreparedStatement() override;

  // length: bytes, or -3 for zero-terminated text.
  VELQOR_Retcode prepare(const char* sql, std::int64_t length, VELQOR_StringEncodingType::Encoding encoding);
  VELQOR_Retcode prepare(const char* sql, VELQOR_StringEncodingType::Encoding encoding);
  VELQOR_Retcode prepare(const char* sql);

  // index from 1; the buffers must live until the execute is over.
  VELQOR_Retcode bindParameter(unsigned index, VELQOR_HostType type, const void* address, std::int64_t* lengthIndicator,
                               std::int64_t bufferLength, bool terminate = true);
  VELQOR_Retcode bindParameterAddr(unsigned index, VELQOR_HostType type, void* address, std::int64_t* lengthIndicator,
                                   std::int64_t bufferLength, bool terminate = true);
  VELQOR_Retcode clearParameters();
  // Parameter rows per execute (1: a single row).
  VELQOR_Retcode setBatchSize(std::uint64_t rows);
  // 0: column-wise arrays; else the byte size of one row record.
  VELQOR_Retcode setBindingType(std::uint64_t rowSize);
  // Drops the earlier result-set handles first.
  VELQOR_Retcode execute();
  // Null before a successful prepare; owned by the handle.
  VELQOR_ParameterMetaData* getParameterMetaData();

  [[nodiscard]] PreparedStatement* getPreparedImplementation() const noexcept;

 private:
  VELQOR_ParameterMetaData* m_parameterMetaData = nullptr;
};

}  // namespace VELQOR
