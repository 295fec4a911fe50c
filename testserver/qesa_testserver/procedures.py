"""Built-in procedures: SQLite has none, so the server defines a few itself,
called as `CALL NAME(?, ...)` with one marker per parameter. Their parameters
are described with their modes (IN 1, INOUT 2, OUT 4); the PARAMETERS part of
an EXECUTE carries the IN and INOUT values, the reply the OUT and INOUT values
in an OUTPUTPARAMETERS part (kind 41)."""

import datetime
import decimal
import re

from . import values
from .values import ColumnType

MODE_IN = 1
MODE_INOUT = 2
MODE_OUT = 4


class Procedure:
    def __init__(self, name, parameters, body):
        self.name = name
        self.parameters = parameters    # [(mode, declared type)]
        self.body = body                # inputs (IN and INOUT, in order) -> outputs (OUT and INOUT)

    def types(self, dfv):
        return [values.column_type(decl, dfv) for _, decl in self.parameters]

    def modes(self):
        return [mode for mode, _ in self.parameters]


class ProcedureError(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code
        self.text = text


def _next_date(v):
    d = datetime.date.fromisoformat(values.parse_date(v).isoformat())
    return (d + datetime.timedelta(days=1)).isoformat()


def _next_hour(v):
    t = values.parse_time(v)
    return datetime.time((t.hour + 1) % 24, t.minute, t.second).isoformat()


def _next_day_timestamp(v):
    ts, frac = values.parse_timestamp(v)
    d = datetime.date(ts.year, ts.month, ts.day) + datetime.timedelta(days=1)
    text = '%s %02d:%02d:%02d' % (d.isoformat(), ts.hour, ts.minute, ts.second)
    return text + ('.%07d' % frac if frac else '')


def _flip(v):
    return None if v is None else (0 if values._truth(v) else 1)


# Every INOUT value comes back changed in a way its type shows, NULL stays NULL.
_ALL_TYPES = [
    ('TINYINT', lambda v: (int(v) + 1) % 256),
    ('SMALLINT', lambda v: int(v) + 1),
    ('INTEGER', lambda v: int(v) + 1),
    ('BIGINT', lambda v: int(v) + 1),
    ('DECIMAL(20,4)', lambda v: str(decimal.Decimal(str(v)) + 1)),
    ('REAL', lambda v: float(v) * 2),
    ('DOUBLE', lambda v: float(v) * 2),
    ('NVARCHAR(100)', lambda v: str(v)[::-1]),
    ('VARBINARY(100)', lambda v: bytes(v)[::-1]),
    ('BOOLEAN', _flip),
    ('DATE', _next_date),
    ('TIME', _next_hour),
    ('TIMESTAMP', _next_day_timestamp),
    ('SECONDDATE', _next_day_timestamp),
]


def _inout_all(inputs):
    return [None if v is None else change(v) for v, (_, change) in zip(inputs, _ALL_TYPES)]


def _add(inputs):
    a, b = inputs
    return [None if a is None or b is None else int(a) + int(b)]


def _fail(inputs):
    raise ProcedureError(int(inputs[0] or 1), 'procedure failed on request')


def _text_length(inputs):
    text = inputs[0]
    return [None if text is None else len(text), text]


def _lob_out(inputs):
    n = inputs[0]
    if n is None:
        return [None, None]
    n = int(n)
    unit = 'lob \U0001F600 \u00e9 '
    return [bytes(i * 7 % 251 for i in range(n)), (unit * (n // len(unit) + 1))[:n]]


def _text_lob_out(inputs):
    text, times = inputs
    if text is None or times is None:
        return [None, None]
    value = str(text) * int(times)
    return [value, value]


PROCEDURES = {p.name: p for p in (
    # Each INOUT parameter of every supported type, changed (see _ALL_TYPES).
    Procedure('QESA_INOUT_ALL', [(MODE_INOUT, decl) for decl, _ in _ALL_TYPES], _inout_all),
    # a + b into the OUT parameter.
    Procedure('QESA_ADD', [(MODE_IN, 'BIGINT'), (MODE_IN, 'BIGINT'), (MODE_OUT, 'BIGINT')], _add),
    # Fails with the error code given (the OUT parameter is never set).
    Procedure('QESA_FAIL', [(MODE_IN, 'INTEGER'), (MODE_OUT, 'INTEGER')], _fail),
    # The length of a text in characters, and the text back (INOUT).
    Procedure('QESA_TEXT_LENGTH', [(MODE_INOUT, 'NVARCHAR(5000)'), (MODE_OUT, 'INTEGER')],
              lambda inputs: _text_length(inputs)[::-1]),
    # A BLOB of n bytes (i * 7 mod 251) and an NCLOB of n characters
    # ("lob \U0001F600 \u00e9 " repeated) as OUT parameters; NULL n gives NULLs.
    Procedure('QESA_LOB_OUT', [(MODE_IN, 'INTEGER'), (MODE_OUT, 'BLOB'), (MODE_OUT, 'NCLOB')], _lob_out),
    # The text repeated n times as a CLOB and an NCLOB OUT parameter; a NULL input gives NULLs.
    Procedure('QESA_TEXT_LOB_OUT', [(MODE_IN, 'NVARCHAR(5000)'), (MODE_IN, 'INTEGER'), (MODE_OUT, 'CLOB'),
                                    (MODE_OUT, 'NCLOB')], _text_lob_out),
    # A TARQ table stream whose rows come back as they went (tarqstream.py).
    Procedure('QESA_TARQ_ECHO', [(MODE_IN, 'TARQSTREAM')], lambda inputs: []),
    # The same with a tag: the OUT value is the tag, ':' and the rows echoed.
    Procedure('QESA_TARQ_ECHO_TAG', [(MODE_IN, 'TARQSTREAM'), (MODE_IN, 'NVARCHAR(20)'), (MODE_OUT, 'NVARCHAR(40)')],
              lambda inputs: []),
    # A TARQ ITAB table taken chunk by chunk: its row count and the sum of its number fields (tarqstream.py).
    Procedure('QESA_ITAB_SUM', [(MODE_IN, 'TARQITAB'), (MODE_OUT, 'BIGINT'), (MODE_OUT, 'BIGINT')],
              lambda inputs: []),
    # The same, the sum starting from the BIGINT given.
    Procedure('QESA_ITAB_SUM_FROM', [(MODE_IN, 'TARQITAB'), (MODE_IN, 'BIGINT'), (MODE_OUT, 'BIGINT'),
                                     (MODE_OUT, 'BIGINT')], lambda inputs: []),
)}

_CALL = re.compile(r'^\s*CALL\s+"?(\w+)"?\s*\(([^)]*)\)\s*$', re.I | re.S)


def find(sql):
    """The built-in procedure a CALL text names, or None for any other text."""
    m = _CALL.match(sql)
    if m is None:
        return None
    return PROCEDURES.get(m.group(1).upper())


_INTEGER = re.compile(r'^[+-]?\d+$')


def as_called(sql, procedure):
    """The procedure as the CALL text calls it: one marker per parameter, or an
    integer literal in place of the marker of an IN parameter (that parameter
    is then fixed and not described). None when the items do not fit."""
    m = _CALL.match(sql)
    items = [s.strip() for s in m.group(2).split(',')] if m.group(2).strip() else []
    if len(items) != len(procedure.parameters):
        return None
    fixed = {}
    for i, (item, (mode, _)) in enumerate(zip(items, procedure.parameters)):
        if item == '?':
            continue
        if mode != MODE_IN or not _INTEGER.match(item):
            return None
        fixed[i] = int(item)
    if not fixed:
        return procedure
    inputs_at = [i for i, (mode, _) in enumerate(procedure.parameters) if mode != MODE_OUT]

    def body(inputs):
        given = iter(inputs)
        return procedure.body([fixed[i] if i in fixed else next(given) for i in inputs_at])

    marked = [p for i, p in enumerate(procedure.parameters) if i not in fixed]
    return Procedure(procedure.name, marked, body)


def call(procedure, inputs, dfv):
    """(output types, output values) of one call."""
    outputs = procedure.body(list(inputs))
    types = [t for t, mode in zip(procedure.types(dfv), procedure.modes()) if mode != MODE_IN]
    return types, outputs


__all__ = ['ColumnType', 'MODE_IN', 'MODE_INOUT', 'MODE_OUT', 'PROCEDURES', 'ProcedureError', 'find', 'call',
           'as_called']
