"""The server as the C++ fixture starts it: a process that prints its ports on
the first line and ends with its parent."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import unittest

import support
from qesa_testserver import users
from qesa_testserver.protocol import PK
from qesaclient import Client

PACKAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')


def start(*args):
    proc = subprocess.Popen(['/usr/bin/python3', '-m', 'qesa_testserver', '--port', '0', *args],
                            cwd=PACKAGE_DIR, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    line = proc.stdout.readline().decode()
    words = line.split()
    if not words or words[0] != 'PORTS':
        proc.kill()
        raise AssertionError('first line %r, stderr %r' % (line, proc.stderr.read()))
    return proc, [int(w) for w in words[1:]]


class CommandLine(unittest.TestCase):
    def test_two_ports_one_database_and_stdin_watch(self):
        proc, ports = start('--ports', '2', '--stdin-watch')
        try:
            self.assertEqual(len(ports), 2)
            a, b = Client(ports[0]), Client(ports[1])
            self.assertEqual(a.logon('TESTUSER', 'Test1234').kind, 2)
            self.assertEqual(b.logon('SYSTEM', 'Manager1').kind, 2)
            a.execute_direct('CREATE TABLE SHARED (A INTEGER)')
            a.execute_direct('INSERT INTO SHARED VALUES (5)')
            r = b.execute_direct('SELECT A FROM SHARED')
            self.assertEqual(r.part(PK.RESULTSET)[3], b'\x01\x05\0\0\0')
            a.close()
            b.close()
        finally:
            proc.stdin.close()
            self.assertEqual(proc.wait(timeout=10), 0)
            proc.stdout.close()
            proc.stderr.close()

    def test_users_file_and_database_file_survive_a_restart(self):
        with tempfile.TemporaryDirectory() as tmp:
            users_file = os.path.join(tmp, 'users.json')
            with open(users_file, 'w') as f:
                json.dump({'users': {'ALICE': users.make_entry(b'Secret99')}}, f)
            db = os.path.join(tmp, 'data.db')
            for round_ in range(2):
                proc, ports = start('--users', users_file, '--db', db)
                try:
                    c = Client(ports[0])
                    self.assertEqual(c.logon('ALICE', 'Secret99').kind, 2)
                    if round_ == 0:
                        c.execute_direct("CREATE TABLE KEPT (A NVARCHAR(3))")
                        c.execute_direct("INSERT INTO KEPT VALUES ('abc')")
                    else:
                        r = c.execute_direct('SELECT A FROM KEPT')
                        self.assertEqual(r.part(PK.RESULTSET)[3], b'\x03abc')
                    c.close()
                    c2 = Client(ports[0])
                    self.assertEqual(c2.logon('TESTUSER', 'Test1234').kind, 5)
                    c2.close()
                finally:
                    proc.send_signal(signal.SIGTERM)
                    self.assertEqual(proc.wait(timeout=10), 0)
                    for s in (proc.stdin, proc.stdout, proc.stderr):
                        s.close()

    def test_bad_fault_on_the_command_line_is_refused(self):
        proc = subprocess.run(['/usr/bin/python3', '-m', 'qesa_testserver', '--fault', 'nonsense'],
                              cwd=PACKAGE_DIR, capture_output=True, timeout=30)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn(b'unknown fault', proc.stderr)


if __name__ == '__main__':
    unittest.main()
