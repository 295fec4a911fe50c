// Reply parsing: a statement's reply turned into its results (function code,
// rows affected, warnings) and, for a query, one result set per server result
// with its fetch information and the rows the reply already carries.
#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorCollection.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/ResultSet/FetchChunk.hpp"
#include "Interfaces/VELQOR/ResultSet/FetchInfo.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfoTrace.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "api/Communication/Protocol/EnumPrinters.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/MultiLineOptionParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/PartitionParts.hpp"
#include "api/Communication/Protocol/ReplySegment.hpp"
#include "mio/base/impl/auto_ptr.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

using Communication::Protocol::Part;
using Communication::Protocol::PartAttributesEnum;
using Communication::Protocol::PartKindEnum;
using Conversion::TranslatorCollection;

namespace {

// The enumerator is a bit position, not a mask: position 2 gives 4. Only positions 0 to 7 fit the
// one-byte attribute field; a higher one would be cut to 0 by the cast.
constexpr unsigned char attributeBit(PartAttributesEnum attribute) {
  return static_cast<unsigned char>(1u << int(attribute));
}

// The underlying type matches m_functionCode, so the codes compare without conversion surprises.
// Of the two procedure call codes, only 9 takes the path in parseResult that builds result sets.
enum FunctionCodes : std::int16_t {
  FcDDL = 1,
  FcInsert = 2,
  FcUpdate = 3,
  FcDelete = 4,
  FcSelect = 5,
  FcSelectForUpdate = 6,
  FcDbProcedureCall = 8,
  FcDbProcedureCallWithResult = 9,
  FcCommit = 11,
  FcRollback = 12
};

// Pairs with deleteCollection: the object sits in memory from the allocator, so a plain delete
// must not be used on it.
TranslatorCollection* newCollection(mion::allocator& allocator) {
  void* memory = allocator.allocate(sizeof(TranslatorCollection));
  return new (memory) TranslatorCollection(allocator);
}

// Null is accepted because handed over entries and borrowed collections reach this as null. The
// allocator is fetched first, since the collection can no longer be asked for it once it is
// destroyed.
void deleteCollection(TranslatorCollection* collection) noexcept {
  if (collection == nullptr) return;
  mion::allocator& allocator = collection->getAllocator();
  collection->~TranslatorCollection();
  allocator.deallocate(collection);
}

// The collections a parse made: destroyed at its end unless a result set took them.
class CollectionsOfParse {
 public:
  explicit CollectionsOfParse(mion::allocator& allocator) : m_owned(allocator) {}
  CollectionsOfParse(const CollectionsOfParse&) = delete;
  CollectionsOfParse& operator=(const CollectionsOfParse&) = delete;
  ~CollectionsOfParse() {
    for (TranslatorCollection* collection : m_owned) deleteCollection(collection);
  }
  // Room is reserved before the collection exists, so the push_back has no need to grow the
  // vector; a failed growth at that point would leave the new collection without an owner.
  TranslatorCollection* make(mion::allocator& allocator) {
    m_owned.reserve(m_owned.size() + 1);
    TranslatorCollection* collection = newCollection(allocator);
    m_owned.push_back(collection);
    return collection;
  }
  // A result set owns it from here on.
  void handOver(const TranslatorCollection* collection) noexcept {
    // The entry is nulled, not removed, and the destructor then skips it. A pointer that is not in
    // the list, such as the caller's own columns, changes nothing.
    for (auto& owned : m_owned) {
      if (owned == collection) owned = nullptr;
    }
  }

 private:
  mion::vector<TranslatorCollection*> m_owned;
};

// Gives the memory back when the constructor throws, then passes the exception on. The constructor
// call comes in as a callable because the two users build the result set from different arguments.
template <class Construct>
ResultSet* newResultSet(mion::allocator& allocator, Construct construct) {
  void* memory = allocator.allocate(sizeof(ResultSet));
  try {
    return construct(memory);
  } catch (...) {
    allocator.deallocate(memory);
    throw;
  }
}

}  // namespace

// Checks that there is a first segment to read, then parses that segment only. The physical
// connection ID goes along because each result set ID made from the reply is tied to the
// connection that sent it.
VELQOR_Retcode Statement::parseResult(ReplyPacket& reply, bool& changed, const TranslatorCollection* columns) {
  if (reply.isEmpty() || reply.getNumberOfSegments() < 1 || reply.GetFirstSegment().isEmpty()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
    return VELQOR_NOT_OK;
  }
  Communication::Protocol::ReplySegment segment = reply.GetFirstSegment();
  return parseResult(segment, changed, reply.getPhysicalConnectionId(), columns);
}

// Works in two stages: the loop over the parts only collects IDs, rows, descriptions and options,
// and the result sets are built after it, when everything belonging to them is known. changed
// tells the caller that routing information or a new column description arrived. Running out of
// memory in either stage is recorded as an error and returned as VELQOR_NOT_OK.
VELQOR_Retcode Statement::parseResult(Communication::Protocol::ReplySegment& segment, bool& changed, int connectionID,
                                      const TranslatorCollection* columns) {
  Connection& c = connection();
  Tracer* tracer = getConnectionTracer();
  // Must be set before the parts are read, because extractRowsAffected looks at it to interpret a
  // count of -1.
  m_functionCode = static_cast<std::int16_t>(segment.getFunctionCode().raw());
  // Reset for each reply, so that a true value always refers to the latest one.
  m_resultDescribedAnew = false;
  addExecuteStatistic();
  // COMMIT and ROLLBACK replies (function codes 11 and 12) are counted, end the
  // transaction and reach the statements through the reply's transaction
  // action in the request cycle already; hooking them here too would count twice.
  const std::int16_t functionCode = getFunctionCode();
  // Prepared texts may describe what the DDL just changed.
  if (functionCode == FcDDL) c.onDDL();

  mion::allocator& allocator = getAllocator();
  try {
    // Declared inside the try block, so every return and every exception below destroys the
    // collections that no result set has taken.
    CollectionsOfParse made(allocator);
    // Starts as the nil ID on this connection; a query reply without a ResultSetId part still gets
    // its result set under this ID.
    ResultSetID firstID(ResultSetID::nil().getID(), connectionID);
    mion::vector<ResultSetID> furtherIDs(allocator);
    int idCount = 0;
    Communication::Protocol::ResultSetPart firstRows;
    mion::vector<Communication::Protocol::ResultSetPart> furtherRows(allocator);
    // The caller's columns serve as the first description until the reply brings a different one.
    // The cast does not pass on ownership: they are marked as borrowed further down and are not
    // deleted here.
    TranslatorCollection* firstColumns = const_cast<TranslatorCollection*>(columns);
    mion::vector<TranslatorCollection*> furtherColumns(allocator);
    int metadataCount = 0;
    bool metadataReplaced = false;
    bool routingSeen = false;
    long long rowsAffected = 0;
    ResultSetOptionsMap options(allocator);
    WorkloadReplayPartsMap replayParts(allocator);

    c.m_workloadReplayContext.retrieveWorkloadReplayContext(segment, false);
    changed = false;

    // Options and replay contexts carry no ID of their own; they belong to the ID read last, which
    // this points to. Their parts must therefore follow the ID part they refer to.
    const ResultSetID* lastID = &firstID;
    const short partCount = segment.getNumberOfParts();
    short visited = 0;
    // Both limits count: the loop ends at an empty part or after the announced number of parts,
    // whichever comes first.
    for (Part part = segment.getFirstPart(); !part.isEmpty() && visited < partCount;
         part = segment.GetNextPart(part), ++visited) {
      switch (part.getPartKind()) {
        case PartKindEnum::ResultSet:
          if (ostream* os = statementDebugTrace(tracer)) *os << "parseResult parsing ResultSet\n";
          if (firstRows.isEmpty()) {
            firstRows = Communication::Protocol::ResultSetPart(part.getRawPart());
          } else {
            // Rows beyond the first part are kept in order of arrival, so entry 0 here goes with
            // the second result set ID.
            furtherRows.push_back(Communication::Protocol::ResultSetPart(part.getRawPart()));
          }
          break;
        case PartKindEnum::RowsAffected:
          extractRowsAffected(Communication::Protocol::RowsAffectedPart(part), rowsAffected);
          break;
        case PartKindEnum::ResultSetId: {
          Communication::Protocol::ResultSetIDPart idPart(part);
          unsigned char bytes[ResultSetID::Size] = {};
          (void)idPart.getResultSetID(bytes);
          if (idCount == 0) {
            firstID = ResultSetID(bytes, connectionID);
            lastID = &firstID;
          } else {
            furtherIDs.push_back(ResultSetID(bytes, connectionID));
            // Taken again after each push_back, since growing the vector moves its elements and
            // would leave the old pointer dangling.
            lastID = &furtherIDs.back();
          }
          ++idCount;
          if (ostream* os = statementSqlTrace(tracer, 4)) *os << "RESULTSET ID:" << *lastID << "\n";
          break;
        }
        case PartKindEnum::TableLocation:
          // Partition information outranks the plain table location: once it has been seen, later
          // location parts are ignored.
          if (!routingSeen) {
            handleTableLocation(Communication::Protocol::TableLocationPart(part));
            changed = true;
          }
          break;
        case PartKindEnum::PartitionInfo: {
          Communication::Protocol::PartitionInformationPart partition(part);
          // The second argument is true only for the first partition part of the reply.
          handlePartitionInformation(partition, !routingSeen);
          routingSeen = true;
          changed = true;
          break;
        }
        case PartKindEnum::ResultSetMetadata: {
          if (ostream* os = statementDebugTrace(tracer)) *os << "parseResult parsing ResultSetMetadata\n";
          // With client-side encryption on, descriptions carry encryption flags.
          Communication::Protocol::ResultSetMetaDataPart metadata(part, c.m_cseProtocolVersion != 0);
          metadata.initialScan();
          if (metadataCount == 0) {
            // A description that matches the caller's columns is dropped and those columns are
            // used again, so no translators are built and changed stays as it is.
            if (columns == nullptr || !columns->checkResultSetMetaData(metadata)) {
              TranslatorCollection* fresh = made.make(allocator);
              if (parseResultSetMetaData(metadata, *fresh) != VELQOR_OK) return VELQOR_NOT_OK;
              // Only a description that displaces known columns counts as a replacement; the first
              // description of a statement does not.
              metadataReplaced = columns != nullptr;
              firstColumns = fresh;
              changed = true;
            }
          } else {
            // Further descriptions are not compared with anything, as the caller's columns cover
            // the first result only. Made first and listed at once, each stays owned by made even
            // if parsing it fails.
            TranslatorCollection* fresh = made.make(allocator);
            furtherColumns.push_back(fresh);
            if (parseResultSetMetaData(metadata, *fresh) != VELQOR_OK) return VELQOR_NOT_OK;
            changed = true;
          }
          ++metadataCount;
          break;
        }
        case PartKindEnum::ResultSetOptions:
          if (idCount == 0) {
            if (ostream* os = statementDebugTrace(tracer)) {
              *os << "Missing ResultSetIDPart for ResultSetOptionPart, ignoring\n";
            }
          } else {
            (void)options.insert(*lastID, Communication::Protocol::ResultSetOptionPart(part.getRawPart()));
          }
          break;
        case PartKindEnum::WorkloadReplayContext:
          if (idCount == 0) {
            if (ostream* os = statementDebugTrace(tracer)) {
              *os << "Missing ResultSetIDPart for WorkloadReplayContextPart, ignoring\n";
            }
          } else {
            (void)replayParts.insert(*lastID, Communication::Protocol::WorkloadReplayContextPart(part));
          }
          break;
        case PartKindEnum::SQLReplyOptions: {
          Communication::Protocol::SQLReplyOptionsPart replyOptions(part);
          // Any code other than VELQOR_OK ends the parse here, before a result set has been
          // created.
          const VELQOR_Retcode rc = handleSQLReplyOptions(replyOptions);
          if (rc != VELQOR_OK) return rc;
          break;
        }
        case PartKindEnum::PrintOptions:
          // Lines are added behind those already queued, so several print parts in one reply keep
          // their order.
          m_print.parseResult(part);
          break;
        case PartKindEnum::WriteLobReply:
        case PartKindEnum::StatementContext:
          break;
        default:
          if (ostream* os = statementDebugTrace(tracer)) {
            *os << "Unhandled part kind: " << part.getPartKind() << "\n";
          }
          break;
      }
    }

    VELQOR_Retcode result = VELQOR_OK;
    const unsigned char firstAttributes = firstRows.isEmpty() ? 0 : firstRows.getAttributes();
    // For a query this code is replaced below by the outcome of creating the result set, which is
    // told about the missing row separately. It therefore reaches the caller only for other
    // statements.
    if ((firstAttributes & attributeBit(PartAttributesEnum::RowNotFound)) != 0) {
      if (ostream* os = statementSqlTrace(tracer, 3)) *os << "*** ROW NOT FOUND ***\n";
      result = VELQOR_NO_DATA_FOUND;
    } else if ((functionCode == FcInsert || functionCode == FcUpdate || functionCode == FcDelete) &&
               c.m_simulateNoDataFound && rowsAffected == 0) {
      // rowsAffected starts at 0, so a reply without a RowsAffected part lands here too. A
      // deferred count does not, because it is -1, or 1 for an INSERT.
      result = VELQOR_NO_DATA_FOUND;
    }

    if (functionCode == FcSelect || functionCode == FcSelectForUpdate || functionCode == FcDbProcedureCallWithResult) {
      // With several results each ID needs its own description. The check also protects the
      // indexing below: 3 IDs and 3 descriptions leave 2 entries each in furtherIDs and
      // furtherColumns.
      if (idCount >= 2 && idCount != metadataCount) {
        m_error.setRuntimeError(*this, ERR_INCOMPLETE_RESULT_DESCRIPTION);
        return VELQOR_NOT_OK;
      }
      // Counts query replies that brought no rows along.
      if (idCount < 2 && firstRows.isEmpty()) incrementCounter(VELQOR_NOTSELECTFETCHOPTIMIZED);
      if (firstColumns == nullptr || (columns == nullptr && metadataCount == 0)) {
        // A query reply must describe its columns.
        m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
        return VELQOR_NOT_OK;
      }
      bool borrowed = firstColumns == columns;
      if (metadataReplaced) {
        m_resultDescribedAnew = true;
        // The call may return another collection than the fresh one. The result set then borrows
        // that one, and the fresh collection stays with made and is destroyed at the end of the
        // parse.
        TranslatorCollection* kept = updateColumnMetaData(firstColumns);
        borrowed = kept != firstColumns;
        firstColumns = kept;
      }
      String hash(allocator);
      // Gathers what the collected parts say about one ID and creates its result set. Everything
      // is captured by reference, including the hash string that is shared by all calls.
      const auto createOne = [&](const ResultSetID& id, TranslatorCollection* translators, bool isBorrowed,
                                 Communication::Protocol::ResultSetPart rows) {
        bool hasMaxAge = false;
        bool hasLastRefresh = false;
        unsigned maxAge = 0;
        unsigned long long lastRefresh = 0;
        getCachedViewTimestamp(options, id, hasMaxAge, maxAge, hasLastRefresh, lastRefresh);
        const bool hasHash = retrieveWorkloadReplayResultHash(replayParts, id, hash);
        const unsigned char attributes = rows.isEmpty() ? 0 : rows.getAttributes();
        // Done only after the lookups above, which may throw while made still owns the
        // translators. From here createResultSet is responsible for them; keeping the entry would
        // destroy them twice.
        if (!isBorrowed) made.handOver(translators);
        return createResultSet(id, translators, isBorrowed, rows,
                               (attributes & attributeBit(PartAttributesEnum::RowNotFound)) != 0,
                               (attributes & attributeBit(PartAttributesEnum::ResultSetClosed)) != 0, hasMaxAge, maxAge,
                               hasLastRefresh, lastRefresh, hasHash, hash);
      };
      result = createOne(firstID, firstColumns, borrowed, firstRows);
      // Stops at the first failure. Result sets created before it stay with the statement, and
      // descriptions not yet handed over are destroyed by made.
      for (std::size_t i = 0; i < furtherIDs.size() && result == VELQOR_OK; ++i) {
        // Rows are matched by position. A result whose rows did not come with the reply gets an
        // empty part, which also means no attribute is set for it.
        const Communication::Protocol::ResultSetPart rows =
            i < furtherRows.size() ? furtherRows[i] : Communication::Protocol::ResultSetPart();
        result = createOne(furtherIDs[i], furtherColumns[i], false, rows);
      }
    }

    if (result == VELQOR_OK) {
      // With a single row the counts of successive replies add up: a total of 2 and a reply of 3
      // give 5, with 3 as the row status. A negative total, such as the -1 of a deferred count, is
      // replaced instead of being added to.
      if (getRowArraySize() == 1 && rowsAffected > 0) {
        m_rowStatus[0] = static_cast<std::int32_t>(rowsAffected);
        m_rowsAffected = m_rowsAffected >= 0 ? m_rowsAffected + rowsAffected : rowsAffected;
      } else {
        m_rowsAffected = rowsAffected;
      }
    }
    return result;
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
}

// A count of -1 marks the number as deferred. An INSERT then reports 1 row, while other statements
// keep the -1. A part without arguments, or shorter than the four bytes of the integer, counts as
// 0 rows and not deferred.
void Statement::extractRowsAffected(const Communication::Protocol::RowsAffectedPart& part, long long& rows) {
  if (part.getArgumentCount() > 0 && part.getBufferLength() >= 4) {
    rows = part.getInt4(0);
    if (rows == -1) {
      m_deferredRowsAffected = true;
      if (m_functionCode == FcInsert) rows = 1;
    } else {
      m_deferredRowsAffected = false;
    }
  } else {
    rows = 0;
    m_deferredRowsAffected = false;
  }
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "RESULT COUNT: " << rows << (m_deferredRowsAffected ? " ***CLIENT MODIFIED***" : "") << "\n";
  }
}

// Appends one translator per described column. On failure the columns added so far remain in the
// collection, and its owner has to destroy them; parseResult does so through made.
VELQOR_Retcode Statement::parseResultSetMetaData(const Communication::Protocol::ResultSetMetaDataPart& part,
                                                 TranslatorCollection& collection) {
  // A negative argument count is treated as no columns at all.
  const int count = part.getArgumentCount() < 0 ? 0 : part.getArgumentCount();
  Conversion::ResultSetMetaDataView view;
  for (int i = 0; i < count; ++i) {
    // Column indexes start at 1 and follow the size of the collection, so the first translator
    // added to an empty one gets index 1.
    const std::uint32_t index = static_cast<std::uint32_t>(collection.size()) + 1;
    if (!Conversion::describeColumn(part, i, view)) {
      // A description cut off by the end of the part.
      m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
      return VELQOR_NOT_OK;
    }
    // Declared outside the try block so that the handlers can release it when add throws. It is
    // still null if create itself threw, and then there is nothing to release.
    Conversion::Translator* translator = nullptr;
    try {
      translator = Conversion::Translator::create(index, view, *this);
      if (translator == nullptr) return VELQOR_NOT_OK;
      collection.add(translator);
    } catch (const mion::bad_alloc&) {
      if (translator != nullptr) Conversion::Translator::release(translator, getAllocator());
      m_error.addMemoryAllocationFailed(1);
      return VELQOR_NOT_OK;
    } catch (const mion::exception& e) {
      if (translator != nullptr) Conversion::Translator::release(translator, getAllocator());
      char reason[512];
      (void)plainErrorText(e, reason, sizeof reason);
      m_error.setRuntimeError(*this, ERR_DECRYPTION_FAILED_REASON, int(index), reason);
      return VELQOR_NOT_OK;
    } catch (...) {
      // Not one of the library's own exceptions: recorded, never passed on.
      if (translator != nullptr) Conversion::Translator::release(translator, getAllocator());
      m_error.setRuntimeError(*this, ERR_DECRYPTION_FAILED, int(index));
      return VELQOR_NOT_OK;
    }
  }
  return VELQOR_OK;
}

// Ownership moves step by step: the columns go from the guard to the fetch information, the fetch
// information and first chunk go to the result set, and the result set goes to m_resultSets. A
// borrowed collection is not put under the guard, as its owner is elsewhere.
VELQOR_Retcode Statement::createResultSet(const ResultSetID& id, TranslatorCollection* columns, bool borrowed,
                                          Communication::Protocol::ResultSetPart& rows, bool rowNotFound, bool closed,
                                          bool hasMaxAge, unsigned int maxAge, bool hasLastRefresh,
                                          unsigned long long lastRefresh, bool hasHash, const String& hash) {
  if (ostream* os = statementDebugTrace(getConnectionTracer())) {
    *os << "resultsetid=" << id << "\nrownotfound=" << (rowNotFound ? 1 : 0) << "\n";
  }
  mion::allocator& allocator = getAllocator();
  // The collection is this call's until the fetch information holds it.
  struct Guard {
    TranslatorCollection* owned;
    ~Guard() { deleteCollection(owned); }
  } guard{borrowed ? nullptr : columns};
  mion::auto_ptr<FetchInfo> info;
  new (mion::auto_ptr_mem_ref(info), allocator, sizeof(FetchInfo))
      FetchInfo(getConnection(), *this, id, columns, borrowed,
                static_cast<Communication::Protocol::DataFormatVersionEnum>(connection().m_dataFormatVersion));
  // Reached only when the constructor has returned; if it throws, the guard still destroys the
  // collection.
  guard.owned = nullptr;
  if (!borrowed) {
    if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) *os << sqltracecolumn{*columns};
  }
  mion::auto_ptr<FetchChunk> chunk;
  // The chunk is given the address of the columns inside info, so info has to be built first.
  new (mion::auto_ptr_mem_ref(chunk), allocator, sizeof(FetchChunk))
      FetchChunk(*this, FetchChunk::First, 1, rows, id.getConnectionID(), m_maxRows, -1, nullptr, getFetchRowCounter(),
                 getDataReadSizeCounter(), &info->getResultColumns(), m_resultSetType);
  // Without a row the chunk is dropped again and the result set starts with an empty pointer.
  if (rowNotFound) chunk = mion::auto_ptr<FetchChunk>();
  ResultSet::CachedView cachedView;
  cachedView.maxAgePresent = hasMaxAge;
  cachedView.maxAge = maxAge;
  cachedView.lastRefreshPresent = hasLastRefresh;
  cachedView.lastRefresh = lastRefresh;
  // Reserving first means the push_back below need not allocate, so it cannot fail for lack of
  // memory and lose the finished result set.
  m_resultSets.reserve(m_resultSets.size() + 1);
  ResultSet* resultSet = newResultSet(allocator, [&](void* memory) {
    return new (memory)
        ResultSet(*this, getConnection(), std::move(info), std::move(chunk), m_resultSetType, m_concurrency, m_maxRows,
                  rowNotFound, closed, m_holdability, static_cast<std::int64_t>(m_transactionSequence), cachedView);
  });
  if (hasHash) resultSet->setWorkloadReplayHash(hash.data(), hash.size());
  m_resultSets.push_back(resultSet);
  return VELQOR_OK;
}

// Adds a result set that has no columns to fetch and no rows, only the cached view times.
VELQOR_Retcode Statement::addMetaResultSet(bool hasMaxAge, unsigned int maxAge, bool hasLastRefresh,
                                           unsigned long long lastRefresh) {
  ResultSet::CachedView cachedView;
  cachedView.maxAgePresent = hasMaxAge;
  cachedView.maxAge = maxAge;
  cachedView.lastRefreshPresent = hasLastRefresh;
  cachedView.lastRefresh = lastRefresh;
  mion::allocator& allocator = getAllocator();
  m_resultSets.reserve(m_resultSets.size() + 1);
  ResultSet* resultSet = newResultSet(allocator, [&](void* memory) {
    // The two true values are rowNotFound and closed, in the same positions as in createResultSet,
    // so the result set starts out finished and needs neither fetch information nor a chunk.
    return new (memory) ResultSet(*this, getConnection(), mion::auto_ptr<FetchInfo>(), mion::auto_ptr<FetchChunk>(),
                                  m_resultSetType, m_concurrency, m_maxRows, true, true, m_holdability,
                                  static_cast<std::int64_t>(m_transactionSequence), cachedView);
  });
  m_resultSets.push_back(resultSet);
  return VELQOR_OK;
}

void Statement::getCachedViewTimestamp(ResultSetOptionsMap& options, const ResultSetID& id, bool& hasMaxAge,
                                       unsigned int& maxAge, bool& hasLastRefresh, unsigned long long& lastRefresh) {
  // All outputs are set before the lookup, so an ID without options reports both times as absent.
  hasMaxAge = false;
  maxAge = 0;
  hasLastRefresh = false;
  lastRefresh = 0;
  auto it = options.find(id);
  if (it == options.end()) return;
  hasMaxAge = it->second.getMaxAge(maxAge) == Communication::Protocol::PI_OK;
  // Each time is read on its own, so one may be present without the other; a failed read is forced
  // back to 0 to keep value and flag in step.
  if (!hasMaxAge) maxAge = 0;
  hasLastRefresh = it->second.getLastRefreshTimestamp(lastRefresh) == Communication::Protocol::PI_OK;
  if (!hasLastRefresh) lastRefresh = 0;
  if ((hasMaxAge || hasLastRefresh)) {
    if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
      *os << "CACHED VIEW TIMESTAMP - MAXAGE: ";
      if (hasMaxAge) {
        *os << maxAge;
      } else {
        *os << "NOT SET";
      }
      *os << " / LASTREFRESHTS: ";
      if (hasLastRefresh) {
        *os << lastRefresh;
      } else {
        *os << "NOT SET";
      }
      *os << " [" << static_cast<const void*>(this) << "]\n";
    }
  }
}

bool Statement::retrieveWorkloadReplayResultHash(WorkloadReplayPartsMap& parts, const ResultSetID& id, String& hash) {
  // The caller uses one string for all its result sets, so a hash left from the previous one must
  // not remain when this ID has none.
  hash.clear();
  bool found = false;
  auto it = parts.find(id);
  if (it != parts.end()) found = WorkloadReplayContext::appendResultHash(it->second, hash);
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 15)) {
    *os << "WORKLOAD REPLAY RESULT HASH " << (found ? "SET " : "NOT SET ") << "[" << static_cast<const void*>(this)
        << "]\n";
  }
  return found;
}

}  // namespace VELQOR
