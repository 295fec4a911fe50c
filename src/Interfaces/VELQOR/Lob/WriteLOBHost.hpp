// The LOB writers of a prepared statement's execute, in the order their
// descriptors went into the rows, and what happens to them around the
// EXECUTE: their data behind the rows, the locators of the LOBs the reply
// leaves open, and the follow-up WRITELOB requests that carry the rest. The
// host owns its writers and destroys them on the next execute or its end.
//
// Data at execute comes in here: sendAfterRows and writeRemaining pass over
// a writer whose value is given at execute time (its descriptor goes empty,
// so the reply names its locator); the statement then finds it
// (getWriteLOB), hands each piece to WriteLOB::setPiece, moves it with
// transferPiece into WRITELOB requests, and ends it with
// setLastDataForLOBWrite or setDataEnd.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Lob/WriteLOB.hpp"
#include "mio/base/impl/vector.hpp"

namespace Communication::Protocol {
class Segment;
}

namespace VELQOR {

class Error;
class FetchCommandHost;
class Tracer;

class WriteLOBHost {
 public:
  explicit WriteLOBHost(mion::allocator& allocator) : m_writers(allocator), m_allocator(allocator) {}
  WriteLOBHost(const WriteLOBHost&) = delete;
  WriteLOBHost& operator=(const WriteLOBHost&) = delete;
  ~WriteLOBHost() { clearWriteLOBs(); }

  // Takes the writer over (destroyed again when the list cannot grow).
  [[nodiscard]] bool addWriteLOB(Conversion::WriteLOB* writer) noexcept;
  [[nodiscard]] Conversion::WriteLOB* getWriteLOB(std::uint32_t parameter, std::int64_t row) const noexcept;
  void clearWriteLOBs() noexcept;
  // Only the writers of the 1-based row (a row that did not fit the request).
  void clearWriteLOBs(std::int64_t row) noexcept;
  [[nodiscard]] bool empty() const noexcept { return m_writers.empty(); }
  [[nodiscard]] const mion::vector<Conversion::WriteLOB*>& writers() const noexcept { return m_writers; }
  // Inline while empty: every execute asks.
  [[nodiscard]] bool hasOpenWriters() const noexcept { return !m_writers.empty() && hasOpenWriter_(); }

  // Every open writer's data behind the rows, in order, until one fills the
  // part: OK, DATA_TRUNC (the rest follows in WRITELOB requests), NEED_DATA
  // or NOT_OK.
  VELQOR_Retcode sendAfterRows(Communication::Protocol::ParametersPart& part, Conversion::TranslatorHost& item,
                               std::uint32_t reserve, bool deferLastRowLob);
  // The locators of the reply's WRITELOB REPLY, in order, to the open writers
  // in order; a count that differs is error 131 or 132.
  VELQOR_Retcode assignLocators(const Communication::Protocol::Segment& reply, std::int32_t connectionID, Error& error,
                                Tracer* tracer);
  // WRITELOB requests until every open writer (LOB handles excepted) is
  // complete. Called once the EXECUTE's reply came: a writer complete before
  // a request, and every one when it returns OK, is acknowledged.
  VELQOR_Retcode writeRemaining(FetchCommandHost& host, Error& error, Conversion::TranslatorHost& item);
  // row(r) for the 1-based row of each writer whose whole value no reply
  // acknowledged (in writer order, so in row order; a row may come twice).
  template <class Row>
  void forEachUnacknowledgedRow(Row row) const {
    for (const Conversion::WriteLOB* writer : m_writers) {
      if (!writer->isAcknowledged()) row(writer->getRow());
    }
  }

 private:
  [[nodiscard]] bool hasOpenWriter_() const noexcept;
  void destroy(Conversion::WriteLOB* writer) noexcept;

  mion::vector<Conversion::WriteLOB*> m_writers;
  mion::allocator& m_allocator;
};

}  // namespace VELQOR
