"""Column types from declared types, result and parameter encodings, and
PREPARE / EXECUTE with parameters."""

import os
import struct
import tempfile
import unittest

import support
from qesa_testserver import replies, sqlengine, values
from qesa_testserver.packets import Part, read_options
from qesa_testserver.protocol import MT, PK, TC
from qesaclient import part

DECIMAL_NULL = '0000000000000000' '0000000000000070'


class ResultEncodings(unittest.TestCase):
    CASES = [  # declared type, data format version, value, type code, bytes
        ('TINYINT', 1, 7, TC.TINYINT, '0107'),
        ('SMALLINT', 1, -2, TC.SMALLINT, '01feff'),
        ('INTEGER', 1, None, TC.INT, '00'),
        ('BIGINT', 1, 1 << 40, TC.BIGINT, '01' '0000000000010000'),
        ('DECIMAL(10,2)', 1, 12.5, TC.DECIMAL, 'e204000000000000' '0000000000003c30'),
        ('DECIMAL(10,2)', 1, '-0.015', TC.DECIMAL, '0200000000000000' '000000000000 3cb0'.replace(' ', '')),
        ('DECIMAL(10,2)', 1, None, TC.DECIMAL, DECIMAL_NULL),
        ('REAL', 1, 1.5, TC.REAL, '0000c03f'),
        ('DOUBLE', 1, None, TC.DOUBLE, 'ff' * 8),
        ('BOOLEAN', 1, 1, TC.BOOLEAN, '02'),
        ('BOOLEAN', 1, 0, TC.BOOLEAN, '00'),
        ('BOOLEAN', 1, None, TC.BOOLEAN, '01'),
        ('NVARCHAR(10)', 1, '\u00e4b', TC.NVARCHAR, '03c3a462'),
        ('NVARCHAR(10)', 1, '\U0001F600', TC.NVARCHAR, '06eda0bdedb880'),
        ('VARCHAR(10)', 1, None, TC.VARCHAR1, 'ff'),
        ('VARBINARY(4)', 1, b'\x00\xff', TC.VARBINARY, '0200ff'),
        ('DATE', 1, '2024-03-05', TC.DATE, 'e8870205'),
        ('TIME', 1, '13:45:30', TC.TIME, '8d2d3075'),
        ('TIMESTAMP', 1, '2024-03-05 13:45:30', TC.TIMESTAMP, 'e8870205' '8d2d3075'),
        ('DATE', 8, '9999-12-31', TC.DAYDATE, struct.pack('<i', 3652061).hex()),
        ('DATE', 8, None, TC.DAYDATE, struct.pack('<i', 3652062).hex()),
        ('TIME', 8, '23:59:59', TC.SECONDTIME, struct.pack('<i', 86400).hex()),
        ('TIMESTAMP', 8, '9999-12-31 23:59:59.9999999', TC.LONGDATE,
         struct.pack('<q', 3155380704000000000).hex()),
        ('SECONDDATE', 8, '9999-12-31 23:59:59', TC.SECONDDATE, struct.pack('<q', 315538070400).hex()),
    ]

    def test_table(self):
        for declared, dfv, value, code, expected in self.CASES:
            with self.subTest(declared=declared, dfv=dfv, value=value):
                ct = values.column_type(declared, dfv)
                self.assertEqual(ct.code, code)
                self.assertEqual(values.encode_result(ct, value).hex(), expected)

    def test_day_numbers_julian_before_the_switch(self):
        cases = [  # date, day number (DAYDATE is one more)
            ('0001-01-01', 0), ('0001-03-01', 59), ('0004-02-29', 1154), ('1500-02-29', 547568),
            ('1582-10-04', 577736), ('1582-10-15', 577737), ('1600-02-29', 584083), ('2000-01-01', 730121),
            ('2024-02-29', 738946), ('9999-12-31', 3652060),
        ]
        for text, number in cases:
            with self.subTest(date=text):
                self.assertEqual(values.day_number(values.parse_date(text)), number)
                self.assertEqual(values.date_of_day_number(number).isoformat(), text)
        ct = values.column_type('DATE', 8)
        self.assertEqual(values.encode_result(ct, '0001-01-01').hex(), '01000000')
        for bad in ('1582-10-05', '1582-10-14', '1700-02-29', '1500-02-30'):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                values.day_number(values.parse_date(bad))

    def test_day_numbers_round_trip_every_day(self):
        for n in range(0, 3652061):
            d = values.date_of_day_number(n)
            if values.day_number(d) != n:
                self.fail('day %d -> %s' % (n, d.isoformat()))

    def test_lengths_and_undeclared_columns(self):
        self.assertEqual(values.column_type('decimal( 12 , 3 )', 1), values.ColumnType(TC.DECIMAL, 12, 3))
        self.assertEqual(values.column_type('NVARCHAR(20)', 1), values.ColumnType(TC.NVARCHAR, 20))
        self.assertIsNone(values.column_type('', 1))
        self.assertEqual(values.type_of_value(3).code, TC.BIGINT)
        self.assertEqual(values.type_of_value(3.0).code, TC.DOUBLE)


class ParameterDecoding(unittest.TestCase):
    CASES = [  # bytes, data format version, value
        ('1d03616263', 1, 'abc'),
        ('032a000000', 1, 42),
        ('81', 1, None),
        ('87', 1, None),
        ('1c01', 1, 1),
        ('05' 'e204000000000000' '0000000000003c30', 1, '12.50'),
        ('05' + DECIMAL_NULL, 1, None),
        ('3f' + struct.pack('<i', 3652061).hex(), 8, '9999-12-31'),
        ('0e' + struct.pack('<i', 3652061).hex(), 8, '9999-12-31'),
        ('0e' 'e8870205', 1, '2024-03-05'),
        ('10' 'e8870205' '8d2d3075', 1, '2024-03-05 13:45:30'),
        ('3d' + struct.pack('<q', 3155380704000000000).hex(), 8, '9999-12-31 23:59:59.9999999'),
        ('40' + struct.pack('<i', 86400).hex(), 8, '23:59:59'),
        ('0b' 'f6f600' + '61' * 246, 1, 'a' * 246),
    ]

    def test_table(self):
        for raw, dfv, expected in self.CASES:
            with self.subTest(raw=raw[:20]):
                data = bytes.fromhex(raw)
                self.assertEqual(values.decode_parameter(data, 0, dfv), (expected, len(data)))

    def test_truncated_values_are_refused(self):
        for raw in ('03 2a 00', '1d 05 61', '0b f6 01'):
            with self.assertRaises(values.ProtocolError):
                values.decode_parameter(bytes.fromhex(raw), 0, 1)


class PreparedStatements(support.ServerTestCase):
    def test_prepare_execute_with_parameters(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE P (A INTEGER, B NVARCHAR(5), C DECIMAL(5,2), D DATE)')
        r = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO P (A, B, C, D) VALUES (?, ?, ?, ?)')])
        self.assertEqual((r.kind, r.function_code), (2, 2))
        sid = r.part(PK.STATEMENTID)[3]
        meta = r.part(PK.PARAMETERMETADATA)
        self.assertEqual(meta[2], 4)
        self.assertEqual([meta[3][16 * i + 1] for i in range(4)], [TC.INT, TC.NVARCHAR, TC.DECIMAL, TC.DAYDATE])
        self.assertEqual(meta[3][:16].hex(), '02' '03' '01' '00' 'ffffffff' '0a00' '0000' '0000' '0000')
        rows = (bytes.fromhex('03 01000000 1d 02 6869 05') + values.decimal_to_bid(values.decimal.Decimal('1.25'))
                + bytes.fromhex('3f') + struct.pack('<i', 3652061) +
                bytes.fromhex('03 02000000 9d 85 3f') + struct.pack('<i', 3652061))
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, rows, 2)])
        self.assertEqual(r.kind, 2, r.errors())
        self.assertEqual(r.part(PK.ROWSAFFECTED)[2:], (2, struct.pack('<ii', 1, 1)))

        r = c.call(MT.PREPARE, [part(PK.COMMAND, b'SELECT B, C, D FROM P WHERE A = ?')])
        self.assertEqual(r.function_code, 5)
        self.assertEqual(r.part(PK.PARAMETERMETADATA)[3][1], TC.INT)
        self.assertEqual(r.part(PK.RESULTSETMETADATA)[2], 3)
        query = r.part(PK.STATEMENTID)[3]
        for a, expected in [(1, '026869' + values.decimal_to_bid(values.decimal.Decimal('1.25')).hex()
                             + struct.pack('<i', 3652061).hex()),
                            (2, 'ff' + DECIMAL_NULL + struct.pack('<i', 3652061).hex())]:
            r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, query),
                                    part(PK.PARAMETERS, b'\x03' + struct.pack('<i', a), 1)])
            self.assertEqual(r.part(PK.RESULTSET)[3].hex(), expected)

        r = c.call(MT.DROPSTATEMENTID, [part(PK.STATEMENTID, query)])
        self.assertEqual(r.kind, 2)
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, query), part(PK.PARAMETERS, b'\x03\0\0\0\0', 1)])
        self.assertEqual(r.errors()[0][0], 2048)

    def test_decimals_are_stored_exactly(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE X (A DECIMAL(34,0), B DECIMAL, C DEC(5, 2))')
        r = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO X VALUES (?, ?, ?)')])
        sid = r.part(PK.STATEMENTID)[3]
        self.assertEqual([r.part(PK.PARAMETERMETADATA)[3][16 * i + 1] for i in range(3)], [TC.DECIMAL] * 3)
        nines = values.decimal.Decimal('9' * 34)
        long_fraction = values.decimal.Decimal('-1.234567890123456789012345678901234')
        row = b''.join(b'\x05' + values.decimal_to_bid(d)
                       for d in (nines, long_fraction, values.decimal.Decimal('1.25')))
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, row, 1)])
        self.assertEqual(r.kind, 2, r.errors())
        r = c.execute_direct('SELECT A, B, C FROM X')
        self.assertEqual(r.part(PK.RESULTSET)[3].hex(),
                         ''.join(values.decimal_to_bid(d).hex() for d in
                                 (nines, long_fraction, values.decimal.Decimal('1.25'))))

    def test_fixed_parameters_when_asked(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE F (A DECIMAL(12,3), B DECIMAL(24,4), C DECIMAL(34,2), D DECIMAL)')
        c.execute_direct('SET QESA FIXED PARAMETERS ON')
        r = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO F VALUES (?, ?, ?, ?)')])
        sid = r.part(PK.STATEMENTID)[3]
        self.assertEqual([r.part(PK.PARAMETERMETADATA)[3][16 * i + 1] for i in range(4)],
                         [TC.FIXED8, TC.FIXED12, TC.FIXED16, TC.DECIMAL])
        c16 = -1234567890123456789012345678901299
        row = (bytes([TC.FIXED8]) + (-123456789125).to_bytes(8, 'little', signed=True)
               + bytes([TC.FIXED12]) + (123456789012345678901234).to_bytes(12, 'little', signed=True)
               + bytes([TC.FIXED16]) + c16.to_bytes(16, 'little', signed=True) + bytes([TC.DECIMAL | 0x80]))
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, row, 1)])
        self.assertEqual(r.kind, 2, r.errors())
        r = c.execute_direct('SELECT CAST(A AS TEXT) || \'|\' || CAST(B AS TEXT) || \'|\' || CAST(C AS TEXT) FROM F')
        self.assertIn(b'-123456789.125|12345678901234567890.1234|-12345678901234567890123456789012.99',
                      r.part(PK.RESULTSET)[3])
        c.execute_direct('SET QESA FIXED PARAMETERS OFF')
        r = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO F VALUES (?, ?, ?, ?)')])
        self.assertEqual(r.part(PK.PARAMETERMETADATA)[3][1], TC.DECIMAL)

    def test_inout_parameters_when_asked(self):
        c = self.logged_on()
        c.execute_direct('SET QESA INOUT PARAMETERS ON')
        r = c.call(MT.PREPARE, [part(PK.COMMAND, b'SELECT ? FROM DUMMY')])
        self.assertEqual(r.part(PK.PARAMETERMETADATA)[3][2], 2)
        c.execute_direct('SET QESA INOUT PARAMETERS OFF')
        r = c.call(MT.PREPARE, [part(PK.COMMAND, b'SELECT ? FROM DUMMY')])
        self.assertEqual(r.part(PK.PARAMETERMETADATA)[3][2], 1)

    def test_parameter_data_must_match_the_statement(self):
        c = self.logged_on()
        r = c.call(MT.PREPARE, [part(PK.COMMAND, b"SELECT ? || ? FROM DUMMY")])
        sid = r.part(PK.STATEMENTID)[3]
        for data in (b'\x1d\x01a', b'\x1d\x01a\x1d\x01b\x1d\x01c'):
            r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, data, 1)])
            self.assertEqual(r.kind, 5)
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, b'\x1d\x01a\x1d\x01b', 1)])
        self.assertEqual(r.part(PK.RESULTSET)[3], b'\x02ab')

    def test_prepare_reports_errors_of_the_statement(self):
        c = self.logged_on()
        for sql, code in [(b'SELEC 1', 257), (b'INSERT INTO MISSING VALUES (?)', 259),
                          (b'SELECT NOPE FROM DUMMY WHERE DUMMY = ?', 260)]:
            with self.subTest(sql):
                r = c.call(MT.PREPARE, [part(PK.COMMAND, sql)])
                self.assertEqual(r.errors()[0][0], code)

    def test_dropped_ids_piggy_backed_on_a_request(self):
        c = self.logged_on()
        sid = c.call(MT.PREPARE, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')]).part(PK.STATEMENTID)[3]
        c.call(MT.EXECUTEDIRECT, [part(PK.DROPSTATEMENTID, sid), part(PK.COMMAND, b'SELECT 2 FROM DUMMY')])
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid)])
        self.assertEqual(r.errors()[0][0], 2048)

    def test_batch_row_failing_in_the_middle(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE U (A INTEGER PRIMARY KEY)')
        sid = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO U VALUES (?)')]).part(PK.STATEMENTID)[3]
        rows = b''.join(b'\x03' + struct.pack('<i', a) for a in (1, 2, 1, 3))
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, rows, 4)])
        # The duplicate fails alone: its count is -3, its error the only one, the rows after it run.
        self.assertEqual(r.kind, 5)
        self.assertEqual([e[0] for e in r.errors()], [301])
        self.assertEqual(r.part(PK.ROWSAFFECTED)[2:], (4, struct.pack('<iiii', 1, 1, -3, 1)))

        c.execute_direct("SET QESA FAULT 'batch_row_error row=0 code=999'")
        rows = b''.join(b'\x03' + struct.pack('<i', a) for a in (7, 8))
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, rows, 2)])
        self.assertEqual([e[0] for e in r.errors()], [999])
        self.assertEqual(r.part(PK.ROWSAFFECTED)[2:], (2, struct.pack('<ii', -3, 1)))

        c.execute_direct("SET QESA FAULT 'stale_metadata'")
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, b'\x03\x09\0\0\0', 1)])
        self.assertEqual(r.errors()[0][0], 716)


class NullabilityInMetadata(unittest.TestCase):
    """NOT NULL and primary-key columns read by a simple query are not nullable."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.sql = sqlengine.SqlSession(sqlengine.Database(os.path.join(self.dir.name, 'db')), 8, 'U')
        self.sql.execute('CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME NVARCHAR(10) NOT NULL, NOTE NVARCHAR(10))')

    def tearDown(self):
        self.sql.close()
        self.dir.cleanup()

    def test_flags_by_query(self):
        CASES = [  # query, nullable flag per column
            ('SELECT * FROM T', [False, False, True]),
            ('SELECT NOTE, T.ID, NAME AS N FROM T WHERE ID > 0', [True, False, False]),
            ('SELECT ID + 1, NAME || NOTE FROM T', [True, True]),
            ('SELECT NAME FROM T UNION SELECT NOTE FROM T', [True]),
            ('SELECT DISTINCT NAME FROM T', [True]),
        ]
        for query, expected in CASES:
            with self.subTest(query=query):
                columns = self.sql.execute(query).columns
                self.assertEqual([c.nullable for c in columns], expected)
                desc = replies.resultset_metadata(columns).data
                self.assertEqual([desc[24 * i] for i in range(len(columns))],
                                 [0x02 if n else 0x01 for n in expected])


class ReadCommitted(unittest.TestCase):
    """Each statement of a reading transaction sees the latest commit under
    READ COMMITTED; REPEATABLE READ keeps the transaction's first snapshot."""

    def test_snapshot_by_isolation_level(self):
        for level, seen in (('READ COMMITTED', [0, 1, 2]), ('REPEATABLE READ', [0, 0, 0])):
            with self.subTest(level=level), tempfile.TemporaryDirectory() as d:
                db = sqlengine.Database(os.path.join(d, 'db'))
                reader, writer = sqlengine.SqlSession(db, 8, 'R'), sqlengine.SqlSession(db, 8, 'W')
                writer.execute('CREATE TABLE T (N INTEGER)')
                reader.isolation_level = level
                counts = []
                for n in range(3):
                    if n:
                        writer.execute('INSERT INTO T VALUES (%d)' % n)
                    rows, _ = reader.execute('SELECT COUNT(*) FROM T', autocommit=False).cursor.fetch(1)
                    counts.append(rows[0][0])
                self.assertEqual(counts, seen)
                self.assertTrue(reader.in_transaction)
                reader.close()
                writer.close()


if __name__ == '__main__':
    unittest.main()
