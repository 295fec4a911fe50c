"""The test server's chunk compressors: the documented byte forms, refusal of
malformed input, and round trips over mixed data."""

import random
import unittest

import support  # noqa: F401  (import path)

import struct

from qesa_testserver.plx import HEADER, encode_chunk, fill_compress, fill_decompress, ucs2_compress, ucs2_decompress

h = bytes.fromhex


def units(*codes):
    return b"".join(c.to_bytes(2, "little") for c in codes)


class Forms(unittest.TestCase):
    def test_fill(self):
        aaaa = b"AAAA"
        cases = [
            (aaaa + bytes(8) + h("20000000") + b"ABCD", h("00 01 41414141 02 00 00 01 01 01 41424344")),
            (bytes(1200), h("00 00 ff 00 00 2d 00")),
            (aaaa * 255, h("00 ff") + aaaa * 254 + h("01") + aaaa),
            (aaaa * 254 + bytes(4), h("00 fe") + aaaa * 254 + h("01 00")),
            (h("20002000") * 3 + h("00002000 20000000"), h("00 00 03 03 00 01 02 00 01 01")),
            (b"abc", b"\x03abc"),
            (b"", b"\x00"),
        ]
        for plain, packed in cases:
            with self.subTest(plain=plain[:12]):
                self.assertEqual(fill_compress(plain).hex(), packed.hex())
                self.assertEqual(fill_decompress(packed), plain)

    def test_ucs2(self):
        cases = [
            (units(0x61, 0x62), h("00 02 6162")),
            (units(0x61, 0x62, 0x63), h("00 02 6162 6300")),
            (units(0x61, 0x62, 0x63, 0x64), h("00 03 616263 6400")),
            (units(0x61, 0xE9), h("01 6100 e900")),
            (units(*[0x78] * 300), h("00 fd") + b"x" * 253 + h("00 2e") + b"x" * 46 + h("7800")),
            (units(*[0xE9] * 256), h("ff") + h("e900") * 254 + h("01 e900 e900")),
        ]
        for plain, packed in cases:
            with self.subTest(plain=plain[:12]):
                self.assertEqual(ucs2_compress(plain).hex(), packed.hex())
                self.assertEqual(ucs2_decompress(packed), plain)

    def test_malformed(self):
        for blob in [h("00 00 03 04"), h("00 00 00 03"), h("00 00 00"), h("04"), b""]:
            with self.subTest(blob=blob.hex()):
                self.assertRaises(ValueError, fill_decompress, blob)
        for blob in [h("00 02 6162 63"), h("61"), h("00 00 00 00")]:
            with self.subTest(blob=blob.hex()):
                self.assertRaises(ValueError, ucs2_decompress, blob)

    def test_round_trips(self):
        rng = random.Random(36)
        for _ in range(300):
            data = bytes(rng.choice(b"\x00\x20\x41\xe9\x01") for _ in range(rng.randrange(0, 3000)))
            self.assertEqual(fill_decompress(fill_compress(data)), data)
            if len(data) >= 2:
                self.assertEqual(ucs2_decompress(ucs2_compress(data)), data[:len(data) // 2 * 2])


class Chunks(unittest.TestCase):
    def test_segments_follow_the_metadata_packed(self):
        area = bytearray(512)
        # 2 rows of 8 bytes at 80 (16 bytes of metadata behind the header), box at 200, text at 256.
        HEADER.pack_into(area, 0, 2, 1, 1, 80, 16, 256, 6, 6, 200, 8)
        area[64:80] = bytes(range(16))
        area[80:96] = b"ROW1" + bytes(4) + b"ROW2" + b" \0 \0"
        area[200:208] = b"box\0\0\0\0\0"
        area[256:262] = "ab\u20ac".encode("utf-16-le")
        part = encode_chunk(area)
        (length,) = struct.unpack_from("<Q", part)
        self.assertEqual(length, len(part) - 8)
        fields = HEADER.unpack_from(part, 8)
        self.assertEqual(fields[5], 80 + 16 + 8)  # STR_OFF behind rows and box
        self.assertEqual(fields[8], 80 + 16)      # BOX_OFF behind the rows
        self.assertEqual(part[8 + 64:8 + 80], bytes(range(16)))
        pos = 8 + 80
        for plain, decode in ((area[80:96], fill_decompress), (area[200:208], fill_decompress),
                              (area[256:262], ucs2_decompress)):
            (n,) = struct.unpack_from("<Q", part, pos)
            self.assertEqual(decode(part[pos + 8:pos + 8 + n]), plain)
            pos += 8 + n
        self.assertEqual(pos, len(part))


if __name__ == "__main__":
    unittest.main()
