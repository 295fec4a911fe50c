"""A system-replication pair on one server: PRIMARY and SECONDARY site ports in
the topology, the active/active protocol version, and the faults the routing
tests aim at one port (another DBSID, a session dropped or reset)."""

import errno
import select
import struct
import subprocess
import unittest

import support
from qesa_testserver import replies
from qesa_testserver.packets import Part, read_multiline_options, read_options
from qesa_testserver.protocol import CO, MT, PK
from qesa_testserver.server import Config, Server
from qesaclient import part
from test_cli import PACKAGE_DIR


def topology_of(reply):
    p = reply.part(PK.TOPOLOGYINFORMATION)
    return read_multiline_options(Part(p[0], p[3], p[2]))


def options_of(reply):
    p = reply.part(PK.CONNECTOPTIONS)
    return read_options(Part(p[0], p[3], p[2]))


class SitesTestCase(support.ServerTestCase):
    """Four ports: 0 and 1 the PRIMARY site, 2 and 3 the SECONDARY site."""
    ports = 4
    secondary_ports = 2
    active_active_version = 1

    def setUp(self):
        self.server = Server(Config(ports=[0] * self.ports, fault_lines=self.faults,
                                    secondary_ports=self.secondary_ports,
                                    active_active_version=self.active_active_version))
        self.server.start()
        self.clients = []


class SiteTopology(SitesTestCase):
    def test_each_port_reports_both_sites_and_itself(self):
        expected = [(0x01000001, 1, True), (0x01000002, 1, False),
                    (0x02000001, 2, True), (0x02000002, 2, False)]
        for index in range(4):
            with self.subTest(port_index=index):
                c = self.client(index)
                reply = c.logon('TESTUSER', 'Test1234')
                self.assertEqual(reply.kind, 2)
                lines = topology_of(reply)
                self.assertEqual([(l[5], l[13], l.get(6, False)) for l in lines], expected)
                self.assertEqual([l[2] for l in lines], self.server.ports)
                self.assertEqual([l.get(7, False) for l in lines], [i == index for i in range(4)])
                self.assertEqual(options_of(reply)[CO.ActiveActiveProtocolVersion], 1)

    def test_takeover_moves_the_master_of_one_site(self):
        self.assertEqual(self.server.port_command('master %d' % self.server.ports[1]),
                         'OK master %d' % self.server.ports[1])
        lines = topology_of(self.client(3).logon('TESTUSER', 'Test1234'))
        self.assertEqual([l.get(6, False) for l in lines], [False, True, True, False])
        self.assertTrue(self.server.port_command('master 1').startswith('ERR master 1'))

    def test_every_secondary_volume_has_a_primary_sibling(self):
        layout = replies.site_layout(5, 2)
        primaries = {volume for _site, site_type, volume, _m in layout if site_type == 1}
        secondaries = [volume for _site, site_type, volume, _m in layout if site_type == 2]
        self.assertEqual(len(secondaries), 2)
        self.assertTrue(set(secondaries) <= primaries)
        self.assertEqual({site for site, _t, _v, _m in layout}, {1, 2})

    def test_more_secondary_than_primary_ports_is_refused(self):
        for ports, secondaries in ((4, 3), (1, 1)):
            with self.subTest(ports=ports, secondaries=secondaries):
                with self.assertRaises(ValueError):
                    Config(ports=[0] * ports, secondary_ports=secondaries)
        proc = subprocess.run(['/usr/bin/python3', '-m', 'qesa_testserver', '--ports', '2',
                               '--secondary-ports', '2'],
                              cwd=PACKAGE_DIR, capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 2)
        self.assertIn(b'secondary', proc.stderr)


class SingleSite(support.ServerTestCase):
    ports = 2

    def test_no_site_type_and_no_active_active(self):
        c = self.client(1)
        reply = c.logon('TESTUSER', 'Test1234')
        lines = topology_of(reply)
        self.assertEqual([l[5] for l in lines], [1, 2])
        self.assertTrue(all(13 not in l for l in lines))
        self.assertEqual(options_of(reply)[CO.ActiveActiveProtocolVersion], 0)


class OtherDbsidOnOnePort(SitesTestCase):
    faults = ('other_dbsid port_index=2 system_id=ELSEWHERE',)

    def test_only_the_chosen_port_names_another_system(self):
        ids = []
        for index in range(4):
            reply = self.client(index).logon('TESTUSER', 'Test1234')
            self.assertEqual(reply.kind, 2)
            o = options_of(reply)
            ids.append((o[CO.DatabaseName], o[CO.SystemID]))
        self.assertEqual(ids, [(b'QTS', b'QTS'), (b'QTS', b'QTS'), (b'QTS', b'ELSEWHERE'), (b'QTS', b'QTS')])


class DroppedOnOnePort(SitesTestCase):
    faults = ('close_after_read at=EXECUTEDIRECT port_index=3',
              'reset_after_reply at=CONNECT port_index=2')

    def test_receive_side_drop_only_on_the_chosen_port(self):
        primary = self.logged_on(port_index=0)
        self.assertEqual(primary.execute_direct('SELECT 1 FROM DUMMY').kind, 2)
        secondary = self.logged_on(port_index=3)
        secondary.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')])
        self.assertEqual(secondary.sock.recv(1), b'')

    def test_reset_after_the_connect_reply_fails_the_next_send(self):
        c = self.logged_on(port_index=2)       # the CONNECT reply itself arrives whole
        readable, _, _ = select.select([c.sock], [], [], 5)
        self.assertTrue(readable, 'no reset within 5 s')
        with self.assertRaises(OSError) as caught:
            c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')])
        self.assertIn(caught.exception.errno, (errno.ECONNRESET, errno.EPIPE))
        self.assertEqual(self.logged_on(port_index=1).execute_direct('SELECT 1 FROM DUMMY').kind, 2)

    def test_a_fault_for_another_port_is_not_armed_by_sql(self):
        c = self.logged_on(port_index=0)
        r = c.execute_direct("SET QESA FAULT 'close_after_read port_index=3'")
        self.assertEqual(r.kind, 2)
        self.assertEqual(c.execute_direct('SELECT 1 FROM DUMMY').kind, 2)


class FallbackRoutingOnOnePort(SitesTestCase):
    faults = ('fallback_routing at=EXECUTEDIRECT port_index=2 times=0',)

    def test_the_statement_context_asks_for_the_primary(self):
        for index, asked in ((0, False), (2, True)):
            with self.subTest(port_index=index):
                r = self.logged_on(port_index=index).execute_direct('SELECT 1 FROM DUMMY')
                self.assertEqual(r.kind, 2)
                self.assertIsNotNone(r.part(PK.RESULTSET))
                p = r.part(PK.STATEMENTCONTEXT)
                context = read_options(Part(p[0], p[3], p[2]))
                self.assertIn(1, context)                     # the sequence info stays
                self.assertEqual(context.get(4), 1 if asked else None)

    def test_secondary_locations_name_the_secondary_site(self):
        c = self.logged_on(port_index=0)
        self.assertEqual(c.execute_direct('CREATE TABLE P (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4').kind, 2)
        # The data lives on the PRIMARY site's two volumes; its parts 1..4 on volumes 1, 2, 1, 2.
        for option, words in (('OFF', (0x01000001, 0x01000002)), ('ON', (0x02000001, 0x02000002))):
            with self.subTest(option=option):
                self.assertEqual(c.execute_direct('SET QESA SECONDARY LOCATIONS ' + option).kind, 2)
                r = c.call(MT.PREPARE, [part(PK.COMMAND, b'SELECT ID FROM P WHERE ID = ?')])
                location = r.part(PK.TABLELOCATION)
                self.assertEqual(location[2:], (len(words), struct.pack('<%dI' % len(words), *words)))
                info = r.part(PK.PARTITIONINFO)[3]
                self.assertEqual(struct.unpack_from('<i', info, 12)[0], 4)
                self.assertEqual([struct.unpack_from('<II', info, 24 + 8 * i) for i in range(4)],
                                 [(p, words[(p - 1) % 2]) for p in range(1, 5)])


class PartitionsOverTheSites(SitesTestCase):
    def test_data_volumes_are_the_primary_sites(self):
        for ports, secondaries, on_secondary, words in (
                (3, 0, False, [1, 2, 3]), (3, 0, True, [1, 2, 3]), (4, 2, False, [0x01000001, 0x01000002]),
                (5, 2, True, [0x02000001, 0x02000002, 0x01000003])):
            with self.subTest(ports=ports, secondaries=secondaries, on_secondary=on_secondary):
                self.assertEqual(replies.data_volume_words(ports, secondaries, on_secondary), words)

    def test_counts_name_the_site_and_its_volume(self):
        from qesa_testserver import partitions
        setup = self.logged_on(port_index=0)
        self.assertEqual(setup.execute_direct('CREATE TABLE C (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 2').kind,
                         2)
        keys = list(range(8))
        owners = [partitions.lookup2(str(k).encode()) % 2 + 1 for k in keys]
        rows = b''.join(b'\x03' + struct.pack('<i', k) for k in keys)
        for index in (0, 3):                      # PRIMARY volume 1, SECONDARY volume 2
            c = self.logged_on(port_index=index)
            sid = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO C VALUES (?)')]).part(PK.STATEMENTID)[3]
            r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, rows, len(keys))], commit=True)
            self.assertEqual(r.kind, 2, r.errors() if r.kind == 5 else r.kind)
        r = setup.execute_direct("SELECT SITE, VOLUME, ROWS_RECEIVED, MISROUTED, REQUESTS FROM QESA_VOLUME_COUNTS "
                                 "WHERE TABLE_NAME = 'C' ORDER BY SITE")
        data, count = r.part(PK.RESULTSET)[3], r.part(PK.RESULTSET)[2]
        got = [struct.unpack_from('<xqxqxqxqxq', data, 45 * i) for i in range(count)]
        # A row stored on the secondary site is never where its partition lives.
        self.assertEqual(got, [(1, 1, 8, owners.count(2), 1), (2, 2, 8, 8, 1)])


if __name__ == '__main__':
    unittest.main()
