"""BLOB, CLOB and NCLOB columns: descriptors in result rows, READLOB, FINDLOB,
LOB parameters with data in the EXECUTE and in follow-up WRITELOB requests."""

import struct
import unittest

import support
from qesa_testserver import lobs
from qesa_testserver.protocol import MT, PK, TC
from qesaclient import part

ASTRAL = '\U0001F600'


def descriptor(raw):
    kind, options, chars, nbytes = struct.unpack_from('<BBxxqq', raw, 0)
    locator = raw[20:28]
    (chunk,) = struct.unpack_from('<I', raw, 28)
    return kind, options, chars, nbytes, locator, raw[32:32 + chunk]


def read_entry(raw):
    locator, options, n = struct.unpack_from('<8sBI', raw, 0)
    return locator, options, raw[16:16 + n]


class LobChunks(unittest.TestCase):
    def test_chunks_never_end_inside_a_character(self):
        text = 'a' + ASTRAL + '\u00e4bc'
        nclob = lobs.Lob(TC.NCLOB, text)
        clob = lobs.Lob(TC.CLOB, text)
        self.assertEqual((nclob.chars, nclob.bytes), (6, 11))
        self.assertEqual((clob.chars, clob.bytes), (11, 11))
        cases = [  # lob, position, length, expected text
            (nclob, 1, 2, 'a' + ASTRAL),        # ends on the high half: the low half joins
            (nclob, 2, 2, ASTRAL),
            (nclob, 4, 10, '\u00e4bc'),
            (nclob, 7, 5, ''),
            (clob, 1, 2, 'a' + ASTRAL),         # inside the first 3-byte half
            (clob, 1, 4, 'a' + ASTRAL),         # right behind the high half
            (clob, 8, 1, '\u00e4'),
        ]
        for lob, position, length, expected in cases:
            with self.subTest(code=lob.code, position=position, length=length):
                self.assertEqual(lobs.from_cesu8(lob.chunk(position, length)), expected)

    def test_find_counts_from_zero(self):
        blob = lobs.Lob(TC.BLOB, b'abcabc')
        nclob = lobs.Lob(TC.NCLOB, ASTRAL + 'xy')
        self.assertEqual([blob.find(b'bc', 0), blob.find(b'bc', 2), blob.find(b'zz', 0)], [1, 4, -1])
        self.assertEqual(nclob.find(lobs.cesu8('y'), 0), 3)


class LobSession(support.ServerTestCase):
    def prepare(self, c, sql):
        r = c.call(MT.PREPARE, [part(PK.COMMAND, sql.encode())])
        self.assertEqual(r.kind, 2, r.errors())
        return r.part(PK.STATEMENTID)[3], r

    def test_write_then_read_back(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE L (ID INTEGER, B BLOB, N NCLOB)')
        sid, r = self.prepare(c, 'INSERT INTO L VALUES (?, ?, ?)')
        meta = r.part(PK.PARAMETERMETADATA)[3]
        self.assertEqual([meta[16 * i + 1] for i in range(3)], [TC.INT, TC.BLOB, TC.NCLOB])
        blob = bytes(range(256)) * 20                      # 5120 bytes
        text = ('x' + ASTRAL) * 700                        # 2100 units
        first = blob[:100]
        # Row: INT, BLOB descriptor with 100 bytes and more to come, NCLOB complete.
        row_len = 5 + 10 + 10
        ncesu = lobs.cesu8(text)
        row = (b'\x03' + struct.pack('<i', 1) +
               bytes([TC.BLOB, 0x02]) + struct.pack('<ii', len(first), row_len) +
               bytes([TC.NCLOB, 0x06]) + struct.pack('<ii', len(ncesu), row_len + len(first)))
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, row + first + ncesu, 1)])
        self.assertEqual(r.kind, 2, r.errors())
        written = r.part(PK.WRITELOBREPLY)
        self.assertEqual(written[2], 1)
        locator = written[3][:8]
        rest = blob[100:]
        for chunk, options in ((rest[:3000], 0x02), (rest[3000:], 0x06)):
            entry = locator + struct.pack('<Bqi', options, -1, len(chunk)) + chunk
            r = c.call(MT.WRITELOB, [part(PK.WRITELOBREQUEST, entry, 1)])
            self.assertEqual(r.kind, 2, r.errors())
        self.assertEqual(r.part(PK.WRITELOBREPLY)[2], 0)

        r = c.execute_direct('SELECT B, N FROM L')
        data = r.part(PK.RESULTSET)[3]
        kind, options, chars, nbytes, blocator, chunk = descriptor(data)
        self.assertEqual((kind, options, chars, nbytes), (1, 0x02, len(blob), len(blob)))
        self.assertEqual(chunk, blob[:lobs.FIRST_CHUNK])
        _, _, nchars, nnbytes, nlocator, nchunk = descriptor(data[32 + len(chunk):])
        self.assertEqual((nchars, nnbytes), (2100, len(ncesu)))

        # READLOB is 1-based: the 1025th byte on.
        req = blocator + struct.pack('<qI4x', lobs.FIRST_CHUNK + 1, 10000)
        r = c.call(MT.READLOB, [part(PK.READLOBREQUEST, req, 1)])
        loc, options, got = read_entry(r.part(PK.READLOBREPLY)[3])
        self.assertEqual((loc, options, got), (blocator, 0x06, blob[lobs.FIRST_CHUNK:]))
        # NCLOB positions count UTF-16 units; a chunk never splits a pair.
        req = nlocator + struct.pack('<qI4x', 2, 2)
        r = c.call(MT.READLOB, [part(PK.READLOBREQUEST, req, 1)])
        self.assertEqual(lobs.from_cesu8(read_entry(r.part(PK.READLOBREPLY)[3])[2]), ASTRAL)

        pattern = lobs.cesu8('x' + ASTRAL + 'x')
        req = nlocator + struct.pack('<qI', 5, len(pattern)) + pattern.ljust(260, b'\0')
        r = c.call(MT.FINDLOB, [part(PK.FINDLOBREQUEST, req, 1)])
        self.assertEqual(struct.unpack('<q', r.part(PK.FINDLOBREPLY)[3])[0], 6)

        c.call(MT.COMMIT, [])
        r = c.call(MT.READLOB, [part(PK.READLOBREQUEST, req[:8] + struct.pack('<qI4x', 1, 1), 1)])
        self.assertEqual(r.errors()[0][0], 5090)

    def test_null_lob_and_bad_write_length(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE L (B BLOB)')
        c.execute_direct('INSERT INTO L VALUES (NULL)')
        r = c.execute_direct('SELECT B FROM L')
        self.assertEqual(r.part(PK.RESULTSET)[3], b'\x01\x01')
        sid, _ = self.prepare(c, 'INSERT INTO L VALUES (?)')
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, bytes([TC.BLOB]) + bytes(9), 1)])
        locator = r.part(PK.WRITELOBREPLY)[3][:8]
        entry = locator + struct.pack('<Bqi', 0x06, -1, 50) + b'short'
        r = c.call(MT.WRITELOB, [part(PK.WRITELOBREQUEST, entry, 1)])
        self.assertIn('WRITELOB length beyond its part', r.errors()[0][3])


if __name__ == '__main__':
    unittest.main()
