/* The kintar call interface of libkintar.so: C functions over opaque handles
 * and a few fixed-layout records. Valid C99 and C++.
 *
 * Type choices, made once for the whole interface:
 *   - Record fields have explicit widths; their sizes and offsets are fixed
 *     for 64-bit targets (checked when the library is built).
 *   - Sizes of buffers and values are unsigned 64-bit (uint64_t in records,
 *     size_t in arguments).
 *   - Lengths reported back per row are signed 64-bit: -1 marks NULL and -4
 *     an unknown total.
 *   - NULL flags are signed 32-bit (1 = NULL, 0 = a value).
 *   - Functions return int: 1 for success, 0 for failure, unless stated.
 *   - Names the library hands out are const char*; the library owns them.
 */
#ifndef KINTAR_H
#define KINTAR_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KINTAR_API __attribute__((visibility("default")))
#else
#define KINTAR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles. */
typedef struct kintar_interface_context kintar_interface_context;
typedef struct kintar_connection kintar_connection;
typedef struct kintar_stmt kintar_stmt;

/* Value kinds of parameters and columns (32-bit). */
typedef enum kintar_data_type {
  A_INVALID = 0, /* never produced; rejected as input */
  A_BINARY = 1,  /* bytes */
  A_STRING = 2,  /* text in the connection's charset, also decimals, dates, times and character LOBs */
  A_DOUBLE = 3,  /* 64-bit floating point */
  A_VAL64 = 4,   /* signed 64-bit integer */
  A_UVAL64 = 5,  /* unsigned 64-bit integer */
  A_VAL32 = 6,   /* signed 32-bit integer */
  A_UVAL32 = 7,  /* unsigned 32-bit integer */
  A_VAL16 = 8,   /* signed 16-bit integer */
  A_UVAL16 = 9,  /* unsigned 16-bit integer */
  A_VAL8 = 10,   /* signed 8-bit integer */
  A_UVAL8 = 11,  /* unsigned 8-bit integer */
  A_FLOAT = 12   /* 32-bit floating point */
} kintar_data_type;

/* The server's own type of a parameter or column (32-bit). */
typedef enum kintar_native_type {
  DT_TINYINT = 1,
  DT_SMALLINT = 2,
  DT_INT = 3,
  DT_BIGINT = 4,
  DT_DECIMAL = 5,
  DT_REAL = 6,
  DT_DOUBLE = 7,
  DT_CHAR = 8,
  DT_VARCHAR1 = 9,
  DT_NCHAR = 10,
  DT_NVARCHAR = 11,
  DT_BINARY = 12,
  DT_VARBINARY = 13,
  DT_DATE = 14,
  DT_TIME = 15,
  DT_TIMESTAMP = 16,
  DT_CLOB = 25,
  DT_NCLOB = 26,
  DT_BLOB = 27,
  DT_BOOLEAN = 28,
  DT_STRING = 29,
  DT_NSTRING = 30,
  DT_LOCATOR = 31,
  DT_NLOCATOR = 32,
  DT_BSTRING = 33,
  DT_VARCHAR2 = 35,
  DT_TEXT = 51,
  DT_SHORTTEXT = 52,
  DT_BINTEXT = 53,
  DT_ALPHANUM = 55,
  DT_LONGDATE = 61,
  DT_SECONDDATE = 62,
  DT_DAYDATE = 63,
  DT_SECONDTIME = 64,
  DT_ST_GEOMETRY = 74,
  DT_ST_POINT = 75,
  DT_NOTYPE = 255 /* a type the interface does not handle */
} kintar_native_type;

/* Direction of a parameter; as a binding request a bit set. */
#define KINTAR_PARAM_IN 1
#define KINTAR_PARAM_OUT 2
#define KINTAR_PARAM_INOUT 3

/* One value buffer; with a batch or row-set size n, n consecutive elements of
 * buffer_size bytes, and n entries in the length and is_null arrays.
 * As input, the length of an A_BINARY or A_STRING value is its byte count, at
 * most buffer_size (without a buffer it announces data at execute, see
 * kintar_send_param_data); -1 marks NULL. Any other length, and a negative
 * length of a number other than -1, fails the execute before anything is
 * sent: code -10307, SQLSTATE "HY090", "Invalid length or indicator value for
 * parameter (n)", n counted from 1. */
typedef struct kintar_data_value {
  void* buffer;
  uint64_t buffer_size;
  int64_t* length; /* per row; -1 NULL, -4 unknown total; may be null */
  kintar_data_type type;
  int32_t* is_null; /* per row, 1 = NULL; may be null for one row, not in a batch */
  int32_t is_address;
} kintar_data_value;

typedef struct kintar_bind_data {
  int32_t direction;
  kintar_data_value value;
  const char* name; /* owned by the statement; null when the server gave none */
} kintar_bind_data;

typedef struct kintar_bind_param_info {
  const char* name;
  int32_t direction;
  kintar_data_value input_value;  /* all zero when not bound for input */
  kintar_data_value output_value; /* all zero when not bound for output */
  kintar_native_type native_type;
  uint16_t precision;
  uint16_t scale;
  uint64_t max_size;
} kintar_bind_param_info;

/* max_size: for character columns the declared length in characters (a
 * value may need up to 4 bytes per character in UTF-8 and 2 per UTF-16 unit
 * in UCS2, plus the terminator); for binary columns bytes; for DECIMAL the
 * length of its text: precision + 3 for sign, leading zero and point (a
 * deliberate upper bound, not the value's length); else the byte size. */
typedef struct kintar_column_info {
  const char* name;        /* the column's label */
  const char* column_name; /* the column's name */
  kintar_data_type type;
  kintar_native_type native_type;
  uint16_t precision;
  uint16_t scale;
  uint64_t max_size;
  int32_t nullable;
  const char* table_name;
  const char* owner_name;
  int32_t is_bound;
  kintar_data_value binding; /* all zero when not bound */
} kintar_column_info;

/* data_size: 0 for NULL. For LOB columns the whole LOB's length: bytes of a
 * BLOB or CLOB, characters of an NCLOB (UTF-16 units: a character beyond
 * U+FFFF counts 2), which take up to 3 bytes each on UTF-8, 2 on UCS2 and 1
 * on ASCII. For other columns the bytes of the value as its kind delivers it
 * (text in the connection's charset, without terminator). */
typedef struct kintar_data_info {
  kintar_data_type type;
  int32_t is_null;
  uint64_t data_size;
} kintar_data_info;

/* Receives warnings of a connection and its statements (stmt is null for
 * connection-level calls). sqlstate is the server's, "01004" for a value
 * cut, "HY000" for the library's other warnings (-10108, -11001; see
 * docs/errors.md). It runs inside the call that warns, and must not
 * call back into the same connection, the error readers (kintar_error,
 * kintar_error_length, kintar_sqlstate) aside. Other connections it may use.
 * A kintar_free_stmt of any statement of the connection (stmt too while
 * kintar_execute_direct or kintar_prepare makes it), a kintar_disconnect
 * or a kintar_free_connection of it made there is refused and frees nothing:
 * the connection's error state reads code -1, SQLSTATE "HY010" ("Function
 * sequence error: ... was called inside a call on the same connection"),
 * kintar_disconnect returns 0, and the call that warned goes on. The refusal
 * is the callback's to read: once the callback returns, the state is the
 * call's own again (clear when that call succeeds). Free those handles once
 * that call has returned. */
typedef void (*kintar_warning_callback)(kintar_stmt* stmt, const char* message, int32_t code, const char* sqlstate,
                                        void* user_data);

/* Life cycle: call once at start-up and once at shut-down, on one thread,
 * outside every other call of this interface. */
KINTAR_API int kintar_init(const char* application_name);
KINTAR_API kintar_interface_context* kintar_init_ex(const char* application_name);
KINTAR_API void kintar_fini(void);
KINTAR_API void kintar_fini_ex(kintar_interface_context* context);

/* Versions. The client version is copied like strncpy: no terminating zero
 * when the buffer is not longer than the text. */
KINTAR_API int kintar_client_version(char* buffer, size_t buffer_size);
KINTAR_API int kintar_client_version_ex(kintar_interface_context* context, char* buffer, size_t buffer_size);
KINTAR_API const char* kintar_get_library_version(void);

/* Connections. A connection belongs to the context it was made in; every
 * function on it starts by clearing its error state, except the error
 * readers below. A null connection gives 0 (or null) and nothing else.
 * kintar_new_connection and kintar_make_connection return null before
 * kintar_init (and after the kintar_fini that matches the last kintar_init),
 * the _ex forms for a null context, and all of them when memory runs out:
 * there is no connection then, so no error to read. Call kintar_init first. */
KINTAR_API kintar_connection* kintar_new_connection(void);
KINTAR_API kintar_connection* kintar_new_connection_ex(kintar_interface_context* context);
KINTAR_API kintar_connection* kintar_make_connection(void);
KINTAR_API kintar_connection* kintar_make_connection_ex(kintar_interface_context* context);
/* Frees the connection and its statements, disconnecting when connected;
 * unknown or null pointers are ignored. A call on the connection or one of
 * its statements that runs on another thread ends first (kintar_abort ends it
 * sooner), as for kintar_disconnect. Once this returns the connection and its
 * statements are gone: no call may use them, nor start on them while it runs.
 * From the connection's own warning callback it is refused (see
 * kintar_warning_callback). */
KINTAR_API void kintar_free_connection(kintar_connection* connection);

/* Connect string: KEY=value pairs separated by ";". UID, PWD and SERVERNODE
 * are read by the interface (repeated keys join up to 511 characters),
 * CHARSET ("ASCII", "UTF-8", "UCS2") sets the charset of SQL texts, column
 * names and string values (connect strings and client info are single-byte
 * text, error and warning messages UTF-8, whatever the charset); ASCII takes
 * each byte as one ISO-8859-1 character, so UTF-8 text sent on an ASCII
 * connection is stored as other characters, with no error; UCS2 is UTF-16
 * little-endian, and SQL texts end with a 2-byte zero;
 * DATATRUNCATIONERROR=1 makes truncated reads fail; any other
 * key is a connect property. A value may be quoted ('..' or "..") or braced
 * ({..}) to contain ";". A syntax error fails the connect naming its position,
 * counted from 1 for the first character of the connect string.
 * Passwords are kept only in buffers wiped on replace, disconnect and free.
 *
 * Waits on the server are bounded by these properties (milliseconds, 0 means
 * no bound): CONNECTTIMEOUT, the whole connect (default 0);
 * NODECONNECTTIMEOUT, each host tried during a connect (default 60000, so a
 * server that accepts the connection and never answers holds the connect for
 * 60 s unless one of them is set lower); COMMUNICATIONTIMEOUT, every send and
 * receive after the logon (default 0: a server that stops answering holds a
 * call until kintar_abort or kintar_cancel from another thread ends it).
 * PACKETSIZELIMIT (bytes, default 2147483647) bounds the size of a reply the
 * client accepts and of a request it sends: a request grows for a value or
 * SQL text that does not fit PACKETSIZE, and one that would pass the limit
 * fails with -10924 "Request packet too large (more than PACKETSIZELIMIT)"
 * before anything is sent.
 *
 * KEY=name (or SERVERNODE=@name) connects with the servers, user and password
 * stored under name in the secure user store (kintar_store.h writes entries);
 * the stored values win: a UID or PWD given with KEY is ignored. A key name
 * takes letters, digits, '-', '.' and '_'.
 *
 * On a connected handle kintar_connect first ends the live session (an open
 * transaction is rolled back), then connects anew: when that fails the
 * handle is left not connected. A connect string refused before that (an
 * invalid CHARSET) leaves the session as it is. To try another server while
 * keeping a session, use a second handle. */
KINTAR_API int kintar_connect(kintar_connection* connection, const char* connect_string);
/* Connects with the values stored by kintar_set_connect_property; they stay
 * for later connects. Both key and value null start a fresh property set. */
KINTAR_API int kintar_connect2(kintar_connection* connection);
KINTAR_API int kintar_set_connect_property(kintar_connection* connection, const char* key, const char* value);
/* Frees the connection's statements; 1 when it was not connected. A call
 * that runs on another thread ends first (kintar_abort ends it sooner),
 * except the calls that take no lock, which must not run meanwhile: binding
 * (kintar_bind_param, kintar_bind_column, kintar_set_batch_size, ...),
 * describing (kintar_describe_bind_param, kintar_get_column_info, ...),
 * reading a bound column (kintar_get_column) and the statistics getters.
 * From the connection's own warning callback it is refused: 0 (see
 * kintar_warning_callback). */
KINTAR_API int kintar_disconnect(kintar_connection* connection);
KINTAR_API int kintar_set_clientinfo(kintar_connection* connection, const char* key, const char* value);
/* The stored value (owned by the connection, valid until it changes), or null. */
KINTAR_API const char* kintar_get_clientinfo(kintar_connection* connection, const char* key);
/* Runs sql (in the connection's charset) once; the rows of a query are discarded. */
KINTAR_API int kintar_execute_immediate(kintar_connection* connection, const char* sql);

/* Transactions. Autocommit (off by default) belongs to the connection: it
 * survives disconnects and is applied to every connect. Commit and rollback
 * of a connection that is not connected succeed (but see the lost session
 * below); setting the isolation level (0 to 3) needs a connection: never
 * connected or disconnected, it fails with -10821 "Session not connected",
 * and after a lost session it connects again by itself, as a statement
 * does, and sets the level there.
 * Switching autocommit on commits an open transaction: when that commit
 * fails, kintar_set_autocommit returns 0 with the commit's error (autocommit
 * is on all the same, except after a -10806 whose rollback failed: the lost
 * transaction stays, and autocommit stays off, or the next statement would
 * commit it). A switch that runs short of memory ("Out of memory.", -10760)
 * leaves autocommit as it was, off, and the transaction open where its
 * commit was not sent: call it again; a lost transaction's -10806 comes
 * before a switch succeeds.
 * A server warning on the reply of a commit, a rollback, the implicit commit
 * of kintar_set_autocommit(1) or the setting of the isolation level (from
 * any session of the connection) is no failure, as a statement's is none:
 * the call returns 1 and the warning goes to the callback (stmt null); the
 * transaction is committed (or rolled back), the setting made.
 * kintar_cancel (the server ends the request) and kintar_abort may be called
 * from another thread to end a call that waits for the server (a commit or
 * rollback too); kintar_abort also ends a kintar_connect under way, wherever
 * it waits, and a call that still builds its request or sits between two of
 * its waits: it ends the call running when it lands, whatever that call is
 * doing (the session is given up), and is dropped when no call runs. A cancel
 * that fails sets the error state to its own cause, not to the waiting call's.
 *
 * A call that kintar_abort ends fails with -10807 "Connection down: [89010]
 * Socket operation aborted by application request": the connection's
 * sessions are closed, and the next call connects again by itself, with the
 * same settings (autocommit included). The same holds for a session lost to
 * the server or the network.
 * A server error of fatal level (1033 for a request above the server's
 * packet limit, say) ends the session as well; the call that met it returns
 * the server's error. With RECONNECT (the default), outside a transaction
 * that had written rows, the next call that goes to the server finds the
 * session gone (the server closed it): a statement (run directly, prepared or
 * by kintar_execute_immediate) or kintar_set_transaction_isolation fails once
 * with -10807, and the call after it connects again by itself; kintar_commit,
 * kintar_rollback and kintar_prepare, which can go again unharmed, connect
 * again themselves and succeed (the commit passes the warning -10108 to the
 * callback). Inside such a transaction, the library closes the connection and
 * drops its logon data: the commit fails
 * with -10806 naming the server's error ("Connection down due to '1033 :
 * ...' and transaction rolled back"), and every later call fails with
 * -10821 "Session not connected" until kintar_connect.
 *
 * Without autocommit, a transaction that had written rows is lost with its
 * session (the server rolls it back), and a later loss keeps it lost, whatever
 * the later session held. The library holds it lost until the application
 * ends it, and no part of it is ever committed:
 * - Every commit of it fails with -10806 "Connection down due to '...' and
 *   transaction rolled back" (naming the loss that lost it), rolls back what
 *   ran since on the new session and ends it: kintar_commit, the implicit
 *   commit of kintar_set_autocommit(1) when rows were written since (a later
 *   loss took them too), and a COMMIT statement or a DDL statement
 *   under DDL autocommit, run directly or prepared (it is not sent). It is
 *   reported once (again while the rollback of what ran since fails).
 * - kintar_rollback or a ROLLBACK [WORK | TRANSACTION] statement (a rollback
 *   by the server too; a ROLLBACK TO SAVEPOINT, or any other ROLLBACK form,
 *   keeps the transaction going), kintar_set_autocommit(1) with nothing
 *   written since, a connect or a disconnect end it without a report. A
 *   rollback that fails (the commit's own too) ends nothing: every commit
 *   fails with -10806 until a rollback of it succeeds.
 * - A procedure that commits on the server cannot be seen coming: it stores
 *   what ran since the loss and ends the report. Call kintar_rollback after
 *   the -10807 before such a call.
 * After a -10807 inside such a transaction, call kintar_rollback, then repeat
 * the work of the transaction: work repeated without the rollback belongs to
 * the lost transaction, and its commit rolls it back (-10806).
 * A commit (a COMMIT or DDL statement too) that meets the loss itself fails
 * with -10806 where its request never reached a live session (its send
 * failed), and with -10807 where the
 * server may have read it: its outcome is unknown, the rows may be stored,
 * and may be stored after the error: kintar_abort (89010) and
 * COMMUNICATIONTIMEOUT (89009) end only the client's wait, the server may
 * still run the commit. So a look at the data right after the error can find
 * none of its rows while a repeat stores them twice. Repeat only where the
 * look is safe: rows the application can recognise (a key of its own in a
 * primary-key or unique column, so that a repeat of a stored row fails as a
 * duplicate), or a look once the old session is gone from the server (the
 * server ends it when the commit it runs is over, not at the error). Neither
 * is reported again. With the
 * connect property connDownRollbackError=1, a statement other than a commit
 * whose reply is lost inside such a transaction fails with -10806 in place of
 * -10807. -10108 (session rebuilt) is a warning of a call that rebuilt its
 * own session and went on; a session that a failed call lost (-10807) is
 * rebuilt by the next call without it: the -10807 was the report. */
KINTAR_API int kintar_set_autocommit(kintar_connection* connection, int on);
KINTAR_API int kintar_get_autocommit(kintar_connection* connection, int* on);
KINTAR_API int kintar_set_transaction_isolation(kintar_connection* connection, int level);
/* A server error can end the transaction too: the server rolls it back and
 * the failed call returns the server's own error as it came (kintar_error
 * gives its code, positive, and text). Such texts say "transaction rolled
 * back": 131 "transaction rolled back by lock wait timeout", 133
 * "transaction rolled back by detected deadlock", 139 "current operation
 * cancelled by request and transaction rolled back". A rollback the server
 * gave no error for reads -10999 ending in "execute rolled back but server
 * did not set an error" (kintar_execute below). Unlike a lost session
 * (-10806 at the commit) it is reported once, by the failed call: the
 * statements after it run in a new transaction, and kintar_commit returns 1
 * and stores only them. After such an error run the whole transaction again
 * from its start. */
KINTAR_API int kintar_commit(kintar_connection* connection);
KINTAR_API int kintar_rollback(kintar_connection* connection);
KINTAR_API void kintar_abort(kintar_connection* connection);
KINTAR_API void kintar_cancel(kintar_connection* connection);

/* Error state of the last call on a connection or one of its statements.
 * The message is UTF-8 on every charset.
 * kintar_error copies at most buffer_size - 1 bytes of the message and a
 * zero, and returns the code (0 none, -1 raised by this interface, 100 no
 * more rows, else the server's or the library's code). kintar_error_length
 * is the message length plus 1, 0 without message. kintar_sqlstate copies
 * min(buffer_size, 6) bytes of the 5-character SQLSTATE and its zero and
 * returns that number. None of them clears the state. */
KINTAR_API int32_t kintar_error(kintar_connection* connection, char* buffer, size_t buffer_size);
KINTAR_API size_t kintar_error_length(kintar_connection* connection);
KINTAR_API size_t kintar_sqlstate(kintar_connection* connection, char* buffer, size_t buffer_size);
KINTAR_API void kintar_clear_error(kintar_connection* connection);
/* Warnings go to the callback (null: dropped); the calls still succeed. */
KINTAR_API int kintar_register_warning_callback(kintar_connection* connection, kintar_warning_callback callback,
                                                void* user_data);

/* Statements and results. A statement belongs to its connection; its errors
 * are read on the connection. Functions returning int give 1 for success and
 * 0 for failure unless stated; counts give -1 for a null statement. Column
 * indexes are zero-based.
 *
 * Which calls clear the connection's error state: every function below that
 * takes a statement clears it first, the readers kintar_affected_rows,
 * kintar_get_row_status, kintar_get_function_code, kintar_num_params,
 * kintar_num_cols, kintar_num_rows, kintar_fetched_rows and the
 * kintar_get_stmt_* and kintar_get_resultset_* statistics included; only
 * kintar_get_print_line and kintar_free_stmt leave it as it is. So after a
 * call that failed, read its error (kintar_error, kintar_sqlstate) before
 * anything else on the statement or its connection. */
/* Executes sql (in the connection's charset) directly; null on failure. */
KINTAR_API kintar_stmt* kintar_execute_direct(kintar_connection* connection, const char* sql);
/* Frees the statement once a call on its connection that runs on another
 * thread has ended (kintar_abort ends it sooner; the calls that take no lock
 * are not waited for, as for kintar_disconnect). Once this returns the
 * statement is gone. Unknown or null pointers are ignored. From the warning
 * callback of its connection it is refused, and the refusal is set in the
 * connection's error state until the callback returns (see
 * kintar_warning_callback). */
KINTAR_API void kintar_free_stmt(kintar_stmt* stmt);
KINTAR_API int kintar_affected_rows(kintar_stmt* stmt);
KINTAR_API int kintar_get_function_code(kintar_stmt* stmt);
/* Status per row of the last execution, one per row of the batch size, owned
 * by the statement. Null for a prepared statement before its first
 * kintar_execute (and after kintar_reset), and while the statement holds
 * fewer statuses than the batch size (a batch size set since, or a
 * kintar_execute refused before it ran, e.g. for a parameter not bound). */
KINTAR_API const int32_t* kintar_get_row_status(kintar_stmt* stmt);

/* Result columns: 0 for a statement without a result. A prepared query has
 * them right after kintar_prepare, so an application that prepares once asks
 * for them and binds them before its first kintar_execute. A column binding
 * made while the statement is not executed (after kintar_prepare, after
 * kintar_reset or after a kintar_execute that failed) stays for every later
 * kintar_execute until replaced or cleared. One made after a kintar_execute
 * lasts for that result only: the next kintar_execute drops it and leaves its
 * buffers alone, and the fetches after it succeed (1 for every row) without
 * writing that column; kintar_get_column_info then shows is_bound 0. Bind
 * such a column again after each execute, or read it with kintar_get_column.
 * A column bound again after a fetch warned "Data was truncated" (a larger
 * buffer) is such a binding too: it fills from the next fetch of that result,
 * and the next kintar_execute drops it and leaves the column unbound, not
 * bound to the buffer given before the first execute; bound after
 * kintar_reset it stays. When the server describes a prepared query's
 * result anew at an execute (a column added to its table, or one renamed),
 * the columns follow, the bindings stay by index. A binding past the new
 * last column, when the result loses a column, is released, and stays
 * released when a column comes back there: the fetch succeeds and leaves
 * that buffer as it was. An application whose
 * name (kintar_init) contains "Node.js" has every result described anew
 * after each kintar_execute: there every execute drops the bindings, so bind
 * the columns after each execute. */
KINTAR_API int kintar_num_cols(kintar_stmt* stmt);
/* Rows of the result as far as known (refreshed by every fetch). */
KINTAR_API int kintar_num_rows(kintar_stmt* stmt);
/* Rows the last kintar_fetch_next delivered. */
KINTAR_API int kintar_fetched_rows(kintar_stmt* stmt);
KINTAR_API int kintar_get_column_info(kintar_stmt* stmt, size_t index, kintar_column_info* info);
/* Binds a column to the application's arrays for the row-set size's rows
 * (the record is copied; its buffers must live until the next bind, clear or
 * free, or for a binding made after an execute until the next execute);
 * null unbinds. After each fetch the length array holds, per row, the
 * value's length in bytes (-1 NULL) when it fitted buffer_size. A value that
 * did not fit (the fetch warns "Data was truncated") leaves as many whole
 * characters as fit, and its length is the bytes written: buffer_size for
 * binary values and ASCII text, possibly less in UTF-8 and UCS2 text, where
 * a character (a UTF-16 surrogate pair included) is never split; CLOB and
 * NCLOB columns alike, never -4. is_null is 1 for NULL. A string gets a zero
 * after the bytes written where it fits (two zero bytes on CHARSET=UCS2); the
 * bytes behind are left as they were. Row 0's whole length:
 * kintar_get_data_info. */
KINTAR_API int kintar_bind_column(kintar_stmt* stmt, size_t index, const kintar_data_value* value);
KINTAR_API int kintar_clear_column_bindings(kintar_stmt* stmt);
KINTAR_API int kintar_set_rowset_size(kintar_stmt* stmt, uint32_t rows);
KINTAR_API int kintar_get_rowset_size(kintar_stmt* stmt);
/* Only 0 (column-wise binding) is accepted. */
KINTAR_API int kintar_set_column_bind_type(kintar_stmt* stmt, uint64_t bind_type);
/* Not supported: always fails. */
KINTAR_API int kintar_set_rowset_pos(kintar_stmt* stmt, uint32_t position);
/* Moves to the next row set and fills the bound columns; after the last row
 * it fails with code 100, "No more result." and SQLSTATE "02000". A bound
 * value longer than its buffer warns "Data was truncated" (SQLSTATE "01004");
 * with DATATRUNCATIONERROR on and every column bound it fails the fetch with
 * that text but code 0: test the return value, not the code. Columns left
 * unbound are read whole with kintar_get_column or kintar_get_data: with no
 * column bound a fetch never warns of truncation; while some are bound and
 * others not, truncation only warns, and the warning may also come from an
 * unbound column's value. A fetch that fails with "Memory allocation failed."
 * leaves the cursor where it was: called again, it delivers the row set it
 * could not. kintar_fetch_absolute and kintar_get_next_result do the same. */
KINTAR_API int kintar_fetch_next(kintar_stmt* stmt);
/* Moves a scrollable result to the row set starting at row (counted from the
 * first row, or from the last when negative) and fills the bound columns.
 * Outside the result it fails with code 100 and fills nothing. Fails when
 * the server offers no scrollable results. */
KINTAR_API int kintar_fetch_absolute(kintar_stmt* stmt, int row);
/* Moves to the next result set of an execution that returned several,
 * closing the one left; its columns are described anew and earlier column
 * bindings are dropped. After the last one it fails with code 100 and
 * "No more result.". Not available with scrollable results. */
KINTAR_API int kintar_get_next_result(kintar_stmt* stmt);
/* 1 when another result set follows the current one, else 0. */
KINTAR_API int kintar_has_next_result(kintar_stmt* stmt);
/* The oldest PRINT line the server sent with the last execution, converted
 * into host_type (a VELQOR host type, e.g. 2 for ASCII, 4 for UTF-8 text) with *length
 * set to its length. Returns 0 when a line was delivered, 100 when none is
 * left, 2 (truncated) when buffer_size was too small: the line stays for
 * the next call; -10909 for a null statement. The error state is not set. */
KINTAR_API int kintar_get_print_line(kintar_stmt* stmt, int host_type, void* buffer, int64_t* length,
                                     int64_t buffer_size, int terminate);
/* The current value of a column (row-set size 1): for a bound column the
 * application's buffer, otherwise a buffer of the statement holding the
 * whole value, valid until the next kintar_get_column of the column, the
 * next execute or kintar_free_stmt. value->length and value->is_null point
 * into the statement. A bound column's length is row 0's whole length where
 * the fetch learnt it; a cut LOB value whose whole length it did not learn
 * shows the bytes written, as the length array does where one is bound;
 * kintar_get_data_info tells its whole length. */
KINTAR_API int kintar_get_column(kintar_stmt* stmt, size_t index, kintar_data_value* value);
KINTAR_API int kintar_get_data_info(kintar_stmt* stmt, size_t index, kintar_data_info* info);
/* A piece of the current row's value of an A_BINARY or A_STRING column into
 * buffer: the bytes copied, -1 on failure. offset counts bytes of the value
 * as the application receives it (text: bytes in the connection's charset,
 * UTF-8, UCS-2 or ASCII, never characters), for LOB and other columns alike.
 * Read from offset 0 and then at offset + the count returned, the pieces
 * make up exactly the value kintar_get_column gives.
 * A binary piece fills the buffer unless the value ends first. A text piece
 * holds as many whole characters as fit and is followed by a zero byte when
 * the buffer has room for one (not counted). A buffer too small for the
 * next character fails ("The buffer is too small for the next character of
 * the value."; code -1, SQLSTATE "HY000") and the same offset may be read
 * again with a larger one; an offset inside a character fails with "The
 * offset is inside a character of the value.". Any offset at or past the
 * end, up to SIZE_MAX, fails with code 100, "No more result." and SQLSTATE
 * "02000" (an empty value gives one empty piece at offset 0).
 * LOB values are read from the server as the pieces need them: reading on
 * at the end of the last piece goes on where it stopped; another offset of
 * a character LOB reads the value again from its start up to there.
 * Every piece that leaves some of the value, LOB or not, warns "Data was
 * truncated" (SQLSTATE "01004") through the warning callback; the last one
 * does not. For a value that is not a LOB, DATATRUNCATIONERROR=1 turns that
 * warning into a failure of the call. A NULL value fails ("Cannot get data
 * from a column that has a NULL value." or "... a NULL LOB."). */
KINTAR_API int kintar_get_data(kintar_stmt* stmt, size_t index, size_t offset, void* buffer, size_t buffer_size);

/* Prepared statements. kintar_prepare prepares sql once; bind the
 * parameters (indexes from 0) and run it with kintar_execute as often as
 * wanted. With a batch size n, every bound value holds n rows (buffer,
 * length and is_null arrays all given; a value without one of them fails the
 * execute with "Invalid value has passed into kintar_bind_param." followed by
 * the parameter index and the array missing) and one kintar_execute runs all of
 * them; kintar_get_row_status then tells each row's outcome (rows affected,
 * -2 failed or not executed, -3 succeeded without a count, 0 also for rows
 * that were converted but not sent because a later row of their request
 * could not be converted; -2 also for a row whose LOB data, written after
 * the EXECUTE, did not all reach the server: the first such row carries the
 * loss, and one whose last piece went in the lost request may have run, as
 * with any -10807). With autocommit, a statement or batch that fails with
 * -10807 has an unknown outcome, as a commit has (kintar_set_autocommit
 * above), whatever its row statuses say: a batch that kintar_abort or
 * COMMUNICATIONTIMEOUT ends after the server ran it reads -2 on every row
 * and 0 rows affected, and all its rows are stored. A query, and a statement with output parameters,
 * cannot run as a batch: kintar_execute fails (-10603 "SQL command would
 * generate a result set", -10604 "SQL command contains output parameters").
 * An input parameter left unbound fails it with -10304 "Parameter/Column (n)
 * not bound." (SQLSTATE "07002", n from 1) before anything is sized by the
 * batch size.
 *
 * After a batch in which some rows failed, kintar_execute returns 0 and:
 * the rows that ran stay done (the batch rolls nothing back) and
 * kintar_affected_rows counts the rows they changed; the failing rows are the
 * entries of kintar_get_row_status that read -2; the error state holds the
 * cause, the error of the first failed row that has one of its own (a row
 * the batch did not get to reads -10512 "Row not processed due to previous
 * error" only when no row has another). A batch whose replies carried
 * warnings and no failed row succeeds and hands the first warning to the
 * warning callback.
 *
 * When the server rolls the transaction back during the execute of an
 * INSERT, UPDATE or DELETE (a batch on either road, README "Batches", or a
 * single row), kintar_execute returns 0 and no row of that transaction reads
 * as done: nothing the transaction did stays, the work of its earlier
 * statements included. Every row that had run in it reads -2 with the
 * rollback's error, -10999 "Internal Error: split batch execute rolled back
 * but server did not set an error" (a split batch) or "Internal Error:
 * execute rolled back but server did not set an error" (otherwise) when the
 * server gave none: one event, whose texts name the road it took; both end
 * in "execute rolled back but server did not set an error", which is what to
 * match. kintar_affected_rows counts none of them; a batch
 * stops there. Under autocommit every request of a batch is a transaction of
 * its own: the rows of the requests before it stay done. A reply that defers
 * the row counts (gives none) leaves its rows at -3, on either road.
 *
 * A prepared statement outlives the loss of its session: the next
 * kintar_execute prepares it again on the new session. Where its table
 * changed meanwhile it comes back in the table's new shape, and parameters
 * and columns bound by index then stand for what is now at those places. */
KINTAR_API kintar_stmt* kintar_prepare(kintar_connection* connection, const char* sql);
KINTAR_API int kintar_execute(kintar_stmt* stmt);
KINTAR_API int kintar_num_params(kintar_stmt* stmt);
KINTAR_API int kintar_describe_bind_param(kintar_stmt* stmt, size_t index, kintar_bind_data* data);
KINTAR_API int kintar_get_bind_param_info(kintar_stmt* stmt, size_t index, kintar_bind_param_info* info);
/* Copies the record; its buffers and arrays must live until the execute is over. */
KINTAR_API int kintar_bind_param(kintar_stmt* stmt, size_t index, const kintar_bind_data* data);
/* rows from 1 to 2147483647: 0 fails with code -10856 and "Invalid row array
 * size 0", more with "The batch size must not exceed 2147483647."; a refused
 * size leaves the one before. */
KINTAR_API int kintar_set_batch_size(kintar_stmt* stmt, uint32_t rows);
KINTAR_API int kintar_get_batch_size(kintar_stmt* stmt);
/* Only 0 (column-wise binding) is accepted. */
KINTAR_API int kintar_set_param_bind_type(kintar_stmt* stmt, uint64_t bind_type);
KINTAR_API int kintar_set_query_timeout(kintar_stmt* stmt, int seconds);
/* Data at execute: an A_BINARY or A_STRING input bound with a null buffer
 * and length n (batch size 1) is sent after kintar_execute, which then
 * succeeds with a warning: kintar_send_param_data hands over its bytes in
 * pieces, in the order the parameters need them (index zero-based). When the
 * n bytes of the last such parameter are in, the execute completes inside
 * that call. kintar_finish_param_data ends the current value before n bytes
 * were sent. A value of 4 GiB or more is refused, and so is a piece that
 * would pass the n bytes (code -10307, "HY090"; none of it is sent).
 * Output LOBs: a BLOB, CLOB or NCLOB output parameter (direction 2) bound as
 * A_BINARY or A_STRING with a null buffer (batch size 1) is read after the
 * execute. Its length array then holds the LOB's length (bytes of a BLOB or
 * CLOB, characters of an NCLOB as in kintar_data_info) and its is_null array
 * 1 for NULL; kintar_get_param_data reads it from offset into buffer as
 * kintar_get_data reads a LOB column (the same byte offsets, pieces of whole
 * characters, failures and truncation warnings): the bytes copied, or -1 on
 * failure. A NULL value has no pieces: the call fails with "Cannot get data
 * from a parameter that has a NULL LOB." (code -1, SQLSTATE "HY000").
 * kintar_reset_param_data does nothing and returns 1. */
KINTAR_API int kintar_send_param_data(kintar_stmt* stmt, size_t index, const void* buffer, size_t length);
KINTAR_API int kintar_finish_param_data(kintar_stmt* stmt, size_t index);
KINTAR_API int kintar_get_param_data(kintar_stmt* stmt, size_t index, size_t offset, void* buffer, size_t buffer_size);
KINTAR_API int kintar_reset_param_data(kintar_stmt* stmt, size_t index);
/* Forgets the parameter bindings, results and batch size; describes the parameters again. */
KINTAR_API int kintar_reset(kintar_stmt* stmt);
KINTAR_API int64_t kintar_get_stmt_server_cpu_time(kintar_stmt* stmt);
KINTAR_API int64_t kintar_get_stmt_server_memory_usage(kintar_stmt* stmt);
KINTAR_API int64_t kintar_get_stmt_server_processing_time(kintar_stmt* stmt);
KINTAR_API int64_t kintar_get_resultset_server_cpu_time(kintar_stmt* stmt);
KINTAR_API int64_t kintar_get_resultset_server_memory_usage(kintar_stmt* stmt);
KINTAR_API int64_t kintar_get_resultset_server_processing_time(kintar_stmt* stmt);

#ifdef __cplusplus
}

namespace mion {
class allocator;
}
/* The process-wide allocator of the interface (a C++ name). */
KINTAR_API mion::allocator& kintar_global_allocator();
#endif

#endif /* KINTAR_H */
