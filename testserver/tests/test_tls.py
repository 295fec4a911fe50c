"""The TLS listener: TLS only, a completed handshake leads to the usual
initialization exchange and logon, a plain client is dropped."""

import os
import select
import shutil
import socket
import ssl
import subprocess
import tempfile
import unittest

import support
from qesa_testserver.protocol import INIT_REQUEST
from qesa_testserver.server import Config, Server


class TlsListenerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix='qesa-tls-')
        cls.cert = os.path.join(cls.dir, 'server.pem')
        cls.key = os.path.join(cls.dir, 'server.key')
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-sha256', '-days', '2',
                        '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1',
                        '-keyout', cls.key, '-out', cls.cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.server = Server(Config(ports=[0], tls_cert=self.cert, tls_key=self.key))
        self.server.start()

    def tearDown(self):
        self.server.stop()

    def test_handshake_then_init_exchange_and_logon(self):
        ctx = ssl.create_default_context(cafile=self.cert)
        raw = socket.create_connection(('127.0.0.1', self.server.ports[0]), timeout=10)
        c = support.Client(self.server.ports[0])
        c.sock.close()
        c.sock = ctx.wrap_socket(raw, server_hostname='localhost')
        self.assertEqual(c.sock.version() in ('TLSv1.2', 'TLSv1.3'), True)
        reply = c.logon('TESTUSER', support.PASSWORDS['TESTUSER'])
        self.assertEqual(c.init_answer.hex(' '), '04 14 00 04 01 00 00 00')
        self.assertEqual(reply.kind, 2)
        c.close()

    def test_plain_client_is_dropped(self):
        s = socket.create_connection(('127.0.0.1', self.server.ports[0]), timeout=10)
        s.sendall(INIT_REQUEST)
        try:
            answer = s.recv(8)
        except ConnectionResetError:
            answer = b''
        self.assertEqual(answer, b'')
        s.close()

    def test_close_notify_comes_before_the_fin_only_when_asked(self):
        """A stopped port ends a TLS session with a FIN alone, or with
        tls_close_notify with the close_notify record first, as a server
        process that ends cleanly sends it."""
        for close_notify in (False, True):
            with self.subTest(close_notify=close_notify):
                server = Server(Config(ports=[0], tls_cert=self.cert, tls_key=self.key,
                                       tls_close_notify=close_notify))
                server.start()
                try:
                    port = server.ports[0]
                    ctx = ssl.create_default_context(cafile=self.cert)
                    # An end without close_notify must read as such here.
                    ctx.options &= ~getattr(ssl, 'OP_IGNORE_UNEXPECTED_EOF', 0)
                    c = support.Client(port)
                    c.sock.close()
                    c.sock = ctx.wrap_socket(socket.create_connection(('127.0.0.1', port), timeout=10),
                                             server_hostname='localhost', suppress_ragged_eofs=False)
                    self.assertEqual(c.logon('TESTUSER', support.PASSWORDS['TESTUSER']).kind, 2)
                    server.stop_port(port)
                    watch = select.poll()
                    watch.register(c.sock.fileno(), select.POLLRDHUP)
                    self.assertNotEqual(watch.poll(10000), [], 'no FIN')
                    waiting = socket.socket(fileno=c.sock.fileno())
                    try:
                        record = waiting.recv(64, socket.MSG_PEEK | socket.MSG_DONTWAIT)
                    finally:
                        waiting.detach()
                    self.assertEqual(record != b'', close_notify)
                    if close_notify:
                        self.assertEqual(c.sock.recv(1), b'')
                    else:
                        with self.assertRaises(ssl.SSLError):   # an unexpected EOF
                            c.sock.recv(1)
                    c.sock.close()
                finally:
                    server.stop()


if __name__ == '__main__':
    unittest.main()
