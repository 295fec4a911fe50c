"""Table-typed parameters: a statement text may name a table of parameter
markers, TABLE(? INTEGER, ? NVARCHAR(20), ...), wherever a table may stand
(INSERT INTO t SELECT * FROM TABLE(...), ... IN (SELECT ... FROM TABLE(...))).
The server describes it as one parameter per column, the first column's mode
byte with bit 0x08, the last one's with bit 0x10. The rows arrive in TABLE
PARAMETER parts (kind 76: the 1-based parameter number, then the rows, one
value per column as in a PARAMETERS part, argument count = rows) of requests
of message type INSERT NEXT PARAMETER (91) answered with PARAMETER STREAMING
(function code 28), until an EXECUTE (13) brings the rest; then the rows go
into a temporary table that the statement reads in place of TABLE(...).
"""

import re
import struct

from . import values
from .protocol import TC
from .sqlengine import ColumnType, sql_error, ERR_PARAMETERS

FIRST_COLUMN = 0x08
LAST_COLUMN = 0x10
MODE_IN = 1
TABLE = re.compile(r'\bTABLE\s*\(((?:[^()]|\([^()]*\))*)\)', re.I)
PART_TABLE_PARAMETER = 76


class Layout:
    """The parameters of a statement in marker order: None for a plain one,
    else the table's temporary name and its column types."""

    def __init__(self):
        self.items = []     # None or (name, [declared type text])

    def tables(self):
        return [(i, item) for i, item in enumerate(self.items) if item is not None]


def _split(text):
    out, depth, cur = [], 0, ''
    for ch in text:
        if ch == '(':
            depth += 1
        elif ch == ')':
            depth -= 1
        if ch == ',' and depth == 0:
            out.append(cur)
            cur = ''
        else:
            cur += ch
    out.append(cur)
    return [x.strip() for x in out]


def rewrite(text, next_name):
    """(text for SQLite, Layout) or (text, None) without table parameters."""
    layout = Layout()
    out = []
    pos = 0
    for m in TABLE.finditer(text):
        items = _split(m.group(1))
        if not items or not all(x.startswith('?') for x in items):
            continue
        layout.items += [None] * text[pos:m.start()].count('?')
        name = next_name()
        layout.items.append((name, [x[1:].strip() for x in items]))
        out.append(text[pos:m.start()] + 'temp.' + name)
        pos = m.end()
    if not out:
        return text, None
    layout.items += [None] * text[pos:].count('?')
    out.append(text[pos:])
    return ''.join(out), layout


def create_tables(conn, layout):
    for _, (name, columns) in layout.tables():
        conn.execute('CREATE TEMP TABLE IF NOT EXISTS %s (%s)' %
                     (name, ', '.join('c%d' % (i + 1) for i in range(len(columns)))))


def column_types(layout, dfv):
    return [[values.column_type(decl or None, dfv) or ColumnType(TC.NVARCHAR, values.DEFAULT_CHAR_LENGTH)
             for decl in columns] for _, (_, columns) in layout.tables()]


def describe(p, layout, dfv):
    """Types and mode bytes of every descriptor, plain parameters from p."""
    plain = iter(p.param_types)
    tables = iter(column_types(layout, dfv))
    types, modes = [], []
    for item in layout.items:
        if item is None:
            types.append(next(plain))
            modes.append(MODE_IN)
            continue
        cols = next(tables)
        for i, t in enumerate(cols):
            mode = MODE_IN | (FIRST_COLUMN if i == 0 else 0) | (LAST_COLUMN if i == len(cols) - 1 else 0)
            types.append(t)
            modes.append(mode)
    return types, modes


def take_rows(seg, layout, dfv, decode_parameter, into):
    """Rows of the request's TABLE PARAMETER parts appended to into[parameter number]."""
    tables = dict(zip([i + 1 for i, _ in layout.tables()], column_types(layout, dfv)))
    for part in seg.find_all(PART_TABLE_PARAMETER):
        if len(part.data) < 4:
            raise sql_error(ERR_PARAMETERS, 'TABLE PARAMETER part without its parameter number')
        number = struct.unpack_from('<i', part.data)[0]
        if number not in tables:
            raise sql_error(ERR_PARAMETERS, 'parameter %d is not a table parameter' % number)
        pos = 4
        rows = into.setdefault(number, [])
        for _ in range(part.argc):
            row = []
            for t in tables[number]:
                value, pos = decode_parameter(part.data, pos, dfv, t.fraction)
                row.append(value)
            rows.append(tuple(row))
        if pos != len(part.data):
            raise sql_error(ERR_PARAMETERS, 'TABLE PARAMETER part of %d rows has bytes left' % part.argc)


def fill_tables(conn, layout, rows):
    for i, (name, columns) in layout.tables():
        conn.execute('DELETE FROM %s' % name)
        conn.executemany('INSERT INTO %s VALUES (%s)' % (name, ', '.join('?' * len(columns))),
                         rows.get(i + 1, []))
