#!/usr/bin/env python3
"""Builds the expected bytes of the protocol tests straight from the layout
tables (packet header 32 bytes, segment header 24, part header 16, data padded to
8), without the C++ code. Writes golden_bytes.inc next to this script and the
seed packets of the protocol fuzz targets.

    /usr/bin/python3 tests/api/Communication/Protocol/golden/make_golden.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, *[os.pardir] * 5))


def pad8(b):
    return b + b"\0" * (-len(b) % 8)


def packet_header(varpart_len, varpart_size, segments, session=0, count=0, options=0, uncompressed=0):
    # session id q, packet count i, varpart length I, varpart size I, segments h,
    # options B, reserved B, uncompressed length I, reserved I
    return struct.pack("<qiIIhBBII", session, count, varpart_len, varpart_size, segments, options, 0, uncompressed, 0)


def request_segment_header(length, offset, parts, number, msgtype, commit=0, cmdopts=0):
    return struct.pack("<iihhBBBB8x", length, offset, parts, number, 1, msgtype, commit, cmdopts)


def reply_segment_header(length, offset, parts, number, kind, function_code, flag=0):
    return struct.pack("<iihhBBh8x", length, offset, parts, number, kind, flag, function_code)


def part_header(kind, argc, buflen, bufsize, attrs=0, bigargc=0):
    return struct.pack("<BBhiii", kind, attrs, argc, bigargc, buflen, bufsize)


def part(kind, data, argc, bufsize=None, attrs=0):
    if bufsize is None:
        bufsize = len(pad8(data))
    return part_header(kind, argc, len(data), bufsize, attrs) + pad8(data)


def opt_int(key, v):
    return struct.pack("<BBi", key, 3, v)


def opt_bigint(key, v):
    return struct.pack("<BBq", key, 4, v)


def opt_bool(key, v):
    return struct.pack("<BBB", key, 28, 1 if v else 0)


def opt_tinyint(key, v):
    return struct.pack("<BBB", key, 1, v)


def opt_double(key, v):
    return struct.pack("<BBd", key, 7, v)


def opt_str(key, s, typecode=29):
    return struct.pack("<BBh", key, typecode, len(s)) + s


def error_entry(code, position, level, sqlstate, text):
    body = struct.pack("<iiIB", code, position, len(text), level) + sqlstate + text
    size = (len(text) + 26) & ~7
    return body + b"\0" * (size - len(body))


def vardata_field(b):
    if b is None:
        return b"\xfe"
    if len(b) <= 253:
        return bytes([len(b)]) + b
    return b"\xff" + struct.pack(">H", len(b)) + b


def vardata_row(fields):
    return struct.pack(">H", len(fields)) + b"".join(vardata_field(f) for f in fields)


# --- A request as the request-building code lays it out --------------------
# Buffer of 256 bytes; EXECUTEDIRECT with commit; COMMAND "SELECT 1" (one
# argument); FETCHSIZE 100 added by the segment helper. A part's buffer size is
# the room behind the segment when it is added, rounded down to 8, minus 16.
def request_execute_direct():
    size = 256
    varsize = size - 32
    seg_len = 24
    cmd = b"SELECT 1"
    p1_size = ((varsize - 0 - seg_len) & ~7) - 16
    p1 = part_header(3, 1, len(cmd), p1_size) + pad8(cmd)
    seg_len += len(p1)
    p2_size = ((varsize - 0 - seg_len) & ~7) - 16
    p2 = part_header(45, 1, 4, p2_size) + pad8(struct.pack("<i", 100))
    seg_len += len(p2)
    seg = request_segment_header(seg_len, 0, 2, 1, 2, commit=1) + p1 + p2
    return packet_header(seg_len, varsize, 1) + seg


# --- Connect options as ConnectOptionsPart writes them ----------------------
def typecode_set(codes):
    b = bytearray(32)
    for c in codes:
        b[c // 8] |= 1 << (c % 8)
    return bytes(b)


def connect_options_data():
    return (opt_int(1, 12345) + opt_str(3, b"en_US") + opt_bool(28, True) +
            opt_str(26, typecode_set([2, 3, 5]), 33) + opt_int(12, 1) + opt_int(23, 5))


# --- Two error entries as ErrorPart::addError writes them --------------------
def error_part_data():
    return (error_entry(259, 5, 1, b"HY000", b"invalid table name") +
            error_entry(1000, 0, 0, b"01000", b""))


# --- Statement context as StatementContextPart::setStatementContextInfo -------
def statement_context_data():
    return opt_str(1, b"\x01\x02\x03\x04\x05", 33) + opt_tinyint(4, 2) + opt_bigint(5, 30)


# --- Topology line as TopologyInformationPart::addHostInfo -------------------
def topology_data():
    line = struct.pack("<h", 8)
    line += opt_int(5, (2 << 24) | 7) + opt_str(1, b"db1") + opt_int(2, 30015) + opt_str(3, b"net1")
    line += opt_double(4, 0.5) + opt_bool(6, True) + opt_int(8, 3) + opt_int(13, 1)
    return line


# --- Replies for validation and the fuzz seeds --------------------------------
def reply(segments, received_extra=b""):
    """segments: list of (kind, function_code, [part bytes])"""
    body = b""
    for i, (kind, fc, parts) in enumerate(segments, start=1):
        content = b"".join(parts)
        length = 24 + len(content)
        body += reply_segment_header(length, len(body), len(parts), i, kind, fc) + content
    return packet_header(len(body), len(body), len(segments)) + body


def select_reply():
    rows = vardata_row([b"abc", None]) + vardata_row([b"x" * 256, b""])
    md = struct.pack("<BBHhHIIII", 2, 3, 0, 10, 0, 0, 2, 4, 0xFFFFFFFF) + b"\x01T\x01S\x01C"
    parts = [
        part(13, b"\x11" * 8, 1),
        part(48, md, 1),
        part(5, rows, 2, attrs=0x01),
        part(64, opt_bool(5, True) + opt_bool(3, False), 2),
        part(39, statement_context_data(), 3),
    ]
    return reply([(2, 5, parts)])


def error_reply():
    return reply([(5, 0, [part(6, error_part_data(), 2)])])


def connect_reply():
    return reply([(2, 14, [part(42, connect_options_data(), 6), part(15, topology_data(), 1)])])


def two_segment_reply():
    return reply([(2, 5, [part(12, struct.pack("<ii", 1, 2), 2)]), (5, 0, [part(6, error_part_data(), 2)])])


def c_array(name, data):
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
    return "inline constexpr unsigned char %s[] = {\n%s\n};\n" % (name, "\n".join(rows))


def main():
    blobs = {
        "kGoldenRequestExecuteDirect": request_execute_direct(),
        "kGoldenConnectOptionsData": connect_options_data(),
        "kGoldenErrorPartData": error_part_data(),
        "kGoldenStatementContextData": statement_context_data(),
        "kGoldenTopologyLine": topology_data(),
        "kGoldenSelectReply": select_reply(),
        "kGoldenErrorReply": error_reply(),
        "kGoldenConnectReply": connect_reply(),
        "kGoldenTwoSegmentReply": two_segment_reply(),
    }
    with open(os.path.join(HERE, "golden_bytes.inc"), "w") as f:
        f.write("// Generated by make_golden.py from the packet layout; do not edit.\n#pragma once\n\n")
        for name, data in blobs.items():
            f.write(c_array(name, data) + "\n")
    seeds = os.path.join(ROOT, "fuzz", "corpus", "protocol_reply")
    os.makedirs(seeds, exist_ok=True)
    for name in ("kGoldenSelectReply", "kGoldenErrorReply", "kGoldenConnectReply", "kGoldenTwoSegmentReply"):
        with open(os.path.join(seeds, name[7:].lower() + ".bin"), "wb") as f:
            f.write(blobs[name])
    # Part seeds: kind byte, attributes byte, 16-bit argument count, data.
    pseeds = os.path.join(ROOT, "fuzz", "corpus", "protocol_parts")
    os.makedirs(pseeds, exist_ok=True)
    part_seeds = {
        "connect_options": (42, 6, connect_options_data()),
        "errors": (6, 2, error_part_data()),
        "statement_context": (39, 3, statement_context_data()),
        "topology": (15, 1, topology_data()),
        "resultset": (5, 2, vardata_row([b"abc", None]) + vardata_row([b"x" * 256, b""])),
        "client_info": (57, 2, b"\x03key\x05value\x04name\xff"),
    }
    for name, (kind, argc, data) in part_seeds.items():
        with open(os.path.join(pseeds, name + ".bin"), "wb") as f:
            f.write(struct.pack("<BBh", kind, 0, argc) + data)


if __name__ == "__main__":
    main()
