"""Built-in procedures: parameter modes in PARAMETERMETADATA, IN and INOUT
values from the PARAMETERS part, OUT and INOUT values in OUTPUTPARAMETERS,
a failing call without values, and the output-parameter hash."""

import struct
import unittest

import support
from qesa_testserver.packets import read_options  # noqa: F401
from qesa_testserver.protocol import MT, PK, TC
from qesaclient import part


def bigint(v):
    return b'\x04' + struct.pack('<q', v)


class Procedures(support.ServerTestCase):
    def prepare(self, c, sql):
        r = c.call(MT.PREPARE, [part(PK.COMMAND, sql.encode())])
        self.assertEqual(r.kind, 2, r.errors())
        return r

    def test_modes_and_output_values(self):
        c = self.logged_on()
        r = self.prepare(c, 'CALL QESA_ADD(?, ?, ?)')
        self.assertEqual(r.function_code, 8)
        meta = r.part(PK.PARAMETERMETADATA)
        self.assertEqual([(meta[3][16 * i + 1], meta[3][16 * i + 2]) for i in range(3)],
                         [(TC.BIGINT, 1), (TC.BIGINT, 1), (TC.BIGINT, 4)])
        sid = r.part(PK.STATEMENTID)[3]
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, bigint(40) + bigint(2), 1)])
        self.assertEqual(r.kind, 2, r.errors())
        self.assertEqual(r.function_code, 8)
        self.assertEqual(r.part(PK.OUTPUTPARAMETERS)[2:], (1, b'\x01' + struct.pack('<q', 42)))

    def test_inout_values_come_back_changed(self):
        c = self.logged_on()
        r = self.prepare(c, 'CALL QESA_TEXT_LENGTH(?, ?)')
        meta = r.part(PK.PARAMETERMETADATA)
        self.assertEqual([meta[3][16 * i + 2] for i in range(2)], [2, 4])
        sid = r.part(PK.STATEMENTID)[3]
        # Only the INOUT value travels in the request.
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, b'\x1d\x03abc', 1)])
        self.assertEqual(r.part(PK.OUTPUTPARAMETERS)[3], b'\x03abc' + b'\x01' + struct.pack('<i', 3))

    def test_failing_call_has_no_output_values(self):
        c = self.logged_on()
        sid = self.prepare(c, 'CALL QESA_FAIL(?, ?)').part(PK.STATEMENTID)[3]
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, b'\x03' + struct.pack('<i', 4711), 1)])
        self.assertEqual(r.errors()[0][0], 4711)
        self.assertIsNone(r.part(PK.OUTPUTPARAMETERS))

    def test_wrong_marker_count_refused_at_prepare(self):
        c = self.logged_on()
        r = c.call(MT.PREPARE, [part(PK.COMMAND, b'CALL QESA_ADD(?, ?)')])
        self.assertEqual(r.errors()[0][0], 2050)

    def test_output_hash_with_workload_replay(self):
        c = self.logged_on()
        c.execute_direct('SET QESA WORKLOAD REPLAY ON')
        sid = self.prepare(c, 'CALL QESA_ADD(?, ?, ?)').part(PK.STATEMENTID)[3]
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, bigint(1) + bigint(2), 1)])
        data = r.part(PK.WORKLOADREPLAYCONTEXT)[3]
        # First line: one option, key 3, STRING.
        self.assertEqual(data[:4], struct.pack('<h', 1) + bytes([3, 29]))
        length = struct.unpack_from('<h', data, 4)[0]
        self.assertEqual(data[6:6 + length][:1], b'O')


if __name__ == '__main__':
    unittest.main()
