/*
 * Builds and keeps the description of one prepared text: addParameter and addColumn turn each
 * metadata entry into a translator and report failures on the statement. Each change of a
 * description gives it a new stamp, by which holders of derived answers notice that theirs are out
 * of date. Statement ids are kept per connection and dropped on the server by dropStatements, at
 * the latest in the destructor. For a new description of the parameters, holdParameters sets the
 * old one aside and restoreParameters brings it back.
 */
#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"

#include <atomic>
#include <new>
#include <utility>

#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

constexpr std::int16_t FcDDL = 1;
constexpr std::int16_t FcInsert = 2;
constexpr std::int16_t FcUpdate = 3;
constexpr std::int16_t FcDelete = 4;
// The inline isQuery in the header spells 5, 6 and 9 as literals, so these values must change in
// both places.
constexpr std::int16_t FcSelect = 5;
constexpr std::int16_t FcSelectForUpdate = 6;
constexpr std::int16_t FcProcedureCall = 8;
constexpr std::int16_t FcProcedureCallWithResult = 9;
constexpr std::int16_t FcCommit = 11;
constexpr std::int16_t FcRollback = 12;
constexpr std::int16_t FcSavepoint = 13;

// The first message of the exception's chain, cut to the buffer; empty when it has none.
const char* firstMessage(const mion::exception& e, char (&text)[256]) noexcept {
  text[0] = 0;
  plainErrorText(e, text, sizeof text);
  // Ends the text whatever plainErrorText wrote into the last byte.
  text[sizeof text - 1] = 0;
  return text;
}

// By the function code the server gave, or by the first word where the code does not say.
TransactionEnd transactionEndFor(std::int16_t functionCode, FirstWordKind firstWord, bool ddlAutoCommit) noexcept {
  if (functionCode == FcCommit) return TransactionEnd::Commit;
  if (functionCode == FcRollback) return TransactionEnd::Rollback;
  if (functionCode == FcDDL) return ddlAutoCommit ? TransactionEnd::Commit : TransactionEnd::None;
  // SAVEPOINT, RELEASE and ROLLBACK TO SAVEPOINT: the transaction goes on.
  if (functionCode == FcSavepoint) return TransactionEnd::None;
  // Any other code, including one not listed above, leaves the decision to the first word.
  return transactionEndOf(firstWord, ddlAutoCommit);
}

}  // namespace

ParseInfo::ParseInfo(Connection* connection, mion::allocator& allocator, const EncodedString& sql,
                     std::int16_t functionCode)
    : ParameterMetaData(connection, 0),
      m_connection(connection),
      m_sql(sql, allocator, false),
      m_functionCode(functionCode),
      m_statementIDs(allocator),
      m_parameters(allocator),
      m_columns(allocator),
      m_partingTree(allocator),
      m_tableParameterMap(allocator) {
  const FirstWordKind firstWord = firstWordKindOf(sql);
  m_transactionEnds[0] = transactionEndFor(functionCode, firstWord, false);
  m_transactionEnds[1] = transactionEndFor(functionCode, firstWord, true);
  restampParameters_();
  restampColumns_();
}

ParseInfo::ParseInfo(Connection* connection, mion::allocator& allocator, const EncodedString& sql, MdxTag)
    : ParseInfo(connection, allocator, sql, FcSelect) {
  m_mdx = true;
}

// A non-null connection must still exist here, since dropStatements locks it.
ParseInfo::~ParseInfo() { dropStatements(); }

bool ParseInfo::isUpdateCommand() const noexcept {
  switch (m_functionCode) {
    case FcInsert:
    case FcUpdate:
    case FcDelete:
    case FcSelectForUpdate:
    case FcProcedureCall:
    case FcProcedureCallWithResult:
      return true;
    default:
      return false;
  }
}

bool ParseInfo::addParameter(const Conversion::ParameterMetaDataView& view, Statement& item) {
  // Renewed before anything can fail, so that a description broken off halfway also makes kept
  // scans walk again.
  restampParameters_();
  const auto index = static_cast<std::uint32_t>(m_parameters.size() + 1);
  // The low three bits give the direction; the table column flags are tested on the whole mode.
  const std::uint8_t mode = view.descriptor.mode & 7;
  constexpr std::uint8_t TableBits = TableParameterMap::FirstColumn | TableParameterMap::LastColumn;
  if (m_connection != nullptr && m_connection->m_tableInputParameterSupport) {
    if (!m_tableParameterMap.add(view.descriptor.mode)) {
      item.m_error.setRuntimeError(item, ERR_TABLE_PARAMETER_MAP_FAILED, int(index));
      return false;
    }
  } else if ((view.descriptor.mode & TableBits) != 0) {
    item.m_error.setRuntimeError(item, ERR_TABLE_PARAMETER_UNEXPECTED, int(index));
    return false;
  }
  const bool output = mode == 4 || mode == 2;
  // Outputs are numbered among themselves, other parameters by their index. With modes 1, 4, 2 the
  // positions are 1, 1, 2: the third parameter is the second output.
  const std::uint32_t position = output ? m_outputParameterCount + 1 : index;
  Conversion::Translator* translator = nullptr;
  try {
    translator = Conversion::Translator::create(index, position, view, item);
  } catch (const std::bad_alloc&) {
    // No cipher was involved: the memory ran out.
    item.m_error.addMemoryAllocationFailed(1);
    return false;
  } catch (const mion::exception& e) {
    char text[256];
    item.m_error.setRuntimeError(item, ERR_ENCRYPTION_FAILED_REASON, int(index), firstMessage(e, text));
    return false;
  } catch (...) {
    item.m_error.setRuntimeError(item, ERR_ENCRYPTION_FAILED, int(index));
    return false;
  }
  if (translator == nullptr) return false;
  try {
    m_parameters.add(translator);
  } catch (...) {
    // The collection did not take the translator, so nothing else would release it.
    Conversion::Translator::release(translator, m_parameters.getAllocator());
    item.m_error.addMemoryAllocationFailed(1);
    return false;
  }
  // Counted only once the collection holds the translator, so the counters match its content. Mode
  // 2 counts as input and as output.
  if (mode == 1 || mode == 2) {
    ++m_inputParameterCount;
    if (translator->isLOB()) m_hasLOBInput = true;
  }
  if (output) ++m_outputParameterCount;
  return true;
}

bool ParseInfo::addColumn(const Conversion::ResultSetMetaDataView& view, Statement& item) {
  restampColumns_();
  const auto index = static_cast<std::uint32_t>(m_columns.size() + 1);
  Conversion::Translator* translator = nullptr;
  try {
    translator = Conversion::Translator::create(index, view, item);
  } catch (const std::bad_alloc&) {
    // Columns added by earlier calls go too: when create throws, no partial description is left to
    // read rows with.
    m_columns.clear();
    item.m_error.addMemoryAllocationFailed(1);
    return false;
  } catch (const mion::exception& e) {
    m_columns.clear();
    char text[256];
    item.m_error.setRuntimeError(item, ERR_DECRYPTION_FAILED_REASON, int(index), firstMessage(e, text));
    return false;
  } catch (...) {
    m_columns.clear();
    item.m_error.setRuntimeError(item, ERR_DECRYPTION_FAILED, int(index));
    return false;
  }
  try {
    m_columns.add(translator);
  } catch (...) {
    Conversion::Translator::release(translator, m_columns.getAllocator());
    item.m_error.addMemoryAllocationFailed(1);
    return false;
  }
  return true;
}

void ParseInfo::setStatementID(const StatementID& id) {
  for (StatementID& known : m_statementIDs) {
    if (known.getConnectionID() == id.getConnectionID()) {
      known = id;
      return;
    }
  }
  m_statementIDs.push_back(id);
}

void ParseInfo::takeStatementIDs(ParseInfo& other) {
  for (const StatementID& id : other.m_statementIDs) setStatementID(id);
  // Without this the other's destructor would drop on the server the ids that now belong here.
  other.m_statementIDs.clear();
}

void ParseInfo::takeColumns(ParseInfo& other) {
  m_columns.swap(other.m_columns);
  // Both descriptions changed, so both need a stamp under which no result binding has been kept.
  restampColumns_();
  other.restampColumns_();
}

void ParseInfo::dropStatements() noexcept {
  if (m_connection != nullptr) {
    // One lock spans all the drops. With a null connection the ids are only forgotten.
    m_connection->lock();
    for (const StatementID& id : m_statementIDs) m_connection->dropStatement(id);
    m_connection->unlock();
  }
  m_statementIDs.clear();
}

void ParseInfo::restampParameters_() noexcept {
  // Bindings of any statement keep answers under a stamp: one counter for all descriptions.
  static std::atomic<std::uint64_t> stamps{0};
  // The added 1 keeps 0 free, which ParameterBindings uses for "not scanned". Relaxed order is
  // enough, as only the uniqueness of the number matters and no other data is published through
  // it.
  m_parameterStamp = stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

void ParseInfo::restampColumns_() noexcept {
  // Result bindings kept from one execute to the next hold under it: one counter for all descriptions.
  static std::atomic<std::uint64_t> stamps{0};
  m_columnStamp = stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Leaves the table parameter map alone; resetParameters is the one that also completes it.
void ParseInfo::clearParameters_() noexcept {
  restampParameters_();
  m_inputParameterCount = 0;
  m_outputParameterCount = 0;
  m_hasLOBInput = false;
  m_parameters.clear();
}

// Statement ids are not touched here: ParseInfoCache::track drops them before it calls this. The
// columns of a text that is not a query stay.
void ParseInfo::clearDescription() noexcept {
  if (isQuery()) {
    m_columns.clear();
    restampColumns_();
  }
  clearParameters_();
}

void ParseInfo::resetParameters() noexcept {
  clearParameters_();
  if (m_connection != nullptr && m_connection->m_tableInputParameterSupport) m_tableParameterMap.complete();
}

void ParseInfo::holdParameters(HeldParameters& held) {
  // The one step that may fail comes first: nothing has moved yet when it throws.
  held.map = m_tableParameterMap;
  // Whatever held contained before lands here by the swap, and resetParameters below clears it.
  held.parameters.swap(m_parameters);
  held.inputCount = std::exchange(m_inputParameterCount, 0);
  held.outputCount = std::exchange(m_outputParameterCount, 0);
  held.hasLOBInput = std::exchange(m_hasLOBInput, false);
  resetParameters();
}

void ParseInfo::restoreParameters(HeldParameters& held) {
  m_parameters.swap(held.parameters);
  std::swap(m_inputParameterCount, held.inputCount);
  std::swap(m_outputParameterCount, held.outputCount);
  std::swap(m_hasLOBInput, held.hasLOBInput);
  std::swap(m_tableParameterMap, held.map);
  // A new stamp instead of the earlier one: scans kept under the old or the refused description
  // both walk again.
  restampParameters_();
}

Conversion::Translator* ParseInfo::getColumnTranslator(unsigned index) const noexcept {
  // Indexes count from 1; 0 and anything past the last column give null.
  if (index == 0 || index > unsigned(m_columns.size())) return nullptr;
  return m_columns.translators()[index - 1];
}

}  // namespace VELQOR
