// The LOB readers of one result (a row set's current rows, or a prepared
// statement's output parameters), found by column and row, and the READLOB
// exchange that fetches their chunks. The host owns its readers and destroys
// them when its results are replaced (clearReadLOBs). No lock of its own:
// callers hold the connection's API mutex.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Lob/ReadLOB.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"
#include "mio/base/impl/map.hpp"

namespace Communication::Protocol {
class Segment;
}

namespace VELQOR {

class Error;
class FetchCommandHost;
class ReplyPacket;

namespace Conversion {
class Translator;
}

class ReadLOBHost {
 public:
  struct ReadLOBKey {
    std::int32_t column = 0;
    std::int64_t row = 0;
    // Row first, then column.
    bool operator<(const ReadLOBKey& other) const noexcept {
      return row != other.row ? row < other.row : column < other.column;
    }
  };
  explicit ReadLOBHost(mion::allocator& allocator) : m_readers(allocator), m_allocator(allocator) {}
  ReadLOBHost(const ReadLOBHost&) = delete;
  ReadLOBHost& operator=(const ReadLOBHost&) = delete;
  ~ReadLOBHost() { clearReadLOBs(); }

  // Takes the reader over; a reader whose key is present already is
  // destroyed and the present one answered.
  Conversion::ReadLOB* addReadLOB(Conversion::ReadLOB* reader) noexcept;
  // Column 0: none. Row 0: the first reader of the column in row order.
  [[nodiscard]] Conversion::ReadLOB* getReadLOB(std::int32_t column, std::int64_t row) noexcept;
  // Asked at every execute: with no reader (the cached one is one of them) nothing is done.
  void clearReadLOBs() noexcept {
    if (!m_readers.empty() || m_cached != nullptr) dropReadLOBs_();
  }
  // Destroys the reader of the column and row, if there is one.
  void removeReadLOB(std::int32_t column, std::int64_t row) noexcept;
  // The first reader (row, then column order) of the locator on its connection; null when none.
  [[nodiscard]] Conversion::ReadLOB* findReadLOB(const LocatorID& locator) const noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return m_readers.size(); }

  // One READLOB request for the reader's pending chunk, its reply applied in
  // place: reply holds it (and takes the previous reply's place, whose chunk
  // the reader keeps first) until the caller has the reader keep it.
  VELQOR_Retcode readLOB(Conversion::ReadLOB& reader, ReplyPacket& reply, FetchCommandHost& host, Error& error,
                         Conversion::TranslatorHost& item);
  // Every entry of the segment's READLOB REPLY to the reader of its locator
  // on the connection; count receives the entries applied. An entry that
  // announces more bytes than the part holds, or names a locator no reader
  // here has, is error 79; the readers before it keep what they took.
  VELQOR_Retcode updateReadLOBs(std::int32_t connectionID, const Communication::Protocol::Segment& segment,
                                Error& error, Tracer* tracer, Conversion::TranslatorHost& item, int& count);
  // The entries of the segment's READLOB REPLY for the reader; an entry that
  // announces more bytes than the part holds, or another locator, is error 79.
  // inPlace: the reader reads the chunk in the segment (see ReadLOB::updateInPlace).
  static VELQOR_Retcode updateSingleReadLOB(Conversion::ReadLOB& reader,
                                            const Communication::Protocol::Segment& segment, Error& error,
                                            Tracer* tracer, Conversion::TranslatorHost& item, int& count,
                                            bool inPlace = false);
  // The reader's value from its position into a buffer of the host type,
  // through the translator's output path, fetching chunks while the transfer
  // needs them; written receives the bytes delivered (the terminator not
  // counted).
  VELQOR_Retcode getData(Conversion::ReadLOB& reader, Conversion::Translator& translator, VELQOR_HostType hostType,
                         void* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator, bool terminate,
                         FetchCommandHost& host, Error& error, Conversion::TranslatorHost& item,
                         std::int64_t* written = nullptr);
  // The same through the reader's own transfers, without a translator, for
  // the data host types of LOB handles (BINARY, ASCII, UTF8, UCS-2, CESU8).
  VELQOR_Retcode getData(Conversion::ReadLOB& reader, VELQOR_HostType hostType, void* buffer, std::int64_t bufferLength,
                         std::int64_t* lengthIndicator, bool terminate, FetchCommandHost& host, Error& error,
                         Conversion::TranslatorHost& item, std::int64_t* written = nullptr);
  // A pattern search from the 1-based start; the found 1-based position, or
  // NO_DATA_FOUND.
  VELQOR_Retcode findLOB(Conversion::ReadLOB& reader, const void* pattern, std::int64_t patternLength,
                         int patternEncoding, std::int64_t start, std::int64_t& found, FetchCommandHost& host,
                         Error& error, Conversion::TranslatorHost& item);

 private:
  void destroy(Conversion::ReadLOB* reader) noexcept;
  // The entries of the READLOB REPLY, each to readerOf(its locator bytes) (null: error 79).
  template <class ReaderOf>
  static VELQOR_Retcode applyReadLOBReply(const Communication::Protocol::Segment& segment, Error& error, Tracer* tracer,
                                          Conversion::TranslatorHost& item, int& count, bool inPlace,
                                          ReaderOf&& readerOf);
  // Transfers (transfer(offset) -> code) and READLOB requests until the transfer needs no more data.
  template <class Transfer>
  VELQOR_Retcode pump(Conversion::ReadLOB& reader, Transfer&& transfer, FetchCommandHost& host, Error& error,
                      Conversion::TranslatorHost& item, std::int64_t* written);

  void dropReadLOBs_() noexcept;

  mion::map<ReadLOBKey, Conversion::ReadLOB*> m_readers;
  mion::allocator& m_allocator;
  Conversion::ReadLOB* m_cached = nullptr;
  ReadLOBKey m_cachedKey;
};

// The READLOB length cap: what a reply of the connection's packet size can carry.
[[nodiscard]] inline std::uint32_t maxLOBRequest(std::uint32_t packetSize) noexcept {
  constexpr std::uint32_t Reserve = 1024;
  return packetSize > 2 * Reserve ? packetSize - Reserve : Reserve;
}

}  // namespace VELQOR
