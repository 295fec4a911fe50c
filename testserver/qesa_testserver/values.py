"""Column types from SQLite declared types, and the wire encodings of result
values and parameter values."""

import collections
import datetime
import decimal
import re
import struct

from .protocol import TC
from .cesu8 import cesu8_encode, cesu8_decode  # noqa: F401  (re-exported)
from .packets import var_field, ProtocolError
from .lobs import LOB_CODES, decode_descriptor

# ---------------------------------------------------------------- column types


class ColumnType:
    """Wire type of one column or parameter: type code, length (precision or
    character length) and fraction (scale)."""
    __slots__ = ('code', 'length', 'fraction')

    def __init__(self, code, length=0, fraction=0):
        self.code, self.length, self.fraction = code, length, fraction

    def __repr__(self):
        return 'ColumnType(%d, %d, %d)' % (self.code, self.length, self.fraction)

    def __eq__(self, other):
        return (self.code, self.length, self.fraction) == (other.code, other.length, other.fraction)


class EncryptedType(ColumnType):
    """A column encrypted on the client: described with its own type, its
    values cipher text (stored and sent like VARBINARY)."""
    __slots__ = ('key_id', 'deterministic')

    def __init__(self, plain, key_id, deterministic):
        super().__init__(plain.code, plain.length, plain.fraction)
        self.key_id, self.deterministic = key_id, bool(deterministic)


FLOATING_SCALE = 32767     # a DECIMAL without fixed scale
DEFAULT_CHAR_LENGTH = 5000

_DECL = re.compile(r'^\s*([A-Za-z_][A-Za-z_ ]*?)\s*(?:\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))?\s*$')


# SQLite would keep a DECIMAL column as a binary double (NUMERIC affinity) and
# lose digits beyond 15: table definitions get this word behind the type name,
# which gives the column TEXT affinity, so values stay exactly as written.
EXACT_DECIMAL_MARK = ' TEXT'
_DECIMAL_DECL = re.compile(r'\b(DECIMAL|NUMERIC|DEC)\b(?!\s+TEXT\b)', re.IGNORECASE)


def exact_decimals(ddl):
    """A table definition whose DECIMAL columns store their values as text."""
    return _DECIMAL_DECL.sub(lambda m: m.group(1) + EXACT_DECIMAL_MARK, ddl)


def column_type(declared, data_format_version):
    """Map a declared SQLite type to the wire type; None when nothing is declared.
    From data format version 3 on, DATE, TIME and TIMESTAMP travel in the
    integer encodings (DAYDATE, SECONDTIME, LONGDATE)."""
    if not declared:
        return None
    m = _DECL.match(declared)
    if not m:
        return ColumnType(TC.NVARCHAR, DEFAULT_CHAR_LENGTH)
    name = ' '.join(m.group(1).upper().split())
    n = int(m.group(2)) if m.group(2) else None
    s = int(m.group(3)) if m.group(3) else None
    integer_dates = data_format_version >= 3
    simple = {
        'TINYINT': ColumnType(TC.TINYINT, 3), 'SMALLINT': ColumnType(TC.SMALLINT, 5),
        'INTEGER': ColumnType(TC.INT, 10), 'INT': ColumnType(TC.INT, 10),
        'BIGINT': ColumnType(TC.BIGINT, 19), 'REAL': ColumnType(TC.REAL, 7),
        'DOUBLE': ColumnType(TC.DOUBLE, 15), 'FLOAT': ColumnType(TC.DOUBLE, 15),
        'DOUBLE PRECISION': ColumnType(TC.DOUBLE, 15), 'BOOLEAN': ColumnType(TC.BOOLEAN, 1),
        'DATE': ColumnType(TC.DAYDATE if integer_dates else TC.DATE, 10),
        'TIME': ColumnType(TC.SECONDTIME if integer_dates else TC.TIME, 8),
        'TIMESTAMP': ColumnType(TC.LONGDATE if integer_dates else TC.TIMESTAMP, 27, 7),
        'DAYDATE': ColumnType(TC.DAYDATE, 10), 'SECONDTIME': ColumnType(TC.SECONDTIME, 8),
        'LONGDATE': ColumnType(TC.LONGDATE, 27, 7), 'SECONDDATE': ColumnType(TC.SECONDDATE, 19),
        'TARQSTREAM': ColumnType(48, 0), 'TARQITAB': ColumnType(77, 0),
    }
    if name in simple:
        return simple[name]
    if name.endswith(EXACT_DECIMAL_MARK):
        name = name[:-len(EXACT_DECIMAL_MARK)]
    if name in ('DECIMAL', 'NUMERIC', 'DEC'):
        if n is None:
            return ColumnType(TC.DECIMAL, 34, FLOATING_SCALE)
        return ColumnType(TC.DECIMAL, n, s or 0)
    chars = {'VARCHAR': TC.VARCHAR1, 'NVARCHAR': TC.NVARCHAR, 'CHAR': TC.CHAR,
             'NCHAR': TC.NCHAR, 'CHARACTER': TC.CHAR, 'TEXT': TC.NVARCHAR,
             'SHORTTEXT': TC.NVARCHAR,
             'ALPHANUM': TC.NVARCHAR}
    if name in chars:
        return ColumnType(chars[name], n or DEFAULT_CHAR_LENGTH)
    lobs = {'CLOB': TC.CLOB, 'NCLOB': TC.NCLOB, 'BLOB': TC.BLOB}
    if name in lobs:
        return ColumnType(lobs[name], 0)
    if name in ('VARBINARY', 'BINARY'):
        return ColumnType(TC.BINARY if name == 'BINARY' else TC.VARBINARY,
                          n or DEFAULT_CHAR_LENGTH)
    return ColumnType(TC.NVARCHAR, DEFAULT_CHAR_LENGTH)


def type_of_value(value):
    """Type of an undeclared column (an expression) from one of its values."""
    if isinstance(value, bool):
        return ColumnType(TC.BOOLEAN, 1)
    if isinstance(value, int):
        return ColumnType(TC.BIGINT, 19)
    if isinstance(value, float):
        return ColumnType(TC.DOUBLE, 15)
    if isinstance(value, (bytes, bytearray, memoryview)):
        return ColumnType(TC.VARBINARY, DEFAULT_CHAR_LENGTH)
    return ColumnType(TC.NVARCHAR, DEFAULT_CHAR_LENGTH)


# ---------------------------------------------------------------- decimal128 (BID)

DECIMAL_NULL_HIGH = 0x7000000000000000
_DECIMAL128 = decimal.Context(prec=34, Emin=-6143, Emax=6144, rounding=decimal.ROUND_HALF_EVEN)


def decimal_to_bid(value):
    sign, digits, exponent = value.as_tuple()
    coefficient = int(''.join(map(str, digits))) if digits else 0
    if coefficient >= 1 << 113:
        raise ValueError('decimal out of range')
    biased = exponent + 6176
    high = (sign << 63) | (biased << 49) | (coefficient >> 64)
    return struct.pack('<QQ', coefficient & 0xFFFFFFFFFFFFFFFF, high)


def bid_to_decimal(raw):
    low, high = struct.unpack('<QQ', raw)
    if (high & DECIMAL_NULL_HIGH) == DECIMAL_NULL_HIGH:
        return None
    sign = high >> 63
    if (high >> 61) & 3 == 3:
        biased = (high >> 47) & 0x3FFF
        coefficient = 0      # non-canonical large form
    else:
        biased = (high >> 49) & 0x3FFF
        coefficient = ((high & ((1 << 49) - 1)) << 64) | low
    return decimal.Decimal((sign, tuple(int(c) for c in str(coefficient)), biased - 6176))


# ---------------------------------------------------------------- dates

SECONDS_PER_DAY = 86400
# Day numbers count the days since 0001-01-01: Julian calendar before
# 1582-10-15, Gregorian from then on, no gap (day n is Julian Day Number n + 1721424).
_JDN_OF_DAY_0 = 1721424
_FIRST_GREGORIAN = (1582, 10, 15)
_FIRST_GREGORIAN_DAY = 577737
_MONTH_DAYS = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)


class CalendarDate(collections.namedtuple('CalendarDate', 'year month day')):
    """A date of the day-number calendar (Julian days such as 1500-02-29 included)."""

    def isoformat(self):
        return '%04d-%02d-%02d' % self


class CalendarTimestamp(collections.namedtuple('CalendarTimestamp', 'year month day hour minute second')):
    def date(self):
        return CalendarDate(self.year, self.month, self.day)


def is_calendar_date(y, m, d):
    if not (1 <= y <= 9999 and 1 <= m <= 12 and d >= 1):
        return False
    if (y, m) == (1582, 10) and 5 <= d <= 14:
        return False  # skipped by the switch
    if (y, m, d) >= _FIRST_GREGORIAN:
        leap = y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)
    else:
        leap = y % 4 == 0
    return d <= _MONTH_DAYS[m - 1] + (1 if m == 2 and leap else 0)


def day_number(d):
    y, m, dd = d.year, d.month, d.day
    if not is_calendar_date(y, m, dd):
        raise ValueError('no such date %04d-%02d-%02d' % (y, m, dd))
    if (y, m, dd) >= _FIRST_GREGORIAN:
        return datetime.date(y, m, dd).toordinal() + 1
    a = (14 - m) // 12
    yy, mm = y + 4800 - a, m + 12 * a - 3
    return dd + (153 * mm + 2) // 5 + 365 * yy + yy // 4 - 32083 - _JDN_OF_DAY_0


def date_of_day_number(n):
    if n >= _FIRST_GREGORIAN_DAY:
        g = datetime.date.fromordinal(n - 1)
        return CalendarDate(g.year, g.month, g.day)
    c = n + _JDN_OF_DAY_0 + 32082
    d = (4 * c + 3) // 1461
    e = c - 1461 * d // 4
    m = (5 * e + 2) // 153
    return CalendarDate(d - 4800 + m // 10, m + 3 - 12 * (m // 10), e - (153 * m + 2) // 5 + 1)


def _date_of_text(text):
    match = re.fullmatch(r'(\d{4})-(\d{2})-(\d{2})', text)
    if not match:
        raise ValueError('bad date %r' % text)
    date = CalendarDate(*(int(g) for g in match.groups()))
    if not is_calendar_date(*date):
        raise ValueError('no such date %r' % text)
    return date


def parse_date(v):
    if isinstance(v, datetime.datetime):
        v = v.date()
    if isinstance(v, datetime.date):
        return CalendarDate(v.year, v.month, v.day)
    return _date_of_text(str(v).strip()[:10])


def parse_time(v):
    if isinstance(v, datetime.time):
        return v
    text = str(v).strip()
    if len(text) > 8 and text[10:11] in (' ', 'T'):
        text = text[11:]
    return datetime.time.fromisoformat(text[:15] if '.' in text else text[:8])


def parse_timestamp(v):
    """(CalendarTimestamp, 100-ns units within the second)."""
    if isinstance(v, datetime.datetime):
        return CalendarTimestamp(v.year, v.month, v.day, v.hour, v.minute, v.second), v.microsecond * 10
    text = str(v).strip().replace('T', ' ')
    frac = 0
    if '.' in text:
        text, f = text.split('.', 1)
        f = (f + '0000000')[:7]
        frac = int(f)
    if len(text) == 10:
        text += ' 00:00:00'
    date = _date_of_text(text[:10])
    t = datetime.time.fromisoformat(text[11:])
    return CalendarTimestamp(*date, t.hour, t.minute, t.second), frac


# ---------------------------------------------------------------- result values

def encode_result(ct, value, lobs=None):
    """One value of a result row in the column's wire encoding; LOB values
    become descriptors of LOBs kept in the session's store."""
    if isinstance(ct, EncryptedType):
        ct = ColumnType(TC.VARBINARY, ct.length)
    code = ct.code
    if code in LOB_CODES:
        if lobs is None:
            raise ValueError('a LOB value needs the session LOB store')
        return lobs.encode(code, value)
    if code in (TC.TINYINT, TC.SMALLINT, TC.INT, TC.BIGINT):
        if value is None:
            return b'\0'  # the NULL marker alone: a NULL integer is one byte
        fmt = {1: '<B', 2: '<h', 3: '<i', 4: '<q'}[code]
        return b'\x01' + struct.pack(fmt, int(value))
    if code == TC.BOOLEAN:
        if value is None:
            return b'\x01'
        return b'\x02' if _truth(value) else b'\x00'
    if code in (TC.REAL, TC.DOUBLE):
        width = 4 if code == TC.REAL else 8
        if value is None:
            return b'\xff' * width
        return struct.pack('<f' if code == TC.REAL else '<d', float(value))
    if code == TC.DECIMAL:
        if value is None:
            return struct.pack('<QQ', 0, DECIMAL_NULL_HIGH)
        d = decimal.Decimal(repr(value)) if isinstance(value, float) else decimal.Decimal(str(value))
        if ct.fraction != FLOATING_SCALE:
            d = d.quantize(decimal.Decimal(1).scaleb(-ct.fraction), rounding=decimal.ROUND_HALF_UP,
                           context=_DECIMAL128)
        return decimal_to_bid(d)
    if code in (TC.CHAR, TC.VARCHAR1, TC.NCHAR, TC.NVARCHAR, TC.STRING, TC.NSTRING,
                TC.VARCHAR2, TC.SHORTTEXT, TC.ALPHANUM):
        if value is None:
            return b'\xff'
        if isinstance(value, (bytes, memoryview)):
            value = bytes(value).decode('utf-8', 'replace')
        if isinstance(value, float):
            value = repr(value)
        return var_field(cesu8_encode(str(value)))
    if code in (TC.BINARY, TC.VARBINARY, TC.BSTRING):
        if value is None:
            return b'\xff'
        if isinstance(value, str):
            value = value.encode('utf-8')
        elif isinstance(value, int):
            value = str(value).encode()
        return var_field(bytes(value))
    if code == TC.DATE:
        if value is None:
            return struct.pack('<I', 0)
        d = parse_date(value)
        return struct.pack('<I', d.year | 0x8000 | ((d.month - 1) << 16) | (d.day << 24))
    if code == TC.TIME:
        if value is None:
            return struct.pack('<I', 0)
        t = parse_time(value)
        return struct.pack('<I', _time_word(t))
    if code == TC.TIMESTAMP:
        if value is None:
            return struct.pack('<Q', 0)
        ts, frac = parse_timestamp(value)
        d = ts.date()
        low = d.year | 0x8000 | ((d.month - 1) << 16) | (d.day << 24)
        t = datetime.time(ts.hour, ts.minute, ts.second, frac // 10)
        return struct.pack('<II', low, _time_word(t))
    if code == TC.DAYDATE:
        return struct.pack('<i', 3652062 if value is None else day_number(parse_date(value)) + 1)
    if code == TC.SECONDTIME:
        if value is None:
            return struct.pack('<i', 86402)
        t = parse_time(value)
        return struct.pack('<i', t.hour * 3600 + t.minute * 60 + t.second + 1)
    if code == TC.LONGDATE:
        if value is None:
            return struct.pack('<q', 3155380704000000001)
        ts, frac = parse_timestamp(value)
        secs = day_number(ts.date()) * SECONDS_PER_DAY + ts.hour * 3600 + ts.minute * 60 + ts.second
        return struct.pack('<q', secs * 10000000 + frac + 1)
    if code == TC.SECONDDATE:
        if value is None:
            return struct.pack('<q', 315538070401)
        ts, _ = parse_timestamp(value)
        secs = day_number(ts.date()) * SECONDS_PER_DAY + ts.hour * 3600 + ts.minute * 60 + ts.second
        return struct.pack('<q', secs + 1)
    raise ValueError('no result encoding for type code %d' % code)


def _time_word(t):
    ms = t.second * 1000 + t.microsecond // 1000
    return t.hour | 0x80 | (t.minute << 8) | (ms << 16)


def _truth(value):
    if isinstance(value, str):
        return value.strip().upper() in ('1', 'TRUE', 'T', 'Y', 'YES')
    return bool(value)


# ---------------------------------------------------------------- parameter values

_FIXED = {TC.TINYINT: 1, TC.BOOLEAN: 1, TC.SMALLINT: 2, TC.INT: 4, TC.REAL: 4, TC.DATE: 4,
          TC.TIME: 4, TC.DAYDATE: 4, TC.SECONDTIME: 4, TC.BIGINT: 8, TC.DOUBLE: 8,
          TC.TIMESTAMP: 8, TC.LONGDATE: 8, TC.SECONDDATE: 8, TC.FIXED8: 8,
          TC.CLOB: 9, TC.NCLOB: 9, TC.BLOB: 9, TC.FIXED12: 12, TC.DECIMAL: 16, TC.FIXED16: 16}
_VARIABLE = {8, 9, 10, 11, 12, 13, 29, 30, 33, 35, 48, 49, 51, 52, 53, 55, 74, 75, 90}
_CHARACTER = {8, 9, 10, 11, 29, 30, 35, 52, 55}


def decode_parameter(data, pos, data_format_version, scale=0):
    """Read one parameter value; returns (python value for SQLite, new position).
    scale is the described fraction of a FIXED8/12/16 parameter."""
    if pos >= len(data):
        raise ProtocolError('parameter value beyond the data')
    code = data[pos]
    pos += 1
    if code & 0x80:
        return None, pos
    if code in _VARIABLE:
        b = data[pos] if pos < len(data) else None
        if b is None:
            raise ProtocolError('parameter length beyond the data')
        width = 1 if b <= 245 else {246: 3, 247: 5}.get(b)
        if width is None:
            raise ProtocolError('invalid parameter length prefix %d' % b)
        if pos + width > len(data):
            raise ProtocolError('parameter length beyond the data')
        if b <= 245:
            n = b
        else:
            n = struct.unpack_from('<H' if b == 246 else '<I', data, pos + 1)[0]
        pos += width
        if pos + n > len(data):
            raise ProtocolError('parameter value beyond the data')
        raw = data[pos:pos + n]
        if code in _CHARACTER:
            return cesu8_decode(raw), pos + n
        return bytes(raw), pos + n
    if code in LOB_CODES:
        return decode_descriptor(data, pos, code)
    if code == 77:
        # TARQ ITAB: a marker only, the table travels in its own parts.
        return b'', pos
    width = _FIXED.get(code, 0)
    if pos + width > len(data):
        raise ProtocolError('parameter value beyond the data')
    raw = data[pos:pos + width]
    pos += width
    if code == TC.TINYINT:
        return raw[0], pos
    if code == TC.BOOLEAN:
        return 1 if raw[0] else 0, pos
    if code == TC.SMALLINT:
        return struct.unpack('<h', raw)[0], pos
    if code == TC.INT:
        return struct.unpack('<i', raw)[0], pos
    if code == TC.BIGINT:
        return struct.unpack('<q', raw)[0], pos
    if code == TC.REAL:
        return struct.unpack('<f', raw)[0], pos
    if code == TC.DOUBLE:
        return struct.unpack('<d', raw)[0], pos
    if code in (TC.FIXED8, TC.FIXED12, TC.FIXED16):
        unscaled = int.from_bytes(raw, 'little', signed=True)
        return str(decimal.Decimal(unscaled).scaleb(-scale, decimal.Context(prec=60))), pos
    if code == TC.DECIMAL:
        d = bid_to_decimal(raw)
        return (None if d is None else str(d)), pos
    if code in (TC.DATE, TC.DAYDATE) and (code == TC.DAYDATE or data_format_version >= 3):
        v = struct.unpack('<i', raw)[0]
        return (None if v in (0, 3652062) else date_of_day_number(v - 1).isoformat()), pos
    if code in (TC.TIME, TC.SECONDTIME) and (code == TC.SECONDTIME or data_format_version >= 3):
        v = struct.unpack('<i', raw)[0]
        if v in (0, 86402):
            return None, pos
        s = v - 1
        return '%02d:%02d:%02d' % (s // 3600, s // 60 % 60, s % 60), pos
    if code == TC.DATE:
        w = struct.unpack('<I', raw)[0]
        if not w & 0x8000:
            return None, pos
        return '%04d-%02d-%02d' % (w & 0x7FFF, ((w >> 16) & 0xFF) + 1, w >> 24), pos
    if code == TC.TIME:
        w = struct.unpack('<I', raw)[0]
        if not w & 0x80:
            return None, pos
        ms = w >> 16
        return '%02d:%02d:%02d' % (w & 0x7F, (w >> 8) & 0xFF, ms // 1000), pos
    if code == TC.TIMESTAMP:
        lo, hi = struct.unpack('<II', raw)
        if not (lo & 0x8000 or hi & 0x80):
            return None, pos
        ms = hi >> 16
        text = '%04d-%02d-%02d %02d:%02d:%02d' % (lo & 0x7FFF, ((lo >> 16) & 0xFF) + 1, lo >> 24,
                                                  hi & 0x7F, (hi >> 8) & 0xFF, ms // 1000)
        if ms % 1000:
            text += '.%07d' % ((ms % 1000) * 10000)
        return text, pos
    if code in (TC.LONGDATE, TC.SECONDDATE):
        v = struct.unpack('<q', raw)[0]
        null = 3155380704000000001 if code == TC.LONGDATE else 315538070401
        if v in (0, null):
            return None, pos
        unit = 10000000 if code == TC.LONGDATE else 1
        t = v - 1
        days, rest = divmod(t, SECONDS_PER_DAY * unit)
        secs, frac = divmod(rest, unit)
        text = '%s %02d:%02d:%02d' % (date_of_day_number(days).isoformat(), secs // 3600,
                                      secs // 60 % 60, secs % 60)
        if frac:
            text += '.%07d' % frac
        return text, pos
    raise ProtocolError('parameter type code %d not supported' % code)
