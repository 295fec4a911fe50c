"""Parameter collections: the content of every AUTHENTICATION part.

A collection is a count (1 to 255, then a zero byte) followed by the parameters,
each a length header and its bytes; a nested collection is a parameter whose
bytes are a complete collection."""

import struct

MAX_CONTENT = 1048576


class CodecError(Exception):
    pass


class Nested(list):
    """A list of parameters that is written as one nested collection."""


def _header(n):
    if n <= 245:
        return bytes([n])
    if n <= 65535:
        return b'\xff' + struct.pack('>H', n)
    raise CodecError('size of parameter bigger then 2 Bytes')


def encode(params):
    """params: list of bytes or Nested lists."""
    if not params:
        raise CodecError('no parameters to write')
    if len(params) > 255:
        raise CodecError('too many parameters (>255) parameters to write')
    out = bytearray([len(params), 0])
    for p in params:
        raw = encode(p) if isinstance(p, Nested) else bytes(p)
        out += _header(len(raw)) + raw
    if len(out) > MAX_CONTENT:
        raise CodecError('needed size bigger then max codec size')
    return bytes(out)


def decode(data):
    """Split one collection into its parameters (bytes); nested ones stay bytes."""
    data = bytes(data)
    if len(data) < 3:
        raise CodecError('too small')
    if len(data) > MAX_CONTENT:
        raise CodecError('too big')
    if data[0] == 0:
        count = data[1]
    elif data[1] == 0:
        count = data[0]
    else:
        raise CodecError('paramCount > 255')
    out = []
    pos = 2
    while pos < len(data):
        if len(out) == count:
            raise CodecError('more parameters than announced')
        b = data[pos]
        if b == 0xF6:
            if pos + 3 > len(data):
                raise CodecError('length header beyond the data')
            n, hs = struct.unpack_from('<H', data, pos + 1)[0], 3
        elif b == 0xF7:
            if pos + 5 > len(data):
                raise CodecError('length header beyond the data')
            n, hs = struct.unpack_from('<I', data, pos + 1)[0], 5
        elif b == 0xFF:
            if pos + 3 > len(data):
                raise CodecError('length header beyond the data')
            n, hs = struct.unpack_from('>H', data, pos + 1)[0], 3
        else:
            n, hs = b, 1
        v = pos + hs
        if v + n > len(data):
            raise CodecError('parameter exceeds the data')
        out.append(data[v:v + n])
        pos = v + n
    if len(out) != count:
        raise CodecError('parameter count mismatch')
    return out
