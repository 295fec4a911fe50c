"""CESU-8, the character encoding of the packet protocol: UTF-8 in which
characters above U+FFFF are written as two 3-byte surrogates."""


def cesu8_encode(text):
    """UTF-8 with characters above U+FFFF written as two 3-byte surrogates."""
    out = bytearray()
    for ch in text:
        cp = ord(ch)
        if cp > 0xFFFF:
            cp -= 0x10000
            for s in (0xD800 | (cp >> 10), 0xDC00 | (cp & 0x3FF)):
                out += bytes([0xE0 | (s >> 12), 0x80 | ((s >> 6) & 0x3F), 0x80 | (s & 0x3F)])
        else:
            out += ch.encode('utf-8', 'surrogatepass')
    return bytes(out)


def cesu8_decode(data):
    return bytes(data).decode('utf-8', 'surrogatepass').encode(
        'utf-16', 'surrogatepass').decode('utf-16')


