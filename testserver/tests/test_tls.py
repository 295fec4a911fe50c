"""The TLS listener: TLS only, a completed handshake leads to the usual
initialization exchange and logon, a plain client is dropped."""

import os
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


if __name__ == '__main__':
    unittest.main()
