// The LOBs an application keeps alive beyond their result: copies of the
// handle and its reader that the connection hosts, numbered by the
// connection's LOB index (reader column 1, row the index). They read, give
// their length and search through the connection's sessions. While one of
// a result set's LOBs is kept alive, closing that result set's cursor waits;
// the last LOB's close drops it. No lock of its own: callers hold the
// connection's API mutex.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Connection/KeptLOBs.hpp"
#include "Interfaces/VELQOR/Connection/ResultSetID.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorHost.hpp"
#include "Interfaces/VELQOR/Lob/FetchCommandHost.hpp"
#include "Interfaces/VELQOR/Lob/LOB.hpp"
#include "Interfaces/VELQOR/Lob/LOBHost.hpp"
#include "Interfaces/VELQOR/Lob/ReadLOBHost.hpp"
#include "mio/base/impl/map.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class Connection;

class KeepAliveLOBs final : public LOBReadHost,
                            public FetchCommandHost,
                            public Conversion::TranslatorHost,
                            public KeptLOBs {
 public:
  explicit KeepAliveLOBs(Connection& connection);
  KeepAliveLOBs(const KeepAliveLOBs&) = delete;
  KeepAliveLOBs& operator=(const KeepAliveLOBs&) = delete;
  ~KeepAliveLOBs() override;

  // The connection's host, made on first use (throws mion::bad_alloc).
  static KeepAliveLOBs& of(Connection& connection);

  // Takes both copies over; with memory short both are destroyed, one failed
  // allocation is recorded in error and the result is NOT_OK.
  VELQOR_Retcode registerLOB(Conversion::ReadLOB* reader, LOB* lob, const ResultSetID& resultSet, Error& error);
  // True while a LOB of the result set is kept alive: its cursor closes with the last one.
  [[nodiscard]] bool defersClose(const ResultSetID& resultSet) override;
  // Releases every kept handle and its reader (their transaction ends); the
  // cursors that waited for them close now.
  void clearLOBs() noexcept override;
  void release() noexcept override;

  // LOBReadHost: errors go to the connection's error object.
  [[nodiscard]] Connection* getLOBConnection() const noexcept override;
  [[nodiscard]] ConnectionItem& getLOBItem() noexcept override;
  VELQOR_Retcode getLOBData(LOB& lob, void* data, std::int64_t* lengthIndicator, std::int64_t size,
                            std::int64_t& position, bool terminate, std::int64_t& written) override;
  std::int64_t getLOBLength(LOB& lob) override;
  VELQOR_Retcode findInLOB(LOB& lob, const void* pattern, std::int64_t patternLength, int encoding, std::int64_t start,
                           std::int64_t& found) override;
  void onLOBClosed(LOB& lob) noexcept override;

  // FetchCommandHost over the connection.
  [[nodiscard]] RuntimeItem getRuntimeItem() const override;
  [[nodiscard]] RequestConnection& getRequestConnection() override;
  VELQOR_Retcode getRequestPacket(RequestPacket& packet, Error& error) override;
  int joinToCurrentTransaction(int physicalConnectionID, Error& error) override;
  [[nodiscard]] bool isAutoCommit() const override;
  [[nodiscard]] unsigned getQueryTimeout() const override { return 0; }
  void countFetch() override {}
  VELQOR_Retcode sqlaexecute(int connectionID, RequestPacket& packet, ReplyPacket& reply, std::uint32_t flags,
                             Error& error) override;
  VELQOR_Retcode sqlasend(int connectionID, RequestPacket& packet, std::uint32_t flags, Error& error) override;

  // TranslatorHost over the connection.
  [[nodiscard]] mion::allocator& getTranslatorAllocator() noexcept override;
  [[nodiscard]] Conversion::TranslatorSettings getTranslatorSettings() const noexcept override;
  [[nodiscard]] Tracer* getTranslatorTracer() const noexcept override;
  void addClientError(ErrorCode code, std::int32_t nativeCode, const char* sqlState,
                      const char* message) noexcept override;

 private:
  struct KeptResultSet {
    std::int64_t count = 0;
    bool closePending = false;
  };
  // The reader of a hosted handle; null (error 118 recorded) otherwise.
  Conversion::ReadLOB* readerOf(const LOB& lob);

  Connection& m_connection;
  ReadLOBHost m_readers;
  LOBHost m_handles;
  mion::map<ResultSetID, KeptResultSet> m_resultSets;
  mion::map<std::int64_t, ResultSetID> m_resultSetOf;  // by LOB index
  const Conversion::ReadLOB* m_lastRead = nullptr;
};

}  // namespace VELQOR
