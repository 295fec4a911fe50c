"""The WebSocket listener: the upgrade handshake, then the packet protocol in
binary frames whose boundaries carry no meaning; client frames must be masked;
pings are answered; a wrong path or a plain request is refused."""

import base64
import hashlib
import os
import socket
import struct
import unittest

import support
from qesa_testserver import websocket
from qesa_testserver.protocol import INIT_REQUEST
from qesa_testserver.server import Config, Server


def masked(opcode, payload, mask=True, fin=True):
    n = len(payload)
    first = (0x80 if fin else 0) | opcode
    bit = 0x80 if mask else 0
    if n < 126:
        head = struct.pack('!BB', first, bit | n)
    elif n <= 0xFFFF:
        head = struct.pack('!BBH', first, bit | 126, n)
    else:
        head = struct.pack('!BBQ', first, bit | 127, n)
    if not mask:
        return head + payload
    key = os.urandom(4)
    return head + key + bytes(b ^ key[i & 3] for i, b in enumerate(payload))


class WsSocket:
    """What qesaclient.Client needs of a socket, over WebSocket frames."""

    def __init__(self, port, path='/sql'):
        self.raw = socket.create_connection(('127.0.0.1', port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.raw.sendall(('GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n'
                          'Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n'
                          % (path, port, key)).encode())
        head = b''
        while not head.endswith(b'\r\n\r\n'):
            b = self.raw.recv(1)
            if not b:
                break
            head += b
        self.head = head.decode('latin-1')
        self.expected_accept = base64.b64encode(hashlib.sha1(key.encode() + websocket.GUID).digest()).decode()
        self.pending = b''
        self.control = []   # (opcode, payload) of control frames seen

    def sendall(self, data):
        # Two frames for every send: the receiver must not rely on frame boundaries.
        half = len(data) // 2
        self.raw.sendall(masked(0x2, data[:half]) + masked(0x0, data[half:]))

    def frame(self):
        b0, b1 = self._exact(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack('!H', self._exact(2))[0]
        elif n == 127:
            n = struct.unpack('!Q', self._exact(8))[0]
        assert not b1 & 0x80, 'the server masked a frame'
        return b0 & 0x0F, self._exact(n)

    def recv(self, n):
        while not self.pending:
            op, payload = self.frame()
            if op in (0x8, 0x9, 0xA):
                self.control.append((op, payload))
                if op == 0x8:
                    return b''
                continue
            self.pending = payload
        out, self.pending = self.pending[:n], self.pending[n:]
        return out

    def _exact(self, n):
        buf = b''
        while len(buf) < n:
            chunk = self.raw.recv(n - len(buf))
            if not chunk:
                raise ConnectionError('closed')
            buf += chunk
        return buf

    def close(self):
        self.raw.close()


class WebSocketListenerTest(unittest.TestCase):
    def setUp(self):
        self.server = Server(Config(ports=[0], websocket_path='/sql'))
        self.server.start()
        self.port = self.server.ports[0]

    def tearDown(self):
        self.server.stop()

    def test_handshake_then_logon_in_frames(self):
        ws = WsSocket(self.port)
        self.assertTrue(ws.head.startswith('HTTP/1.1 101 '), ws.head)
        self.assertIn('Sec-WebSocket-Accept: %s\r\n' % ws.expected_accept, ws.head)
        c = support.Client.__new__(support.Client)
        c.sock, c.session_id, c.count, c.init_answer = ws, 0, 0, None
        reply = c.logon('TESTUSER', support.PASSWORDS['TESTUSER'])
        self.assertEqual(reply.kind, 2)
        # A ping in between is answered with the same payload.
        ws.raw.sendall(masked(0x9, b'abc'))
        self.assertEqual(ws.frame(), (0xA, b'abc'))
        # The close handshake: the server answers with a close frame.
        ws.raw.sendall(masked(0x8, struct.pack('!H', 1000)))
        self.assertEqual(ws.frame()[0], 0x8)
        ws.close()

    def test_refusals(self):
        ws = WsSocket(self.port, path='/other')
        self.assertTrue(ws.head.startswith('HTTP/1.1 404 '), ws.head)
        ws.close()
        plain = socket.create_connection(('127.0.0.1', self.port), timeout=10)
        plain.sendall(INIT_REQUEST + b'\r\n\r\n')
        self.assertTrue(plain.recv(100).startswith(b'HTTP/1.1 400 '))
        plain.close()

    def test_unmasked_client_frame_ends_the_connection(self):
        ws = WsSocket(self.port)
        ws.raw.sendall(masked(0x2, INIT_REQUEST, mask=False))
        # The connection ends, with or without a close frame first (both
        # sides of the bridge race to close); never with a reply.
        try:
            data = ws.raw.recv(100)
            if data:
                self.assertEqual(data[0], 0x88)
                self.assertEqual(ws.raw.recv(100), b'')
        except ConnectionResetError:
            pass
        ws.close()


if __name__ == '__main__':
    unittest.main()
