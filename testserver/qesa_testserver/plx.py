"""Compression of table chunks: the fill-word format of row and box data and the
one-byte form of 7-bit UCS-2 text.

Run as `python3 -m qesa_testserver.plx`, it reads lines "fill HEX", "ucs2 HEX",
"unfill HEX", "unucs2 HEX" or "chunk HEX" (a chunk area) and prints the result of each as one hex line
("error" when a decoder refuses its input).
"""

import struct
import sys

FILL_WORDS = {b"\x00\x00\x00\x00": 0, b"\x20\x00\x00\x00": 1, b"\x00\x00\x20\x00": 2, b"\x20\x00\x20\x00": 3}
KIND_WORDS = {kind: word for word, kind in FILL_WORDS.items()}


def _literal_groups(items):
    """Count bytes and items of a literal stretch: full groups of 254 behind 255."""
    out = bytearray()
    while len(items) > 254:
        out.append(255)
        out += b"".join(items[:254])
        items = items[254:]
    out.append(len(items))
    out += b"".join(items)
    return out


def fill_compress(data):
    data = bytes(data)
    tail = len(data) % 4
    words = [data[i:i + 4] for i in range(0, len(data) - tail, 4)]
    out = bytearray([tail])
    literals = []
    i = 0
    while i < len(words):
        word = words[i]
        if word not in FILL_WORDS:
            literals.append(word)
            i += 1
            continue
        run = 1
        while run < 255 and i + run < len(words) and words[i + run] == word:
            run += 1
        out += _literal_groups(literals)
        out += bytes([run, FILL_WORDS[word]])
        literals = []
        i += run
    if literals:
        out += _literal_groups(literals)
    out += data[len(data) - tail:] if tail else b""
    return bytes(out)


def fill_decompress(blob):
    blob = bytes(blob)
    if not blob:
        raise ValueError("empty")
    tail = blob[0]
    if tail > 3 or len(blob) < 1 + tail:
        raise ValueError("tail")
    body = blob[1:len(blob) - tail]
    out = bytearray()
    pos = 0
    while pos < len(body):
        count = body[pos]
        pos += 1
        while count == 255:
            if pos + 1016 >= len(body):
                raise ValueError("group")
            out += body[pos:pos + 1016]
            pos += 1016
            count = body[pos]
            pos += 1
        if pos + 4 * count > len(body):
            raise ValueError("literals")
        out += body[pos:pos + 4 * count]
        pos += 4 * count
        if pos == len(body):
            break
        if pos + 2 > len(body) or body[pos] == 0 or body[pos + 1] > 3:
            raise ValueError("run")
        out += KIND_WORDS[body[pos + 1]] * body[pos]
        pos += 2
    return bytes(out + blob[len(blob) - tail:]) if tail else bytes(out)


def ucs2_compress(data):
    data = bytes(data)
    units = [data[i:i + 2] for i in range(0, len(data) - len(data) % 2, 2)]
    if len(units) < 2:
        return b"".join(units)

    def narrow(unit):
        return unit[1] == 0 and unit[0] < 0x80

    out = bytearray()
    literals = []
    i = 0
    last = len(units) - 1
    while len(units) - i >= 2:
        if not (narrow(units[i]) and narrow(units[i + 1])):
            literals.append(units[i])
            i += 1
            continue
        run = 2
        while run < 253 and i + run < last and narrow(units[i + run]):
            run += 1
        out += _literal_groups(literals)
        out.append(run)
        out += bytes(u[0] for u in units[i:i + run])
        literals = []
        i += run
    if literals:
        out += _literal_groups(literals)
    if i == last:
        out += units[last]
    return bytes(out)


def ucs2_decompress(blob):
    blob = bytes(blob)
    if len(blob) < 2:
        raise ValueError("short")
    out = bytearray()
    pos = 0
    while len(blob) - pos >= 3:
        count = blob[pos]
        pos += 1
        while count == 255:
            if pos + 508 >= len(blob):
                raise ValueError("group")
            out += blob[pos:pos + 508]
            pos += 508
            count = blob[pos]
            pos += 1
        if pos + 2 * count > len(blob):
            raise ValueError("literals")
        out += blob[pos:pos + 2 * count]
        pos += 2 * count
        if len(blob) - pos < 3:
            break
        run = blob[pos]
        if run == 0 or pos + 1 + run > len(blob):
            raise ValueError("run")
        for b in blob[pos + 1:pos + 1 + run]:
            out += bytes([b, 0])
        pos += 1 + run
    left = len(blob) - pos
    if left == 1:
        raise ValueError("stray byte")
    if left == 2:
        out += blob[pos:]
    return bytes(out)


HEADER = struct.Struct("<IBB2xQQQQQQQ")  # ROWCNT, box and string complete, TAB_OFF/LEN, STR_OFF/LEN/TOTAL, BOX_OFF/LEN


def encode_chunk(area):
    """ITAB RESULT CHUNK part data for the chunk at the start of area: the length
    word, the metadata, then the table, box and string segments compressed, the
    header's box and string offsets packed behind the rows."""
    area = bytes(area)
    (rows, box_done, str_done, tab_off, tab_len, str_off, str_len, str_total,
     box_off, box_len) = HEADER.unpack_from(area)
    packed_box = tab_off + tab_len if box_len else 0
    packed_str = tab_off + tab_len + box_len if str_len else 0
    header = HEADER.pack(rows, box_done, str_done, tab_off, tab_len, packed_str, str_len, str_total,
                         packed_box, box_len)
    body = bytearray(header + area[HEADER.size:tab_off])
    for offset, length, codec in ((tab_off, tab_len, fill_compress), (box_off, box_len, fill_compress),
                                  (str_off, str_len, ucs2_compress)):
        if length:
            blob = codec(area[offset:offset + length])
            body += struct.pack("<Q", len(blob)) + blob
    return struct.pack("<Q", len(body)) + bytes(body)


def main():
    actions = {"fill": fill_compress, "ucs2": ucs2_compress, "unfill": fill_decompress, "unucs2": ucs2_decompress,
               "chunk": encode_chunk}
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            result = actions[words[0]](bytes.fromhex(words[1] if len(words) > 1 else "")).hex()
        except ValueError:
            result = "error"
        sys.stdout.write(result + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
