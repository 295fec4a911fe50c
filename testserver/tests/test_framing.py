"""Golden bytes of the initialisation exchange and of packets, segments and parts."""

import socket
import struct
import threading
import unittest

import support
from qesa_testserver import packets, session
from qesa_testserver.packets import Part, Segment, ProtocolError
from qesa_testserver.protocol import INIT_REQUEST, MT, PK
from qesa_testserver.server import Config, Server
from qesaclient import Client, request, part


class InitExchange(support.ServerTestCase):
    def test_answer_to_the_initialisation_request(self):
        c = self.client()
        self.assertEqual(INIT_REQUEST.hex(' '), 'ff ff ff ff 04 00 14 04 00 01 00 01 01 01')
        self.assertEqual(c.init().hex(' '), '04 14 00 04 01 00 00 00')

    def test_connection_without_the_marker_is_closed(self):
        c = self.client()
        c.sock.sendall(b'\x00' * 14)
        self.assertEqual(c.sock.recv(8), b'')


class ReplyPacketBytes(unittest.TestCase):
    def test_two_segments_with_parts(self):
        seg1 = Segment(function_code=5, parts=[Part(PK.RESULTSETID, b'\x01' * 8),
                                               Part(PK.ROWSAFFECTED, struct.pack('<i', 3))])
        seg2 = packets.error_segment([(301, '23000', 1, 'oops')])
        raw = packets.build_reply(0x0102030405060708, 7, [seg1, seg2])
        expected = bytes.fromhex(
            # packet header: session id, packet count, varpart length/size 136, 2 segments
            '0807060504030201' '07000000' '88000000' '88000000' '0200' '00' '00' '00000000' '00000000'
            # segment 1: length 72, offset 0, 2 parts, number 1, kind RETURN, function code 5
            '48000000' '00000000' '0200' '0100' '02' '00' '0500' '0000000000000000'
            # RESULTSETID: one 8-byte id
            '0d' '00' '0100' '00000000' '08000000' '08000000' '0101010101010101'
            # ROWSAFFECTED: one count, padded to 8
            '0c' '00' '0100' '00000000' '04000000' '08000000' '03000000' '00000000'
            # segment 2: length 64, offset 72, 1 part, number 2, kind ERROR
            '40000000' '48000000' '0100' '0200' '05' '00' '0000' '0000000000000000'
            # ERROR part: one entry of (4 + 26) & ~7 = 24 bytes
            '06' '00' '0100' '00000000' '18000000' '18000000'
            '2d010000' '00000000' '04000000' '01' '3233303030' '6f6f7073' '0000')
        self.assertEqual(raw.hex(), expected.hex())

    def test_request_parsing_and_its_limits(self):
        raw = request(42, 3, MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1'),
                                                part(PK.FETCHSIZE, struct.pack('<i', 5))],
                      commit=True)
        header, segments = packets.parse_request(raw)
        self.assertEqual((header.session_id, header.packet_count, header.segments), (42, 3, 1))
        seg = segments[0]
        self.assertEqual((seg.message_type, seg.commit), (MT.EXECUTEDIRECT, True))
        self.assertEqual([(p.kind, p.data) for p in seg.parts],
                         [(PK.COMMAND, b'SELECT 1'), (PK.FETCHSIZE, b'\x05\0\0\0')])
        cases = {
            'varpart beyond received': raw[:-8],
            'part beyond segment': raw[:56 + 8] + struct.pack('<i', 400) + raw[56 + 12:],
            'segment too short': raw[:32] + struct.pack('<i', 8) + raw[36:],
        }
        for name, bad in cases.items():
            with self.subTest(name):
                with self.assertRaises(ProtocolError):
                    packets.parse_request(bad)

    def test_variable_length_fields(self):
        for n, prefix in [(0, '00'), (245, 'f5'), (246, 'f6f600'), (65535, 'f6ffff'),
                          (65536, 'f700000100')]:
            with self.subTest(n=n):
                field = packets.var_field(b'x' * n)
                self.assertEqual(field[:len(prefix) // 2].hex(), prefix)
                self.assertEqual(packets.read_var_field(field, 0), (b'x' * n, len(field)))
        self.assertEqual(packets.read_var_field(b'\xff', 0), (None, 1))
        for bad in (b'\xfa', b'\x05abc', b'\xf6\x01'):
            with self.assertRaises(ProtocolError):
                packets.read_var_field(bad, 0)

    def test_option_records(self):
        part_ = packets.options_part(PK.CONNECTOPTIONS, [(1, 3, 200001), (28, 28, True),
                                                         (44, 29, 'v1')])
        self.assertEqual(part_.data.hex(), '0103410d0300' '1c1c01' '2c1d02007631')
        self.assertEqual(packets.read_options(part_), {1: 200001, 28: True, 44: b'v1'})


class MalformedRequestOnTheWire(support.ServerTestCase):
    def test_fatal_error_then_close(self):
        c = self.client()
        c.init()
        raw = request(0, 0, MT.AUTHENTICATE, [part(PK.AUTHENTICATION, b'\x01\x00\x01A')])
        c.sock.sendall(raw[:56 + 8] + struct.pack('<i', 4000) + raw[56 + 12:])
        reply = c.receive()
        self.assertEqual(reply.kind, 5)
        self.assertEqual(reply.errors()[0][:2], (1033, 2))
        c.sock.settimeout(5)
        self.assertEqual(c.sock.recv(1), b'')

    def test_oversized_varpart_gets_1033_before_any_body(self):
        c = self.client()
        c.init()
        raw = request(0, 0, MT.AUTHENTICATE, [part(PK.AUTHENTICATION, b'\x01\x00\x01A')])
        head = bytearray(raw[:32])
        struct.pack_into('<I', head, 12, self.server.config.packet_limit + 1)
        c.sock.sendall(bytes(head))
        reply = c.receive()
        self.assertEqual(reply.kind, 5)
        self.assertEqual(reply.errors()[0][:2], (1033, 2))
        c.sock.settimeout(5)
        self.assertEqual(c.sock.recv(1), b'')

    def test_a_whole_request_above_the_limit_is_taken_and_answered(self):
        # Failed before: the server closed with the request's rest unread, the
        # client's send broke off and a client that reads only after sending
        # never saw the answer.
        server = Server(Config(ports=[0], packet_limit=64 * 1024))
        server.start()
        self.addCleanup(server.stop)
        c = Client(server.ports[0])
        self.addCleanup(c.close)
        self.assertEqual(c.logon('TESTUSER', support.PASSWORDS['TESTUSER']).kind, 2)
        sent = []

        def send():
            try:
                c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b"SELECT '" + b'x' * (8 << 20) + b"' FROM DUMMY")])
                sent.append('whole')
            except OSError as e:
                sent.append(e)
        sender = threading.Thread(target=send)
        sender.start()
        sender.join(60)
        self.assertEqual(sent, ['whole'])
        reply = c.receive()
        self.assertEqual(reply.errors()[0][:2], (1033, 2))
        self.assertIn('above the limit of 65536', reply.errors()[0][3])
        c.sock.settimeout(10)
        self.assertEqual(c.sock.recv(1), b'')

    def test_announced_length_is_not_reserved_up_front(self):
        class Trickle:
            asked = []

            def recv(self, n):
                self.asked.append(n)
                return b'x' * 10 if len(self.asked) == 1 else b''

        sock = Trickle()
        with self.assertRaises(session.Closed):
            session._recv_exact(sock, self.server.config.packet_limit)
        self.assertLessEqual(max(sock.asked), session.RECV_CHUNK)


if __name__ == '__main__':
    unittest.main()
