"""Table transfer on the server side: a table description read from its PLX
REQUEST METADATA part, rows laid out and sent as a chunk and read back from
one, and the rewrite of table-typed parameters."""

import ctypes
import ctypes.util
import struct
import unittest

import support  # noqa: F401  (import path)

from qesa_testserver import itab, plx, tableparams
from qesa_testserver.protocol import MT, PK
from qesaclient import part


def metadata(lsize, fields, shm_size=4096, transport=1, shm_id=7, shm_offset=0):
    desc = struct.pack('<IIQQQQH6x', lsize, 0, 0, 0, 0, 0, len(fields))
    shm = struct.pack('<i4xQQQi4x', shm_id, 0, shm_offset, shm_size, 0)
    body = shm + desc + b''.join(struct.pack('<BbHIIi', *f) for f in fields)
    return struct.pack('<iIQ', transport, 0, len(body)) + body


FIELDS = [(0, itab.TYPINT, 0, 4, 0, 0), (0, itab.TYPCSTRING, 0, 8, 8, 1), (0, itab.TYPC, 0, 8, 16, 2),
          (0, itab.TYPFLOAT, 0, 8, 24, 3)]


class Chunks(unittest.TestCase):
    def test_rows_survive_a_chunk_both_ways(self):
        table = itab.Table(metadata(32, FIELDS))
        rows = [(1, 'alpha', 'ab', 0.5), (2, 'b\u00e4\u4e2d', '', -1.25), (3, None, None, None)]
        data = plx.encode_chunk(itab.chunk_area(table, rows, True))
        back, complete = itab.decode_chunk(table, data)
        self.assertTrue(complete)
        self.assertEqual(back, [{0: 1, 1: 'alpha', 2: 'ab', 3: 0.5}, {0: 2, 1: 'b\u00e4\u4e2d', 2: '', 3: -1.25},
                                {0: 3, 1: '', 2: '', 3: 0.0}])

    def test_descriptions_the_server_cannot_serve_are_refused(self):
        cases = {
            'transport type 2': metadata(32, FIELDS, transport=2),
            'packed number type': metadata(32, [(0, 2, 0, 8, 0, 0)]),
            'field beyond the row': metadata(8, [(0, itab.TYPINT8, 0, 8, 4, 0)]),
            'fields cut off': metadata(32, FIELDS)[:-1],
        }
        for name, data in cases.items():
            with self.subTest(name):
                with self.assertRaises(itab.ItabError):
                    itab.Table(data)

    def test_rows_that_do_not_fit_the_area_wait_for_the_next_chunk(self):
        table = itab.Table(metadata(32, FIELDS, shm_size=64 + 8 + 3 * 32 + 3 * 10))

        class Cursor:
            id = b'\1' * 8
            pending = [(i, 'abcde', 'x', 1.0) for i in range(10)]

            def fetch(self, n):
                rows, self.pending = self.pending[:n], self.pending[n:]
                return rows, not self.pending

        cursor = Cursor()
        parts, exhausted = itab.result_parts(table, cursor, 100)
        self.assertFalse(exhausted)
        rows, _ = itab.decode_chunk(table, parts[2].data)
        self.assertEqual([r[0] for r in rows], [0, 1, 2])
        self.assertEqual(len(cursor.pending), 7)


class Segment:
    """A System V segment of the test's own, removed again at the end."""

    def __init__(self, size):
        self.libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
        self.libc.shmat.restype = ctypes.c_void_p
        self.libc.shmat.argtypes = (ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
        self.libc.shmdt.argtypes = (ctypes.c_void_p,)
        self.libc.shmctl.argtypes = (ctypes.c_int, ctypes.c_int, ctypes.c_void_p)
        self.size = size
        self.id = self.libc.shmget(0, size, 0o1600)  # IPC_PRIVATE, IPC_CREAT | 0600
        if self.id < 0:
            raise OSError(ctypes.get_errno(), 'shmget')
        self.address = self.libc.shmat(self.id, None, 0)

    def bytes(self):
        return ctypes.string_at(self.address, self.size)

    def put(self, offset, data):
        ctypes.memmove(self.address + offset, data, len(data))

    def close(self):
        self.libc.shmdt(self.address)
        self.libc.shmctl(self.id, 0, None)  # IPC_RMID


class LocalOperation(unittest.TestCase):
    """Transport type 0: the chunk goes through the client's System V segment."""

    def setUp(self):
        self.segment = Segment(4096)
        self.addCleanup(self.segment.close)
        self.segment.put(0, b'\xa5' * 4096)

    def table(self, offset=256, size=1024):
        return itab.Table(metadata(32, FIELDS, shm_size=size, transport=0, shm_id=self.segment.id, shm_offset=offset))

    def cursor(self, count):
        class Cursor:
            id = b'\2' * 8
            pending = [(i, 'name%d' % i, 'c', i / 2) for i in range(count)]

            def fetch(self, n):
                rows, self.pending = self.pending[:n], self.pending[n:]
                return rows, not self.pending
        return Cursor()

    def test_result_chunks_go_into_the_area_and_not_into_the_reply(self):
        table = self.table()
        cursor = self.cursor(50)
        parts, exhausted = itab.result_parts(table, cursor, 100)
        self.assertFalse(exhausted)
        self.assertNotIn(itab.PK.ITABRESULTCHUNK, [p.kind for p in parts])
        memory = self.segment.bytes()
        # Nothing outside the area was touched.
        self.assertEqual(memory[:256] + memory[256 + 1024:], b'\xa5' * (4096 - 1024))
        with itab.SharedArea(table, writable=False) as shm:
            rows, complete = itab.read_chunk(table, shm)
        self.assertEqual(len(rows) + len(cursor.pending), 50)
        self.assertEqual([r[0] for r in rows], list(range(len(rows))))
        self.assertEqual(rows[1], {0: 1, 1: 'name1', 2: 'c', 3: 0.5})

    def test_areas_the_server_cannot_use_are_refused(self):
        cases = {
            'area beyond the segment': dict(offset=4000, size=200),
            'no such segment': dict(shm_id=-1),
            'one row does not fit': dict(size=64 + 8 + 16),
        }
        for name, case in cases.items():
            with self.subTest(name):
                shm_id = case.pop('shm_id', self.segment.id)
                table = itab.Table(metadata(32, FIELDS, transport=0, shm_id=shm_id, shm_offset=case.get('offset', 0),
                                            shm_size=case.get('size', 1024)))
                with self.assertRaises(itab.ItabError):
                    itab.result_parts(table, self.cursor(3), 10)
                self.assertEqual(self.segment.bytes(), b'\xa5' * 4096)

    def test_client_chunk_is_read_from_the_area_within_its_bounds(self):
        table = self.table(offset=128, size=512)
        area = itab.chunk_area(table, [(5, 'five', 'x', 2.5), (6, '', '', 0.0)], True)
        self.segment.put(128, area)
        with itab.SharedArea(table, writable=False) as shm:
            self.assertEqual(itab.read_chunk(table, shm),
                             ([{0: 5, 1: 'five', 2: 'x', 3: 2.5}, {0: 6, 1: '', 2: '', 3: 0.0}], True))
        # A header whose rows or strings reach past shmSize is refused.
        for field, value in (('TAB_LEN', 512), ('STR_OFF', 510)):
            with self.subTest(field):
                bad = bytearray(area)
                struct.pack_into('<Q', bad, 16 if field == 'TAB_LEN' else 24, value)
                self.segment.put(128, bytes(bad))
                with itab.SharedArea(table, writable=False) as shm:
                    with self.assertRaises(itab.ItabError):
                        itab.read_chunk(table, shm)


class LocalOperationSession(support.ServerTestCase):
    """Local operation through a session: the chunk goes through the segment only."""

    def test_insert_reads_the_area_and_refuses_a_chunk_part(self):
        segment = Segment(4096)
        self.addCleanup(segment.close)
        c = self.logged_on()
        c.execute_direct('CREATE TABLE T (ID INTEGER, NAME NVARCHAR(20), CODE NVARCHAR(4), PRICE DOUBLE)')
        r = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO T VALUES (?, ?, ?, ?)')])
        sid = r.part(PK.STATEMENTID)[3]
        described = metadata(32, FIELDS, shm_size=1024, transport=0, shm_id=segment.id, shm_offset=64)
        table = itab.Table(described)
        area = itab.chunk_area(table, [(1, 'one', 'a', 0.5), (2, 'two', 'b', 1.5)], True)
        segment.put(64, area)
        with_part = [part(PK.STATEMENTID, sid), part(PK.PLXREQUESTMETADATA, described),
                     part(PK.ITABRESULTCHUNK, plx.encode_chunk(area))]
        r = c.call(MT.EXECUTEITAB, with_part, commit=True)
        self.assertEqual([e[0] for e in r.errors()], [1033])
        r = c.call(MT.EXECUTEITAB, with_part[:2], commit=True)
        self.assertEqual(r.errors(), [])
        self.assertEqual(struct.unpack('<2i', r.part(PK.ROWSAFFECTED)[3]), (1, 1))


class TableParameters(unittest.TestCase):
    def test_markers_group_into_tables(self):
        names = iter(['t1', 't2'])
        text, layout = tableparams.rewrite(
            'INSERT INTO X SELECT ?, a FROM TABLE(? INTEGER, ? NVARCHAR(20)) WHERE a IN '
            '(SELECT b FROM TABLE(?)) AND c = ?', lambda: next(names))
        self.assertEqual(text, 'INSERT INTO X SELECT ?, a FROM temp.t1 WHERE a IN (SELECT b FROM temp.t2) AND c = ?')
        self.assertEqual(layout.items, [None, ('t1', ['INTEGER', 'NVARCHAR(20)']), ('t2', ['']), None])

    def test_text_without_table_markers_stays(self):
        text = 'CREATE TABLE T (A INTEGER)'
        self.assertEqual(tableparams.rewrite(text, lambda: 'never'), (text, None))


if __name__ == '__main__':
    unittest.main()
