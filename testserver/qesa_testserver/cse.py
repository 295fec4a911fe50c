"""Client-side column encryption as a server sees it: client key pairs (public
keys only), column encryption keys (only as key copies encrypted with a key
pair's public key), encrypted columns whose values arrive as cipher text and
are stored as BLOBs. Application DDL is answered with SQL REPLY OPTIONS that
ask the client for the key work; the client's own statements carry the keys."""

import base64
import binascii
import re

from .packets import T_BSTRING, T_INT, T_STRING
from .protocol import TC

CATALOG = [
    'CREATE TABLE IF NOT EXISTS qts_cse_keypairs (name TEXT, id BLOB PRIMARY KEY, algorithm TEXT, public_key TEXT)',
    'CREATE TABLE IF NOT EXISTS qts_cse_keys (schema TEXT, name TEXT, id BLOB PRIMARY KEY, algorithm TEXT)',
    'CREATE TABLE IF NOT EXISTS qts_cse_copies (key_id BLOB, keypair_id BLOB, copy BLOB, '
    'PRIMARY KEY (key_id, keypair_id))',
    'CREATE TABLE IF NOT EXISTS qts_cse_columns (tab TEXT, col TEXT, decl TEXT, key_id BLOB, deterministic INTEGER, '
    'PRIMARY KEY (tab, col))',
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
        if not re.match(r'(CREATE|ALTER|DROP)\s+CLIENTSIDE\s+ENCRYPTION\b', flat, re.I):
            return None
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

    def key_value_call(self, sql):
        """Rows (algorithm, key copy) of CALL SYS.CLIENTSIDE_ENCRYPTION_COLUMN_KEYVALUE_DEV, or None."""
        m = re.match(r"\s*CALL\s+SYS\.CLIENTSIDE_ENCRYPTION_COLUMN_KEYVALUE_DEV\s*\(\s*'(\w+)'\s*,\s*'(\w+)'\s*,"
                     r"\s*\?\s*\)\s*$", sql, re.I)
        if not m:
            return None
        key_id, pair = _hex_id(m.group(1)), _hex_id(m.group(2))
        return self.conn.execute('SELECT k.algorithm, c.copy FROM qts_cse_keys k JOIN qts_cse_copies c '
                                 'ON c.key_id = k.id WHERE k.id = ? AND c.keypair_id = ?', (key_id, pair)).fetchall()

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
        row = self.conn.execute('SELECT id FROM qts_cse_keys WHERE schema = ? AND name = ?', (schema, name)).fetchone()
        return row[0] if row else None
