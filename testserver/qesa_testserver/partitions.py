"""Partitioned tables over the server's volumes (one listening port each).

DDL: `CREATE TABLE t (...) PARTITION BY HASH (c[, c]) PARTITIONS n`,
`... PARTITION BY RANGE (c) (PARTITION 0 <= VALUES < 10, PARTITION VALUE = 15,
PARTITION OTHERS)`, `... PARTITION BY ROUNDROBIN PARTITIONS n`; `ALTER TABLE t
PARTITION BY ...` repartitions (statements prepared before get error 716 at
EXECUTE). Part p of a hash table lives on volume (p - 1) mod volumes + 1,
range i (from 0) on volume i mod volumes + 1, where the volumes are those that
hold data: every port's without sites, the PRIMARY site's with a pair (the
SECONDARY site holds replicas).

A PREPARE on such a table answers a TABLE LOCATION part and, when every
partitioning column has a parameter (INSERT value lists, `column = ?`), a
PARTITION INFO part. Each EXECUTE counts per volume of a site: the requests,
the rows inserted there and those of them whose partition lives elsewhere.
`SELECT ... FROM QESA_VOLUME_COUNTS` reads the counts (TABLE_NAME, VOLUME,
ROWS_RECEIVED, MISROUTED, REQUESTS, SITE).

Volume lists are one site-volume word (site id << 24 | volume), or the word
0x80000000 | k followed by k words."""

import decimal
import re
import struct
import threading

from .cesu8 import cesu8_encode
from .packets import Part
from .protocol import PK

LETTER_INT, LETTER_FIXED, LETTER_STRING, LETTER_LONGDATE = 73, 66, 83, 64
METHOD_ROUNDROBIN, METHOD_HASH, METHOD_RANGE = 1, 2, 3
COMPARISON_EQ = 2

_PARTITION_CLAUSE = re.compile(r'\s+PARTITION\s+BY\s+(.*)$', re.I | re.S)
_CREATE = re.compile(r'^\s*CREATE\s+(?:COLUMN\s+|ROW\s+)?TABLE\s+"?([\w.]+)"?', re.I)
_ALTER = re.compile(r'^\s*ALTER\s+TABLE\s+"?([\w.]+)"?\s+PARTITION\s+BY\s+', re.I)
_HASH = re.compile(r'^HASH\s*\(([^)]*)\)\s*PARTITIONS\s+(\d+)\s*$', re.I)
_ROUNDROBIN = re.compile(r'^ROUNDROBIN\s+PARTITIONS\s+(\d+)\s*$', re.I)
_RANGE = re.compile(r'^RANGE\s*\(\s*"?(\w+)"?\s*\)\s*\((.*)\)\s*$', re.I | re.S)
_RANGE_ITEM = re.compile(r"^PARTITION\s+(?:('[^']*'|[-+\w.]+)\s*<=\s*VALUES\s*<\s*('[^']*'|[-+\w.]+)|"
                         r"VALUE\s*=\s*('[^']*'|[-+\w.]+)|(OTHERS))$", re.I)
COUNTS_TABLE = re.compile(r'\bQESA_VOLUME_COUNTS\b', re.I)


class PartitionError(Exception):
    pass


def lookup2(data):
    """The value hash (lookup2, initial value 0) the client routes by."""
    def mix(a, b, c):
        m = 0xFFFFFFFF
        a = (a - b - c) & m; a ^= c >> 13
        b = (b - c - a) & m; b = (b ^ (a << 8)) & m
        c = (c - a - b) & m; c ^= b >> 13
        a = (a - b - c) & m; a ^= c >> 12
        b = (b - c - a) & m; b = (b ^ (a << 16)) & m
        c = (c - a - b) & m; c ^= b >> 5
        a = (a - b - c) & m; a ^= c >> 3
        b = (b - c - a) & m; b = (b ^ (a << 10)) & m
        c = (c - a - b) & m; c ^= b >> 15
        return a, b, c
    data = bytes(data)
    a = b = 0x9e3779b9
    c = 0
    pos = 0
    while len(data) - pos >= 12:
        x, y, z = struct.unpack_from('<III', data, pos)
        a, b, c = mix((a + x) & 0xFFFFFFFF, (b + y) & 0xFFFFFFFF, (c + z) & 0xFFFFFFFF)
        pos += 12
    c = (c + len(data)) & 0xFFFFFFFF
    tail = data[pos:]
    for i, byte in enumerate(tail):
        if i < 4:
            a += byte << (8 * i)
        elif i < 8:
            b += byte << (8 * (i - 4))
        else:
            c += byte << (8 * (i - 7))
    a, b, c = mix(a & 0xFFFFFFFF, b & 0xFFFFFFFF, c & 0xFFFFFFFF)
    return c


def letter_of(declared):
    t = (declared or '').upper()
    if re.search(r'\b(TINYINT|SMALLINT|INTEGER|INT|BIGINT)\b', t):
        return LETTER_INT, 0
    m = re.search(r'\b(?:DECIMAL|NUMERIC|DEC)(?:\s+TEXT)?\s*\(\s*\d+\s*,\s*(\d+)\s*\)', t)
    if m:
        return LETTER_FIXED, int(m.group(1))
    if re.search(r'CHAR|TEXT|STRING', t):
        return LETTER_STRING, 0
    if re.search(r'TIMESTAMP|LONGDATE', t):
        return LETTER_LONGDATE, 0
    return None, 0


def canonical_text(letter, scale, value):
    """The text the server hashes for a stored value; None for NULL."""
    if value is None:
        return b''
    if letter == LETTER_INT:
        return str(int(value)).encode()
    if letter == LETTER_FIXED:
        d = decimal.Decimal(str(value)).quantize(decimal.Decimal(1).scaleb(-scale))
        return ('{:.%df}' % scale).format(d).encode()
    if letter == LETTER_LONGDATE:
        return str(value)[:10].encode()
    return cesu8_encode(str(value))


def _literal(text):
    text = text.strip()
    return text[1:-1] if text.startswith("'") else text


def _volume_list(word, counted=False):
    """One volume: its word, or in the counted form 0x80000001 and the word."""
    return struct.pack('<II', 0x80000001, word) if counted else struct.pack('<I', word)


class Scheme:
    def __init__(self, table, method, columns, count=0, ranges=None, version=1):
        self.table = table
        self.method = method
        self.columns = columns          # upper-case names
        self.count = count              # hash and round-robin partitions
        self.ranges = ranges or []      # (kind, lower, upper): 'range', 'value', 'rest'
        self.version = version


def parse_clause(table, clause):
    clause = ' '.join(clause.split())
    m = _HASH.match(clause)
    if m:
        columns = [c.strip().strip('"').upper() for c in m.group(1).split(',') if c.strip()]
        return Scheme(table, METHOD_HASH, columns, int(m.group(2)))
    m = _ROUNDROBIN.match(clause)
    if m:
        return Scheme(table, METHOD_ROUNDROBIN, [], int(m.group(1)))
    m = _RANGE.match(clause)
    if m:
        ranges = []
        for item in m.group(2).split(','):
            r = _RANGE_ITEM.match(item.strip())
            if not r:
                raise PartitionError('invalid range partition %r' % item.strip())
            if r.group(4):
                ranges.append(('rest', None, None))
            elif r.group(3):
                ranges.append(('value', _literal(r.group(3)), None))
            else:
                ranges.append(('range', _literal(r.group(1)), _literal(r.group(2))))
        return Scheme(table, METHOD_RANGE, [m.group(1).upper()], ranges=ranges)
    raise PartitionError('invalid partition clause %r' % clause)


class Registry:
    """Partition schemes and per-volume counts, shared by every session and port."""

    def __init__(self):
        self._lock = threading.Lock()
        self._schemes = {}
        self._counts = {}    # (table, site id, volume) -> [rows, misrouted, requests]

    def scheme(self, table):
        with self._lock:
            return self._schemes.get(table.upper())

    def ddl(self, sql):
        """The SQL for SQLite (the partition clause removed) and whether the
        statement was a repartition only (nothing for SQLite to do)."""
        m = _ALTER.match(sql)
        if m:
            table = m.group(1).upper()
            scheme = parse_clause(table, sql[m.end():])
            with self._lock:
                old = self._schemes.get(table)
                scheme.version = (old.version + 1) if old else 1
                self._schemes[table] = scheme
            return None, True
        create = _CREATE.match(sql)
        clause = _PARTITION_CLAUSE.search(sql) if create else None
        if clause is None:
            return sql, False
        table = create.group(1).upper()
        scheme = parse_clause(table, clause.group(1))
        with self._lock:
            self._schemes[table] = scheme
        return sql[:clause.start()], False

    def rehash(self, table, count):
        """The table hashed by the same columns into count partitions, as a repartition does."""
        with self._lock:
            old = self._schemes[table.upper()]
            self._schemes[old.table] = Scheme(old.table, METHOD_HASH, old.columns, count, version=old.version + 1)

    def drop(self, table):
        with self._lock:
            self._schemes.pop(table.upper(), None)

    def counts_sql(self):
        rows = ["('', 0, 0, 0, 0, 0)"]
        with self._lock:
            for (table, site, volume), (received, misrouted, requests) in sorted(self._counts.items()):
                rows.append("('%s', %d, %d, %d, %d, %d)" % (table.replace("'", "''"), volume, received, misrouted,
                                                          requests, site))
        return ('(SELECT column1 AS TABLE_NAME, column2 AS VOLUME, column3 AS ROWS_RECEIVED, '
                'column4 AS MISROUTED, column5 AS REQUESTS, column6 AS SITE FROM (VALUES %s) WHERE column2 > 0)'
                % ', '.join(rows))

    # ---------------------------------------------------------------- owners

    def owner(self, scheme, letters, values, volumes):
        """The volume holding a row's partition; None for round robin."""
        if scheme.method == METHOD_HASH:
            part = 0
            for (letter, scale), value in zip(letters, values):
                part = (part + lookup2(canonical_text(letter, scale, value)) % scheme.count) % scheme.count
            return part % volumes + 1
        if scheme.method == METHOD_RANGE:
            (letter, scale), value = letters[0], values[0]
            key = _order_key(letter, value)
            for i, (kind, lower, upper) in enumerate(scheme.ranges):
                if kind == 'rest':
                    if value is None or not any(_in_range(letter, r, key) for r in scheme.ranges if r[0] != 'rest'):
                        return i % volumes + 1
                elif value is not None and _in_range(letter, (kind, lower, upper), key):
                    return i % volumes + 1
            return None
        return None

    def count(self, table, site, volume, received=0, misrouted=0, requests=0):
        with self._lock:
            c = self._counts.setdefault((table, site, volume), [0, 0, 0])
            c[0] += received
            c[1] += misrouted
            c[2] += requests


def _order_key(letter, value):
    if value is None:
        return None
    if letter in (LETTER_INT, LETTER_FIXED):
        return decimal.Decimal(str(value))
    return str(value)


def _in_range(letter, entry, key):
    kind, lower, upper = entry
    if key is None:
        return False
    lo = _order_key(letter, lower)
    if kind == 'value':
        return key == lo
    return lo <= key < _order_key(letter, upper)


# -------------------------------------------------------------------- parts

def _field(text):
    if text is None:
        return b'\xff'
    raw = str(text).encode()
    return bytes([len(raw)]) + raw


def _pad(entry):
    return entry + b'\0' * (-len(entry) % 8)


def table_location_part(words):
    """words: the site-volume word of each volume the table lives on."""
    return Part(PK.TABLELOCATION, b''.join(struct.pack('<I', w) for w in words), len(words))


def partition_info_part(scheme, parameters, words, counted=False):
    """parameters: (1-based parameter index, type letter) per partitioning column;
    words: the site-volume word of each data volume, volume 1 first (a part
    names its volume's word); counted: every volume list in the counted form."""
    volumes = len(words)
    head = bytearray(16)
    head[0] = scheme.method
    body = b''
    if scheme.method == METHOD_RANGE:
        struct.pack_into('<i', head, 4, len(scheme.ranges))
        for i, (kind, lower, upper) in enumerate(scheme.ranges):
            entry = _volume_list(words[i % volumes], counted)
            if kind == 'rest':
                entry += b'\x01' + _field(None) + _field(None)
            elif kind == 'value':
                entry += b'\x00' + _field(lower) + _field(None)
            else:
                entry += b'\x01' + _field(lower) + _field(upper)
            body += _pad(entry)
    else:
        struct.pack_into('<i', head, 12, scheme.count)
        for p in range(1, scheme.count + 1):
            body += _pad(struct.pack('<I', p) + _volume_list(words[(p - 1) % volumes], counted))
    struct.pack_into('<i', head, 8, len(parameters))
    for index, letter in parameters:
        head += struct.pack('<iBBBB', index, 0, letter, COMPARISON_EQ, 0)
    return Part(PK.PARTITIONINFO, bytes(head) + body, 1)


# -------------------------------------------------------------------- statements

_TABLES = re.compile(r'\b(?:INTO|FROM|UPDATE)\s+"?([\w.]+)"?', re.I)
_INSERT = re.compile(r'\s*(?:INSERT|REPLACE)\s+INTO\s+"?[\w.]+"?\s*(\(([^)]*)\))?\s*VALUES\s*\((.*)\)\s*$', re.I)


class Routing:
    """What a prepared statement on a partitioned table carries."""

    def __init__(self, table, version, letters, positions):
        self.table = table
        self.version = version
        self.letters = letters        # (letter, scale) per partitioning column
        self.positions = positions    # 0-based parameter position per column, None when not a parameter


def parameter_columns(sql, scan, split_top, table_columns):
    """The column each parameter marker stands for ('' when unknown): INSERT
    value lists by position, elsewhere `column = ?`."""
    flat = ' '.join(''.join(t for kind, t in scan(sql) if kind != 'comment').split())
    m = _INSERT.match(flat)
    if m:
        names = ([c.strip().strip('"').upper() for c in m.group(2).split(',')] if m.group(1)
                 else [c[0].upper() for c in table_columns])
        out = []
        for i, item in enumerate(split_top(m.group(3))):
            out += [names[i] if item.strip() == '?' and i < len(names) else ''] * item.count('?')
        return out
    marked = ''.join(t if kind != 'param' else '\0' for kind, t in scan(sql))
    return [(m.group(2) or '').upper() for m in re.finditer(r'("?(\w+)"?\s*=\s*)?\0', marked)]


def describe(registry, sql, scan, split_top, columns_of):
    """(scheme, Routing, parameters for the PARTITION INFO part or None) for a
    statement on a partitioned table; None otherwise."""
    for name in _TABLES.findall(' '.join(sql.split())):
        scheme = registry.scheme(name)
        if scheme is None:
            continue
        table_columns = columns_of(name)
        declared = {c[0].upper(): c[1] for c in table_columns}
        markers = parameter_columns(sql, scan, split_top, table_columns)
        letters, positions, parameters = [], [], []
        for column in scheme.columns:
            letter, scale = letter_of(declared.get(column))
            position = markers.index(column) if column in markers else None
            letters.append((letter, scale))
            positions.append(position)
            if letter is not None and position is not None:
                parameters.append((position + 1, letter))
        complete = len(parameters) == len(scheme.columns)
        if scheme.method == METHOD_ROUNDROBIN:
            parameters, complete = [], True
        return scheme, Routing(scheme.table, scheme.version, letters, positions), parameters if complete else None
    return None
