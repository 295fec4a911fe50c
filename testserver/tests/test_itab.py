"""Table transfer on the server side: a table description read from its PLX
REQUEST METADATA part, rows laid out and sent as a chunk and read back from
one, and the rewrite of table-typed parameters."""

import struct
import unittest

import support  # noqa: F401  (import path)

from qesa_testserver import itab, plx, tableparams


def metadata(lsize, fields, shm_size=4096):
    desc = struct.pack('<IIQQQQH6x', lsize, 0, 0, 0, 0, 0, len(fields))
    shm = struct.pack('<i4xQQQi4x', 7, 0, 0, shm_size, 0)
    body = shm + desc + b''.join(struct.pack('<BbHIIi', *f) for f in fields)
    return struct.pack('<iIQ', 1, 0, len(body)) + body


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
            'local operation': b'\0\0\0\0' + metadata(32, FIELDS)[4:],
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
