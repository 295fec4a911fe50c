"""The outage plan: one port of a multi-port server stopped, silenced and
restarted while the other ports serve on; the commands on standard input of
the server process; IPv6 loopback listening."""

import errno
import socket
import subprocess
import unittest

import support
from qesa_testserver.protocol import PK
from qesa_testserver.server import Config, Server
from qesaclient import Client
from test_cli import start

SHORT = 0.5   # seconds a silent peer is given to answer


def refused(port, host='127.0.0.1'):
    try:
        socket.create_connection((host, port), timeout=5).close()
    except ConnectionRefusedError:
        return True
    return False


def ended(sock):
    """The peer closed (or reset) the connection."""
    sock.settimeout(5)
    try:
        return sock.recv(1) == b''
    except ConnectionResetError:
        return True


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(('::1', 0))
        return True
    except OSError:
        return False


class PortOutage(support.ServerTestCase):
    ports = 3

    def assert_serves(self, index):
        c = self.logged_on(port_index=index)
        self.assertEqual(c.execute_direct('SELECT 1 FROM DUMMY').kind, 2)

    def assert_dropped(self, client):
        client.sock.settimeout(5)
        with self.assertRaises((ConnectionError, OSError)):
            client.execute_direct('SELECT 1 FROM DUMMY')

    def test_stopped_port_refuses_and_drops_its_sessions_only(self):
        victim, other = self.logged_on(port_index=1), self.logged_on(port_index=2)
        self.server.stop_port(self.server.ports[1])
        self.assertTrue(refused(self.server.ports[1]))
        self.assert_dropped(victim)
        self.assertEqual(other.execute_direct('SELECT 1 FROM DUMMY').kind, 2)
        self.assert_serves(0)

    def test_silenced_port_accepts_but_never_answers(self):
        victim, other = self.logged_on(port_index=1), self.logged_on(port_index=0)
        self.server.silence_port(self.server.ports[1])
        fresh = self.client(1)   # the connect itself succeeds
        fresh.sock.settimeout(SHORT)
        with self.assertRaises(socket.timeout):
            fresh.init()
        victim.sock.settimeout(SHORT)
        with self.assertRaises(socket.timeout):
            victim.execute_direct('SELECT 1 FROM DUMMY')
        with self.assertRaises(socket.timeout):
            victim.send(25, [])   # a ping is not answered either
            victim.receive(skip_pings=False)
        self.assertEqual(other.execute_direct('SELECT 1 FROM DUMMY').kind, 2)

    def test_restart_after_each_outage_serves_the_same_port_number_again(self):
        port = self.server.ports[1]
        for outage in (self.server.stop_port, self.server.silence_port):
            with self.subTest(outage=outage.__name__):
                before = self.logged_on(port_index=1)
                outage(port)
                held = self.client(1) if outage == self.server.silence_port else None
                self.server.restart_port(port)
                # What the outage left is gone: the session and any held connect.
                self.assert_dropped(before)
                if held is not None:
                    self.assertTrue(ended(held.sock))
                self.assert_serves(1)

    def test_silence_after_stop_listens_again_silently(self):
        port = self.server.ports[2]
        self.server.stop_port(port)
        self.server.silence_port(port)
        c = self.client(2)
        c.sock.settimeout(SHORT)
        with self.assertRaises(socket.timeout):
            c.init()

    def test_commands_of_the_plan(self):
        p = self.server.ports[0]
        cases = [
            ('stop %d' % p, 'OK stop %d' % p),
            ('  stop   %d ' % p, 'OK stop %d' % p),      # twice is harmless
            ('restart %d' % p, 'OK restart %d' % p),
            ('silence %d' % p, 'OK silence %d' % p),
            ('restart %d' % p, 'OK restart %d' % p),
            ('stop 1', 'ERR stop 1: not a port of this server'),
            ('stop', 'ERR unknown command: stop'),
            ('pause %d' % p, 'ERR unknown command: pause %d' % p),
            ('stop x', 'ERR unknown command: stop x'),
        ]
        for line, answer in cases:
            with self.subTest(line=line):
                self.assertEqual(self.server.port_command(line), answer)
        self.assert_serves(0)

    def test_a_port_that_does_not_listen_keeps_its_number(self):
        # Nobody else can bind it meanwhile: connects stay refused, the restart gets it back.
        port = self.server.ports[1]
        self.server.stop_port(port)
        for reuse_address in (0, 1):
            with self.subTest(reuse_address=reuse_address):
                with socket.socket() as squatter:
                    squatter.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, reuse_address)
                    with self.assertRaises(OSError) as raised:
                        squatter.bind(('127.0.0.1', port))
                    self.assertEqual(raised.exception.errno, errno.EADDRINUSE)
        self.assertTrue(refused(port))
        self.assertEqual(self.server.port_command('restart %d' % port), 'OK restart %d' % port)
        self.assert_serves(1)

    def test_free_ports_are_taken_outside_the_numbers_to_avoid(self):
        everything = Server(Config(ports=[0], avoid_ports=range(1, 65536)))
        with self.assertRaises(OSError):
            everything.start()
        everything.stop()


class OutageCommandsOnStandardInput(unittest.TestCase):
    def test_each_command_is_answered_once_applied_and_eof_ends_the_server(self):
        proc, ports = start('--ports', '2', '--stdin-watch')
        try:
            def command(line):
                proc.stdin.write((line + '\n').encode())
                proc.stdin.flush()
                return proc.stdout.readline().decode().rstrip('\n')

            self.assertEqual(command('stop %d' % ports[0]), 'OK stop %d' % ports[0])
            self.assertTrue(refused(ports[0]))
            self.assertEqual(command('nonsense'), 'ERR unknown command: nonsense')
            self.assertEqual(command('restart %d' % ports[0]), 'OK restart %d' % ports[0])
            c = Client(ports[0])
            self.assertEqual(c.logon('TESTUSER', 'Test1234').kind, 2)
            c.close()
        finally:
            proc.stdin.close()
            self.assertEqual(proc.wait(timeout=10), 0)
            proc.stdout.close()
            proc.stderr.close()


@unittest.skipUnless(ipv6_loopback(), 'no IPv6 loopback on this machine')
class Ipv6Loopback(unittest.TestCase):
    def test_each_port_listens_on_both_loopbacks_with_one_number(self):
        server = Server(Config(ports=[0, 0], listen_ipv6=True))
        server.start()
        try:
            for port in server.ports:
                for host in ('127.0.0.1', '::1'):
                    with self.subTest(port=port, host=host):
                        c = Client(port, host=host)
                        self.assertEqual(c.logon('TESTUSER', 'Test1234').kind, 2)
                        r = c.execute_direct('SELECT 1 FROM DUMMY')
                        self.assertIsNotNone(r.part(PK.RESULTSET))
                        c.close()
            # The outage plan covers both listeners of the port.
            server.stop_port(server.ports[1])
            self.assertTrue(refused(server.ports[1], '::1'))
            self.assertTrue(refused(server.ports[1]))
            server.restart_port(server.ports[1])
            self.assertFalse(refused(server.ports[1], '::1'))
        finally:
            server.stop()

    def test_without_the_option_only_ipv4_listens(self):
        server = Server(Config(ports=[0]))
        server.start()
        try:
            self.assertTrue(refused(server.ports[0], '::1'))
        finally:
            server.stop()


if __name__ == '__main__':
    unittest.main()
