/*
 * Forwards the table calls of a prepared statement and serves its reader and writer handles. The
 * statement caches one handle of each kind, tied to the implementation object and the generation
 * number it was made from. Calls on a handle go through the statement's forward, which takes the
 * connection lock, and then check with current() that both still match. A stale handle answers
 * with a failure or neutral value and leaves its stored pointer alone; asking the statement again
 * replaces it.
 */
#include "Interfaces/VELQOR/Public/VELQOR_Itab.hpp"

#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItemForward.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_StatementStorage.hpp"

#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/ItabTransfer.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"

namespace VELQOR {

namespace {

// The cast is unchecked. It relies on the item coming from the forward of a prepared statement's
// handle, as it does for the callers below.
PreparedStatement& asPrepared(ConnectionItem& item) noexcept { return static_cast<PreparedStatement&>(item); }

// The statement's current reader when it is the one the handle was made for.
ItabReader* current(ConnectionItem& item, ItabReader* reader, std::uint64_t generation) {
  PreparedStatement& statement = asPrepared(item);
  // The stored pointer is compared, not followed, so the test works even when that reader no
  // longer exists. The generation covers a later reader at the same address: a handle made at
  // generation 4 gives null once the statement is at 5.
  return statement.getItabReader() == reader && statement.getItabGeneration() == generation ? reader : nullptr;
}

ItabWriter* current(ConnectionItem& item, ItabWriter* writer, std::uint64_t generation) {
  PreparedStatement& statement = asPrepared(item);
  // If both writers are null and the generations agree, the result is still null, so null means
  // the writer must not be used in either case.
  return statement.getItabWriter() == writer && statement.getItabGeneration() == generation ? writer : nullptr;
}

}  // namespace

VELQOR_Retcode VELQOR_PreparedStatement::setTableParameter(unsigned paramIndex, unsigned rowCount, bool isLast,
                                                           unsigned rowSize) {
  return forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    return asPrepared(item).setTableParameter(paramIndex, rowCount, isLast, rowSize);
  });
}

VELQOR_Retcode VELQOR_PreparedStatement::executeItab(void* parameterBlock, bool isLocalOperation) {
  // The VELQOR_NOT_OK argument makes Result a VELQOR_Retcode, which selects forward's branch for
  // statement outcomes. There a failure or a std::bad_alloc is handled together with the reply
  // count taken before the call.
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asPrepared(item).executeItab(parameterBlock, isLocalOperation); });
}

VELQOR_ItabReader* VELQOR_PreparedStatement::getItabReader() {
  return forward(static_cast<VELQOR_ItabReader*>(nullptr), false, [this](ConnectionItem& item) -> VELQOR_ItabReader* {
    ItabReader* reader = asPrepared(item).getItabReader();
    if (reader == nullptr || getStatementStorage() == nullptr) return nullptr;
    const std::uint64_t generation = asPrepared(item).getItabGeneration();
    // While reader and generation both match, repeated calls return the same handle. Once either
    // differs, the old handle is freed, and pointers to it from earlier calls are no longer valid.
    if (m_itabReader != nullptr && m_itabReader->m_reader == reader && m_itabReader->m_generation == generation) {
      return m_itabReader;
    }
    mion::allocator& allocator = getStatementStorage()->m_allocator;
    // The old handle's destructor calls close(), which enters forward on this statement again;
    // that works because the connection lock is recursive. The handle no longer matches current(),
    // so its close() does not touch the implementation.
    deleteOnAllocator(allocator, m_itabReader);
    // Without memory this stores null, so the next call tries again instead of finding the freed
    // handle.
    m_itabReader = newOnAllocator<VELQOR_ItabReader>(allocator, this, reader, generation);
    return m_itabReader;
  });
}

VELQOR_ItabWriter* VELQOR_PreparedStatement::getItabWriter() {
  return forward(static_cast<VELQOR_ItabWriter*>(nullptr), false, [this](ConnectionItem& item) -> VELQOR_ItabWriter* {
    ItabWriter* writer = asPrepared(item).getItabWriter();
    if (writer == nullptr || getStatementStorage() == nullptr) return nullptr;
    // Reader and writer share one generation number, so a change of it makes both cached handles
    // stale.
    const std::uint64_t generation = asPrepared(item).getItabGeneration();
    if (m_itabWriter != nullptr && m_itabWriter->m_writer == writer && m_itabWriter->m_generation == generation) {
      return m_itabWriter;
    }
    mion::allocator& allocator = getStatementStorage()->m_allocator;
    deleteOnAllocator(allocator, m_itabWriter);
    m_itabWriter = newOnAllocator<VELQOR_ItabWriter>(allocator, this, writer, generation);
    return m_itabWriter;
  });
}

// The public getters share this lock and staleness check and differ only in the member function
// they pass as read. A stale handle gives 0, which a caller cannot tell from a measured 0.
std::int64_t VELQOR_ItabReader::statistic_(std::int64_t (ConnectionItem::*read)(const char*) const) const {
  return m_statement->forward(std::int64_t(0), false, [&](ConnectionItem& item) {
    return current(item, m_reader, m_generation) != nullptr ? (m_reader->*read)("ITAB READER") : std::int64_t(0);
  });
}

// Closing goes through m_statement, so the statement's handle must still exist when this one is
// destroyed. The return code is dropped because a destructor has no way to hand it on.
VELQOR_ItabReader::~VELQOR_ItabReader() { (void)close(); }

VELQOR_Retcode VELQOR_ItabReader::read(unsigned maxFetchSize) {
  return m_statement->forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    // A stale reader fails here, while close() below answers OK for it.
    if (m_reader == nullptr || current(item, m_reader, m_generation) == nullptr) return VELQOR_NOT_OK;
    return m_reader->read(maxFetchSize);
  });
}

VELQOR_Retcode VELQOR_ItabReader::close() {
  return m_statement->forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    // Nothing is left to close for a stale handle, so this counts as success and close() may be
    // repeated. VELQOR_NOT_OK can still come from forward when the statement has no storage or
    // item.
    if (m_reader == nullptr || current(item, m_reader, m_generation) == nullptr) return VELQOR_OK;
    return m_reader->close();
  });
}

const char* VELQOR_ItabReader::getWorkloadReplayResultHash() const {
  return m_statement->forward(static_cast<const char*>(nullptr), false, [&](ConnectionItem& item) -> const char* {
    return current(item, m_reader, m_generation) != nullptr ? m_reader->getWorkloadReplayResultHash() : nullptr;
  });
}

bool VELQOR_ItabReader::hasWorkloadReplayResultHash() const {
  return m_statement->forward(false, false, [&](ConnectionItem& item) {
    // The staleness check comes first, so m_reader is followed only when it is the statement's
    // current reader.
    return current(item, m_reader, m_generation) != nullptr && m_reader->hasWorkloadReplayResultHash();
  });
}

void VELQOR_ItabReader::clearWorkloadReplayResultHash() {
  (void)m_statement->forward(0, false, [&](ConnectionItem& item) {
    if (current(item, m_reader, m_generation) != nullptr) m_reader->clearWorkloadReplayResultHash();
    // A dummy value: forward takes its failure result as a parameter, so Result cannot be void.
    return 0;
  });
}

VELQOR_WorkloadReplayContext* VELQOR_ItabReader::getWorkloadReplayContext() {
  return m_statement->forward(static_cast<VELQOR_WorkloadReplayContext*>(nullptr), false,
                              [&](ConnectionItem& item) -> VELQOR_WorkloadReplayContext* {
                                if (current(item, m_reader, m_generation) == nullptr) return nullptr;
                                // Once set, the context is not fetched again, and later calls
                                // return the same address. This holds because a handle does not
                                // move to another reader; a new reader or generation gets a new
                                // handle.
                                if (!m_workloadReplay.isSet()) {
                                  m_workloadReplay.setContext(m_reader->getWorkloadReplayContext());
                                }
                                return &m_workloadReplay;
                              });
}

std::int64_t VELQOR_ItabReader::getServerProcessingTime() const {
  return statistic_(&ConnectionItem::getServerProcessingTime);
}
std::int64_t VELQOR_ItabReader::getServerCPUTime() const { return statistic_(&ConnectionItem::getServerCPUTime); }
std::int64_t VELQOR_ItabReader::getServerMemoryUsage() const {
  return statistic_(&ConnectionItem::getServerMemoryUsage);
}

std::int64_t VELQOR_ItabWriter::statistic_(std::int64_t (ConnectionItem::*read)(const char*) const) const {
  return m_statement->forward(std::int64_t(0), false, [&](ConnectionItem& item) {
    return current(item, m_writer, m_generation) != nullptr ? (m_writer->*read)("ITAB WRITER") : std::int64_t(0);
  });
}

// Destroying a handle that is still current closes the implementation's writer. One being replaced
// by getItabWriter is already stale and closes nothing. As with the reader, the statement's handle
// must still exist.
VELQOR_ItabWriter::~VELQOR_ItabWriter() { close(); }

VELQOR_Retcode VELQOR_ItabWriter::write() {
  return m_statement->forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    // Writing through a stale handle is refused, so rows meant for an earlier execution cannot
    // reach the writer of a later one.
    if (m_writer == nullptr || current(item, m_writer, m_generation) == nullptr) return VELQOR_NOT_OK;
    return m_writer->write();
  });
}

void VELQOR_ItabWriter::close() {
  // The int 0 takes forward's plain branch, without the reply count, and the outcome is not
  // reported to the caller. A stale or null writer is skipped silently.
  m_statement->forward(0, false, [&](ConnectionItem& item) {
    if (m_writer != nullptr && current(item, m_writer, m_generation) != nullptr) m_writer->close();
    return 0;
  });
}

std::int64_t VELQOR_ItabWriter::getServerProcessingTime() const {
  return statistic_(&ConnectionItem::getServerProcessingTime);
}
std::int64_t VELQOR_ItabWriter::getServerCPUTime() const { return statistic_(&ConnectionItem::getServerCPUTime); }
std::int64_t VELQOR_ItabWriter::getServerMemoryUsage() const {
  return statistic_(&ConnectionItem::getServerMemoryUsage);
}

}  // namespace VELQOR
