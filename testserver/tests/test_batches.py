"""Batches of parameter rows: the marks of batch requests on a server without
large bulk operations, a transaction rolled back without an error, and error
716 with the statement described anew."""

import struct
import unittest

import support
from qesa_testserver.packets import Part, read_options
from qesa_testserver.protocol import MT, PK, CO
from qesaclient import part

FIRST, NEXT, LAST = 0x04, 0x02, 0x01


def options_of(reply, kind):
    p = reply.part(kind)
    return read_options(Part(p[0], p[3], p[2]))


def int_rows(values):
    return b''.join(b'\x03' + struct.pack('<i', v) for v in values)


class WithoutLargeBulkOperations(support.ServerTestCase):
    large_bulk = False

    def setUp(self):
        super().setUp()
        self.c = self.client()
        reply = self.c.logon('TESTUSER', support.PASSWORDS['TESTUSER'])
        self.assertEqual(reply.kind, 2)
        self.options = options_of(reply, PK.CONNECTOPTIONS)
        self.c.execute_direct('CREATE TABLE M (A INTEGER)')
        self.sid = self.c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO M VALUES (?)')]).part(PK.STATEMENTID)[3]

    def execute(self, rows, attributes):
        return self.c.call(MT.EXECUTE, [part(PK.STATEMENTID, self.sid),
                                        part(PK.PARAMETERS, int_rows(range(rows)), rows, attributes)])

    def test_neither_large_bulk_operations_nor_split_batches_are_granted(self):
        self.assertFalse(self.options[CO.SupportsLargeBulkOperations])
        self.assertFalse(self.options[CO.SplitBatchCommands])

    def test_the_marks_of_a_batch_follow_its_requests(self):
        cases = [  # requests (rows, attributes), the first one refused (None: all accepted)
            ([(1, 0), (1, 0)], None),                                   # single rows
            ([(3, FIRST | LAST)], None),                                # a batch in one request
            ([(2, FIRST), (2, NEXT), (1, LAST)], None),
            ([(2, FIRST), (2, FIRST | LAST)], None),                    # a new batch after one given up
            ([(2, FIRST), (1, 0), (2, FIRST | LAST)], None),            # a single row ends one given up
            ([(3, 0)], 0),                                              # no mark
            ([(2, 0), (1, LAST)], 0),
            ([(2, FIRST), (2, 0)], 1),
            ([(2, NEXT)], 0),                                           # no batch begun
            ([(1, LAST)], 0),
            ([(2, FIRST | NEXT)], 0),                                   # marks that contradict each other
            ([(2, FIRST), (1, NEXT | LAST)], 1),
            ([(2, FIRST), (2, LAST), (2, NEXT)], 2),                    # the batch is over
        ]
        for requests, refused in cases:
            with self.subTest(requests=requests):
                self.execute(1, 0)   # whatever an earlier case left open is over
                for i, (rows, attributes) in enumerate(requests):
                    r = self.execute(rows, attributes)
                    if i == refused:
                        self.assertEqual(r.errors()[0][0], 1033)
                        break
                    self.assertEqual(r.kind, 2, r.errors())
                    self.assertEqual(r.part(PK.ROWSAFFECTED)[2], rows)

    def test_at_most_32767_rows_a_request(self):
        self.assertEqual(self.execute(32767, FIRST).kind, 2)
        r = self.execute(32768, LAST)
        self.assertEqual(r.errors()[0][0], 1033)
        self.assertIn('32768 rows', r.errors()[0][3])


class RowCountForm(support.ServerTestCase):
    def test_from_32767_rows_on_the_count_stands_in_the_32_bit_field(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE F (A INTEGER)')
        sid = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO F VALUES (?)')]).part(PK.STATEMENTID)[3]
        for rows, big, refused in [(32766, False, False), (32766, True, True),
                                   (32767, True, False), (32767, False, True)]:
            with self.subTest(rows=rows, big=big):
                data = int_rows(range(rows))
                padded = (len(data) + 7) & ~7
                short, count = (-1, rows) if big else (rows, 0)
                raw = struct.pack('<BBhiii', PK.PARAMETERS, FIRST | LAST, short, count, len(data), padded)
                r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), raw + data + b'\0' * (padded - len(data))])
                if refused:
                    self.assertEqual(r.errors()[0][0], 1033)
                    self.assertIn('%d rows' % rows, r.errors()[0][3])
                else:
                    self.assertEqual(r.kind, 2, r.errors())
                    self.assertEqual(r.part(PK.ROWSAFFECTED)[2], rows)


class RowCounts(support.ServerTestCase):
    def test_the_reply_keeps_only_the_counts_asked_for(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE K (A INTEGER)')
        sid = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO K VALUES (?)')]).part(PK.STATEMENTID)[3]
        for count in (0, 2):
            with self.subTest(count=count):
                c.execute_direct("SET QESA FAULT 'row_counts count=%d'" % count)
                r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, int_rows([1, 2, 3]), 3)])
                self.assertEqual((r.kind, r.errors()), (2, []))
                self.assertEqual(r.part(PK.ROWSAFFECTED)[2:], (count, struct.pack('<%di' % count, *[1] * count)))


class SilentRollback(support.ServerTestCase):
    def test_the_reply_shows_the_rollback_only_in_its_transaction_flags(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE R (A INTEGER)')
        sid = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO R VALUES (?)')]).part(PK.STATEMENTID)[3]
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, int_rows([1]), 1)])
        self.assertTrue(options_of(r, PK.TRANSACTIONFLAGS)[4])  # a write transaction is open
        c.execute_direct("SET QESA FAULT 'silent_rollback'", commit=False)
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, int_rows([2, 3]), 2)])
        self.assertEqual((r.kind, r.errors()), (2, []))
        self.assertEqual(r.part(PK.ROWSAFFECTED)[2:], (2, struct.pack('<ii', 1, 1)))
        flags = options_of(r, PK.TRANSACTIONFLAGS)
        self.assertTrue(flags[0])    # rolled back
        self.assertFalse(flags[4])   # no write transaction open
        r = c.execute_direct('SELECT COUNT(*) FROM R')
        self.assertEqual(struct.unpack_from('<q', r.part(PK.RESULTSET)[3], 1)[0], 0)

    def test_under_autocommit_the_rollback_takes_the_statements_rows_too(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE R (A INTEGER)')
        sid = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO R VALUES (?)')]).part(PK.STATEMENTID)[3]
        for rows in ([1], [2, 3]):
            with self.subTest(rows=rows):
                c.execute_direct("SET QESA FAULT 'silent_rollback'")
                r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, int_rows(rows), len(rows))],
                           commit=True)
                self.assertEqual((r.kind, r.errors()), (2, []))
                self.assertTrue(options_of(r, PK.TRANSACTIONFLAGS)[0])  # rolled back
                r = c.execute_direct('SELECT COUNT(*) FROM R')
                self.assertEqual(struct.unpack_from('<q', r.part(PK.RESULTSET)[3], 1)[0], 0)


class StaleMetadata(support.ServerTestCase):
    ports = 3

    ROW = b'\x03\x01\x00\x00\x00\x1d\x01x'

    def prepared_insert(self):
        """A session, the PREPARE reply of INSERT INTO S VALUES (?, ?) and its statement id."""
        c = self.logged_on()
        c.execute_direct('CREATE TABLE S (A INTEGER, B NVARCHAR(10))')
        prepared = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO S VALUES (?, ?)')])
        return c, prepared, prepared.part(PK.STATEMENTID)[3]

    def test_the_error_reply_describes_the_parameters_and_the_same_id_runs_again(self):
        c, prepared, sid = self.prepared_insert()
        row = self.ROW
        c.execute_direct("SET QESA FAULT 'stale_metadata'")
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, row, 1)])
        self.assertEqual(r.errors()[0][0], 716)
        self.assertEqual(r.part(PK.PARAMETERMETADATA)[2:], prepared.part(PK.PARAMETERMETADATA)[2:])
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, row, 1)])
        self.assertEqual(r.kind, 2, r.errors())

    def test_a_description_that_no_longer_fits_is_told_and_the_statement_stays(self):
        c, _, sid = self.prepared_insert()
        row = self.ROW
        for fault, count, entry, code, mode in (('count=3', 3, 2, 11, 1), ('count=1', 1, 0, 3, 1),
                                                ('type=255 param=2', 2, 1, 255, 1), ('mode=4', 2, 0, 3, 4)):
            with self.subTest(fault):
                c.execute_direct("SET QESA FAULT 'stale_metadata %s'" % fault)
                r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, row, 1)])
                self.assertEqual(r.errors()[0][0], 716)
                described = r.part(PK.PARAMETERMETADATA)
                self.assertEqual(described[2], count)
                self.assertEqual(described[3][16 * entry + 1:16 * entry + 3], bytes([code, mode]))
                r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, row, 1)])
                self.assertEqual(r.kind, 2, r.errors())

    def test_a_repartition_is_told_with_the_new_layout(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE P (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 3')
        sid = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO P VALUES (?)')]).part(PK.STATEMENTID)[3]
        c.execute_direct('ALTER TABLE P PARTITION BY HASH (ID) PARTITIONS 2')
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, int_rows([3]), 1)])
        self.assertEqual(r.errors()[0][0], 716)
        self.assertIsNotNone(r.part(PK.PARAMETERMETADATA))
        self.assertEqual(struct.unpack_from('<i', r.part(PK.PARTITIONINFO)[3], 12)[0], 2)
        self.assertEqual(r.part(PK.TABLELOCATION)[2], 3)
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, int_rows([3]), 1)])
        self.assertEqual(r.kind, 2, r.errors())


class RoutingParts(support.ServerTestCase):
    ports = 3

    def test_a_successful_reply_carries_the_routing_of_the_statement(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE RP (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 3')
        sid = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO RP VALUES (?)')]).part(PK.STATEMENTID)[3]
        c.execute_direct("SET QESA FAULT 'routing_parts'")
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, int_rows([3, 4]), 2)])
        self.assertEqual(r.kind, 2, r.errors())
        self.assertEqual(r.part(PK.ROWSAFFECTED)[2], 2)
        self.assertEqual(r.part(PK.TABLELOCATION)[2], 3)
        self.assertIsNotNone(r.part(PK.PARTITIONINFO))
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, int_rows([5]), 1)])
        self.assertIsNone(r.part(PK.TABLELOCATION))


class AutocommittedStatement(support.ServerTestCase):
    """An autocommitted EXECUTE of many rows is stored whole or not at all:
    a session that drops before its reply leaves none of the rows behind."""

    ROWS, PAUSED = 200, 100

    def setUp(self):
        super().setUp()
        self.pause = support.PauseAt(self.server)

    def test_a_session_dropped_in_the_middle_of_the_statement_stores_none_of_its_rows(self):
        cases = (('nothing drops', self.ROWS), ('session disconnected', 0), ('client closes', 0))
        for number, (case, stored) in enumerate(cases):
            with self.subTest(case):
                self.pause.reset()
                watcher = self.logged_on()
                c = self.client()
                cid = options_of(c.logon('TESTUSER', support.PASSWORDS['TESTUSER']), PK.CONNECTOPTIONS)[CO.ConnectionID]
                table = 'AC%d' % number
                self.assertEqual(c.execute_direct('CREATE TABLE %s (A INTEGER)' % table).errors(), [])
                sql = 'INSERT INTO %s VALUES (PAUSE_AT(?, %d))' % (table, self.PAUSED)
                sid = c.call(MT.PREPARE, [part(PK.COMMAND, sql.encode())]).part(PK.STATEMENTID)[3]
                c.send(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, int_rows(range(self.ROWS)), self.ROWS)],
                       commit=True)
                self.assertTrue(self.pause.reached.wait(10))
                if case == 'session disconnected':
                    r = watcher.execute_direct("ALTER SYSTEM DISCONNECT SESSION '%d'" % cid)
                    self.assertEqual(r.errors(), [])
                elif case == 'client closes':
                    c.close()
                self.pause.release.set()
                if stored:
                    r = c.receive()
                    self.assertEqual((r.kind, r.part(PK.ROWSAFFECTED)[2]), (2, self.ROWS), r.errors())
                else:
                    self.await_session_end(cid)
                r = watcher.execute_direct('SELECT COUNT(*) FROM %s' % table)
                self.assertEqual(struct.unpack_from('<q', r.part(PK.RESULTSET)[3], 1)[0], stored)


if __name__ == '__main__':
    unittest.main()
