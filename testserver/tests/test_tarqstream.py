"""TARQ table streams and TARQ ITAB parameters on the server side: the turns
of an exchange, the checks of what the client sends, and its error replies."""

import struct
import types
import unittest

import support  # noqa: F401  (import path)

from qesa_testserver import itab, plx, tarqstream
from qesa_testserver.packets import Part, Segment, error_segment
from qesa_testserver.protocol import PK
from qesa_testserver.sqlengine import SqlError
from test_itab import metadata

STATEMENT = types.SimpleNamespace(function_code=8)


def description(row_size, columns, table_id):
    head = struct.pack('<8xHH4xi', row_size, columns, table_id)
    return head + bytes(8 * columns)


def request(*parts):
    return Segment(parts=list(parts))


def client_error(text):
    return error_segment([(-10862, 'HY010', 1, text)]).parts[0]


class Streams(unittest.TestCase):
    def test_rows_come_back_in_order_after_the_last_packet(self):
        x = tarqstream.Exchange(STATEMENT, description(4, 2, 42))
        ask = x.ask().parts[0]
        self.assertEqual((ask.kind, ask.argc, ask.data), (25, 3, struct.pack('<i', 42) + b'\x01\x01'))
        seg, done = x.answer(request(Part(58, b'a' * 12, 3)))
        self.assertEqual((seg.function_code, seg.parts[0].kind, done), (21, 25, False))
        seg, done = x.answer(request(Part(58, b'b' * 4, 1, attributes=1)))
        self.assertEqual([(p.kind, p.argc) for p in seg.parts], [(26, 4), (58, 4)])
        self.assertEqual(seg.parts[1].data, b'a' * 12 + b'b' * 4)
        seg, done = x.answer(request(Part(59, struct.pack('<i', 4))))
        self.assertEqual((seg, done, x.taken), (None, True, 4))

    def test_a_batch_runs_one_exchange_per_row_and_counts_each(self):
        call = types.SimpleNamespace(function_code=8, procedure=types.SimpleNamespace(name='QESA_TARQ_ECHO'))
        q = tarqstream.ExchangeQueue(call, [(description(4, 1, 7),), (description(4, 1, 8),)], None)
        counts = []
        for table_id, rows in ((7, 2), (8, 1)):
            self.assertEqual(q.ask().parts[0].data[:4], struct.pack('<i', table_id))
            seg, done = q.answer(request(Part(58, b'r' * 4 * rows, rows, attributes=1)))
            self.assertEqual((seg.parts[0].kind, seg.parts[0].argc, done), (26, rows, False))
            seg, done = q.answer(request(Part(59, struct.pack('<i', rows))))
            counts.append(rows)
        self.assertTrue(done)
        self.assertEqual(seg.parts[0].kind, PK.ROWSAFFECTED)
        self.assertEqual(struct.unpack('<2i', seg.parts[0].data), tuple(counts))

    def test_an_insert_stream_ends_at_the_last_packet_with_the_rows_received(self):
        finished = []
        x = tarqstream.InsertStream(STATEMENT, description(4, 1, 9), lambda n: finished.append(n) or 'answer')
        self.assertEqual(x.ask().parts[0].data, struct.pack('<i', 9) + b'\x01')
        seg, done = x.answer(request(Part(58, b'a' * 12, 3)))
        self.assertEqual((seg.parts[0].kind, done, finished), (25, False, []))
        self.assertEqual(x.answer(request(Part(58, b'', 0, attributes=1))), ('answer', True))
        self.assertEqual(finished, [3])
        with self.assertRaisesRegex(SqlError, 'aborted by the client'):
            tarqstream.InsertStream(STATEMENT, description(4, 1, 9), finished.append).answer(
                request(client_error('read failed')))
        self.assertEqual(finished, [3])

    def test_refusals(self):
        for bad in (b'short', description(4, 2, 1)[:-1], description(0, 0, 1)):
            with self.assertRaises(SqlError):
                tarqstream.Exchange(STATEMENT, bad)
        x = tarqstream.Exchange(STATEMENT, description(4, 1, 1))
        for seg in (request(Part(58, b'a' * 5, 1)), request(Part(58, b'a' * 16, 4)), request()):
            with self.assertRaises(SqlError):
                x.answer(seg)
        with self.assertRaisesRegex(SqlError, 'aborted by the client: -10862 read failed'):
            x.answer(request(client_error('read failed')))


FIELDS = [(0, itab.TYPINT, 0, 4, 0, 0)]


def chunk_part(values, first, last, stale=False):
    table = itab.Table(metadata(4, FIELDS))
    data = bytearray(plx.encode_chunk(itab.chunk_area(table, [(v,) for v in values], last)))
    if stale:
        struct.pack_into('<Q', data, 8 + 24, 64)  # STR_OFF of an empty string block
    return Part(56, bytes(data), 1, attributes=(4 if first else 0) | (1 if last else 0))


class ItabParameters(unittest.TestCase):
    def test_chunks_until_the_last_packet(self):
        x = tarqstream.ItabParameter(STATEMENT)
        ask = x.take(request(Part(60, metadata(4, FIELDS)), chunk_part([1, 2], True, False)))
        self.assertEqual((ask.function_code, ask.parts[0].kind, ask.parts[0].data), (24, 24, struct.pack('<i', 1)))
        self.assertIsNone(x.take(request(chunk_part([30], False, True))))
        self.assertEqual((x.rows, x.total), (3, 33))

    def test_refusals(self):
        cases = [
            request(chunk_part([1], True, True)),                                 # no description
            request(Part(60, metadata(4, FIELDS)), chunk_part([1], False, True)),  # FIRST_PACKET missing
            request(Part(60, metadata(4, FIELDS)), chunk_part([1], True, True, stale=True)),
            request(client_error('callback failed')),
        ]
        for seg in cases:
            with self.assertRaises(SqlError):
                tarqstream.ItabParameter(STATEMENT).take(seg)


if __name__ == '__main__':
    unittest.main()
