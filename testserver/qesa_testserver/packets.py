"""Packets, segments and parts: parsing received requests and building replies.

All multi-byte fields are little-endian. A packet is a 32-byte header and a
varpart of segments; a segment is a 24-byte header and parts; a part is a
16-byte header and its data padded to 8 bytes."""

import struct

from .cesu8 import cesu8_encode
from .protocol import (PACKET_HEADER_SIZE, SEGMENT_HEADER_SIZE, PART_HEADER_SIZE,
                       PACKET_COMPRESSED, SEG_REPLY, SEG_ERROR)


class ProtocolError(Exception):
    """The peer sent bytes that do not form a valid packet."""


def pad8(n):
    return (n + 7) & ~7


# ---------------------------------------------------------------- headers

PACKET_HEADER = struct.Struct('<qiIIhBBII')   # 32 bytes
SEGMENT_REQ_HEADER = struct.Struct('<iihhBBBB8x')  # 24 bytes
SEGMENT_REPLY_HEADER = struct.Struct('<iihhBBh8x')  # 24 bytes
PART_HEADER = struct.Struct('<BBhiii')        # 16 bytes


class PacketHeader:
    __slots__ = ('session_id', 'packet_count', 'varpart_length', 'varpart_size',
                 'segments', 'options', 'uncompressed_length')

    @classmethod
    def parse(cls, data):
        if len(data) < PACKET_HEADER_SIZE:
            raise ProtocolError('packet header too short')
        h = cls()
        (h.session_id, h.packet_count, h.varpart_length, h.varpart_size, h.segments,
         h.options, _reserved, h.uncompressed_length, _r2) = PACKET_HEADER.unpack_from(data, 0)
        return h

    @property
    def compressed(self):
        return bool(self.options & PACKET_COMPRESSED)


def pack_packet_header(session_id, packet_count, varpart_length, segments,
                       varpart_size=None, options=0, uncompressed_length=0):
    if varpart_size is None:
        varpart_size = varpart_length
    return PACKET_HEADER.pack(session_id, packet_count, varpart_length, varpart_size,
                              segments, options, 0, uncompressed_length, 0)


# ---------------------------------------------------------------- parts

class Part:
    """A received or built part: kind, attributes, argument count and data;
    big_count: a received part carried its count in the 32-bit field (-1 in
    the 16-bit one)."""
    __slots__ = ('kind', 'attributes', 'argc', 'data', 'big_count')

    def __init__(self, kind, data=b'', argc=1, attributes=0, big_count=False):
        self.kind = kind
        self.data = bytes(data)
        self.argc = argc
        self.attributes = attributes
        self.big_count = big_count

    def encode(self):
        if self.argc > 32767:
            short, big = -1, self.argc
        else:
            short, big = self.argc, 0
        n = len(self.data)
        header = PART_HEADER.pack(self.kind, self.attributes, short, big, n, pad8(n))
        return header + self.data + b'\0' * (pad8(n) - n)

    def __repr__(self):
        return 'Part(kind=%d, argc=%d, %d bytes)' % (self.kind, self.argc, len(self.data))


class Segment:
    """A request segment as received, or a reply segment to build."""

    def __init__(self, kind=SEG_REPLY, message_type=0, function_code=0, parts=None,
                 commit=False, command_options=0):
        self.kind = kind
        self.message_type = message_type
        self.function_code = function_code
        self.parts = list(parts or [])
        self.commit = commit
        self.command_options = command_options

    def find(self, kind):
        for p in self.parts:
            if p.kind == kind:
                return p
        return None

    def find_all(self, kind):
        return [p for p in self.parts if p.kind == kind]

    def add(self, part):
        self.parts.append(part)
        return part


def parse_request(data):
    """Split a complete (decompressed) request packet into header and segments.
    Every length is checked against the bytes received."""
    header = PacketHeader.parse(data)
    end = PACKET_HEADER_SIZE + header.varpart_length
    if end > len(data):
        raise ProtocolError('varpart length %d beyond the %d bytes received'
                            % (header.varpart_length, len(data) - PACKET_HEADER_SIZE))
    if header.segments < 0:
        raise ProtocolError('negative segment count')
    segments = []
    pos = PACKET_HEADER_SIZE
    for i in range(header.segments):
        if pos + SEGMENT_HEADER_SIZE > end:
            raise ProtocolError('segment %d header beyond the packet' % (i + 1))
        (seg_len, seg_off, nparts, seg_no, kind, mtype, commit,
         cmdopts) = SEGMENT_REQ_HEADER.unpack_from(data, pos)
        if seg_len < SEGMENT_HEADER_SIZE or pos + seg_len > end:
            raise ProtocolError('segment %d length %d invalid' % (i + 1, seg_len))
        if nparts < 0:
            raise ProtocolError('negative part count')
        seg = Segment(kind=kind, message_type=mtype, commit=bool(commit),
                      command_options=cmdopts)
        seg_end = pos + seg_len
        ppos = pos + SEGMENT_HEADER_SIZE
        for j in range(nparts):
            if ppos + PART_HEADER_SIZE > seg_end:
                raise ProtocolError('part %d header beyond its segment' % (j + 1))
            pkind, attrs, argc, bigc, blen, bsize = PART_HEADER.unpack_from(data, ppos)
            big_count = argc == -1
            if big_count:
                argc = bigc
            dstart = ppos + PART_HEADER_SIZE
            if blen < 0 or dstart + blen > seg_end:
                raise ProtocolError('part %d (kind %d) length %d beyond its segment'
                                    % (j + 1, pkind, blen))
            seg.parts.append(Part(pkind, data[dstart:dstart + blen], argc, attrs, big_count))
            ppos = dstart + pad8(blen)
            if ppos > seg_end:
                # The last part of the last segment may miss its padding.
                ppos = seg_end
        segments.append(seg)
        pos = seg_end
    return header, segments


def build_reply(session_id, packet_count, segments):
    """Encode reply segments into one packet (uncompressed)."""
    body = bytearray()
    for number, seg in enumerate(segments, start=1):
        parts = b''.join(p.encode() for p in seg.parts)
        seg_len = SEGMENT_HEADER_SIZE + len(parts)
        body += SEGMENT_REPLY_HEADER.pack(seg_len, len(body), len(seg.parts), number,
                                          seg.kind, 0, seg.function_code)
        body += parts
    return pack_packet_header(session_id, packet_count, len(body), len(segments)) + bytes(body)


def error_segment(errors, function_code=0, parts=()):
    """A reply segment of kind ERROR carrying entries (code, sqlstate, level, text)."""
    data = bytearray()
    for code, sqlstate, level, text in errors:
        raw = cesu8_encode(text) if isinstance(text, str) else bytes(text)
        state = sqlstate.encode('ascii')[:5].ljust(5, b' ')
        entry = struct.pack('<iiIB', code, 0, len(raw), level) + state + raw
        size = (len(raw) + 26) & ~7
        data += entry + b'\0' * (size - len(entry))
    seg = Segment(kind=SEG_ERROR, function_code=function_code)
    seg.add(Part(6, bytes(data), len(errors)))
    seg.parts.extend(parts)
    return seg


def parse_error_part(part):
    """Entries of an ERROR part as (code, position, level, sqlstate, text)."""
    out = []
    pos = 0
    for _ in range(part.argc):
        if pos + 18 > len(part.data):
            break
        code, position, n, level = struct.unpack_from('<iiIB', part.data, pos)
        state = part.data[pos + 13:pos + 18].decode('ascii')
        text = part.data[pos + 18:pos + 18 + n].decode('utf-8', 'replace')
        out.append((code, position, level, state, text))
        pos += (n + 26) & ~7
    return out


# ---------------------------------------------------------------- variable-length fields

def var_field(value):
    """Length-prefixed field; None is the NULL marker 255."""
    if value is None:
        return b'\xff'
    n = len(value)
    if n <= 245:
        return bytes([n]) + value
    if n <= 65535:
        return b'\xf6' + struct.pack('<H', n) + value
    return b'\xf7' + struct.pack('<I', n) + value


def read_var_field(data, pos):
    """Returns (value or None for NULL, new position)."""
    if pos >= len(data):
        raise ProtocolError('field beyond the data')
    b = data[pos]
    if b <= 245:
        n, start = b, pos + 1
    elif b == 246:
        if pos + 3 > len(data):
            raise ProtocolError('field length beyond the data')
        n, start = struct.unpack_from('<H', data, pos + 1)[0], pos + 3
    elif b == 247:
        if pos + 5 > len(data):
            raise ProtocolError('field length beyond the data')
        n, start = struct.unpack_from('<I', data, pos + 1)[0], pos + 5
    elif b == 255:
        return None, pos + 1
    else:
        raise ProtocolError('invalid field prefix %d' % b)
    if start + n > len(data):
        raise ProtocolError('field of %d bytes beyond the data' % n)
    return data[start:start + n], start + n


def read_pairs(part):
    """CLIENT INFO / SESSION VARIABLE: argc pairs of fields."""
    out = []
    pos = 0
    for _ in range(part.argc):
        key, pos = read_var_field(part.data, pos)
        value, pos = read_var_field(part.data, pos)
        out.append((key, value))
    return out


def pairs_part(kind, pairs):
    return Part(kind, b''.join(var_field(k) + var_field(v) for k, v in pairs), len(pairs))


# ---------------------------------------------------------------- option records

T_TINYINT, T_INT, T_BIGINT, T_DOUBLE, T_BOOLEAN, T_STRING, T_NSTRING, T_BSTRING = 1, 3, 4, 7, 28, 29, 30, 33


def option(key, type_code, value):
    if type_code in (T_TINYINT, T_BOOLEAN):
        raw = struct.pack('<B', 1 if value is True else (0 if value is False else value))
    elif type_code == T_INT:
        raw = struct.pack('<i', value)
    elif type_code == T_BIGINT:
        raw = struct.pack('<q', value)
    elif type_code == T_DOUBLE:
        raw = struct.pack('<d', value)
    elif type_code in (T_STRING, T_NSTRING, T_BSTRING):
        b = value.encode('utf-8') if isinstance(value, str) else bytes(value)
        raw = struct.pack('<h', len(b)) + b
    else:
        raise ValueError('type code %d not allowed in options' % type_code)
    return bytes([key, type_code]) + raw


def options_part(kind, records):
    """records: list of (key, type code, value)."""
    return Part(kind, b''.join(option(*r) for r in records), len(records))


def multiline_options_part(kind, lines):
    """lines: list of lists of (key, type code, value)."""
    data = b''.join(struct.pack('<h', len(line)) + b''.join(option(*r) for r in line)
                    for line in lines)
    return Part(kind, data, len(lines))


def _read_option(data, pos):
    if pos + 2 > len(data):
        raise ProtocolError('option record beyond the data')
    key, tc = data[pos], data[pos + 1]
    p = pos + 2
    if tc in (T_TINYINT, T_BOOLEAN):
        width = 1
    elif tc == T_INT:
        width = 4
    elif tc in (T_BIGINT, T_DOUBLE):
        width = 8
    elif tc in (T_STRING, T_NSTRING, T_BSTRING):
        if p + 2 > len(data):
            raise ProtocolError('option length beyond the data')
        n = struct.unpack_from('<h', data, p)[0]
        if n < 0 or p + 2 + n > len(data):
            raise ProtocolError('option value beyond the data')
        return key, tc, data[p + 2:p + 2 + n], p + 2 + n
    else:
        raise ProtocolError('option type code %d unknown' % tc)
    if p + width > len(data):
        raise ProtocolError('option value beyond the data')
    raw = data[p:p + width]
    if tc == T_INT:
        value = struct.unpack('<i', raw)[0]
    elif tc == T_BIGINT:
        value = struct.unpack('<q', raw)[0]
    elif tc == T_DOUBLE:
        value = struct.unpack('<d', raw)[0]
    elif tc == T_BOOLEAN:
        value = raw[0] != 0
    else:
        value = raw[0]
    return key, tc, value, p + width


def read_options(part):
    """Single-line option part -> dict key -> value (first occurrence wins)."""
    out = {}
    pos = 0
    for _ in range(part.argc):
        if pos >= len(part.data) or part.data[pos + 1:pos + 2] == b'\0':
            break
        key, _tc, value, pos = _read_option(part.data, pos)
        out.setdefault(key, value)
    return out


def read_multiline_options(part):
    lines = []
    pos = 0
    for _ in range(part.argc):
        if pos + 2 > len(part.data):
            raise ProtocolError('option line beyond the data')
        count = struct.unpack_from('<h', part.data, pos)[0]
        pos += 2
        line = {}
        for _ in range(count):
            key, _tc, value, pos = _read_option(part.data, pos)
            line[key] = value
        lines.append(line)
    return lines
