"""Session options for the library's statement tests: a cap on the rows of a
result chunk, WORKLOAD REPLAY CONTEXT parts, and DML counts reported as
deferred (-1)."""

import struct
import unittest

import support
from qesa_testserver.packets import Part, read_multiline_options
from qesa_testserver.protocol import PK


def replay_lines(reply):
    p = reply.part(PK.WORKLOADREPLAYCONTEXT)
    return read_multiline_options(Part(p[0], p[3], p[2]))


class StatementOptions(support.ServerTestCase):
    def test_chunk_rows_cap_every_chunk(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE T (A INTEGER)')
        c.execute_direct('INSERT INTO T VALUES ' + ','.join('(%d)' % i for i in range(25)))
        self.assertEqual(c.execute_direct('SET QESA RESULT CHUNK ROWS 10').kind, 2)
        r = c.execute_direct('SELECT A FROM T ORDER BY A', extra=[])
        self.assertEqual(r.part(PK.RESULTSET)[2], 10)
        rsid = r.part(PK.RESULTSETID)[3]
        counts = []
        while True:
            chunk = c.fetch_next(rsid, 1000).part(PK.RESULTSET)
            counts.append(chunk[2])
            if chunk[1] & 0x01:
                break
        self.assertEqual(counts, [10, 5])
        self.assertEqual(c.execute_direct('SET QESA RESULT CHUNK ROWS x').errors()[0][0], 257)

    def test_workload_replay_parts(self):
        c = self.logged_on()
        self.assertNotIn(PK.WORKLOADREPLAYCONTEXT, [p[0] for p in c.execute_direct('SELECT 1 FROM DUMMY').parts])
        c.execute_direct('SET QESA WORKLOAD REPLAY ON')
        r = c.execute_direct('SELECT 1 FROM DUMMY')
        kinds = [p[0] for p in r.parts]
        # The part follows the id of the result it belongs to.
        self.assertEqual(kinds.index(PK.WORKLOADREPLAYCONTEXT), kinds.index(PK.RESULTSETID) + 1)
        lines = replay_lines(r)
        rsid = r.part(PK.RESULTSETID)[3]
        self.assertEqual(lines[0], {1: ('H' + rsid.hex().upper()).encode()})
        self.assertEqual(lines[1], {key: key * 10 for key in range(4, 18)})
        r = c.execute_direct('CREATE TABLE W (A INTEGER)')
        self.assertEqual(replay_lines(r), [{key: key * 10 for key in range(4, 18)}])

    def test_deferred_row_count(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE D (A INTEGER)')
        c.execute_direct('SET QESA DEFERRED ROW COUNT ON')
        r = c.execute_direct('INSERT INTO D VALUES (1), (2)')
        self.assertEqual(r.part(PK.ROWSAFFECTED)[3], struct.pack('<i', -1))
        c.execute_direct('SET QESA DEFERRED ROW COUNT OFF')
        r = c.execute_direct('DELETE FROM D')
        self.assertEqual(r.part(PK.ROWSAFFECTED)[3], struct.pack('<i', 2))


if __name__ == '__main__':
    unittest.main()
