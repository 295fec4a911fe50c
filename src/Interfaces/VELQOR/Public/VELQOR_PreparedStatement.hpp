#pragma once
// Public handle of a prepared statement, made by its connection handle and
// released like any statement handle. Prepare once, bind parameters (single
// values or arrays of batch-size rows), execute many times. Calls run under
// the logical connection's lock.

#include <cstddef>
#include <cstdint>

#include "Interfaces/VELQOR/Public/VELQOR_Itab.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ParameterMetaData.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSetMetaData.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSetShm.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/VELQOR/Statement/ParameterBufferMove.hpp"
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
  // The same with the precision and scale of a DECIMAL parameter.
  VELQOR_Retcode bindParameter(unsigned index, VELQOR_HostType type, const void* address, std::int64_t* lengthIndicator,
                               std::int64_t bufferLength, std::int64_t precision, std::int64_t scale, bool terminate);
  VELQOR_Retcode bindParameterAddr(unsigned index, VELQOR_HostType type, void* address, std::int64_t* lengthIndicator,
                                   std::int64_t bufferLength, bool terminate = true);
  // Parameters bound with bindParameter read from other buffers from now on,
  // all else kept; NOT_OK (with the error bindParameter gives, and none
  // moved) when one is not bound or data at execute is still expected.
  VELQOR_Retcode rebindParameterBuffers(const ParameterBufferMove* moves, std::size_t count);
  // The same binding, for workload replay.
  VELQOR_Retcode bindParameterAddrWorkloadReplay(unsigned index, VELQOR_HostType type, void* address,
                                                 std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                 bool terminate = true);
  // Batches are made with setBatchSize and bound arrays: these answer
  // INVALID_OBJECT (NOT_OK with the memory error without implementation).
  VELQOR_Retcode startBatch();
  VELQOR_Retcode endBatch();
  VELQOR_Retcode addBatchParameters();
  VELQOR_Retcode clearParameters();
  // Parameter rows per execute (1: a single row).
  VELQOR_Retcode setBatchSize(std::uint64_t rows);
  // 0: column-wise arrays; else the byte size of one row record.
  VELQOR_Retcode setBindingType(std::uint64_t rowSize);
  // Drops the earlier result-set handles first.
  VELQOR_Retcode execute();
  // An execute as the call interface makes it, in one call: the buffer moves
  // first, refused as rebindParameterBuffers refuses them (nothing executed
  // then, movesTaken stays false), then execute(). dataAtExecute false: the
  // caller wrote every bound indicator for this execute and none asks for
  // data at execute. plainSuccess: OK with no error kept, and then `after`
  // holds what getExecuteOutcome(withRowsAffected) would answer.
  // keepColumnBindings: the current result's column bindings go over to the
  // execute's result when it has the same column description as the
  // prepared query still (never one described anew); columnBindingsKept
  // tells that they did, and else they are gone. Their buffers must then
  // live on as for the result they were bound to.
  struct BoundExecute {
    const ParameterBufferMove* moves = nullptr;
    std::size_t moveCount = 0;
    bool dataAtExecute = true;
    bool withRowsAffected = true;
    bool keepColumnBindings = false;
  };
  struct BoundExecuteOutcome {
    ExecuteOutcome after{0, 0, false};
    bool movesTaken = false;
    bool plainSuccess = false;
    bool columnBindingsKept = false;
  };
  VELQOR_Retcode executeBound(const BoundExecute& request, BoundExecuteOutcome& outcome);
  // Null before a successful prepare; owned by the handle.
  VELQOR_ParameterMetaData* getParameterMetaData();
  // The columns of a prepared query, or of the result of a procedure call
  // that returned one; null for other statements, and with an error before
  // a prepare. Owned by the handle, valid until the next call.
  VELQOR_ResultSetMetaData* getResultSetMetaData();

  // Data at execute: after an execute that returned VELQOR_NEED_DATA, the
  // next parameter that needs data (NEED_DATA, its index from 1 and its bound
  // address) or, after the last one, the execute's result.
  // An index beyond 16 bits: error 75 (NOT_OK).
  VELQOR_Retcode nextParameter(short& index, void*& address);
  // index 0: the next one in order; else the one answered next.
  VELQOR_Retcode nextParameterByIndex(int& index, void*& address);
  VELQOR_Retcode nextParameterByIndex(short& index, void*& address);
  // One piece of the current parameter's value (length, -1 NULL, -3 zero-terminated, -5 DEFAULT).
  VELQOR_Retcode putData(void* data, std::int64_t* lengthIndicator);
  // Drops an open data-at-execute exchange and its buffers.
  VELQOR_Retcode clearParamData();
  // An output parameter of the last execution, index from 1; NO_DATA_FOUND
  // before one. The pseudo-indexes -11 and -12 with host type INT8 give the
  // server CPU time and memory usage of the last execution; other negative
  // indexes are error 76.
  VELQOR_Retcode getObject(int index, void* data, std::int64_t bufferLength, VELQOR_HostType hostType,
                           std::int64_t* lengthIndicator, bool terminate = true);
  // The workload replay hash over the output parameters of the last execution.
  bool hasWorkloadReplayOutputParameterHash();
  const char* getWorkloadReplayOutputParameterHash();

  [[nodiscard]] PreparedStatement* getPreparedImplementation() const noexcept;

  // The next chunk of table-typed parameter paramIndex (1-based, a table
  // counts once): rowCount rows of its bound column arrays, rowSize 0 for
  // column-wise arrays; isLast false makes the execute answer NEED_DATA.
  VELQOR_Retcode setTableParameter(unsigned paramIndex, unsigned rowCount, bool isLast, unsigned rowSize);
  // An execute that sends the declared chunks (error 214 without table
  // parameters); drops the earlier result-set handles first.
  VELQOR_Retcode putTableParameters();

  // Fast table exchange: block is an ExecuteReadParamData_v0_0 for a query, an
  // ExecuteModifyParamData_v0_0 for an INSERT or UPDATE. The handles below
  // belong to this statement handle; null until executeItab made one.
  VELQOR_Retcode executeItab(void* parameterBlock, bool isLocalOperation);
  VELQOR_ItabReader* getItabReader();
  VELQOR_ItabWriter* getItabWriter();
  // No result arrives through shared memory: always null.
  [[nodiscard]] VELQOR_ResultSetShm* getResultSetShm() noexcept;

 private:
  friend class VELQOR_ItabReader;
  friend class VELQOR_ItabWriter;
  VELQOR_ParameterMetaData* m_parameterMetaData = nullptr;
  VELQOR_ItabReader* m_itabReader = nullptr;
  VELQOR_ItabWriter* m_itabWriter = nullptr;
  VELQOR_ResultSetMetaData m_resultSetMetaData{nullptr};
};

}  // namespace VELQOR
