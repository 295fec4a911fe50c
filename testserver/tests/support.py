"""A server in the test's own process on free loopback ports."""

import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.dirname(__file__))

from qesa_testserver.server import Config, Server   # noqa: E402
from qesaclient import Client                        # noqa: E402

# The passwords of the built-in test users (default_users.json holds only verifiers).
PASSWORDS = {'SYSTEM': 'Manager1', 'TESTUSER': 'Test1234', 'SHAUSER': 'Sha256pw',
             'PBKDFUSER': 'Pbkdf2pw', 'REFUSED': 'Wrongpw1'}


class ServerTestCase(unittest.TestCase):
    ports = 1
    faults = ()
    large_bulk = True

    def setUp(self):
        self.server = Server(Config(ports=[0] * self.ports, fault_lines=self.faults, large_bulk=self.large_bulk))
        self.server.start()
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.server.stop()

    def client(self, port_index=0):
        c = Client(self.server.ports[port_index])
        self.clients.append(c)
        return c

    def await_session_end(self, connection_id):
        """Waits (at most 10 s) until the server has closed the session."""
        deadline = time.monotonic() + 10
        while self.server.find_session(connection_id) is not None and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertIsNone(self.server.find_session(connection_id))

    def logged_on(self, user='TESTUSER', port_index=0):
        c = self.client(port_index)
        reply = c.logon(user, PASSWORDS[user])
        self.assertEqual(reply.kind, 2, reply.errors() if reply.kind == 5 else reply.kind)
        return c


class PauseAt:
    """The SQL function PAUSE_AT(value, at) of the server's sessions: the row
    whose value is `at` waits there until the test lets it go on (release)."""

    def __init__(self, server):
        self.reached, self.release = threading.Event(), threading.Event()
        connect = server.database.connect

        def connect_with_pause():
            conn = connect()
            conn.create_function('PAUSE_AT', 2, self._pause)
            return conn
        server.database.connect = connect_with_pause

    def _pause(self, value, at):
        if value == at:
            self.reached.set()
            self.release.wait(10)
        return value

    def reset(self):
        self.reached.clear()
        self.release.clear()
