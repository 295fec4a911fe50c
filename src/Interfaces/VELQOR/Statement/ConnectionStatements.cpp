// The connection's work on statements, kept with the statements so that the
// connection room needs none of their headers: statements made and released
// on the connection's allocator, the statements of the public handle told of
// a rollback or a re-established session, the query for the current user and
// the current schema set on a statement of its own.

#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/TranslatorListMetaData.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"

namespace VELQOR {

namespace {

// One column of the current row as bytes (text: ASCII) into a buffer of the
// column's length; a failed read raises the key-administration error with why.
mion::string getBytesFromResultSet(RowSet& rowSet, const ResultSetMetaData& metaData, int column,
                                   mion::allocator& allocator, bool asText, const char* what) {
  const int columnLength = metaData.getColumnLength(column);
  const std::int64_t size = (columnLength > 0 ? columnLength : 0) + 1;
  mion::string bytes(allocator);
  bytes.resize(static_cast<std::size_t>(size));
  std::int64_t length = 0;
  const VELQOR_Retcode rc =
      rowSet.getObject(column, &bytes[0], size, asText ? VELQOR_HOSTTYPE_ASCII : VELQOR_HOSTTYPE_BINARY, &length,
                       asText, nullptr, -1, false);
  if (rc != VELQOR_OK) {
    mion::string reason("Failed to read ", allocator);
    reason.append(what != nullptr ? what : "");
    mion::exception e(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_CEK_DECRYPT_FAILED());
    e << mion::msgarg_text("reason", reason.c_str());
    mion::tThrow(e);
  }
  bytes.resize(length >= 0 && length < size ? static_cast<std::size_t>(length) : 0);
  return bytes;
}

// ASCII only, under every locale: any other byte (a UTF-8 letter, too) needs quotes.
bool isUndelimitedIdentifier(const char* name, std::size_t length) {
  if (length == 0 || !(BasisClient::isAsciiLetter(name[0]) || name[0] == '_')) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const char c = name[i];
    if (!BasisClient::isAsciiAlnum(c) && c != '_' && c != '$' && c != '#') return false;
  }
  return true;
}

// One double-quoted identifier whose embedded quotes are all doubled.
bool isDelimitedIdentifier(const char* name, std::size_t length) {
  if (length < 3 || name[0] != '"' || name[length - 1] != '"') return false;
  for (std::size_t i = 1; i + 1 < length; ++i) {
    if (name[i] != '"') continue;
    if (i + 2 >= length || name[i + 1] != '"') return false;
    ++i;
  }
  return true;
}

// A name that is no identifier as it stands is quoted, so that it can never
// end the statement or add to it.
void appendIdentifier(mion::string& sql, const char* name, std::size_t length) {
  if (isUndelimitedIdentifier(name, length) || isDelimitedIdentifier(name, length)) {
    sql.append(name, length);
    return;
  }
  sql.append("\"");
  for (std::size_t i = 0; i < length; ++i) {
    if (name[i] == '"') sql.append("\"");
    sql.append(name + i, 1);
  }
  sql.append("\"");
}

}  // namespace

Statement* Connection::createStatement() {
  m_error.clear();
  Statement* statement = newOnAllocator<Statement>(*allocator, *this);
  if (statement == nullptr) {
    m_error.addMemoryAllocationFailed(1);
    return nullptr;
  }
  m_counters[VELQOR_STATEMENTCOUNT] += 1;
  return statement;
}

PreparedStatement* Connection::createPreparedStatement() {
  m_error.clear();
  PreparedStatement* statement = newOnAllocator<PreparedStatement>(*allocator, *this);
  if (statement == nullptr) {
    m_error.addMemoryAllocationFailed(1);
    return nullptr;
  }
  m_counters[VELQOR_PREPAREDSTATEMENTCOUNT] += 1;
  return statement;
}

void Connection::releaseStatement(Statement* statement) noexcept {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::releaseStatement");
  if (statement == nullptr) return;
  statement->submitCounters(m_counters);
  deleteOnAllocator(*allocator, statement);
}

void Connection::notifyStatementsOfRollback_() {
  if (m_publicConnection == nullptr) return;
  forEachStatement([](Statement& statement, void*) { statement.onRollback(); });
}

void Connection::notifyStatementsOfReconnect_() {
  forEachStatement([](Statement& statement, void*) { statement.onReconnect(); });
}

VELQOR_Retcode Connection::getCurrentUserFromServer(mion::string& user) {
  user.clear();
  Statement* statement = createStatement();
  if (statement == nullptr) return VELQOR_NOT_OK;
  VELQOR_Retcode rc = statement->execute("SELECT CURRENT_USER FROM DUMMY", Statement::NullTerminated,
                                         VELQOR_StringEncodingType::Ascii, false, false);
  ResultSet* resultSet = rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO ? statement->getResultSet() : nullptr;
  if (rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO) {
    rc = resultSet != nullptr ? resultSet->next() : VELQOR_NOT_OK;
  }
  if (rc == VELQOR_OK) {
    const FetchInfo* info = resultSet->getFetchInfo();
    if (info == nullptr || info->getColumnCount() <= 0) {
      rc = VELQOR_NOT_OK;
    } else {
      const TranslatorListResultSetMetaData metaData(this, 0, info->getColumnTranslators(), info->getColumnCount());
      try {
        user = getBytesFromResultSet(resultSet->getRowSet(), metaData, 1, *allocator, true, "current user");
      } catch (const mion::exception&) {
        rc = VELQOR_NOT_OK;
      }
    }
    resultSet->close();
  }
  releaseStatement(statement);
  return rc;
}

VELQOR_Retcode Connection::setCurrentSchema(bool reconnect) {
  const char* schema = m_currentschema.buffer();
  if (schema == nullptr || *schema == '\0') return VELQOR_OK;
  if (Ostream* os = statementSqlTrace(tracer, 1)) {
    *os << "CURRENT SCHEMA: " << schema;
    mion::endl(*os);
  }
  const std::size_t length = std::strlen(schema);
  if (length >= 128) {
    m_error.setRuntimeError(*this, ERR_CONNECT_INVALID_CURRENT_SCHEMA, schema);
    return VELQOR_NOT_OK;
  }
  Statement* statement = createStatement();
  if (statement == nullptr) return VELQOR_NOT_OK;
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  try {
    mion::string sql(*allocator);
    sql.append("SET SCHEMA ");
    appendIdentifier(sql, schema, length);
    rc = statement->execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::Ascii, false, reconnect);
    if (rc != VELQOR_OK && rc != VELQOR_SUCCESS_WITH_INFO) {
      m_error.assign(statement->m_error);
      rc = VELQOR_NOT_OK;
    } else {
      rc = VELQOR_OK;
    }
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    rc = VELQOR_NOT_OK;
  }
  releaseStatement(statement);
  return rc;
}

}  // namespace VELQOR
