"""Large objects of one session: the descriptors of BLOB, CLOB and NCLOB values
in result rows, READLOB, FINDLOB, and LOB parameters whose data arrives with
the EXECUTE and in follow-up WRITELOB requests.

Wire choices (the library reads them the same way):
- positions are 1-based: a READLOB offset names the first byte (BLOB, CLOB)
  or character (NCLOB, counted in UTF-16 units, so each half of a surrogate
  pair is one) wanted; a FINDLOB offset and its answer are 0-based, -1 when
  the pattern is not found;
- a chunk never ends inside a character: it grows to the character's end;
- option bits 0x01 null, 0x02 data included, 0x04 last data; a parameter
  descriptor with 0x02 carries its length and position, with 0x04 the value
  is complete;
- lengths are unsigned on the wire, a WRITELOB length beyond its part is a
  protocol error.
"""

import re
import secrets
import struct

from .packets import Part, ProtocolError
from .protocol import PK, TC

OPT_NULL = 0x01
OPT_DATA = 0x02
OPT_LAST = 0x04
LOB_CODES = (TC.CLOB, TC.NCLOB, TC.BLOB)
FIRST_CHUNK = 1024      # bytes of data a result descriptor carries
MAX_FIND_PATTERN = 256

_ASTRAL = re.compile('[\U00010000-\U0010ffff]')


def _split_astral(text):
    """The text with every character above U+FFFF as its two surrogates, so
    that one str index is one UTF-16 unit."""
    def pair(m):
        cp = ord(m.group(0)) - 0x10000
        return chr(0xD800 | (cp >> 10)) + chr(0xDC00 | (cp & 0x3FF))
    return _ASTRAL.sub(pair, text)


def cesu8(text):
    return _split_astral(text).encode('utf-8', 'surrogatepass')


def from_cesu8(data):
    """Python text of CESU-8 bytes (pairs joined again)."""
    return bytes(data).decode('utf-8', 'surrogatepass').encode('utf-16-le', 'surrogatepass').decode('utf-16-le')


class Lob:
    """One readable LOB value: BLOB and CLOB by byte, NCLOB by UTF-16 unit."""

    def __init__(self, code, value):
        self.code = code
        if code == TC.BLOB:
            self.raw = bytes(value) if not isinstance(value, str) else value.encode('utf-8')
            self.units = None
            self.chars = self.bytes = len(self.raw)
        else:
            if isinstance(value, (bytes, bytearray, memoryview)):
                value = bytes(value).decode('utf-8', 'replace')
            self.raw = cesu8(str(value))
            if code == TC.CLOB:
                self.units = None
                self.chars = self.bytes = len(self.raw)
            else:
                self.units = _split_astral(str(value))
                self.chars = len(self.units)
                self.bytes = len(self.raw)
        self._cursor = (0, 0)    # (unit index, byte offset) of the last NCLOB read

    def chunk(self, position, length):
        """Bytes of the chunk from 1-based position for length positions,
        never ending inside a character."""
        start = max(position, 1) - 1
        if self.units is None:
            end = min(start + length, self.bytes)
            if self.code != TC.BLOB:
                raw = self.raw
                while start < self.bytes and (raw[start] & 0xC0) == 0x80:
                    start += 1   # never start inside a character either
                while end < self.bytes and (raw[end] & 0xC0) == 0x80:
                    end += 1
                if end - start >= 3 and end + 3 <= self.bytes and raw[end - 3] == 0xED and 0xA0 <= raw[end - 2] <= 0xAF:
                    end += 3     # the low half of a surrogate pair goes with its high half
            return self.raw[start:end]
        end = min(start + length, self.chars)
        if 0 < end < self.chars and 0xD800 <= ord(self.units[end - 1]) <= 0xDBFF:
            end += 1
        return self.units[start:end].encode('utf-8', 'surrogatepass')

    def find(self, pattern, offset):
        """0-based position of the pattern (CESU-8 for character LOBs) at or
        after the 0-based offset; -1 when absent."""
        if self.units is None:
            return self.raw.find(pattern, max(offset, 0))
        text = bytes(pattern).decode('utf-8', 'surrogatepass')
        return self.units.find(text, max(offset, 0))

    def descriptor(self, locator):
        """The result-row descriptor with the first chunk included."""
        first = self.chunk(1, FIRST_CHUNK)
        whole = len(first) == self.bytes
        options = OPT_DATA | (OPT_LAST if whole else 0)
        kind = {TC.CLOB: 2, TC.NCLOB: 3}.get(self.code, 1)
        return (struct.pack('<BBxxqq', kind, options, self.chars, self.bytes) + locator +
                struct.pack('<I', len(first)) + first)


class PendingWrite:
    """An EXECUTE whose LOB parameters are still being written: it runs once
    every open LOB got its last data."""

    def __init__(self, prepared, row, autocommit):
        self.prepared = prepared
        self.row = list(row)
        self.autocommit = autocommit
        self.open = {}           # locator -> parameter index

    def complete(self):
        return not self.open


class LobStore:
    """The LOBs of one session: readable ones by locator, until commit or
    rollback; LOBs being written by locator, until their last data."""

    def __init__(self):
        self.readable = {}
        self.writing = {}        # locator -> (PendingWrite, bytearray)

    def new_locator(self):
        return secrets.token_bytes(8)

    def encode(self, code, value):
        """A result value of a LOB column: the NULL form or a descriptor."""
        if value is None:
            return bytes([{TC.CLOB: 2, TC.NCLOB: 3}.get(code, 1), OPT_NULL])
        lob = Lob(code, value)
        locator = self.new_locator()
        self.readable[locator] = lob
        return lob.descriptor(locator)

    def release(self):
        self.readable.clear()

    def read(self, part):
        """READLOB REPLY entries for the entries of a READLOB REQUEST part."""
        out = bytearray()
        data = part.data
        if len(data) < 24 * part.argc:
            raise ProtocolError('READLOB REQUEST shorter than its entries')
        for i in range(part.argc):
            locator, offset, length = struct.unpack_from('<8sqI', data, 24 * i)
            lob = self.readable.get(locator)
            if lob is None:
                raise LookupError('unknown LOB locator')
            chunk = lob.chunk(offset, length)
            last = not chunk or self.units_end(lob, offset, chunk) >= lob.chars
            options = OPT_DATA | (OPT_LAST if last else 0)
            out += locator + struct.pack('<BI3x', options, len(chunk)) + chunk
        return Part(PK.READLOBREPLY, bytes(out), part.argc)

    @staticmethod
    def units_end(lob, offset, chunk):
        """The position after the chunk's last byte or unit (0-based end)."""
        if lob.units is None:
            return max(offset, 1) - 1 + len(chunk)
        return max(offset, 1) - 1 + len(chunk.decode('utf-8', 'surrogatepass').encode('utf-16-le',
                                                                                   'surrogatepass')) // 2

    def find(self, part):
        out = bytearray()
        data = part.data
        if len(data) < 280 * part.argc:
            raise ProtocolError('FINDLOB REQUEST shorter than its entries')
        for i in range(part.argc):
            locator, offset, n = struct.unpack_from('<8sqI', data, 280 * i)
            if n > MAX_FIND_PATTERN:
                raise ProtocolError('FINDLOB pattern longer than 256 bytes')
            lob = self.readable.get(locator)
            if lob is None:
                raise LookupError('unknown LOB locator')
            pattern = data[280 * i + 20:280 * i + 20 + n]
            out += struct.pack('<q', lob.find(pattern, offset))
        return Part(PK.FINDLOBREPLY, bytes(out), part.argc)

    # ------------------------------------------------------------ writing

    def take_parameters(self, part_data, rows, prepared, autocommit):
        """Resolves the LOB descriptors of decoded parameter rows (values of
        the form ('lob', code, options, length, position)) from the data
        behind the rows. Returns the rows with complete values filled in, the
        list of locators of LOBs left open (in row and parameter order) and
        the pending writes."""
        opened, pending = [], []
        done = []
        for row in rows:
            values = list(row)
            write = None
            for k, v in enumerate(values):
                if not (isinstance(v, tuple) and v and v[0] == 'lob'):
                    continue
                _, code, options, length, position = v
                data = b''
                if options & OPT_DATA and length > 0:
                    if position < 0 or length < 0 or position + length > len(part_data):
                        raise ProtocolError('LOB data beyond the PARAMETERS part')
                    data = part_data[position:position + length]
                if options & OPT_LAST:
                    values[k] = _value_of(code, data)
                    continue
                if write is None:
                    write = PendingWrite(prepared, values, autocommit)
                locator = self.new_locator()
                write.open[locator] = k
                write.row = values
                self.writing[locator] = (write, code, bytearray(data))
                opened.append(locator)
            if write is not None:
                pending.append(write)
            else:
                done.append(tuple(values))
        return done, opened, pending

    def write(self, part):
        """Applies the entries of a WRITELOB REQUEST part; returns the writes
        that became complete and the locators that stay open."""
        data = part.data
        pos = 0
        finished = []
        touched = []
        for _ in range(part.argc):
            if pos + 21 > len(data):
                raise ProtocolError('WRITELOB entry beyond its part')
            locator, options, offset, length = struct.unpack_from('<8sBqi', data, pos)
            pos += 21
            if length < 0 or pos + length > len(data):
                raise ProtocolError('WRITELOB length beyond its part')
            if offset != -1:
                raise ProtocolError('WRITELOB offset %d: only appending (-1) is served' % offset)
            entry = self.writing.get(locator)
            if entry is None:
                raise LookupError('unknown LOB locator')
            write, code, buf = entry
            buf += data[pos:pos + length]
            pos += length
            touched.append(locator)
            if options & OPT_LAST:
                del self.writing[locator]
                k = write.open.pop(locator)
                write.row[k] = _value_of(code, bytes(buf))
                if write.complete():
                    finished.append(write)
        still = [loc for loc in touched if loc in self.writing]
        return finished, still

    def drop_writes(self):
        self.writing.clear()


def _value_of(code, data):
    if code == TC.BLOB:
        return bytes(data)
    return from_cesu8(data)


def decode_descriptor(data, pos, code):
    """A LOB parameter descriptor: 9 bytes behind the type code."""
    if pos + 9 > len(data):
        raise ProtocolError('LOB descriptor beyond the data')
    options, length, position = struct.unpack_from('<Bii', data, pos)
    return ('lob', code, options, length, position), pos + 9
