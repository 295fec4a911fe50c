"""Partitioned tables over the volumes of one server: the value hash, the
partition parts of a PREPARE reply, per-volume counts and 716 after a
repartition."""

import struct
import unittest

import support
from qesa_testserver import partitions
from qesa_testserver.protocol import MT, PK
from qesaclient import part


class ValueHash(unittest.TestCase):
    def test_published_values(self):
        for text, expected in [(b'', 0xbd49d10d), (b'abc', 0x251e4793), (b'2023-01-15', 0xd048ed8f),
                               (b'hello world!!', 0x448a230c)]:
            self.assertEqual(partitions.lookup2(text), expected, text)

    def test_canonical_texts(self):
        L = partitions
        self.assertEqual(L.canonical_text(L.LETTER_INT, 0, 42), b'42')
        self.assertEqual(L.canonical_text(L.LETTER_FIXED, 2, '12.5'), b'12.50')
        self.assertEqual(L.canonical_text(L.LETTER_STRING, 0, '\U0001F600'), b'\xed\xa0\xbd\xed\xb8\x80')
        self.assertEqual(L.canonical_text(L.LETTER_LONGDATE, 0, '2023-01-15 10:00:00'), b'2023-01-15')


class PartitionedTables(support.ServerTestCase):
    ports = 3

    def prepare(self, c, sql):
        r = c.call(MT.PREPARE, [part(PK.COMMAND, sql.encode())])
        self.assertEqual(r.kind, 2, r.errors() if r.kind == 5 else r.kind)
        return r

    def counts(self, c, table):
        rows = {}
        r = c.execute_direct("SELECT VOLUME, ROWS_RECEIVED, MISROUTED, REQUESTS FROM QESA_VOLUME_COUNTS "
                             "WHERE TABLE_NAME = '%s'" % table)
        data = r.part(PK.RESULTSET)[3]
        pos = 0
        for _ in range(r.part(PK.RESULTSET)[2]):
            row = []
            for _ in range(4):
                self.assertEqual(data[pos], 1)   # a BIGINT value follows
                row.append(struct.unpack_from('<q', data, pos + 1)[0])
                pos += 9
            rows[row[0]] = tuple(row[1:])
        return rows

    def test_hash_table_parts_and_counts(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE H (ID INTEGER, NAME NVARCHAR(10)) PARTITION BY HASH (ID) PARTITIONS 3')
        r = self.prepare(c, 'INSERT INTO H (NAME, ID) VALUES (?, ?)')
        self.assertEqual(r.part(PK.TABLELOCATION)[2:], (3, struct.pack('<III', 1, 2, 3)))
        info = r.part(PK.PARTITIONINFO)[3]
        self.assertEqual(struct.unpack_from('<B3xiii', info, 0)[0], 2)
        self.assertEqual(struct.unpack_from('<3i', info, 4), (0, 1, 3))
        self.assertEqual(struct.unpack_from('<iBBBB', info, 16), (2, 0, 73, 2, 0))  # ID is parameter 2
        self.assertEqual([struct.unpack_from('<II', info, 24 + 8 * i) for i in range(3)], [(1, 1), (2, 2), (3, 3)])

        sid = r.part(PK.STATEMENTID)[3]
        rows = b''
        owners = []
        for key in range(6):
            rows += b'\x1e\x01x' + b'\x03' + struct.pack('<i', key)
            owners.append(partitions.lookup2(str(key).encode()) % 3 + 1)
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, rows, 6)])
        self.assertEqual(r.kind, 2, r.errors() if r.kind == 5 else r.kind)
        # All six arrived on volume 1: those owned elsewhere count as misrouted.
        self.assertEqual(self.counts(c, 'H'), {1: (6, sum(1 for o in owners if o != 1), 1)})

    def test_range_table_and_a_query_by_key(self):
        c = self.logged_on()
        c.execute_direct("CREATE TABLE R (K DECIMAL(5,2), V INTEGER) PARTITION BY RANGE (K) "
                         "(PARTITION 0 <= VALUES < 9, PARTITION VALUE = 10, PARTITION OTHERS)")
        info = self.prepare(c, 'SELECT V FROM R WHERE K = ?').part(PK.PARTITIONINFO)[3]
        self.assertEqual(struct.unpack_from('<B3xiii', info, 0), (3, 3, 1, 0))
        self.assertEqual(struct.unpack_from('<iBBBB', info, 16), (1, 0, 66, 2, 0))
        entries = info[24:]
        # Each entry padded to 8: 9 bytes take 16, 7 take 8.
        self.assertEqual(entries[:16], struct.pack('<i', 1) + b'\x01\x010\x019' + b'\0' * 7)
        self.assertEqual(entries[16:32], struct.pack('<i', 2) + b'\x00\x0210\xff' + b'\0' * 7)
        self.assertEqual(entries[32:], struct.pack('<i', 3) + b'\x01\xff\xff\0')
        scheme = self.server.partitions.scheme('R')
        letters = [(partitions.LETTER_FIXED, 2)]
        self.assertEqual([self.server.partitions.owner(scheme, letters, [v], 3) for v in ('2.5', '9', '10', None)],
                         [1, 3, 2, 3])

    def test_counted_volume_lists(self):
        c = self.logged_on()
        c.execute_direct('SET QESA COUNTED VOLUME LISTS ON')
        c.execute_direct('CREATE TABLE CV (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 2')
        info = self.prepare(c, 'INSERT INTO CV VALUES (?)').part(PK.PARTITIONINFO)[3]
        # One counted word each: part, 0x80000001, the volume, padded to 16 bytes.
        self.assertEqual(info[24:], struct.pack('<IIi4x', 1, 0x80000001, 1) + struct.pack('<IIi4x', 2, 0x80000001, 2))

    def test_repartition_makes_prepared_statements_stale(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE S (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 3')
        sid = self.prepare(c, 'INSERT INTO S VALUES (?)').part(PK.STATEMENTID)[3]
        c.execute_direct('ALTER TABLE S PARTITION BY HASH (ID) PARTITIONS 2')
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, b'\x03\x01\0\0\0', 1)])
        self.assertEqual(r.errors()[0][0], 716)
        r = self.prepare(c, 'INSERT INTO S VALUES (?)')
        self.assertEqual(struct.unpack_from('<i', r.part(PK.PARTITIONINFO)[3], 12)[0], 2)

    def test_round_robin_and_a_literal_key_send_locations_only(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE RR (ID INTEGER) PARTITION BY ROUNDROBIN PARTITIONS 3')
        info = self.prepare(c, 'INSERT INTO RR VALUES (?)').part(PK.PARTITIONINFO)[3]
        self.assertEqual(struct.unpack_from('<B3xiii', info, 0), (1, 0, 0, 3))
        c.execute_direct('CREATE TABLE LK (ID INTEGER, V INTEGER) PARTITION BY HASH (ID) PARTITIONS 3')
        r = self.prepare(c, 'INSERT INTO LK VALUES (5, ?)')
        self.assertIsNotNone(r.part(PK.TABLELOCATION))
        self.assertIsNone(r.part(PK.PARTITIONINFO))
        r = c.execute_direct('CREATE TABLE BAD (ID INTEGER) PARTITION BY SOMETHING')
        self.assertEqual(r.errors()[0][0], 257)


if __name__ == '__main__':
    unittest.main()
