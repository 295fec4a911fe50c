"""Table transfer: EXECUTE ITAB, FETCH NEXT ITAB and INSERT NEXT ITAB over
SQLite tables, chunks in the PLX formats of plx.py (TCP transport only).

The client describes its table with a PLX REQUEST METADATA part: transport
type, version, metadata length, the 40-byte shared-memory descriptor, the
48-byte table descriptor (lsize first: the byte size of one row) and 16 bytes
per field: isBox, TARQ type, decimals, field size, offset in the row, column
position (0-based select column or parameter; negative: initial value).

How this server lays out a field of a row (its own convention, README.md):
  TYPINT1 (10) u8, TYPINT2 (9) i16, TYPINT (8) i32, TYPINT8 (27) i64,
  TYPFLOAT (7) double, TYPC (0) UCS-2 text of the field size padded with
  blanks, TYPX (4) raw bytes padded with zeros, TYPCSTRING (19) u32 byte
  offset and u32 byte length of UCS-2 text in the chunk's string segment.
NULL reads as the initial value (0, blanks, empty); any other type is refused.
"""

import struct

from . import plx
from .packets import Part
from .protocol import PK

TYPC, TYPX, TYPFLOAT, TYPINT, TYPINT2, TYPINT1, TYPCSTRING, TYPINT8 = 0, 4, 7, 8, 9, 10, 19, 27
NUMBERS = {TYPINT1: '<B', TYPINT2: '<h', TYPINT: '<i', TYPINT8: '<q', TYPFLOAT: '<d'}
SUPPORTED = set(NUMBERS) | {TYPC, TYPX, TYPCSTRING}
HEADER = plx.HEADER
FIELD = struct.Struct('<BbHIIi')
SHM = struct.Struct('<i4xQQQi4x')   # shmId, shmPtr, shmOffset, shmSize, shmInstanceId
DESCRIPTOR = struct.Struct('<IIQQQQH6x')


class ItabError(ValueError):
    pass


class Table:
    """The client's description of its table."""

    def __init__(self, data):
        if len(data) < 16 + SHM.size + DESCRIPTOR.size:
            raise ItabError('PLX REQUEST METADATA too short')
        transport, self.version, length = struct.unpack_from('<iIQ', data)
        if transport != 1:
            raise ItabError('only the TCP transport is served')
        if length != 88 + 16 * DESCRIPTOR.unpack_from(data, 16 + SHM.size)[6] or len(data) < 16 + length:
            raise ItabError('PLX REQUEST METADATA length does not match its fields')
        self.shm_size = SHM.unpack_from(data, 16)[3]
        self.lsize = DESCRIPTOR.unpack_from(data, 16 + SHM.size)[0]
        count = DESCRIPTOR.unpack_from(data, 16 + SHM.size)[6]
        base = 16 + SHM.size + DESCRIPTOR.size
        self.fields = [FIELD.unpack_from(data, base + 16 * i) for i in range(count)]
        for box, tarq, decimals, size, offset, column in self.fields:
            if tarq not in SUPPORTED:
                raise ItabError('TARQ type %d is not served' % tarq)
            width = struct.calcsize(NUMBERS[tarq]) if tarq in NUMBERS else 8 if tarq == TYPCSTRING else size
            if offset + width > self.lsize:
                raise ItabError('field at %d does not fit a row of %d bytes' % (offset, self.lsize))


def _ucs2(text):
    return str(text).encode('utf-16-le')


def encode_rows(table, rows):
    """Table segment and string segment of rows (tuples of select columns)."""
    tab = bytearray()
    strings = bytearray()
    for row in rows:
        line = bytearray(table.lsize)
        for box, tarq, decimals, size, offset, column in table.fields:
            value = row[column] if 0 <= column < len(row) else None
            if tarq in NUMBERS:
                fmt = NUMBERS[tarq]
                number = float(value or 0) if tarq == TYPFLOAT else int(value or 0)
                struct.pack_into(fmt, line, offset, number)
            elif tarq == TYPC:
                text = _ucs2('' if value is None else value)[:size]
                line[offset:offset + size] = text + b' \0' * ((size - len(text)) // 2) + b'\0' * ((size - len(text)) % 2)
            elif tarq == TYPX:
                raw = bytes(value or b'')[:size]
                line[offset:offset + size] = raw + b'\0' * (size - len(raw))
            else:
                text = _ucs2('' if value is None else value)
                struct.pack_into('<II', line, offset, len(strings), len(text))
                strings += text
        tab += line
    return bytes(tab), bytes(strings)


def chunk_area(table, rows, last):
    """The chunk area the client gets: header, rows, strings behind them."""
    tab, strings = encode_rows(table, rows)
    str_off = HEADER.size + len(tab) if strings else 0
    header = HEADER.pack(len(rows), 1, 1, HEADER.size, len(tab), str_off, len(strings), len(strings), 0, 0)
    return header + tab + strings


def rows_that_fit(table, rows):
    """How many of rows fit the client's chunk area (at least 8 bytes of alignment slack)."""
    used = HEADER.size + 8
    for i, row in enumerate(rows):
        tab, strings = encode_rows(table, [row])
        used += len(tab) + len(strings)
        if used > table.shm_size:
            return i
    return len(rows)


def result_parts(table, cursor, fetch_size, malform=None):
    """RESULTSETID, PLX REPLY METADATA and ITAB RESULT CHUNK of the next chunk;
    and whether the cursor is exhausted."""
    rows, exhausted = cursor.fetch(fetch_size)
    fit = rows_that_fit(table, rows)
    if fit == 0 and rows:
        raise ItabError('one row does not fit the chunk area')
    if fit < len(rows):
        cursor.pending = list(rows[fit:]) + cursor.pending
        rows, exhausted = rows[:fit], False
    data = bytearray(plx.encode_chunk(chunk_area(table, rows, exhausted)))
    if malform:
        data = _malform(data, malform)
    metadata = struct.pack('<I', table.version) + struct.pack('<Q', 1) + bytes([1 if exhausted else 0])
    return [Part(PK.RESULTSETID, cursor.id, 1), Part(PK.PLXREPLYMETADATA, metadata, 1),
            Part(PK.ITABRESULTCHUNK, bytes(data), 1)], exhausted


def _malform(data, variant):
    if variant == 'truncate':
        return data[:-3]
    if variant == 'oversize':
        # TAB_LEN far beyond any chunk area.
        struct.pack_into('<Q', data, 8 + 16, 1 << 40)
        return data
    # bad_code: the table segment's compressed bytes replaced by a tail count of 4.
    tab_off = struct.unpack_from('<Q', data, 8 + 8)[0]
    pos = 8 + tab_off
    return data[:pos] + struct.pack('<Q', 1) + b'\x04'


def decode_chunk(table, data):
    """Rows of an ITAB RESULT CHUNK part's data as dicts {column: value}, and
    whether the chunk completes the table."""
    if len(data) < 8 + HEADER.size:
        raise ItabError('ITAB RESULT CHUNK too short')
    length = struct.unpack_from('<Q', data)[0]
    if length != len(data) - 8:
        raise ItabError('ITAB RESULT CHUNK length word %d, data %d' % (length, len(data) - 8))
    (rows, box_done, str_done, tab_off, tab_len, str_off, str_len, str_total,
     box_off, box_len) = HEADER.unpack_from(data, 8)
    pos = 8 + tab_off
    segments = {}
    for name, size, codec in (('tab', tab_len, plx.fill_decompress), ('box', box_len, plx.fill_decompress),
                              ('str', str_len, plx.ucs2_decompress)):
        if not size:
            segments[name] = b''
            continue
        n = struct.unpack_from('<Q', data, pos)[0]
        blob = bytes(data[pos + 8:pos + 8 + n])
        if len(blob) != n:
            raise ItabError('compressed %s segment cut off' % name)
        segments[name] = codec(blob)
        if len(segments[name]) != size - (size % 2 if name == 'str' else 0):
            raise ItabError('%s segment decodes to %d bytes, header says %d' % (name, len(segments[name]), size))
        pos += 8 + n
    if rows * table.lsize > len(segments['tab']):
        raise ItabError('%d rows of %d bytes, table segment %d' % (rows, table.lsize, len(segments['tab'])))
    out = []
    for r in range(rows):
        line = segments['tab'][r * table.lsize:(r + 1) * table.lsize]
        values = {}
        for box, tarq, decimals, size, offset, column in table.fields:
            if column < 0:
                continue
            if tarq in NUMBERS:
                values[column] = struct.unpack_from(NUMBERS[tarq], line, offset)[0]
            elif tarq == TYPC:
                values[column] = line[offset:offset + size].decode('utf-16-le').rstrip(' \0')
            elif tarq == TYPX:
                values[column] = bytes(line[offset:offset + size])
            else:
                start, n = struct.unpack_from('<II', line, offset)
                if start + n > len(segments['str']):
                    raise ItabError('string of row %d beyond the string segment' % r)
                values[column] = segments['str'][start:start + n].decode('utf-16-le')
        out.append(values)
    return out, bool(box_done and str_done)
