"""SQL over an embedded SQLite database: statements, prepared statements,
cursors, transactions and the column metadata derived from declared types."""

import functools
import itertools
import re
import sqlite3
import struct
import threading

from .protocol import FC, TC
from . import procedures, values
from .journal import Journal
from .values import ColumnType


class SqlError(Exception):
    """An error the server reports in an ERROR part."""

    def __init__(self, code, sqlstate, text, level=1):
        super().__init__(text)
        self.code, self.sqlstate, self.text, self.level = code, sqlstate, text, level


ERR_SYNTAX = (257, '42000', 'sql syntax error')
ERR_TABLE = (259, '42S02', 'invalid table name')
ERR_COLUMN = (260, '42S22', 'invalid column name')
ERR_UNIQUE = (301, '23000', 'unique constraint violated')
ERR_NOT_NULL = (287, '23000', 'cannot insert NULL or update to NULL')
ERR_GENERAL = (2, 'HY000', 'general error')
ERR_LOCKED = (131, 'HY000', 'transaction rolled back by lock wait timeout')
ERR_CANCELLED = (139, 'HY008', 'current operation cancelled by request and transaction rolled back')
ERR_STATEMENT_ID = (2048, 'HY000', 'invalid statement id')
ERR_RESULTSET_ID = (2049, 'HY000', 'invalid result set id')
ERR_PARAMETERS = (2050, '07001', 'wrong number of parameters')


def sql_error(entry, detail=None, level=1):
    code, state, text = entry
    return SqlError(code, state, text + (': ' + detail if detail else ''), level)


def _from_sqlite(exc):
    msg = str(exc)
    low = msg.lower()
    if isinstance(exc, sqlite3.IntegrityError):
        if 'unique' in low or 'primary key' in low:
            return sql_error(ERR_UNIQUE, msg)
        if 'not null' in low:
            return sql_error(ERR_NOT_NULL, msg)
        return sql_error(ERR_GENERAL, msg)
    if 'interrupted' in low:
        return sql_error(ERR_CANCELLED)
    if 'syntax error' in low or 'incomplete input' in low or 'unrecognized token' in low:
        return sql_error(ERR_SYNTAX, msg)
    if 'no such table' in low or 'no such view' in low:
        return sql_error(ERR_TABLE, msg)
    if 'no such column' in low:
        return sql_error(ERR_COLUMN, msg)
    if 'locked' in low or 'busy' in low:
        return sql_error(ERR_LOCKED, msg)
    return sql_error(ERR_GENERAL, msg)


# ---------------------------------------------------------------- SQL text helpers

def _scan(sql):
    """Yield (kind, text) tokens: 'str', 'ident', 'comment', 'param', 'other'."""
    i, n = 0, len(sql)
    while i < n:
        c = sql[i]
        if c in '\'"':
            j = i + 1
            while j < n:
                if sql[j] == c:
                    if j + 1 < n and sql[j + 1] == c:
                        j += 2
                        continue
                    break
                j += 1
            yield ('str' if c == "'" else 'ident'), sql[i:j + 1]
            i = j + 1
        elif sql.startswith('--', i):
            j = sql.find('\n', i)
            j = n if j < 0 else j
            yield 'comment', sql[i:j]
            i = j
        elif sql.startswith('/*', i):
            j = sql.find('*/', i + 2)
            j = n if j < 0 else j + 2
            yield 'comment', sql[i:j]
            i = j
        elif c == '?':
            yield 'param', c
            i += 1
        else:
            yield 'other', c
            i += 1


def count_parameters(sql):
    return sum(1 for kind, _ in _scan(sql) if kind == 'param')


def parameters_as_null(sql):
    return ''.join('NULL' if kind == 'param' else text for kind, text in _scan(sql))


@functools.lru_cache(maxsize=256)
def first_keyword(sql):
    # Cached: a batch asks once per row of the same text.
    text = ''.join(t for kind, t in _scan(sql) if kind != 'comment').lstrip(' \t\r\n(')
    m = re.match(r'[A-Za-z]+', text)
    return m.group(0).upper() if m else ''


FUNCTION_CODES = {'SELECT': FC.SELECT, 'WITH': FC.SELECT, 'VALUES': FC.SELECT,
                  'INSERT': FC.INSERT, 'REPLACE': FC.INSERT, 'UPSERT': FC.INSERT,
                  'UPDATE': FC.UPDATE, 'DELETE': FC.DELETE,
                  'CREATE': FC.DDL, 'DROP': FC.DDL, 'ALTER': FC.DDL}


def prepared_function_code(sql):
    """The function code a PREPARE gives: besides the first keyword's, COMMIT
    and ROLLBACK [WORK] end the transaction, SAVEPOINT, RELEASE SAVEPOINT and
    ROLLBACK [WORK] TO go on inside it."""
    keyword = first_keyword(sql)
    if keyword not in ('COMMIT', 'ROLLBACK', 'SAVEPOINT', 'RELEASE'):
        return FUNCTION_CODES.get(keyword, FC.NIL)
    words = ''.join(t for kind, t in _scan(sql) if kind != 'comment').replace(';', ' ').upper().split()
    if words in ([keyword], [keyword, 'WORK']) and keyword != 'RELEASE':
        return FC.COMMIT if keyword == 'COMMIT' else FC.ROLLBACK
    if keyword in ('SAVEPOINT', 'RELEASE') or 'TO' in words[1:3]:
        return FC.SAVEPOINT
    return FC.NIL


# ---------------------------------------------------------------- database

class Database:
    """One SQLite file shared by every session and port of the server."""

    def __init__(self, path):
        self.path = path
        conn = self.connect()
        conn.execute('PRAGMA journal_mode=WAL')
        conn.execute('CREATE TABLE IF NOT EXISTS DUMMY (DUMMY VARCHAR(1))')
        if conn.execute('SELECT COUNT(*) FROM DUMMY').fetchone()[0] == 0:
            conn.execute("INSERT INTO DUMMY VALUES ('X')")
        conn.close()

    def connect(self):
        conn = sqlite3.connect(self.path, timeout=5.0, isolation_level=None,
                               check_same_thread=False)
        return conn


# SELECT ROW_COUNT, FIELD_SUM FROM QESA_ITAB_STATS(?): the one parameter is a TARQ ITAB table.
ITAB_STATS = re.compile(r'^\s*SELECT\s+ROW_COUNT\s*,\s*FIELD_SUM\s+FROM\s+QESA_ITAB_STATS\s*\(\s*\?\s*\)\s*$', re.I)
# QESA_ITAB_ROWS(?) as one value of an INSERT: a TARQ ITAB parameter whose row count is the value.
ITAB_ROWS = re.compile(r'QESA_ITAB_ROWS\s*\(\s*\?\s*\)', re.I)
# QESA_TARQ_ROWS(?) as one value of an INSERT: a TARQ STREAM parameter whose row count is the value.
TARQ_ROWS = re.compile(r'QESA_TARQ_ROWS\s*\(\s*\?\s*\)', re.I)


class Column:
    __slots__ = ('name', 'type', 'table', 'nullable')

    def __init__(self, name, ctype, table='', nullable=True):
        self.name, self.type, self.table, self.nullable = name, ctype, table, nullable


class Cursor:
    """An open result: the SQLite cursor, its columns and one row of look-ahead,
    so that the chunk holding the last row can say so."""

    def __init__(self, rsid, cur, columns, rows=None):
        self.id = rsid
        self.cur = cur
        self.columns = columns
        self.pending = list(rows or [])
        self.done = cur is None
        self.scrollable = False
        self.position = 0       # rows of a scrollable cursor handed out so far
        self._all = None

    def all_rows(self):
        """A scrollable cursor's whole result, read once."""
        if self._all is None:
            rows = list(self.pending)
            if not self.done:
                rows.extend(self.cur.fetchall())
                self.done = True
            self.pending = []
            self._all = rows
        return self._all

    def fetch(self, count):
        """Up to count rows and whether the result is exhausted after them."""
        while len(self.pending) < count + 1 and not self.done:
            batch = self.cur.fetchmany(max(count + 1 - len(self.pending), 64))
            if not batch:
                self.done = True
            self.pending.extend(batch)
        rows, self.pending = self.pending[:count], self.pending[count:]
        return rows, self.done and not self.pending

    def close(self):
        if self.cur is not None:
            try:
                self.cur.close()
            except sqlite3.Error:
                pass
            self.cur = None


class Prepared:
    def __init__(self, sid, sql, param_types, columns, function_code):
        self.id = sid
        self.sql = sql
        self.param_types = param_types
        self.columns = columns
        self.function_code = function_code
        self.modes = [procedures.MODE_IN] * len(param_types)
        self.procedure = None   # a built-in procedure the statement calls

    def input_types(self):
        return [t for t, mode in zip(self.param_types, self.modes) if mode != procedures.MODE_OUT]


class Outcome:
    """What one executed statement produced."""

    def __init__(self, function_code, columns=None, cursor=None, rows_affected=None, reply_options=None):
        self.function_code = function_code
        self.columns = columns
        self.cursor = cursor
        self.rows_affected = rows_affected
        self.reply_options = reply_options   # SQL REPLY OPTIONS lines of client-side encryption DDL
        self.ended = None   # 'commit' or 'rollback': the statement ended the open transaction (END, ...)


_ids = itertools.count(1)
_ids_lock = threading.Lock()


def new_id(prefix):
    """8-byte ids unique within the server process."""
    with _ids_lock:
        n = next(_ids)
    return struct.pack('<II', n, prefix)


class SqlSession:
    """The SQL state of one logged-on session."""

    def __init__(self, database, data_format_version, user):
        self.database = database
        self.dfv = data_format_version
        self.fixed_parameters = False   # SET QESA FIXED PARAMETERS ON
        self.user = user
        self.conn = database.connect()
        self._meta = database.connect()
        self.conn.create_function('CURRENT_USER', 0, lambda: user)
        self.statements = {}
        self.cursors = {}
        self.in_transaction = False
        self.write_transaction = False
        self.ddl_autocommit = True
        self.isolation_level = 'READ COMMITTED'
        self.reads_only = False  # the open transaction has run queries only
        self.schema = user
        self.cse = None  # cse.Catalog once client-side encryption is on
        # Sessions joined to this one's transaction run here too, each in its own thread.
        self.lock = threading.RLock()
        self.journal = None        # the writes by session while others are joined
        self.statements_open = 0   # autocommitted requests under way: their commit waits for the last
        self.statement_writes = False

    def enable_cse(self):
        from . import cse
        self.cse = cse.Catalog(self.conn, self.schema.upper())

    def _encrypted(self, tables, name):
        """The EncryptedType of column name of one of the tables, or None."""
        if self.cse is None:
            return None
        for t in tables:
            row = self.cse.encrypted_column(t.strip('"'), name.strip('"'))
            if row is not None:
                plain = values.column_type(row[0], self.dfv) or ColumnType(TC.NVARCHAR, values.DEFAULT_CHAR_LENGTH)
                return values.EncryptedType(plain, row[1], row[2])
        return None

    def close(self):
        # Under the lock: a joined session may be running on these connections.
        with self.lock:
            self._release_cse_locks()
            for c in self.cursors.values():
                c.close()
            self.cursors.clear()
            for conn in (self.conn, self._meta):
                try:
                    conn.close()
                except sqlite3.Error:
                    pass

    # -------------------------------------------------------- transactions

    def commit(self):
        # Cursors stay open over a commit; the client decides by holdability.
        with self.lock:
            if self.conn.in_transaction:
                self._run_commit()
            self._ended()
        self._release_cse_locks()

    def _run_commit(self):
        try:
            self._run('COMMIT')
        except SqlError as e:
            # SQLite can report an interrupt that came once the COMMIT was done:
            # with the transaction ended, the commit holds. An interrupted COMMIT
            # that did not get there leaves the transaction open.
            if e.code != ERR_CANCELLED[0] or self.conn.in_transaction:
                raise

    def ended_unseen(self):
        """True when the books hold a transaction that SQLite no longer has
        (a failed statement took it back); the books follow."""
        with self.lock:
            if not self.in_transaction or self.conn.in_transaction:
                return False
            self._ended()
            return True

    def _ended(self):
        self.in_transaction = self.write_transaction = False
        if self.journal is not None:
            self.journal.ended()

    def share(self):
        """Further sessions join this transaction: each one's writes are recorded."""
        with self.lock:
            if self.journal is None:
                self.journal = Journal()

    def unshare(self):
        with self.lock:
            self.journal = None

    def has_written(self):
        """The open transaction holds writes, an autocommitted request's included."""
        with self.lock:
            return self.conn.in_transaction and (self.write_transaction or self.statement_writes or
                                                 bool(self.journal is not None and self.journal.entries))

    def begin_statement(self):
        """An autocommitted request: its writes commit once, when it completed."""
        with self.lock:
            self.statements_open += 1

    def end_statement(self, completed):
        """Commits the writes of the autocommitted request that ends, or takes
        them back when it did not complete (the session dropped, the request
        failed). Writes of requests of joined sessions still under way wait
        for the last of them."""
        with self.lock:
            self.statements_open -= 1
            if not completed and self.journal is not None:
                self.journal.undo(self.conn, threading.current_thread())
                completed = True   # what the others wrote stays
            if self.statements_open or not self.statement_writes:
                return
            self.statement_writes = False
            try:
                if completed and self.conn.in_transaction:
                    self._run_commit()
            finally:
                if self.conn.in_transaction:
                    try:
                        self.conn.execute('ROLLBACK')
                    except sqlite3.Error:
                        pass
                self._ended()

    def _release_cse_locks(self):
        if self.cse is not None:
            self.cse.release_locks()

    def rollback(self):
        with self.lock:
            self._close_cursors()
            if self.conn.in_transaction:
                self._run('ROLLBACK')
            self._ended()
        self._release_cse_locks()

    def _refresh_snapshot(self):
        """READ COMMITTED: a transaction that has only read so far ends its
        SQLite read transaction, so the next statement sees the latest commits
        (after a write SQLite already reads the latest state)."""
        try:
            self.conn.execute('COMMIT')
            self.conn.execute('BEGIN')
        except sqlite3.Error:
            pass
        if not self.conn.in_transaction:
            self._run('BEGIN')

    def _begin(self, sql):
        # A transaction that ended unseen (a rollback of an interrupted write)
        # took what the journal knew of with it.
        if self.journal is not None:
            self.journal.ended()
        self._run(sql)

    def _close_cursors(self):
        for c in self.cursors.values():
            c.close()
        self.cursors.clear()

    def _run(self, sql, params=()):
        try:
            return self.conn.execute(sql, params)
        except sqlite3.Error as e:
            raise _from_sqlite(e) from e

    # -------------------------------------------------------- metadata

    def _declared_types(self, sql):
        """Declared types of the result columns of a query, by position; None
        where a column is an expression or the query cannot be described."""
        try:
            # A temporary view is built from this connection's cached schema of
            # main, which only a read of main checks against the file: without
            # it a column added since reads as undeclared.
            self._meta.execute('SELECT 1 FROM main.sqlite_master LIMIT 0').fetchall()
            self._meta.execute('DROP VIEW IF EXISTS temp.qts_describe')
            self._meta.execute('CREATE TEMP VIEW qts_describe AS ' + parameters_as_null(sql))
            info = self._meta.execute('PRAGMA temp.table_info(qts_describe)').fetchall()
            self._meta.execute('DROP VIEW IF EXISTS temp.qts_describe')
            return [row[2] or None for row in info]
        except sqlite3.Error:
            return None

    def describe_query(self, sql, cur=None, sample=None):
        """Result columns of a query; cur (executed) gives the names, sample
        rows give the types of undeclared columns."""
        declared = self._declared_types(sql) or []
        names = [d[0] for d in cur.description] if cur is not None else self._probe_names(sql)
        not_null = self._not_null_columns(sql, len(names))
        columns = []
        for i, name in enumerate(names):
            ct = values.column_type(declared[i] if i < len(declared) else None, self.dfv)
            if ct is None:
                found = next((r[i] for r in (sample or []) if r[i] is not None), None)
                ct = values.type_of_value(found) if found is not None else \
                    ColumnType(TC.NVARCHAR, values.DEFAULT_CHAR_LENGTH)
            if self.cse is not None:
                tables = re.findall(r'\bFROM\s+("?[\w.]+"?)', ' '.join(sql.split()), re.I)
                ct = self._encrypted(tables, name) or ct
            columns.append(Column(name, ct, nullable=i not in not_null))
        return columns

    def _probe_names(self, sql):
        """The result's column names as a PREPARE gives them: from a probe that
        runs no parameter (SQLite names a repeated name "A:1" there)."""
        probe = self._run('SELECT * FROM (%s) LIMIT 0' % parameters_as_null(sql))
        names = [d[0] for d in probe.description]
        probe.close()
        return names

    def _not_null_columns(self, sql, count):
        """Positions of result columns that are a NOT NULL or primary-key
        column of the one table a simple query reads; every other column
        (expressions, joins, unions) may be NULL."""
        flat = ''.join(t for kind, t in _scan(sql) if kind != 'comment')
        m = re.match(r'\s*SELECT\s+(?:ALL\s+)?(.*?)\s+FROM\s+("?[\w.]+"?)\s*(\s(?:WHERE|ORDER|LIMIT)\b.*)?$',
                     ' '.join(flat.split()), re.I)
        if not m or re.match(r'DISTINCT\b', m.group(1), re.I):
            return set()
        try:
            info = self._meta.execute('PRAGMA table_info(%s)' % _quote(m.group(2).strip('"'))).fetchall()
        except sqlite3.Error:
            return set()
        # table_info rows: cid, name, type, notnull, default, pk position
        required = [r[1].upper() for r in info if r[3] or r[5]]
        items = [i.strip() for i in _split_top(m.group(1))]
        if items == ['*']:
            return {i for i, r in enumerate(info) if i < count and (r[3] or r[5])}
        found = set()
        for i, item in enumerate(items):
            ident = re.fullmatch(r'(?:"?\w+"?\.)?"?(\w+)"?(?:\s+(?:AS\s+)?"?\w+"?)?', item, re.I)
            if ident and ident.group(1).upper() in required and i < count:
                found.add(i)
        return found

    def _table_columns(self, table):
        try:
            rows = self._meta.execute('PRAGMA table_info(%s)' % _quote(table)).fetchall()
        except sqlite3.Error:
            return {}
        return [(r[1], r[2]) for r in rows]

    def parameter_types(self, sql):
        """Best guess of the parameter types: INSERT value lists follow the
        table's columns, `column op ?` follows that column, the rest is NVARCHAR."""
        n = count_parameters(sql)
        default = ColumnType(TC.NVARCHAR, values.DEFAULT_CHAR_LENGTH)
        types = [default] * n
        if n == 0:
            return types
        flat = ' '.join(sql.split())
        tables = re.findall(r'\b(?:INTO|FROM|UPDATE|JOIN)\s+("?[\w.]+"?)', flat, re.I)
        known = {}
        ordered = []
        for t in tables:
            cols = self._table_columns(t.strip('"'))
            ordered = ordered or cols
            for name, decl in cols:
                known.setdefault(name.upper(), decl)
        m = re.match(r'\s*(?:INSERT|REPLACE)\s+INTO\s+"?[\w.]+"?\s*(\(([^)]*)\))?\s*VALUES\s*\((.*)\)\s*$',
                     flat, re.I)
        if m:
            names = [c.strip().strip('"').upper() for c in m.group(2).split(',')] if m.group(1) \
                else [c[0].upper() for c in ordered]
            items = _split_top(m.group(3))
            k = 0
            for i, item in enumerate(items):
                if item.strip() == '?' and i < len(names) and k < n:
                    types[k] = self._encrypted(tables, names[i]) or \
                        values.column_type(known.get(names[i]), self.dfv) or default
                if '?' in item:
                    k += item.count('?')
            return types
        k = 0
        for kind, text in _tokens_with_context(sql):
            if kind == 'param':
                if text and text.upper() in known and k < n:
                    types[k] = self._encrypted(tables, text) or \
                        values.column_type(known[text.upper()], self.dfv) or default
                k += 1
        return types

    # -------------------------------------------------------- execution

    def _fixed_parameters(self, types):
        """With SET QESA FIXED PARAMETERS ON and data format version 8 or more a
        DECIMAL(p,s) parameter is described as FIXED8, FIXED12 or FIXED16 by its
        precision."""
        if not self.fixed_parameters or self.dfv < 8:
            return types
        out = []
        for t in types:
            if t.code == TC.DECIMAL and t.fraction != values.FLOATING_SCALE and t.length <= 38:
                code = TC.FIXED8 if t.length <= 18 else TC.FIXED12 if t.length <= 28 else TC.FIXED16
                t = ColumnType(code, t.length, t.fraction)
            out.append(t)
        return out

    def prepare(self, sql, kept=None):
        """Compiles sql into a Prepared kept under its id in kept (default: this
        session's statements). A session that runs in another's transaction keeps
        its statements itself: they outlive the transaction, as on a real server."""
        # The compile and the describe use the connections that joined sessions share.
        with self.lock:
            return self._prepare(sql, kept)

    def _prepare(self, sql, kept):
        if kept is None:
            kept = self.statements
        if self.cse is not None:
            sql = self.cse.rewrite(sql)
        proc = procedures.find(sql)
        if proc is None and self.cse is not None:
            proc = self._cse_call(self.cse.echo_procedure, sql)
            if proc is not None:
                p = Prepared(new_id(0x51), sql, proc.types(self.dfv), None, FC.DB_PROCEDURE_CALL)
                p.modes, p.procedure = proc.modes(), proc
                kept[p.id] = p
                return p
        if proc is not None:
            called = procedures.as_called(sql, proc)
            if called is None:
                raise sql_error(ERR_PARAMETERS, '%s takes %d parameter markers' % (proc.name, len(proc.parameters)))
            proc = called
            p = Prepared(new_id(0x51), sql, proc.types(self.dfv), None, FC.DB_PROCEDURE_CALL)
            p.modes = proc.modes()
            p.procedure = proc
            kept[p.id] = p
            return p
        if ITAB_STATS.match(sql):
            # A query over a TARQ ITAB parameter: its row count and the sum of its number fields.
            bigint = values.column_type('BIGINT', self.dfv)
            p = Prepared(new_id(0x51), 'SELECT ? AS ROW_COUNT, ? AS FIELD_SUM', [values.column_type('TARQITAB', self.dfv)],
                         [Column('ROW_COUNT', bigint), Column('FIELD_SUM', bigint)], FC.SELECT)
            p.itab_stats = True
            kept[p.id] = p
            return p
        for pattern, type_name, attribute in ((ITAB_ROWS, 'TARQITAB', 'itab_rows'),
                                              (TARQ_ROWS, 'TARQSTREAM', 'tarq_rows')):
            found = pattern.search(sql) if first_keyword(sql) == 'INSERT' else None
            if found is not None:
                position = count_parameters(sql[:found.start()])
                p = self._prepare(sql[:found.start()] + '?' + sql[found.end():], kept)
                p.param_types = list(p.param_types)
                p.param_types[position] = values.column_type(type_name, self.dfv)
                setattr(p, attribute, position)
                return p
        # Compile without running, so that errors surface at PREPARE.
        fc = prepared_function_code(sql)
        if fc not in (FC.COMMIT, FC.ROLLBACK):   # answered as the requests of that name, WORK or not
            self._run('EXPLAIN ' + sql, (None,) * count_parameters(sql)).close()
        columns = self.describe_query(sql) if fc == FC.SELECT else None
        p = Prepared(new_id(0x51), sql, self.describe_parameters(sql), columns, fc)
        kept[p.id] = p
        return p

    def describe_parameters(self, sql):
        with self.lock:
            return self._fixed_parameters(self.parameter_types(sql))

    def drop_statement(self, sid):
        return self.statements.pop(sid, None) is not None

    def execute(self, sql, params=(), autocommit=True, prepared=None):
        with self.lock:
            return self._execute(sql, params, autocommit, prepared)

    def _execute(self, sql, params, autocommit, prepared):
        if self.cse is not None:
            sql = self.cse.rewrite(sql)
            outcome = self._cse_statement(sql)
            if outcome is not None:
                if autocommit:
                    self._release_cse_locks()  # a lock lasts as long as its transaction
                return outcome
        keyword = first_keyword(sql)
        fc = FUNCTION_CODES.get(keyword, FC.NIL)
        is_ddl = fc == FC.DDL
        if is_ddl and self.ddl_autocommit and self.conn.in_transaction:
            self.commit()
        # The writes of an autocommitted request wait for its end (end_statement).
        deferred = autocommit and self.statements_open > 0 and fc not in (FC.SELECT, FC.DDL)
        if deferred:
            self.statement_writes = True   # a failed write too ends the transaction it began
            if not self.conn.in_transaction:
                self._begin('BEGIN IMMEDIATE')
                self.reads_only = False
        if not autocommit and not self.conn.in_transaction and not (is_ddl and self.ddl_autocommit):
            self._begin('BEGIN')
            self.in_transaction = True
            self.reads_only = True
        elif self.conn.in_transaction and self.reads_only and self.isolation_level == 'READ COMMITTED':
            self._refresh_snapshot()
        if fc != FC.SELECT:
            self.reads_only = False
        if keyword in ('CREATE', 'ALTER'):
            sql = values.exact_decimals(sql)
            if self.cse is not None and keyword == 'CREATE':
                sql = self._cse_call(self.cse.create_table, sql)
        recorded = self.journal is not None and fc != FC.SELECT and (deferred or not autocommit) and \
            not (is_ddl and self.ddl_autocommit)
        if recorded:
            self.journal.mark(self.conn)
        opened = self.in_transaction
        cur = self._run(sql, params)
        if recorded:
            # A session serves its requests in a thread of its own.
            self.journal.record(threading.current_thread(), sql, params)
        if cur.description is not None:
            rows = cur.fetchmany(1)
            columns = prepared.columns if prepared is not None and prepared.columns else None
            if columns is None:
                columns = self.describe_query(sql, cur, rows)
            elif len(cur.description) != len(columns) or self._probe_names(sql) != [c.name for c in columns]:
                # A column came, went or was renamed since the PREPARE: described as it
                # is now, with names made as the PREPARE makes them.
                columns = self.describe_query(sql, None, rows)
            cursor = Cursor(new_id(0x52), cur, columns, rows)
            self.cursors[cursor.id] = cursor
            return Outcome(FC.SELECT if fc in (FC.NIL, FC.SELECT) else fc, columns, cursor)
        outcome = Outcome(fc, rows_affected=max(cur.rowcount, 0) if fc in
                          (FC.INSERT, FC.UPDATE, FC.DELETE) else None)
        cur.close()
        if opened and not self.conn.in_transaction:
            # SQLite took the statement as the transaction's end (END, COMMIT TRANSACTION, ...).
            outcome.ended = 'rollback' if keyword == 'ROLLBACK' else 'commit'
            self._ended()
            self._release_cse_locks()
            return outcome
        if fc in (FC.INSERT, FC.UPDATE, FC.DELETE) and not autocommit:
            self.write_transaction = True
        if not deferred and (autocommit or (is_ddl and self.ddl_autocommit)):
            if self.conn.in_transaction:
                self._run_commit()
            self._ended()
        return outcome

    def _cse_call(self, method, *args):
        from . import cse
        try:
            return method(*args)
        except cse.CseError as e:
            raise SqlError(7, 'HY000', str(e)) from e
        except sqlite3.Error as e:
            raise _from_sqlite(e) from e

    def _cse_statement(self, sql):
        """Client-side encryption DDL and key copy reads; None for other SQL."""
        lines = self._cse_call(self.cse.statement, sql)
        if lines is not None:
            if self.conn.in_transaction and self.ddl_autocommit:
                self.commit()
            return Outcome(FC.DDL, reply_options=lines)
        call = self._cse_call(self.cse.procedure_call, sql)
        if call is None:
            return None
        query, params, described = call
        cur = self._run(query, params)
        columns = [Column(name, ColumnType(code, length)) for name, code, length in described]
        fetched = cur.fetchmany(1)
        cursor = Cursor(new_id(0x52), cur, columns, fetched)
        self.cursors[cursor.id] = cursor
        return Outcome(FC.SELECT, columns, cursor)

    def close_cursor(self, rsid):
        c = self.cursors.pop(rsid, None)
        if c is None:
            return False
        c.close()
        return True


def _quote(name):
    return '"%s"' % name.replace('"', '""')


def _split_top(text):
    """Split a value list at top-level commas."""
    items, depth, cur = [], 0, ''
    for kind, t in _scan(text):
        if kind == 'other' and t == '(':
            depth += 1
        elif kind == 'other' and t == ')':
            depth -= 1
        if kind == 'other' and t == ',' and depth == 0:
            items.append(cur)
            cur = ''
        else:
            cur += t
    items.append(cur)
    return items


def _tokens_with_context(sql):
    """For every parameter marker, the column name compared with it (or '')."""
    text = ''.join(t if kind != 'param' else '\0' for kind, t in _scan(sql))
    for m in re.finditer(r'("?(\w+)"?\s*(?:=|<>|!=|<=|>=|<|>|\bLIKE\b)\s*)?\0', text, re.I):
        yield 'param', (m.group(2) or '')
