// Moves the rows of columns whose client-side encryption changed: each source
// value is read (and decrypted by the result's translators) and written into
// the target column by an array UPDATE (encrypted by the parameter
// translators), then the row is flagged converted. Unlocked batches are
// committed one by one; the rest is converted under a table lock before the
// server is told that the conversion is finished.
#include <cstring>
#include <string>
#include <vector>

#include "BasisClient/Execution/Context.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/VELQOR/ClientEncryption/KeyAdministration.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/ResultSet/FetchInfo.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/RowSet.hpp"
#include "Interfaces/VELQOR/ResultSet/TranslatorListMetaData.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_SQLType.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {
namespace ClientEncryption {

namespace {

constexpr int SerializationFailure = 138;
constexpr std::uint64_t PauseSeconds = 10;

// The error's code and text are appended only when it holds an error with a non-empty text;
// otherwise the given text stands alone. With code 7 and text "no such row", "Failed to prepare
// select" becomes "Failed to prepare select. Error Code: 7 - no such row".
std::string withError(const char* text, const Error& error) {
  std::string reason = text;
  if (error.getErrorCount() > 0 && error.getErrorText() != nullptr && *error.getErrorText() != '\0') {
    reason += ". Error Code: " + std::to_string(error.getErrorCode()) + " - " + error.getErrorText();
  }
  return reason;
}

// Failures of the conversion steps leave through this throw, and transformColumns turns it into an
// error on the caller's item. It unwinds past the calling method, so a statement that
// transformColumns does not know must be released before the call, as finish() does.
[[noreturn]] void failAlter(const std::string& reason) {
  mion::exception e(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_ALTER_TABLE_FAILED());
  e << mion::msgarg_text("reason", reason.c_str());
  mion::tThrow(e);
}

// Host type and element length a column's values are moved as; 0 when they cannot be.
VELQOR_HostType naturalHostType(const ResultSetMetaData& metadata, int column, std::int64_t& length) {
  // Both failing returns leave the length at 0. Columns count from 1, and one without a translator
  // is refused before its type is asked for.
  length = 0;
  if (column < 1 || metadata.getColumnTranslator(static_cast<unsigned long>(column)) == nullptr) {
    return VELQOR_HostType(0);
  }
  switch (static_cast<int>(metadata.getColumnType(column))) {
    case 1:
    case 28:
      length = 1;
      return VELQOR_HOSTTYPE_UINT1;
    case 2:
      length = 2;
      return VELQOR_HOSTTYPE_INT2;
    case 3:
      length = 4;
      return VELQOR_HOSTTYPE_INT4;
    case 4:
      length = 8;
      return VELQOR_HOSTTYPE_INT8;
    case 5:
    case 76:
    case 81:
    case 82:
      // Room for two digits to a byte plus a half byte for the sign, rounded up: precision 5 gives
      // (5 + 2) / 2 = 3 bytes, precision 38 gives 20.
      length = (metadata.getPrecision(column) + 2) / 2;
      return VELQOR_HOSTTYPE_DECIMAL;
    case 6:
      length = 4;
      return VELQOR_HOSTTYPE_FLOAT;
    case 7:
      length = 8;
      return VELQOR_HOSTTYPE_DOUBLE;
    case 9:
    case 29:
    case 35:
      length = metadata.getColumnLength(column);
      return VELQOR_HOSTTYPE_CESU8;
    case 10:
    case 11:
    case 30:
      // CESU-8 spends up to six bytes on a character, since a supplementary one is written as two
      // three-byte surrogates; a column length of 20 thus reserves 120 bytes. The product is
      // formed in 64 bits so that a long column cannot overflow an int.
      length = 6 * std::int64_t(metadata.getColumnLength(column));
      return VELQOR_HOSTTYPE_CESU8;
    case 12:
    case 13:
    case 33:
      length = metadata.getColumnLength(column);
      return VELQOR_HOSTTYPE_BINARY;
    case 14:
    case 63:
      length = 6;
      return VELQOR_HOSTTYPE_DATE;
    case 15:
    case 64:
      length = 6;
      return VELQOR_HOSTTYPE_TIME;
    case 16:
    case 61:
    case 62:
      length = 16;
      return VELQOR_HOSTTYPE_TIMESTAMP;
    default:
      return VELQOR_HostType(0);
  }
}

// Holds the two SQL texts and the two steps that transformColumns alternates between:
// convertBatch() moves one batch, finish() first locks the table and, when called again, ends the
// conversion. Schema and table must arrive already quoted, as they go into the SQL unchanged.
// Names, columns and keys are kept as references, so the caller's objects must outlive this one.
class Transformation {
 public:
  Transformation(Connection& c, const std::string& schema, const std::string& table,
                 const std::vector<ColumnReencryptInfo>& columns, const std::vector<std::string>& keys)
      : m_c(c), m_schema(schema), m_table(table), m_columns(columns), m_keys(keys) {}

  // For source A, flag F and key ID this gives SELECT TOP 10000 "A", "ID" FROM the table WHERE "F"
  // IS NULL OR "F" <> TRUE. The sources come first and the keys after them, the order in which
  // updateSql() places its parameters. At least one column is needed for a valid text.
  std::string selectSql() const {
    std::string sql = "SELECT TOP " + std::to_string(batchSize()) + " ";
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
      sql += (i != 0 ? ", " : "") + quoteIdentifier(m_columns[i].source, '"');
    }
    for (const std::string& key : m_keys) sql += ", " + quoteIdentifier(key, '"');
    sql += " FROM " + m_schema + "." + m_table + " WHERE ";
    // One unset flag is enough to select a row. The NULL test is needed because a comparison with
    // NULL is not true, so a row whose flag was never written would otherwise be passed over.
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
      const std::string flag = quoteIdentifier(m_columns[i].flag, '"');
      sql += (i != 0 ? " OR " : "") + flag + " IS NULL OR " + flag + " <> TRUE";
    }
    return sql;
  }

  // Flags are set by the literal TRUE and take no parameter, so parameter n of this text is column
  // n of the select: first the new values, then the keys. Value and flag change in the same
  // UPDATE, so a row cannot be flagged without its value being written.
  std::string updateSql() const {
    std::string sql = "UPDATE " + m_schema + "." + m_table + " SET ";
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
      sql += (i != 0 ? ", " : "") + quoteIdentifier(m_columns[i].target, '"') + " = ?, " +
             quoteIdentifier(m_columns[i].flag, '"') + " = TRUE";
    }
    sql += " WHERE ";
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
      sql += (i != 0 ? " AND " : "") + quoteIdentifier(m_keys[i], '"') + " = ?";
    }
    return sql;
  }

  std::uint32_t batchSize() const {
    // The same number limits the select and sizes the buffers in bindAndUpdate(). A setting of 0
    // or below means 10000 rows.
    return m_c.m_cseAlterTableBatchSize > 0 ? std::uint32_t(m_c.m_cseAlterTableBatchSize) : 10000u;
  }

  // 0 after a batch, 1 when no row is left.
  int convertBatch(PreparedStatement& select, PreparedStatement& update) {
    if (select.executeBatchSelector() != VELQOR_OK) {
      failAlter(withError("Failed to retrieve Primary Key and changing column data from the Table", select.m_error));
    }
    ResultSet* rs = select.getResultSet();
    if (rs == nullptr) failAlter("Failed to retrieve Primary Key and changing column data from the Table");
    // The first row is fetched here to tell an empty result from a batch, so bindAndUpdate()
    // starts on a positioned row. The prepared select can be run again for each batch, because
    // converted rows no longer meet its condition.
    const VELQOR_Retcode rc = rs->next();
    if (rc == VELQOR_NO_DATA_FOUND) return 1;
    if (rc != VELQOR_OK) failAlter("An error occured when getting the first row from the result set for the select");
    bindAndUpdate(*rs, update);
    return 0;
  }

  // 0 after locking, 2 after finishing.
  int finish() {
    if (!m_locked) {
      // Under READ COMMITTED the selects that follow the lock can see rows other transactions
      // committed before it was granted; a snapshot kept from REPEATABLE READ could hide them.
      if (m_c.setTransactionIsolation(1, false, false, false) != VELQOR_OK) {
        failAlter("Could not set ISOLATION LEVEL to READ COMMITTED");
      }
      Statement* statement = m_c.createStatement();
      if (statement == nullptr) {
        failAlter("Failed to finish clientside encryption - could not create Statement to lock table exclusively");
      }
      const std::string sql = "LOCK TABLE " + m_schema + "." + m_table + " IN EXCLUSIVE MODE";
      (void)statement->execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::Ascii, true, false);
      // The error count decides here, not the return code of execute(). The reason is put together
      // before the statement is released, since it reads the statement's own error.
      if (statement->m_error.getErrorCount() > 0) {
        const std::string reason =
            withError("Failed to acquire exclusive lock before finishing clientside encryption", statement->m_error);
        m_c.releaseStatement(statement);
        failAlter(reason);
      }
      m_c.releaseStatement(statement);
      // Returning 0 sends the caller back to convertBatch(), which picks up rows written between
      // the last empty select and the lock. Only when that finds nothing more does the next call
      // go on to FINISH.
      m_locked = true;
      return 0;
    }
    Statement* statement = m_c.createStatement();
    if (statement == nullptr) failAlter("Failed to execute FINISH CLIENTSIDE ENCRYPTION - could not create Statement");
    const std::string sql = "ALTER TABLE " + m_schema + "." + m_table + " FINISH CLIENTSIDE ENCRYPTION";
    if (statement->execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::Ascii, true, false) !=
        VELQOR_OK) {
      const std::string reason = withError("Failed to execute FINISH CLIENTSIDE ENCRYPTION", statement->m_error);
      m_c.releaseStatement(statement);
      failAlter(reason);
    }
    m_c.releaseStatement(statement);
    return 2;
  }

 private:
  // One column of the batch: the values lie back to back in data, each taking length bytes, with
  // one indicator per row. The select fills these arrays and the update reads the same ones, so no
  // value is copied in between.
  struct Buffer {
    VELQOR_HostType type = VELQOR_HostType(0);
    std::int64_t length = 0;
    std::int64_t descriptor = 0;
    std::vector<unsigned char> data;
    std::vector<std::int64_t> indicators;
  };

  void bindAndUpdate(ResultSet& rs, PreparedStatement& update) {
    const FetchInfo* info = rs.getFetchInfo();
    const int count = int(m_columns.size() + m_keys.size());
    // The positions in the result serve as parameter numbers further down, so the result must have
    // exactly the sources and keys, for example 2 sources + 1 key = 3 columns.
    if (info == nullptr || info->getColumnCount() != count) {
      failAlter("Failed to get correct ResultSetMetaData for the primary keys and the column to be updated");
    }
    TranslatorListResultSetMetaData metadata(&m_c, 0, info->getColumnTranslators(), info->getColumnCount());
    const std::uint32_t rows = batchSize();
    std::vector<Buffer> buffers(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      Buffer& b = buffers[std::size_t(i)];
      b.type = naturalHostType(metadata, i + 1, b.length);
      if (b.type == VELQOR_HostType(0)) failAlter("Failed to get results for the select - unsupported column type");
      if (b.length < 1) failAlter("Failed to get results for the select - unsupported column length");
      if (b.type == VELQOR_HOSTTYPE_DECIMAL) {
        // Precision goes into the second lowest byte and scale into the lowest: precision 10 and
        // scale 2 give 0x40000A02.
        b.descriptor = 0x40000000 + ((metadata.getPrecision(i + 1) & 0xff) << 8) + (metadata.getScale(i + 1) & 0xff);
      }
      b.data.assign(std::size_t(rows) * std::size_t(b.length), 0);
      b.indicators.assign(rows, 0);
    }
    std::uint32_t read = 0;
    VELQOR_Retcode rc = VELQOR_OK;
    // The result already stands on its first row, so each turn reads before it moves on. Row r of
    // a column starts at byte r * length; with length 20, row 3 starts at byte 60.
    do {
      for (int i = 0; i < count; ++i) {
        Buffer& b = buffers[std::size_t(i)];
        if (b.type == VELQOR_HOSTTYPE_DECIMAL) b.indicators[read] = b.descriptor;
        RowSet& rowSet = rs.getRowSet();
        if (rowSet.getObject(i + 1, b.data.data() + std::size_t(read) * std::size_t(b.length), b.length, b.type,
                             &b.indicators[read], false, nullptr, -1, false) != VELQOR_OK) {
          failAlter(withError("Failed to get column data from the selected row", rowSet.m_error));
        }
      }
      ++read;
      // A full batch stops without another next(), as the buffers have no room for a further row.
      // It ends with the same code as an exhausted result, so any other code after the loop is a
      // real failure.
      rc = read < rows ? rs.next() : VELQOR_NO_DATA_FOUND;
    } while (rc == VELQOR_OK);
    if (rc != VELQOR_NO_DATA_FOUND) {
      failAlter(withError("An error occured when getting more rows  from the result set for the select", rs.m_error));
    }
    // The last batch is often short: with 5000 rows read into buffers for 10000, only the 5000
    // filled ones may be sent.
    if (update.setRowArraySize(read) != VELQOR_OK) {
      failAlter(withError("Failed to set the batch size for the update", update.m_error));
    }
    for (int i = 0; i < count; ++i) {
      Buffer& b = buffers[std::size_t(i)];
      if (b.type == VELQOR_HOSTTYPE_DECIMAL) {
        // The fetch may have overwritten the indicators, so the decimal descriptor is put back
        // before the update reads them. A value of -1 marks NULL and has to stay, or the row would
        // be written with a number.
        for (std::uint32_t r = 0; r < read; ++r) {
          if (b.indicators[r] != -1) b.indicators[r] = b.descriptor;
        }
      }
      // Binding is repeated for each batch because the buffers live only as long as this call.
      if (update.bindParameter(unsigned(i + 1), b.type, b.data.data(), b.indicators.data(), b.length, 38, 32767,
                               false) != VELQOR_OK) {
        failAlter(withError("Failed to bind parameter(s) for the update", update.m_error));
      }
    }
    if (update.executeBatchSelector() != VELQOR_OK) {
      // A concurrent writer: the rows stay unconverted and come again in a later batch.
      if (update.m_error.getErrorCount() > 0 && update.m_error.getErrorCode() == SerializationFailure) {
        Execution::milliSleep(PauseSeconds * 1000);
        update.m_error.clear();
      } else {
        failAlter(withError("Too many serialization errors occured when executing updates", update.m_error));
      }
    }
    // Once the table is locked nothing is committed here, because a commit would end the
    // transaction and give up the lock before FINISH has run.
    const VELQOR_Retcode committed = m_locked ? VELQOR_OK : m_c.commit();
    if (committed != VELQOR_OK && committed != VELQOR_SUCCESS_WITH_INFO) {
      failAlter(withError("Failed to to commit updated data", m_c.m_error));
    }
  }

  Connection& m_c;
  const std::string& m_schema;
  const std::string& m_table;
  const std::vector<ColumnReencryptInfo>& m_columns;
  const std::vector<std::string>& m_keys;
  bool m_locked = false;
};

}  // namespace

// Runs the whole conversion and then puts the connection's settings back, on success and on
// failure alike. Failures inside the try block are reported on the item; missing names or an empty
// key list return VELQOR_NOT_OK without an error text, before any setting is touched. Keys are
// required because the UPDATE finds its rows by them.
VELQOR_Retcode transformColumns(Connection& c, const std::string* schemaName, const std::string* tableName,
                                const std::vector<ColumnReencryptInfo>& columns,
                                const std::vector<std::string>& primaryKeys, ConnectionItem& item) {
  if (schemaName == nullptr || tableName == nullptr || primaryKeys.empty()) return VELQOR_NOT_OK;
  const std::string schema = quoteIdentifier(*schemaName, '"');
  const std::string table = quoteIdentifier(*tableName, '"');
  const int savedLevel = c.getTransactionIsolation();
  bool autoCommit = false;
  bool ddlAutoCommit = false;
  PreparedStatement* select = nullptr;
  PreparedStatement* update = nullptr;
  VELQOR_Retcode result = VELQOR_OK;
  try {
    if (savedLevel != 2) {
      if (executeStatement(c, "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ") != VELQOR_OK) {
        failAlter("Could not set ISOLATION LEVEL to REPEATABLE READ");
      }
      // The level was changed by a plain SQL statement, so the connection's own record of it is
      // brought up to date by hand.
      c.m_isolationLevel = 2;
    }
    if (disableAutoCommit(c, autoCommit, ddlAutoCommit) != VELQOR_OK) {
      failAlter("Failed to turn DDL Autocommit off before operation");
    }
    select = c.createPreparedStatement();
    update = c.createPreparedStatement();
    if (select == nullptr || update == nullptr) {
      failAlter("Creation of PreparedStatements required for operation failed");
    }
    Transformation work(c, schema, table, columns, primaryKeys);
    const std::string selectText = work.selectSql();
    if (select->prepare(selectText.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::Ascii) != VELQOR_OK) {
      failAlter(withError("Failed to prepare select", select->m_error));
    }
    const std::string updateText = work.updateSql();
    if (update->prepare(updateText.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::Ascii) != VELQOR_OK) {
      failAlter(withError("Failed to prepare update", update->m_error));
    }
    // The steps return what comes next: 0 convert, 1 finish, 2 done. With 25000 rows and batches
    // of 10000, three batches are followed by an empty select, the lock, another empty select and
    // FINISH, provided nobody else writes.
    for (int step = 0; step != 2;) step = step == 0 ? work.convertBatch(*select, *update) : work.finish();
  } catch (const std::bad_alloc&) {
    item.m_error.addMemoryAllocationFailed(1);
    result = VELQOR_NOT_OK;
  } catch (const mion::exception& e) {
    e.mark_processed();
    if (e.begin() != e.end()) {
      char text[1024] = {};
      (void)plainErrorText(e, text, sizeof text);
      item.m_error.setRuntimeError(item, ERR_ALTER_COLUMN_FAILED_REASON, text);
    }
    result = VELQOR_NOT_OK;
  }
  // Both statements are released after the handlers, so this is reached on either path; they are
  // null if the failure came before their creation.
  if (select != nullptr) c.releaseStatement(select);
  if (update != nullptr) c.releaseStatement(update);
  const VELQOR_Retcode restored = restoreAutoCommit(c, autoCommit, ddlAutoCommit);
  // A failed restore is reported only if the conversion itself succeeded, so that the first error
  // is the one the caller sees. The isolation level below follows the same rule.
  if (restored != VELQOR_OK && result == VELQOR_OK) {
    item.m_error.setRuntimeError(item, ERR_ALTER_COLUMN_FAILED_REASON, "Failed to restore auto-commit setting");
    result = restored;
  }
  // The locked pass ran under READ COMMITTED, so a saved REPEATABLE READ is set again too.
  if (savedLevel != 2 || c.getTransactionIsolation() != 2) {
    // The mask keeps the index between 0 and 3.
    const std::string sql =
        std::string("SET TRANSACTION ISOLATION LEVEL ") + Connection::isolationLevels[savedLevel & 3];
    const VELQOR_Retcode rc = executeStatement(c, sql);
    if (rc == VELQOR_OK) {
      c.m_isolationLevel = std::uint16_t(savedLevel);
    } else if (result == VELQOR_OK) {
      item.m_error.setRuntimeError(item, ERR_ALTER_COLUMN_FAILED_REASON, "Failed to restore isolation level");
      result = rc;
    }
  }
  return result;
}

}  // namespace ClientEncryption
}  // namespace VELQOR
