// What a result set needs of its statement and the statement's logical
// connection beyond the fetch commands: the settings that shape fetching,
// the transaction check, closing the server cursor, and collecting the reply
// of a prefetch. The statement implements it once the connection's request
// cycle exists.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Lob/FetchCommandHost.hpp"
#include "Interfaces/VELQOR/ResultSet/BoundColumnFill.hpp"
#include "api/Communication/Protocol/ProtocolEnums.hpp"

namespace VELQOR {

class ResultSetID;
class ResultSetPrefetch;

class EncodedString;

class ResultSetHost : public FetchCommandHost {
 public:
  // The statement's cursor name, which the result's SQL trace lines show; none by default.
  [[nodiscard]] virtual const EncodedString* getCursorNameText() const noexcept { return nullptr; }
  // Connect property FETCHSIZE (0 when absent).
  [[nodiscard]] virtual std::uint32_t getDefaultFetchSize() const = 0;
  // Connect property PREFETCH.
  [[nodiscard]] virtual bool isPrefetchEnabled() const = 0;
  // Connect property ALLOWFETCHWARNINGS.
  [[nodiscard]] virtual bool allowsFetchWarnings() const = 0;
  // The server accepts fetch sizes above 32767.
  [[nodiscard]] virtual bool supportsFetchSize32Bit() const = 0;
  // Packet size of the physical connection with the lowest client id.
  [[nodiscard]] virtual std::uint32_t getPacketSize() const = 0;
  [[nodiscard]] virtual const ResultConversionSettings& getConversionSettings() const = 0;
  // The statement's profile counters FETCHROWCOUNT and DATAREADSIZE; may be null.
  [[nodiscard]] virtual std::uint64_t* getFetchRowCounter() = 0;
  [[nodiscard]] virtual std::uint64_t* getDataReadSizeCounter() = 0;

  // False when the transaction in which the result was created has ended for
  // its holdability.
  [[nodiscard]] virtual bool checkResultValidity(std::int32_t holdability, std::int64_t transactionSequence) = 0;
  // The statement's session was re-established since its last execution: its
  // server cursors are gone.
  [[nodiscard]] virtual bool wasReconnected() const = 0;
  // Closes the cursor on the server; failures go into error.
  virtual VELQOR_Retcode closeCursor(const ResultSetID& id, Error& error) = 0;
  // Receives the reply of a request sent with sqlasend.
  virtual VELQOR_Retcode sqlareceive(int connectionID, ReplyPacket& reply, std::uint32_t flags,
                                     Communication::Protocol::MessageTypeEnum type, Error& error) = 0;
  // The connection's one outstanding prefetch (null for none); the connection
  // collects its reply before it sends anything else.
  virtual void setOutstandingPrefetch(ResultSetPrefetch* prefetch) = 0;
};

}  // namespace VELQOR
