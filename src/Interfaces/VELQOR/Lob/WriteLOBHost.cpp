/*
 * Owns the LOB writers of a statement and drives their data to the server. Rows go out first, with
 * as much LOB data behind them as fits; the reply then assigns locators to the writers still open,
 * and WRITELOB requests carry the rest. The order of the writer list is shared state: it decides
 * both the sending order and which locator belongs to which writer.
 */
#include "Interfaces/VELQOR/Lob/WriteLOBHost.hpp"

#include "Interfaces/VELQOR/Lob/LOBRequest.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"

namespace VELQOR {

namespace Protocol = Communication::Protocol;
using Conversion::WriteLOB;

// Ownership passes with the call: if the list cannot grow, the writer is destroyed here and the
// caller must not touch it again.
bool WriteLOBHost::addWriteLOB(WriteLOB* writer) noexcept {
  if (writer == nullptr) return false;
  try {
    m_writers.push_back(writer);
  } catch (...) {
    destroy(writer);
    return false;
  }
  return true;
}

WriteLOB* WriteLOBHost::getWriteLOB(std::uint32_t parameter, std::int64_t row) const noexcept {
  for (WriteLOB* writer : m_writers) {
    if (writer->getColumn() == parameter && writer->getRow() == row) return writer;
  }
  return nullptr;
}

// The writer's memory comes from m_allocator, so destruction and release are separate steps; the
// virtual destructor lets a copying writer free its buffer too.
void WriteLOBHost::destroy(WriteLOB* writer) noexcept {
  writer->~WriteLOB();
  m_allocator.deallocate(writer);
}

void WriteLOBHost::clearWriteLOBs() noexcept {
  for (WriteLOB* writer : m_writers) destroy(writer);
  m_writers.clear();
}

// Compacts in place and keeps the order of the survivors: with rows 1, 2, 1, 3, clearing row 1
// leaves 2, 3 in front, and the stale tail pointers are popped without being destroyed again.
void WriteLOBHost::clearWriteLOBs(std::int64_t row) noexcept {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m_writers.size(); ++i) {
    if (m_writers[i]->getRow() == row) {
      destroy(m_writers[i]);
    } else {
      m_writers[kept++] = m_writers[i];
    }
  }
  while (m_writers.size() > kept) m_writers.pop_back();
}

// Counts writers fed at execute or through a handle as well, unlike the selection in
// writeRemaining.
bool WriteLOBHost::hasOpenWriter_() const noexcept {
  for (const WriteLOB* writer : m_writers) {
    if (!writer->isComplete()) return true;
  }
  return false;
}

VELQOR_Retcode WriteLOBHost::sendAfterRows(Protocol::ParametersPart& part, Conversion::TranslatorHost& item,
                                           std::uint32_t reserve, bool deferLastRowLob) {
  for (WriteLOB* writer : m_writers) {
    // A value given at execute comes after the EXECUTE, from the exchange.
    if (writer->isComplete() || writer->isAtExecute()) continue;
    const VELQOR_Retcode rc = writer->transferStream(part, item, true, reserve, deferLastRowLob);
    // DATA_TRUNC also ends the loop: the part is full, so later writers stay open for the WRITELOB
    // requests.
    if (rc != VELQOR_OK) return rc;
  }
  return VELQOR_OK;
}

// Matches 8-byte locators to the open writers by position; complete writers take none. The third
// open writer reads bytes 16 to 23, so the part must hold at least 24. Too few or too many
// locators is an error, but those already assigned stay in place.
VELQOR_Retcode WriteLOBHost::assignLocators(const Protocol::Segment& reply, std::int32_t connectionID, Error& error,
                                            Tracer* tracer) {
  const Protocol::Part part =
      reply.isEmpty() ? Protocol::Part() : reply.FindPart(Protocol::PartKindEnum::WriteLobReply);
  const int count = part.isEmpty() ? 0 : part.getArgumentCount();
  const int length = part.getBufferLength();
  int next = 0;
  for (WriteLOB* writer : m_writers) {
    if (writer->isComplete()) continue;
    if (next >= count || length < 8 * (next + 1)) {
      error.setRuntimeError(tracer, ERR_MISSING_LOB_LOCATOR);
      return VELQOR_NOT_OK;
    }
    writer->assignLocator(part.getReadData() + 8 * next, connectionID);
    ++next;
  }
  if (next != count) {
    error.setRuntimeError(tracer, ERR_TOO_MANY_LOB_LOCATORS, count);
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

// Each round sends one request and repeats until no writer it may feed is open. Locators must have
// been assigned before, since the first open writer's locator names the connection to use.
VELQOR_Retcode WriteLOBHost::writeRemaining(FetchCommandHost& host, Error& error, Conversion::TranslatorHost& item) {
  for (;;) {
    WriteLOB* first = nullptr;
    for (WriteLOB* writer : m_writers) {
      // Completed by the EXECUTE or the last WRITELOB, whose reply came.
      if (writer->isComplete()) writer->setAcknowledged();
      if (first == nullptr && !writer->isComplete() && !writer->isHandleHostType() && !writer->isAtExecute()) {
        first = writer;
      }
    }
    if (first == nullptr) return VELQOR_OK;
    VELQOR_Retcode outcome = VELQOR_OK;
    ReplyPacket reply;
    const VELQOR_Retcode rc =
        exchangeLOBRequest(host, Protocol::MessageTypeEnum::WriteLob, first->getLocator().connectionID, reply, error,
                           [&](Protocol::RequestSegment& segment) {
                             Protocol::Part part = segment.AddPart(Protocol::PartKindEnum::WriteLobRequest, 0);
                             if (part.isEmpty()) {
                               error.setRuntimeError(host.getRuntimeItem().tracer, ERR_INVALID_REQUEST_PACKET);
                               return false;
                             }
                             for (WriteLOB* writer : m_writers) {
                               if (writer->isComplete() || writer->isHandleHostType() || writer->isAtExecute()) {
                                 continue;
                               }
                               // Positions from the previous request point into another packet, so
                               // each round must make its entries afresh.
                               writer->resetPartPositions();
                               bool partFull = false;
                               outcome = writer->transferStream(part, item, true, false, &partFull);
                               // On DATA_TRUNC the filled part is still sent, and the next round
                               // continues from the writer's kept position.
                               if (outcome != VELQOR_OK) break;
                             }
                             if (outcome == VELQOR_NOT_OK || outcome == VELQOR_NEED_DATA) return false;
                             // A request without an entry would move no data, and the outer loop
                             // would never finish.
                             if (part.getArgumentCount() == 0) {
                               error.setRuntimeError(host.getRuntimeItem().tracer, ERR_REQUEST_PACKET_FULL);
                               return false;
                             }
                             segment.ClosePart(part);
                             return true;
                           });
    // Tested before rc, because the callback refuses to send in this case and the caller must be
    // able to tell it from a failure.
    if (outcome == VELQOR_NEED_DATA) return VELQOR_NEED_DATA;
    if (rc != VELQOR_OK) {
      // The writer's own error lies in the item; the request's in error.
      return VELQOR_NOT_OK;
    }
  }
}

}  // namespace VELQOR
