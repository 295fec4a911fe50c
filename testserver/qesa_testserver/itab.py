"""Table transfer: EXECUTE ITAB, FETCH NEXT ITAB and INSERT NEXT ITAB over
SQLite tables, chunks in the PLX formats of plx.py.

Transport type 1 (TCP): each chunk travels compressed in an ITAB RESULT CHUNK
part. Transport type 0 (local operation): client and server share the chunk
area. This server's convention (README.md): shmId is a System V shared memory
id; the area starts shmOffset bytes into that segment and is shmSize bytes
long. The server attaches the segment for one request, writes a result chunk
into the area (header, rows, strings behind them, uncompressed) or reads the
client's chunk from it, and detaches again.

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

import ctypes
import ctypes.util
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
TRANSPORT_LOCAL, TRANSPORT_TCP = 0, 1
SHM_RDONLY = 0o10000


class ItabError(ValueError):
    pass


class Table:
    """The client's description of its table."""

    def __init__(self, data):
        if len(data) < 16 + SHM.size + DESCRIPTOR.size:
            raise ItabError('PLX REQUEST METADATA too short')
        transport, self.version, length = struct.unpack_from('<iIQ', data)
        if transport not in (TRANSPORT_LOCAL, TRANSPORT_TCP):
            raise ItabError('transport type %d is not served' % transport)
        self.local = transport == TRANSPORT_LOCAL
        if length != 88 + 16 * DESCRIPTOR.unpack_from(data, 16 + SHM.size)[6] or len(data) < 16 + length:
            raise ItabError('PLX REQUEST METADATA length does not match its fields')
        self.shm_id, _, self.shm_offset, self.shm_size, _ = SHM.unpack_from(data, 16)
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


def segment_size(shm_id):
    """Bytes of the System V segment shm_id; None when there is no such segment."""
    try:
        with open('/proc/sysvipc/shm') as f:
            next(f, None)
            for line in f:
                words = line.split()
                if len(words) > 3 and words[1] == str(shm_id):
                    return int(words[3])
    except OSError:
        pass
    return None


class SharedArea:
    """The client's chunk area, attached for one request (read-only unless
    writable); every access stays inside the shmSize bytes of the area."""

    _libc = None

    def __init__(self, table, writable):
        size = segment_size(table.shm_id)
        if size is None:
            raise ItabError('no shared memory segment %d' % table.shm_id)
        if table.shm_offset + table.shm_size > size:
            raise ItabError('chunk area (offset %d, size %d) beyond the segment of %d bytes'
                            % (table.shm_offset, table.shm_size, size))
        self.table, self.writable, self.address = table, writable, None

    @classmethod
    def libc(cls):
        if cls._libc is None:
            libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
            libc.shmat.restype = ctypes.c_void_p
            libc.shmat.argtypes = (ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
            libc.shmdt.argtypes = (ctypes.c_void_p,)
            cls._libc = libc
        return cls._libc

    def __enter__(self):
        address = self.libc().shmat(self.table.shm_id, None, 0 if self.writable else SHM_RDONLY)
        if address is None or address == ctypes.c_void_p(-1).value:
            raise ItabError('shmat of segment %d failed (errno %d)' % (self.table.shm_id, ctypes.get_errno()))
        self.address = address
        return self

    def __exit__(self, *exc):
        self.libc().shmdt(self.address)
        self.address = None

    def _check(self, offset, length):
        if offset < 0 or length < 0 or offset + length > self.table.shm_size:
            raise ItabError('%d bytes at %d beyond the chunk area of %d bytes' % (length, offset, self.table.shm_size))
        return self.address + self.table.shm_offset + offset

    def read(self, offset, length):
        return ctypes.string_at(self._check(offset, length), length) if length else b''

    def write(self, data):
        ctypes.memmove(self._check(0, len(data)), bytes(data), len(data))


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
    str_off = (HEADER.size + len(tab) + 7) // 8 * 8 if strings else 0
    header = HEADER.pack(len(rows), 1, 1, HEADER.size, len(tab), str_off, len(strings), len(strings), 0, 0)
    return header + tab + b'\0' * (str_off - HEADER.size - len(tab) if strings else 0) + strings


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
    """RESULTSETID, PLX REPLY METADATA and, over TCP, ITAB RESULT CHUNK of the
    next chunk (with local operation the chunk goes into the client's area);
    and whether the cursor is exhausted."""
    if table.local:
        with SharedArea(table, writable=True) as shm:
            area, rows, exhausted = _next_chunk(table, cursor, fetch_size)
            if len(area) > table.shm_size:
                cursor.pending = list(rows) + cursor.pending
                raise ItabError('chunk of %d bytes exceeds the chunk area of %d' % (len(area), table.shm_size))
            shm.write(area)
        chunk = []
    else:
        area, _, exhausted = _next_chunk(table, cursor, fetch_size)
        data = bytearray(plx.encode_chunk(area))
        if malform:
            data = _malform(data, malform)
        chunk = [Part(PK.ITABRESULTCHUNK, bytes(data), 1)]
    metadata = struct.pack('<I', table.version) + struct.pack('<Q', 1) + bytes([1 if exhausted else 0])
    return [Part(PK.RESULTSETID, cursor.id, 1), Part(PK.PLXREPLYMETADATA, metadata, 1)] + chunk, exhausted


def _next_chunk(table, cursor, fetch_size):
    """The chunk area of the cursor's next rows, those rows, whether the cursor is exhausted."""
    rows, exhausted = cursor.fetch(fetch_size)
    fit = rows_that_fit(table, rows)
    if fit == 0 and rows:
        cursor.pending = list(rows) + cursor.pending
        raise ItabError('one row does not fit the chunk area')
    if fit < len(rows):
        cursor.pending = list(rows[fit:]) + cursor.pending
        rows, exhausted = rows[:fit], False
    return chunk_area(table, rows, exhausted), rows, exhausted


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
    return _rows_of(table, rows, segments), bool(box_done and str_done)


def read_chunk(table, shm):
    """Rows of the chunk the client put into its area (local operation), as
    decode_chunk gives them; every segment must lie inside the area."""
    (rows, box_done, str_done, tab_off, tab_len, str_off, str_len, str_total,
     box_off, box_len) = HEADER.unpack(shm.read(0, HEADER.size))
    if tab_off < HEADER.size:
        raise ItabError('table segment at %d overlaps the chunk header' % tab_off)
    segments = {'tab': shm.read(tab_off, tab_len), 'box': shm.read(box_off, box_len),
                'str': shm.read(str_off, str_len - str_len % 2)}
    return _rows_of(table, rows, segments), bool(box_done and str_done)


def _rows_of(table, rows, segments):
    """Rows as dicts {column: value} from the decompressed segments of a chunk."""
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
    return out
