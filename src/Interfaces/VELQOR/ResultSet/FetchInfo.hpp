// What a result set knows about its server cursor: the server's id of the
// result set, the column translators of its columns, and the way to send
// fetch requests (FETCHNEXT, FETCHFIRST, FETCHABSOLUTE, FETCHRELATIVE and the
// asynchronous FETCHNEXT of a prefetch). Failures of a fetch command stay in
// its connection item's error object; an earlier error is not cleared by the
// next command.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "Interfaces/VELQOR/Connection/ResultSetID.hpp"
#include "Interfaces/VELQOR/ResultSet/FetchChunk.hpp"
#include "api/Communication/Protocol/ProtocolEnums.hpp"

namespace VELQOR {

namespace Conversion {
class Translator;
class TranslatorCollection;
}  // namespace Conversion
class FetchCommandHost;
class ReplyPacket;

class FetchInfo : public ConnectionItem {
 public:
  // The translators and type codes (one per column) belong to the caller and
  // must outlive the fetch information.
  FetchInfo(Connection* connection, FetchCommandHost& host, const ResultSetID& id,
            Conversion::Translator* const* translators, const Communication::Protocol::DataTypeCodeEnum* typeCodes,
            std::int32_t columnCount, Communication::Protocol::DataFormatVersionEnum dataFormatVersion);
  // Over a statement's column translators; the fetch information owns the
  // collection unless it is borrowed, which must then outlive it.
  FetchInfo(Connection* connection, FetchCommandHost& host, const ResultSetID& id,
            Conversion::TranslatorCollection* columns, bool borrowed,
            Communication::Protocol::DataFormatVersionEnum dataFormatVersion);
  ~FetchInfo() override;
  FetchInfo(const FetchInfo&) = delete;
  FetchInfo& operator=(const FetchInfo&) = delete;

  [[nodiscard]] std::int32_t getColumnCount() const noexcept { return m_columnCount; }
  // Column counted from 1; null for 0 and past the last column.
  [[nodiscard]] Conversion::Translator* getColumnTranslator(unsigned long index) const noexcept {
    return index == 0 || index > static_cast<unsigned long>(m_columnCount) ? nullptr : m_translators[index - 1];
  }
  [[nodiscard]] Conversion::Translator* const* getColumnTranslators() const noexcept { return m_translators; }
  [[nodiscard]] int getCodePage() const noexcept { return 0; }
  [[nodiscard]] bool hasLOBColumn() const noexcept { return m_columns.hasLOBColumn; }
  [[nodiscard]] const ResultColumns& getResultColumns() const noexcept { return m_columns; }
  [[nodiscard]] const ResultSetID& getResultSetID() const noexcept { return m_resultSetID; }
  // Sum of the estimated column sizes of the column descriptions.
  [[nodiscard]] std::uint64_t getEstimatedRowSize() const noexcept { return m_estimatedRowSize; }
  void setEstimatedRowSize(std::uint64_t size) noexcept { m_estimatedRowSize = size; }

  VELQOR_Retcode executeFetchNext(std::int64_t size, ReplyPacket& reply);
  VELQOR_Retcode executeFetchFirst(std::int64_t size, ReplyPacket& reply);
  VELQOR_Retcode executeFetchAbsolute(std::int64_t position, std::int64_t size, ReplyPacket& reply);
  VELQOR_Retcode executeFetchRelative(std::int64_t position, std::int64_t size, ReplyPacket& reply);
  // FETCHNEXT sent without waiting for its reply.
  VELQOR_Retcode sendPrefetchNext(std::int64_t size);
  // The one request builder: RESULTSETID, FETCHSIZE and, for an offset other
  // than 0, FETCHOPTIONS with the offset.
  VELQOR_Retcode executeFetchCommand(Communication::Protocol::MessageTypeEnum command, std::int64_t size,
                                     ReplyPacket& reply, std::int64_t offset, bool async);

  // True for the LOB type codes (CLOB, NCLOB, BLOB, locators, TEXT, BINTEXT)
  // and their encrypted forms (128 added), BINTEXT's excepted.
  [[nodiscard]] static bool isLOBTypeCode(int code) noexcept;

 private:
  FetchCommandHost& m_host;
  ResultSetID m_resultSetID;
  Conversion::Translator* const* m_translators;
  std::int32_t m_columnCount;
  ResultColumns m_columns;
  std::uint64_t m_estimatedRowSize = 0;
  Conversion::TranslatorCollection* m_ownedColumns = nullptr;
};

}  // namespace VELQOR
