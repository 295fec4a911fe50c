"""Client-side column encryption as a server sees it: client key pairs (public
keys only), column encryption keys (only as key copies encrypted with a key
pair's public key), encrypted columns whose values arrive as cipher text and
are stored as BLOBs. Application DDL is answered with SQL REPLY OPTIONS that
ask the client for the key work; the client's own statements carry the keys."""

import base64
import binascii
import re
import threading

from . import procedures, values
from .packets import T_BSTRING, T_INT, T_STRING
from .protocol import TC

CATALOG = [
    'CREATE TABLE IF NOT EXISTS qts_cse_keypairs (name TEXT, id BLOB PRIMARY KEY, algorithm TEXT, public_key TEXT)',
    'CREATE TABLE IF NOT EXISTS qts_cse_keys (schema TEXT, name TEXT, id BLOB PRIMARY KEY, algorithm TEXT)',
    'CREATE TABLE IF NOT EXISTS qts_cse_copies (key_id BLOB, keypair_id BLOB, copy BLOB, '
    'PRIMARY KEY (key_id, keypair_id))',
    'CREATE TABLE IF NOT EXISTS qts_cse_columns (tab TEXT, col TEXT, decl TEXT, key_id BLOB, deterministic INTEGER, '
    'PRIMARY KEY (tab, col))',
    # Columns whose encryption changes: the client moves the rows into target, then FINISH swaps them.
    'CREATE TABLE IF NOT EXISTS qts_cse_changes (tab TEXT, col TEXT, target TEXT, flag TEXT, PRIMARY KEY (tab, col))',
]

_IDENT = r'(?:"(?:[^"]|"")*"|[A-Za-z_][\w$#]*)'
_STRING = r"'(?:[^']|'')*'"


class CseError(Exception):
    pass


def _name(ident):
    if ident.startswith('"'):
        return ident[1:-1].replace('""', '"')
    return ident.upper()


def _text(literal):
    return literal[1:-1].replace("''", "'")


def _hex_id(text):
    try:
        raw = binascii.unhexlify(text)
    except (binascii.Error, ValueError):
        raise CseError('invalid key id')
    if len(raw) != 16:
        raise CseError('invalid key id')
    return raw


def _flat(sql):
    return ' '.join(sql.split())


# Key pair name -> the Catalog (session) whose open transaction locked it; one server, one database.
_LOCKS = {}
_LOCKS_GUARD = threading.Lock()


class Catalog:
    """Works on one SQLite connection of a session."""

    def __init__(self, conn, schema):
        self.conn = conn
        self.schema = schema
        for ddl in CATALOG:
            conn.execute(ddl)

    # ------------------------------------------------------------ DDL

    def statement(self, sql):
        """(reply option lines, None) for client-side-encryption DDL, or None."""
        flat = _flat(sql)
        changed = self._table_statement(flat)
        if changed is not None:
            return changed
        m = re.match(r'LOCK CLIENTSIDE ENCRYPTION KEYPAIR (%s)$' % _IDENT, flat, re.I)
        if m:
            self._lock_keypair(_name(m.group(1)))
            return []
        if not re.match(r'(CREATE|ALTER|DROP)\s+CLIENTSIDE\s+ENCRYPTION\b', flat, re.I):
            return None
        m = re.match(r'ALTER CLIENTSIDE ENCRYPTION KEYPAIR (%s) ADD NEW VERSION$' % _IDENT, flat, re.I)
        if m:
            # The ids of the versions so far (type 12), then the client's work on the latest (type 11).
            name = _name(m.group(1))
            rows = self.conn.execute('SELECT id, algorithm FROM qts_cse_keypairs WHERE name = ? ORDER BY rowid',
                                     (name,)).fetchall()
            if not rows:
                raise CseError('unknown client keypair %s' % name)
            return [[(1, T_INT, 12)] + [(6, T_BSTRING, r[0]) for r in rows],
                    [(1, T_INT, 11), (5, T_STRING, name.encode()), (6, T_BSTRING, rows[-1][0]),
                     (4, T_STRING, rows[-1][1].encode())]]
        m = re.match(r'ALTER CLIENTSIDE ENCRYPTION KEYPAIR (%s) ADD NEW VERSION ENCODED PUBLIC KEYVALUE (%s) '
                     r'KEYPAIR ID (%s)$' % (_IDENT, _STRING, _STRING), flat, re.I | re.S)
        if m:
            # The client's new version: only inside the transaction that locked the key pair.
            name = _name(m.group(1))
            row = self.conn.execute('SELECT algorithm FROM qts_cse_keypairs WHERE name = ? ORDER BY rowid DESC '
                                    'LIMIT 1', (name,)).fetchone()
            if row is None:
                raise CseError('unknown client keypair %s' % name)
            with _LOCKS_GUARD:
                if _LOCKS.get(name) is not self:
                    raise CseError('client keypair %s is not locked by this transaction' % name)
            self.conn.execute('INSERT INTO qts_cse_keypairs VALUES (?, ?, ?, ?)',
                              (name, _hex_id(_text(m.group(3))), row[0], _text(m.group(2))))
            return []
        m = re.match(r'CREATE CLIENTSIDE ENCRYPTION KEYPAIR (%s) ALGORITHM (%s) ENCODED PUBLIC KEYVALUE (%s) '
                     r'KEYPAIR ID (%s)$' % (_IDENT, _STRING, _STRING, _STRING), flat, re.I | re.S)
        if m:
            # The client registers a key pair it made: only its public key comes here.
            self.conn.execute('INSERT INTO qts_cse_keypairs VALUES (?, ?, ?, ?)',
                              (_name(m.group(1)), _hex_id(_text(m.group(4))), _text(m.group(2)),
                               _text(m.group(3))))
            return []
        m = re.match(r'CREATE CLIENTSIDE ENCRYPTION KEYPAIR (%s)(?: ALGORITHM (%s))?$' % (_IDENT, _STRING), flat,
                     re.I)
        if m:
            name = _name(m.group(1))
            if self._keypair_by_name(name) is not None:
                raise CseError('client keypair %s exists' % name)
            algorithm = _text(m.group(2)) if m.group(2) else 'RSA-OAEP-2048'
            return [[(1, T_INT, 2), (5, T_STRING, name.encode()), (4, T_STRING, algorithm.encode())]]
        m = re.match(r'CREATE CLIENTSIDE ENCRYPTION COLUMN KEY (?:(%s)\.)?(%s) ALGORITHM (%s) ENCRYPTED WITH KEYPAIR '
                     r'(%s) ENCRYPTED COLUMN KEYVALUE (%s) COLUMN KEY ID (%s)$'
                     % (_IDENT, _IDENT, _STRING, _IDENT, _STRING, _STRING), flat, re.I)
        if m:
            schema = _name(m.group(1)) if m.group(1) else self.schema
            pair = self._keypair_by_name(_name(m.group(4)))
            if pair is None:
                raise CseError('unknown client keypair')
            key_id = _hex_id(_text(m.group(6)))
            self.conn.execute('INSERT INTO qts_cse_keys VALUES (?, ?, ?, ?)',
                              (schema, _name(m.group(2)), key_id, _text(m.group(3))))
            self.conn.execute('INSERT INTO qts_cse_copies VALUES (?, ?, ?)',
                              (key_id, pair, base64.b64decode(_text(m.group(5)), validate=True)))
            return []
        m = re.match(r'CREATE CLIENTSIDE ENCRYPTION COLUMN KEY (?:(%s)\.)?(%s)(?: ALGORITHM (%s))? ENCRYPTED WITH '
                     r'KEYPAIR (%s)$' % (_IDENT, _IDENT, _STRING, _IDENT), flat, re.I)
        if m:
            schema = _name(m.group(1)) if m.group(1) else self.schema
            name = _name(m.group(2))
            pair_name = _name(m.group(4))
            pair = self._keypair_by_name(pair_name)
            if pair is None:
                raise CseError('unknown client keypair %s' % pair_name)
            if self._key(schema, name) is not None:
                raise CseError('column encryption key %s exists' % name)
            algorithm = _text(m.group(3)) if m.group(3) else 'AES-256-CBC'
            return [[(1, T_INT, 1), (16, T_STRING, schema.encode()), (2, T_STRING, name.encode()),
                     (5, T_STRING, pair_name.encode()), (6, T_BSTRING, pair), (4, T_STRING, algorithm.encode())]]
        m = re.match(r'ALTER CLIENTSIDE ENCRYPTION COLUMN KEY (?:(%s)\.)?(%s) ADD (NEW VERSION|KEYCOPY) ENCRYPTED WITH '
                     r'KEYPAIR (%s) KEYPAIR ID (%s) ENCRYPTED COLUMN KEYVALUE (%s) COLUMN KEY ID (%s)$'
                     % (_IDENT, _IDENT, _IDENT, _STRING, _STRING, _STRING), flat, re.I)
        if m:
            # The client's new key version, or a key copy of one, for a key pair it names by id.
            schema = _name(m.group(1)) if m.group(1) else self.schema
            name = _name(m.group(2))
            latest = self._key(schema, name)
            pair = _hex_id(_text(m.group(5)))
            key_id = _hex_id(_text(m.group(7)))
            if latest is None or self.conn.execute('SELECT 1 FROM qts_cse_keypairs WHERE id = ? AND name = ?',
                                                   (pair, _name(m.group(4)))).fetchone() is None:
                raise CseError('unknown column encryption key or client keypair')
            if m.group(3).upper() == 'NEW VERSION':
                algorithm = self.conn.execute('SELECT algorithm FROM qts_cse_keys WHERE id = ?', (latest,)).fetchone()[0]
                self.conn.execute('INSERT INTO qts_cse_keys VALUES (?, ?, ?, ?)', (schema, name, key_id, algorithm))
            elif self.conn.execute('SELECT 1 FROM qts_cse_keys WHERE id = ? AND schema = ? AND name = ?',
                                   (key_id, schema, name)).fetchone() is None:
                raise CseError('unknown column encryption key version')
            self.conn.execute('INSERT OR REPLACE INTO qts_cse_copies VALUES (?, ?, ?)',
                              (key_id, pair, base64.b64decode(_text(m.group(6)), validate=True)))
            return []
        m = re.match(r'ALTER CLIENTSIDE ENCRYPTION COLUMN KEY (?:(%s)\.)?(%s) ADD NEW VERSION$' % (_IDENT, _IDENT),
                     flat, re.I)
        if m:
            schema = _name(m.group(1)) if m.group(1) else self.schema
            name = _name(m.group(2))
            latest = self._key(schema, name)
            if latest is None:
                raise CseError('unknown column encryption key %s' % name)
            algorithm = self.conn.execute('SELECT algorithm FROM qts_cse_keys WHERE id = ?', (latest,)).fetchone()[0]
            return [[(1, T_INT, 14), (16, T_STRING, schema.encode()), (2, T_STRING, name.encode()),
                     (4, T_STRING, algorithm.encode())]]
        m = re.match(r'ALTER CLIENTSIDE ENCRYPTION COLUMN KEY (?:(%s)\.)?(%s) ADD KEYCOPY ENCRYPTED WITH KEYPAIR (%s) '
                     r'ENCRYPTED COLUMN KEYVALUE (%s)$' % (_IDENT, _IDENT, _IDENT, _STRING), flat, re.I)
        if m:
            # The client's key copy for the granted key pair.
            schema = _name(m.group(1)) if m.group(1) else self.schema
            key_id = self._key(schema, _name(m.group(2)))
            pair = self._keypair_by_name(_name(m.group(3)))
            if key_id is None or pair is None:
                raise CseError('unknown column encryption key or client keypair')
            self.conn.execute('INSERT OR REPLACE INTO qts_cse_copies VALUES (?, ?, ?)',
                              (key_id, pair, base64.b64decode(_text(m.group(4)), validate=True)))
            return []
        m = re.match(r'ALTER CLIENTSIDE ENCRYPTION COLUMN KEY (?:(%s)\.)?(%s) ADD KEYCOPY ENCRYPTED WITH KEYPAIR (%s)$'
                     % (_IDENT, _IDENT, _IDENT), flat, re.I)
        if m:
            schema = _name(m.group(1)) if m.group(1) else self.schema
            name = _name(m.group(2))
            key_id = self._key(schema, name)
            pair_name = _name(m.group(3))
            row = self.conn.execute('SELECT algorithm, public_key FROM qts_cse_keypairs WHERE name = ? '
                                    'ORDER BY rowid DESC LIMIT 1', (pair_name,)).fetchone()
            if key_id is None or row is None:
                raise CseError('unknown column encryption key or client keypair')
            versions = self.conn.execute('SELECT COUNT(*) FROM qts_cse_keys WHERE schema = ? AND name = ?',
                                         (schema, name)).fetchone()[0]
            if versions > 1:
                # Every version needs a copy: the client reads them with the key pair's public key.
                return [[(1, T_INT, 13), (16, T_STRING, schema.encode()), (2, T_STRING, name.encode()),
                         (5, T_STRING, pair_name.encode()), (4, T_STRING, row[0].encode())]]
            return [[(1, T_INT, 4), (5, T_STRING, pair_name.encode()), (3, T_BSTRING, key_id),
                     (16, T_STRING, schema.encode()), (2, T_STRING, name.encode()),
                     (7, T_STRING, row[1].encode()), (4, T_STRING, row[0].encode())]]
        m = re.match(r'DROP CLIENTSIDE ENCRYPTION KEYPAIR (%s)$' % _IDENT, flat, re.I)
        if m:
            name = _name(m.group(1))
            ids = [r[0] for r in self.conn.execute('SELECT id FROM qts_cse_keypairs WHERE name = ?', (name,))]
            if not ids:
                raise CseError('unknown client keypair %s' % name)
            for i in ids:
                self.conn.execute('DELETE FROM qts_cse_copies WHERE keypair_id = ?', (i,))
            self.conn.execute('DELETE FROM qts_cse_keypairs WHERE name = ?', (name,))
            return [[(1, T_INT, 17), (5, T_STRING, name.encode())] + [(6, T_BSTRING, i) for i in ids]]
        m = re.match(r'DROP CLIENTSIDE ENCRYPTION COLUMN KEY (?:(%s)\.)?(%s)$' % (_IDENT, _IDENT), flat, re.I)
        if m:
            schema = _name(m.group(1)) if m.group(1) else self.schema
            key_id = self._key(schema, _name(m.group(2)))
            if key_id is None:
                raise CseError('unknown column encryption key')
            self.conn.execute('DELETE FROM qts_cse_copies WHERE key_id = ?', (key_id,))
            self.conn.execute('DELETE FROM qts_cse_keys WHERE id = ?', (key_id,))
            return [[(1, T_INT, 9), (3, T_BSTRING, key_id)]]
        raise CseError('client-side encryption statement not supported here')

    def _lock_keypair(self, name):
        if self._keypair_by_name(name) is None:
            raise CseError('unknown client keypair %s' % name)
        with _LOCKS_GUARD:
            holder = _LOCKS.get(name)
            if holder is not None and holder is not self:
                raise CseError('client keypair %s is locked by another transaction' % name)
            _LOCKS[name] = self

    def release_locks(self):
        """At the end of the session's transaction."""
        with _LOCKS_GUARD:
            for name in [n for n, holder in _LOCKS.items() if holder is self]:
                del _LOCKS[name]

    def rewrite(self, sql):
        """The schema qualifier of the session's own schema and SELECT TOP n, in SQLite's terms."""
        quoted = '"%s".' % self.schema.replace('"', '""')
        sql = sql.replace(quoted, '')
        sql = re.sub(r'\b%s\.(?=__KEYIDS_)' % re.escape(self.schema), '', sql)
        sql = re.sub(r'^\s*CREATE\s+ROW\s+TABLE\b', 'CREATE TABLE', sql, flags=re.I)
        m = re.match(r'\s*SELECT\s+TOP\s+(\d+)\s+(.*)$', sql, re.I | re.S)
        return 'SELECT %s LIMIT %s' % (m.group(2), m.group(1)) if m else sql

    def _table_statement(self, flat):
        """Changing a column's encryption, and the client's statements that finish the change."""
        table = r'(?:%s\.)?(%s)' % (_IDENT, _IDENT)
        if re.match(r'LOCK TABLE %s IN EXCLUSIVE MODE$' % table, flat, re.I):
            return []
        m = re.match(r'ALTER TABLE %s FINISH CLIENTSIDE ENCRYPTION$' % table, flat, re.I)
        if m:
            return self._finish(_name(m.group(1)))
        m = re.match(r'ALTER TABLE %s ALTER \((%s) CLIENTSIDE ENCRYPTION ON WITH (?:(%s)\.)?(%s)(?: (RANDOM|DETERMINISTIC))?\)$'
                     % (table, _IDENT, _IDENT, _IDENT), flat, re.I)
        if not m:
            return None
        tab, col = _name(m.group(1)), _name(m.group(2))
        key_id = self._key(_name(m.group(3)) if m.group(3) else self.schema, _name(m.group(4)))
        if key_id is None:
            raise CseError('unknown column encryption key %s' % _name(m.group(4)))
        info = self.conn.execute('PRAGMA table_info("%s")' % tab.replace('"', '""')).fetchall()
        decl = next((r[2] for r in info if r[1].upper() == col), None)
        keys = [r[1] for r in sorted(info, key=lambda r: r[5]) if r[5]]
        if decl is None or not keys:
            raise CseError('column %s of a table with a primary key expected' % col)
        old = self.encrypted_column(tab, col)
        target, flag = '_QTS_NEW_' + col, '_QTS_DONE_' + col
        self.conn.execute('ALTER TABLE "%s" ADD COLUMN "%s" BLOB' % (tab, target))
        self.conn.execute('ALTER TABLE "%s" ADD COLUMN "%s" BOOLEAN' % (tab, flag))
        self.conn.execute('INSERT OR REPLACE INTO qts_cse_columns VALUES (?, ?, ?, ?, ?)',
                          (tab, target, old[0] if old else decl, key_id,
                           1 if (m.group(5) or '').upper() == 'DETERMINISTIC' else 0))
        self.conn.execute('INSERT OR REPLACE INTO qts_cse_changes VALUES (?, ?, ?, ?)', (tab, col, target, flag))
        return [[(1, T_INT, 6 if old else 5), (16, T_STRING, self.schema.encode()), (10, T_STRING, tab.encode()),
                 (11, T_STRING, col.encode()), (12, T_STRING, target.encode()), (13, T_STRING, flag.encode())] +
                [(15, T_STRING, k.encode()) for k in keys]]

    def _finish(self, tab):
        changes = self.conn.execute('SELECT col, target, flag FROM qts_cse_changes WHERE tab = ?', (tab,)).fetchall()
        if not changes:
            raise CseError('no client-side encryption change of table %s' % tab)
        for col, target, flag in changes:
            left = self.conn.execute('SELECT COUNT(*) FROM "%s" WHERE "%s" IS NULL OR "%s" <> TRUE'
                                     % (tab, flag, flag)).fetchone()[0]
            if left:
                raise CseError('%d rows of %s are not converted' % (left, col))
            self.conn.execute('ALTER TABLE "%s" DROP COLUMN "%s"' % (tab, flag))
            self.conn.execute('ALTER TABLE "%s" DROP COLUMN "%s"' % (tab, col))
            self.conn.execute('ALTER TABLE "%s" RENAME COLUMN "%s" TO "%s"' % (tab, target, col))
            self.conn.execute('DELETE FROM qts_cse_columns WHERE tab = ? AND col = ?', (tab, col))
            self.conn.execute('UPDATE qts_cse_columns SET col = ? WHERE tab = ? AND col = ?', (col, tab, target))
        self.conn.execute('DELETE FROM qts_cse_changes WHERE tab = ?', (tab,))
        return []

    def procedure_call(self, sql):
        """(query, parameters, [(name, type code, length)]) answering a key procedure CALL, or None."""
        m = re.match(r"\s*CALL\s+SYS\.CLIENTSIDE_ENCRYPTION_COLUMN_KEYVALUE_DEV\s*\(\s*'(\w+)'\s*,\s*'(\w+)'\s*,"
                     r"\s*\?\s*\)\s*$", sql, re.I)
        if m:
            return ('SELECT k.algorithm, c.copy FROM qts_cse_keys k JOIN qts_cse_copies c ON c.key_id = k.id '
                    'WHERE k.id = ? AND c.keypair_id = ?', (_hex_id(m.group(1)), _hex_id(m.group(2))),
                    [('ALGORITHM', TC.VARCHAR1, 32), ('KEYVALUE', TC.VARBINARY, 512)])
        m = re.match(r"\s*CALL\s+SYS\.CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV\s*\(\s*'DUMMY'\s*,\s*(%s)\s*,\s*(%s)\s*,"
                     r"\s*\?\s*\)\s*$" % (_STRING, _STRING), sql, re.I)
        if m:
            # Every key copy of every version of the column key.
            return _key_copies('WHERE k.schema = ? AND k.name = ?', (_text(m.group(1)), _text(m.group(2))))
        m = re.match(r"\s*CALL\s+SYS\.CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV\s*\(\s*'(__KEYIDS_\w+)'\s*,\s*''\s*,\s*''\s*,"
                     r"\s*\?\s*\)\s*$", sql, re.I)
        if m:
            # The key copies encrypted with one of the listed key pairs, of every column key.
            return _key_copies('JOIN "%s" t ON t.ENCRYPTED_WITH_KEYPAIR_ID = hex(c.keypair_id)' % m.group(1), ())
        m = re.match(r"\s*CALL\s+SYS\.CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV\s*\(\s*'(__KEYIDS_\w+)'\s*,\s*(%s)\s*,\s*(%s)\s*,"
                     r"\s*\?\s*\)\s*$" % (_STRING, _STRING), sql, re.I)
        if m:
            # The copies of every version of one column key made with one of the listed key pairs.
            return ('SELECT k.schema, k.id, c.copy, c.keypair_id FROM qts_cse_keys k JOIN qts_cse_copies c '
                    'ON c.key_id = k.id JOIN "%s" t ON t.ENCRYPTED_WITH_KEYPAIR_ID = hex(c.keypair_id) '
                    'WHERE k.schema = ? AND k.name = ? ORDER BY k.rowid, c.rowid' % m.group(1),
                    (_text(m.group(2)), _text(m.group(3))),
                    [('SCHEMA_NAME', TC.VARCHAR1, 256), ('KEY_ID', TC.VARBINARY, 16), ('KEYVALUE', TC.VARBINARY, 512),
                     ('KEYPAIR_ID', TC.VARBINARY, 16)])
        m = re.match(r"\s*CALL\s+SYS\.CLIENTSIDE_ENCRYPTION_PUBLIC_KEYVALUE_DEV\s*\(\s*'DUMMY'\s*,\s*(%s)\s*,"
                     r"\s*\?\s*\)\s*$" % _STRING, sql, re.I)
        if m:
            # The latest version of a key pair named as a string literal.
            return ('SELECT id, public_key FROM qts_cse_keypairs WHERE name = ? ORDER BY rowid DESC LIMIT 1',
                    (_text(m.group(1)),), [('KEYPAIR_ID', TC.VARBINARY, 16), ('PUBLIC_KEY', TC.VARCHAR1, 4096)])
        m = re.match(r"\s*CALL\s+SYS\.CLIENTSIDE_ENCRYPTION_PUBLIC_KEYVALUE_DEV\s*\(\s*'(\w+)'\s*,\s*''\s*,"
                     r"\s*\?\s*\)\s*$", sql, re.I)
        if m:
            # The key pairs holding a copy of one of the listed column keys; each may administer keys.
            return ('SELECT c.key_id, p.name, p.id, p.algorithm, p.public_key, \'TRUE\' FROM "%s" t '
                    'JOIN qts_cse_copies c ON hex(c.key_id) = t.COLUMN_ENCRYPTION_KEY_ID '
                    'JOIN qts_cse_keypairs p ON p.id = c.keypair_id ORDER BY c.rowid' % m.group(1), (),
                    [('KEY_ID', TC.VARBINARY, 16), ('KEYPAIR_NAME', TC.VARCHAR1, 256), ('KEYPAIR_ID', TC.VARBINARY, 16),
                     ('ALGORITHM', TC.VARCHAR1, 32), ('PUBLIC_KEY', TC.VARCHAR1, 4096), ('KEY_ADMIN', TC.VARCHAR1, 5)])
        return None

    def echo_procedure(self, sql):
        """CALL QESA_CSE_ECHO('TABLE', 'COLUMN', ?): one INOUT parameter of that encrypted column's
        type whose cipher text comes back unchanged, or None."""
        m = re.match(r"\s*CALL\s+QESA_CSE_ECHO\s*\(\s*'(\w+)'\s*,\s*'(\w+)'\s*,\s*\?\s*\)\s*$", sql, re.I)
        if not m:
            return None
        row = self.encrypted_column(m.group(1), m.group(2))
        if row is None:
            raise CseError('no encrypted column %s.%s' % (m.group(1), m.group(2)))
        return _Echo(row)

    def create_table(self, sql):
        """The CREATE TABLE text without its encryption clauses (encrypted
        columns become BLOBs), after recording the columns; sql unchanged
        when it has none."""
        clause = re.compile(r'(%s)\s+([A-Za-z]+(?:\s*\(\s*\d+(?:\s*,\s*\d+)?\s*\))?)\s+CLIENTSIDE\s+ENCRYPTION\s+ON\s+'
                            r'WITH\s+(?:(%s)\.)?(%s)(?:\s+(RANDOM|DETERMINISTIC))?' % (_IDENT, _IDENT, _IDENT), re.I)
        if not clause.search(sql):
            return sql
        m = re.match(r'\s*CREATE\s+(?:COLUMN\s+|ROW\s+)?TABLE\s+(%s)' % _IDENT, sql, re.I)
        if not m:
            raise CseError('encrypted columns need a CREATE TABLE')
        table = _name(m.group(1))
        found = []

        def plain(mm):
            schema = _name(mm.group(3)) if mm.group(3) else self.schema
            key_id = self._key(schema, _name(mm.group(4)))
            if key_id is None:
                raise CseError('unknown column encryption key %s' % _name(mm.group(4)))
            found.append((table, _name(mm.group(1)), mm.group(2), key_id,
                          1 if (mm.group(5) or '').upper() == 'DETERMINISTIC' else 0))
            return '%s BLOB' % mm.group(1)

        rewritten = clause.sub(plain, sql)
        for row in found:
            self.conn.execute('INSERT OR REPLACE INTO qts_cse_columns VALUES (?, ?, ?, ?, ?)', row)
        return rewritten

    def encrypted_column(self, table, column):
        """(declared type, key id, deterministic) of an encrypted column, or None."""
        row = self.conn.execute('SELECT decl, key_id, deterministic FROM qts_cse_columns WHERE tab = ? AND col = ?',
                                (table.upper(), column.upper())).fetchone()
        return row

    def _keypair_by_name(self, name):
        row = self.conn.execute('SELECT id FROM qts_cse_keypairs WHERE name = ? ORDER BY rowid DESC LIMIT 1',
                                (name,)).fetchone()
        return row[0] if row else None

    def _key(self, schema, name):
        row = self.conn.execute('SELECT id FROM qts_cse_keys WHERE schema = ? AND name = ? ORDER BY rowid DESC LIMIT 1',
                                (schema, name)).fetchone()
        return row[0] if row else None


def _key_copies(condition, params):
    """The rows of CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV: key copies with their key and key pair."""
    return ('SELECT k.schema, k.name, k.id, c.copy, c.keypair_id FROM qts_cse_keys k JOIN qts_cse_copies c '
            'ON c.key_id = k.id %s ORDER BY k.rowid, c.rowid' % condition, params,
            [('SCHEMA_NAME', TC.VARCHAR1, 256), ('KEY_NAME', TC.VARCHAR1, 256), ('KEY_ID', TC.VARBINARY, 16),
             ('KEYVALUE', TC.VARBINARY, 512), ('KEYPAIR_ID', TC.VARBINARY, 16)])


class _Echo(procedures.Procedure):
    def __init__(self, row):
        super().__init__('QESA_CSE_ECHO', [(procedures.MODE_INOUT, row[0])], lambda inputs: list(inputs))
        self.row = row

    def types(self, dfv):
        plain = values.column_type(self.row[0], dfv)
        return [values.EncryptedType(plain, self.row[1], self.row[2])]
