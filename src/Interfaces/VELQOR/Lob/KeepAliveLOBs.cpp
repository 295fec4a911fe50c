/*
 * Keeps LOB handles and their readers usable on the connection after registration, and holds back
 * the closing of cursors they depend on. registerLOB files the reader, the handle and the result
 * set under one LOB index; reads, length queries and searches find the reader again by that index
 * and pass this object on as the host for requests and errors, which it forwards to the
 * connection. A count per result set ties both ends together: defersClose marks a wanted close,
 * and onLOBClosed or clearLOBs carries it out.
 */
#include "Interfaces/VELQOR/Lob/KeepAliveLOBs.hpp"

#include <cstring>
#include <new>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"

namespace VELQOR {

// The containers all use the connection's allocator, so the connection must outlive this object.
KeepAliveLOBs::KeepAliveLOBs(Connection& connection)
    : m_connection(connection),
      m_readers(connection.getAllocator()),
      m_handles(connection.getAllocator()),
      m_resultSets(connection.getAllocator()),
      m_resultSetOf(connection.getAllocator()) {}

KeepAliveLOBs::~KeepAliveLOBs() = default;

KeepAliveLOBs& KeepAliveLOBs::of(Connection& connection) {
  if (connection.keptLOBs() == nullptr) {
    void* memory = connection.getAllocator().allocate(sizeof(KeepAliveLOBs));
    connection.setKeptLOBs(new (memory) KeepAliveLOBs(connection));
  }
  // The downcast holds only while nothing but a KeepAliveLOBs is set as the connection's kept
  // LOBs.
  return static_cast<KeepAliveLOBs&>(*connection.keptLOBs());
}

void KeepAliveLOBs::release() noexcept {
  // Fetched before the destructor runs, because m_connection is a member and must not be read
  // afterwards.
  mion::allocator& allocator = m_connection.getAllocator();
  this->~KeepAliveLOBs();
  allocator.deallocate(this);
}

void KeepAliveLOBs::clearLOBs() noexcept {
  m_handles.clearLOBs();
  m_readers.clearReadLOBs();
  // The readers are gone, so a remembered pointer would dangle.
  m_lastRead = nullptr;
  m_resultSetOf.clear();
  for (auto it = m_resultSets.begin(); it != m_resultSets.end(); ++it) {
    // The close waited for these LOBs; its outcome is not this call's.
    if (it->second.closePending) (void)m_connection.dropCursor(it->first, m_connection.m_error, nullptr);
  }
  m_resultSets.clear();
  m_connection.clearError();
}

// Registers in three steps, each failure undoing the ones before it. On NOT_OK both objects are
// destroyed, so the caller must not touch reader or lob again.
VELQOR_Retcode KeepAliveLOBs::registerLOB(Conversion::ReadLOB* reader, LOB* lob, const ResultSetID& resultSet,
                                          Error& error) {
  auto drop = [&](bool readerTaken) {
    // Needs the row from lob, so it must come before the handle is destroyed.
    if (readerTaken) m_readers.removeReadLOB(1, lob->getRow());
    mion::allocator& allocator = lob->getAllocator();
    lob->~LOB();
    allocator.deallocate(lob);
    error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  };
  // Not taken, the reader is destroyed already (memory short; an index is never used twice).
  if (m_readers.addReadLOB(reader) != reader) return drop(false);
  try {
    m_handles.addLOB(lob);
  } catch (...) {
    return drop(true);
  }
  // The count is changed last: if anything here throws, no count has to be taken back, only the
  // handle, the index entry and the reader.
  try {
    m_resultSetOf.insert(lob->getRow(), resultSet);
    auto found = m_resultSets.find(resultSet);
    if (found == m_resultSets.end()) {
      m_resultSets.insert(resultSet, KeptResultSet{1, false});
    } else {
      ++found->second.count;
    }
  } catch (...) {
    m_handles.removeLOB(lob);
    m_resultSetOf.erase(lob->getRow());
    return drop(true);
  }
  return VELQOR_OK;
}

// Not a pure query: a true answer also records that the close is wanted, and the caller must then
// leave the cursor open. An entry whose count fell to 0 without a pending close stays in the map,
// hence the test of the count.
bool KeepAliveLOBs::defersClose(const ResultSetID& resultSet) {
  auto found = m_resultSets.find(resultSet);
  if (found == m_resultSets.end() || found->second.count <= 0) return false;
  found->second.closePending = true;
  return true;
}

Connection* KeepAliveLOBs::getLOBConnection() const noexcept { return &m_connection; }

ConnectionItem& KeepAliveLOBs::getLOBItem() noexcept { return m_connection; }

Tracer* KeepAliveLOBs::getTranslatorTracer() const noexcept { return m_connection.getTracer(); }

// Callers that report to the application clear the connection's error first, so that
// ERR_INVALID_LOB is not mixed with an older error.
Conversion::ReadLOB* KeepAliveLOBs::readerOf(const LOB& lob) {
  Conversion::ReadLOB* reader = m_readers.getReadLOB(1, lob.getRow());
  if (reader == nullptr) m_connection.m_error.setRuntimeError(m_connection, ERR_INVALID_LOB);
  return reader;
}

// A position above 0 says where to read; 0 or less continues where this reader stands, provided it
// was the last one used. For example, after reading A, then B, a read of A with position 0 starts
// at 1 again. On return position holds the reader's new place, whatever the return code, unless no
// reader was found.
VELQOR_Retcode KeepAliveLOBs::getLOBData(LOB& lob, void* data, std::int64_t* lengthIndicator, std::int64_t size,
                                         std::int64_t& position, bool terminate, std::int64_t& written) {
  m_connection.clearError();
  if (ostream* os = statementSqlTrace(m_connection.getTracer(), 4)) {
    *os << "\n::LOB GETDATA (KEEPALIVE)\nINDEX: " << lob.getRow() << "\n";
  }
  Conversion::ReadLOB* reader = readerOf(lob);
  if (reader == nullptr) return VELQOR_NOT_OK;
  // Another LOB read in between: this one starts from the beginning unless told otherwise.
  if (reader != m_lastRead) {
    m_lastRead = reader;
    reader->setPosition(1);
  }
  if (position > 0) reader->setPosition(position);
  const VELQOR_Retcode rc = m_readers.getData(*reader, lob.getDataHostType(), data, size, lengthIndicator, terminate,
                                              *this, m_connection.m_error, *this, &written);
  position = reader->getPosition();
  return rc;
}

std::int64_t KeepAliveLOBs::getLOBLength(LOB& lob) {
  m_connection.clearError();
  if (ostream* os = statementSqlTrace(m_connection.getTracer(), 4)) {
    *os << "\n::LOB GETLENGTH (KEEPALIVE)\nINDEX: " << lob.getRow() << "\n";
  }
  const Conversion::ReadLOB* reader = readerOf(lob);
  if (reader == nullptr) return -1;
  // Counted in characters only for a CESU-8 character reader with a non-binary host type,
  // otherwise in bytes. A negative length is reported as -1, the same answer as for a missing
  // reader.
  const std::int64_t length = lob.getDataHostType() == VELQOR_HOSTTYPE_BINARY            ? reader->getByteLength()
                              : reader->getKind() == Conversion::ReadLOB::CharacterCESU8 ? reader->getCharacterLength()
                                                                                         : reader->getByteLength();
  return length < 0 ? -1 : length;
}

VELQOR_Retcode KeepAliveLOBs::findInLOB(LOB& lob, const void* pattern, std::int64_t patternLength, int encoding,
                                        std::int64_t start, std::int64_t& found) {
  m_connection.clearError();
  if (ostream* os = statementSqlTrace(m_connection.getTracer(), 4)) {
    *os << "\n::LOB SEARCH(KEEPALIVE) \nSTART POSITION: " << start << "\n";
  }
  Conversion::ReadLOB* reader = readerOf(lob);
  if (reader == nullptr) return VELQOR_NOT_OK;
  // Counts as a use of this LOB, so a following getLOBData with position 0 does not go back to 1.
  m_lastRead = reader;
  return m_readers.findLOB(*reader, pattern, patternLength, encoding, start, found, *this, m_connection.m_error, *this);
}

void KeepAliveLOBs::onLOBClosed(LOB& lob) noexcept {
  const std::int64_t index = lob.getRow();
  // Compared before the reader is removed, while the lookup can still find it.
  if (m_lastRead == m_readers.getReadLOB(1, index)) m_lastRead = nullptr;
  m_readers.removeReadLOB(1, index);
  auto of = m_resultSetOf.find(index);
  if (of == m_resultSetOf.end()) return;
  // A copy, since the erase below invalidates the map entry it comes from.
  const ResultSetID resultSet = of->second;
  m_resultSetOf.erase(of);
  auto kept = m_resultSets.find(resultSet);
  if (kept == m_resultSets.end()) return;
  // With two kept LOBs and a pending close, the first close leaves count 1 and returns; the second
  // reaches 0 and drops the cursor. Without a pending close the entry stays at 0, and a later
  // registerLOB counts it up again.
  if (--kept->second.count > 0 || !kept->second.closePending) return;
  // Erased before the drop, so defersClose no longer holds this cursor back.
  m_resultSets.erase(kept);
  // The cursor's close waited for its last kept LOB; its outcome is not this close's.
  (void)m_connection.dropCursor(resultSet, m_connection.m_error, nullptr);
  m_connection.clearError();
}

RuntimeItem KeepAliveLOBs::getRuntimeItem() const { return m_connection; }

RequestConnection& KeepAliveLOBs::getRequestConnection() { return m_connection; }

VELQOR_Retcode KeepAliveLOBs::getRequestPacket(RequestPacket& packet, Error& error) {
  return m_connection.getRequestPacket(packet, error, 0);
}

int KeepAliveLOBs::joinToCurrentTransaction(int physicalConnectionID, Error& error) {
  return m_connection.joinHeldToCurrentTransaction(physicalConnectionID, error);
}

bool KeepAliveLOBs::isAutoCommit() const { return m_connection.m_autoCommit; }

// The flags cross the host interface as a plain number and regain the connection's own type here.
VELQOR_Retcode KeepAliveLOBs::sqlaexecute(int connectionID, RequestPacket& packet, ReplyPacket& reply,
                                          std::uint32_t flags, Error& error) {
  return m_connection.sqlaexecute(connectionID, packet, reply, Connection::ExecutionFlags(flags), error, false, true);
}

VELQOR_Retcode KeepAliveLOBs::sqlasend(int connectionID, RequestPacket& packet, std::uint32_t flags, Error& error) {
  return m_connection.sqlasend(connectionID, packet, Connection::ExecutionFlags(flags), error);
}

mion::allocator& KeepAliveLOBs::getTranslatorAllocator() noexcept { return m_connection.getAllocator(); }

// Only cesu8Sql follows the connection; the other settings keep their defaults.
Conversion::TranslatorSettings KeepAliveLOBs::getTranslatorSettings() const noexcept {
  Conversion::TranslatorSettings settings;
  settings.cesu8Sql = m_connection.m_cesu8Sql;
  return settings;
}

// The ErrorCode is not recorded; nativeCode, sqlState and message are. The message must be a
// null-terminated string, as its length is measured here.
void KeepAliveLOBs::addClientError(ErrorCode, std::int32_t nativeCode, const char* sqlState,
                                   const char* message) noexcept {
  m_connection.m_error.addSQLError(nativeCode, Communication::Protocol::ErrorLevelEnum::Error, 0, sqlState, message,
                                   std::strlen(message), VELQOR_StringEncodingType::UTF8);
}

}  // namespace VELQOR
