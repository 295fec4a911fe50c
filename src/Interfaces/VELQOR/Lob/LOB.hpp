// The library's object behind a LOB handle of a result column or of an input
// parameter written after the execute: where the value lives (its column or
// parameter, row and locator), the LOB host type the application bound, an
// open/closed state and the running position. It holds no data: reads go to
// the read host that made it (the row set of its result), writes to its write
// host (the prepared statement), which releases it when its rows are replaced
// or its parameters cleared. Handles are looked
// up in a live set before any use through an application's record, so a
// handle that outlived its result is refused (error 118) and never touched.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Lob/LocatorID.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

class Connection;
class ConnectionItem;
class LOBHost;
class Tracer;

// What a handle asks of the host that made it.
class LOBReadHost {
 public:
  virtual ~LOBReadHost() = default;
  // The logical connection whose lock guards the handle's calls.
  [[nodiscard]] virtual Connection* getLOBConnection() const noexcept = 0;
  // The item whose error object receives the handle's own refusals.
  [[nodiscard]] virtual ConnectionItem& getLOBItem() noexcept = 0;
  // A piece from the 1-based position into the buffer in the handle's data
  // host type; position becomes where the next piece starts, written the
  // bytes delivered.
  virtual VELQOR_Retcode getLOBData(LOB& lob, void* data, std::int64_t* lengthIndicator, std::int64_t size,
                                    std::int64_t& position, bool terminate, std::int64_t& written) = 0;
  // Bytes of a BLOB or CLOB, characters of an NCLOB; -1 on failure.
  virtual std::int64_t getLOBLength(LOB& lob) = 0;
  // The 1-based position of the pattern (in the encoding) from start; NO_DATA_FOUND when absent.
  virtual VELQOR_Retcode findInLOB(LOB& lob, const void* pattern, std::int64_t patternLength, int encoding,
                                   std::int64_t start, std::int64_t& found) = 0;
  // A copy of the handle that outlives this host (kept by the connection);
  // NOT_OK without an error where the host keeps nothing alive.
  virtual VELQOR_Retcode keepLOBAlive(LOB&, bool, LOB*&) { return VELQOR_NOT_OK; }
  // The application closed the handle.
  virtual void onLOBClosed(LOB&) noexcept {}
  // Where the handles of values read with a LOB host type are kept; none:
  // this host hands out no such handles.
  [[nodiscard]] virtual LOBHost* getHandleSet() noexcept { return nullptr; }
};

// What a handle for writing asks of the statement that made it.
class LOBWriteHost {
 public:
  virtual ~LOBWriteHost() = default;
  // One more piece of the value, in the handle's data host type or, when
  // encoding is not 0, in that VELQOR_StringEncodingType encoding.
  virtual VELQOR_Retcode putLOBData(LOB& lob, const void* data, std::int64_t* lengthIndicator, int encoding) = 0;
  // The value is complete; the host may destroy the handle before it returns.
  virtual VELQOR_Retcode closeLOB(LOB& lob) = 0;
};

class LOB {
 public:
  enum Status : std::int32_t { Open = 0, Closed = 1, Invalid = 2 };

  LOB(std::int32_t index, std::int64_t row, VELQOR_HostType hostType, const LocatorID& locator, LOBReadHost& host,
      mion::allocator& allocator, LOBWriteHost* writeHost = nullptr);
  LOB(const LOB&) = delete;
  LOB& operator=(const LOB&) = delete;
  ~LOB();

  // The handle when it is alive and open; null otherwise.
  [[nodiscard]] static LOB* checked(const void* handle) noexcept;

  // The next piece (position 0: where the last one ended).
  VELQOR_Retcode getData(void* data, std::int64_t* lengthIndicator, std::int64_t size, std::int64_t position,
                         bool terminate, std::int64_t& written);
  // -1 (error 120) for a handle for writing.
  [[nodiscard]] std::int64_t getLength();
  // The pattern, in the encoding of the handle's data host type, from the
  // 1-based start; when found and size is at least 1, a piece from there.
  VELQOR_Retcode getData(void* data, std::int64_t* lengthIndicator, std::int64_t size, std::int64_t start,
                         const void* pattern, std::int64_t patternLength, std::int64_t* found, bool terminate);
  // Writing: NOT_OK (error 119) for a handle of a result column. The piece
  // is in the handle's data host type or, when encoding is not 0, in that
  // VELQOR_StringEncodingType encoding.
  VELQOR_Retcode putData(const void* data, std::int64_t* lengthIndicator, int encoding = 0);
  // A handle for writing ends its value first (and may be gone afterwards).
  VELQOR_Retcode closeHandle();
  // The copy of this handle kept alive by the connection (host), built in
  // memory from the connection's allocator: column 1, row the LOB index.
  LOB* cloneForKeepAlive(std::int64_t lobIndex, LOBReadHost& host, void* memory, bool quiet);
  void close() noexcept {
    m_status = Closed;
    m_position = 0;
  }
  // Its results ended: the handle stays with its host, which refuses it.
  void invalidate() noexcept { m_status = Invalid; }
  [[nodiscard]] bool isForWriting() const noexcept { return m_writehost != nullptr; }
  [[nodiscard]] LOBReadHost& getReadHost() const noexcept { return m_host; }
  [[nodiscard]] VELQOR_HostType getHostType() const noexcept { return m_hosttype; }

  // 22 BLOB -> 1 BINARY, 23 -> 2 ASCII, 24 -> 4 UTF8, 25/26 -> 20/21 UCS-2; 0 otherwise.
  [[nodiscard]] static VELQOR_HostType getDataHostType(VELQOR_HostType hostType) noexcept;
  [[nodiscard]] VELQOR_HostType getDataHostType() const noexcept { return getDataHostType(m_hosttype); }
  [[nodiscard]] std::int32_t getIndex() const noexcept { return m_index; }
  [[nodiscard]] std::int64_t getRow() const noexcept { return m_row; }
  [[nodiscard]] std::int64_t getPosition() const noexcept { return m_position; }
  [[nodiscard]] Status getStatus() const noexcept { return m_status; }
  [[nodiscard]] const LocatorID& getLocator() const noexcept { return m_locator; }
  [[nodiscard]] mion::allocator& getAllocator() const noexcept { return m_allocator; }
  [[nodiscard]] Connection* getConnection() const noexcept { return m_host.getLOBConnection(); }
  [[nodiscard]] bool isKeepAlive() const noexcept { return m_keepalive; }

 private:
  [[nodiscard]] Tracer* getTracer() const noexcept;

  std::int32_t m_index;
  std::int64_t m_row;
  LocatorID m_locator;
  VELQOR_HostType m_hosttype;
  LOBReadHost& m_host;
  LOBWriteHost* m_writehost;
  Status m_status = Open;
  std::int64_t m_position = 1;
  mion::allocator& m_allocator;
  bool m_keepalive = false;
};

// "LOB[column=c, row=r] [address]"; a kept-alive copy "LOB[index=i] [address]".
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const LOB& lob);

// The handle a LOB record holds, by what it reads: "COLUMN=c ROW=r LOCATOR=..."
// (a kept-alive copy "INDEX=i LOCATOR=..."), "*** NULL ***" without one.
struct TraceLOBData {
  LOB* const& lob;
};
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const TraceLOBData& data);

}  // namespace VELQOR
