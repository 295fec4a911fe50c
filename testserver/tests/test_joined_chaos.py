"""Sessions joined to one distributed transaction on four ports, each in a
thread of its own, preparing, inserting and reading at once while ports stop
and restart. The server outlives it (the joined sessions share the first
session's SQLite connections), and its books hold: a round whose commit
succeeded with no member told of a rollback stores every row it reported done
and nothing it reported failed; a round rolled back for a lost member stores
none of its rows."""

import itertools
import random
import struct
import threading
import time
import unittest

import support
from qesa_testserver.packets import var_field
from qesa_testserver.protocol import MT, PK
from qesaclient import Client, part

ROUND_STATEMENTS = 12
SECONDS = 6


class JoinedSessionsUnderChaos(support.ServerTestCase):
    ports = 4

    def setUp(self):
        super().setUp()
        self.keys = itertools.count(1)
        self.keys_lock = threading.Lock()

    def next_key(self):
        with self.keys_lock:
            return next(self.keys)

    def stored(self, watcher):
        reply = watcher.execute_direct('SELECT A FROM T')
        self.assertEqual(reply.errors(), [])
        found, rsid = set(), reply.part(PK.RESULTSETID)[3]
        rows = reply.part(PK.RESULTSET)
        while True:
            data, count = rows[3], rows[2]
            pos = 0
            for _ in range(count):
                found.add(struct.unpack_from('<i', data, pos + 1)[0])
                pos += 5
            if rows[1] & 0x01:   # the last chunk
                return found
            rows = watcher.fetch_next(rsid, 1000).part(PK.RESULTSET)

    def member(self, port_index, token, outcomes, clients):
        """Joins port_index's new session to token, then prepares, inserts and
        reads until its statements are done or its session is gone. outcomes
        gets (key, 'done' | 'failed' | 'unknown' | 'rolled back'); clients the
        client, to close once the transaction ended (a close drops a member)."""
        try:
            c = Client(self.server.ports[port_index], timeout=20)
        except OSError:
            return
        clients.append(c)
        try:
            if c.logon('TESTUSER', support.PASSWORDS['TESTUSER']).kind != 2:
                return
            joined = c.call(MT.XAJOIN, [part(PK.TRANSACTIONID, var_field(token))])
            if joined.errors():
                self.note(joined, outcomes)   # a join after the loss is told of it
                return
            for _ in range(ROUND_STATEMENTS):
                key = self.next_key()
                prepared = c.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO T VALUES (?)')])
                if prepared.errors():
                    self.note(prepared, outcomes)
                    continue
                row = b'\x03' + struct.pack('<i', key)
                try:
                    reply = c.call(MT.EXECUTE, [part(PK.STATEMENTID, prepared.part(PK.STATEMENTID)[3]),
                                                part(PK.PARAMETERS, row, 1)])
                except (OSError, ConnectionError):
                    outcomes.append((key, 'unknown'))
                    raise
                outcomes.append((key, self.note(reply, outcomes)))
                self.note(c.execute_direct('SELECT COUNT(*) FROM T WHERE A > 0', commit=False), outcomes)
        except (OSError, ConnectionError):
            pass

    @staticmethod
    def note(reply, outcomes):
        codes = [e[0] for e in reply.errors()]
        if 129 in codes:
            outcomes.append((None, 'rolled back'))
            return 'rolled back'
        return 'failed' if codes else 'done'

    def chaos(self, stop):
        rng = random.Random(7)
        while not stop.is_set():
            port = self.server.ports[rng.randrange(1, 4)]
            self.server.stop_port(port)
            time.sleep(rng.uniform(0.01, 0.08))
            self.server.restart_port(port)
            time.sleep(rng.uniform(0.05, 0.2))

    def test_the_server_outlives_it_and_its_books_hold(self):
        watcher, owner = self.logged_on(), self.logged_on()
        self.assertEqual(watcher.execute_direct('CREATE TABLE T (A INTEGER PRIMARY KEY)').errors(), [])
        stop = threading.Event()
        chaos = threading.Thread(target=self.chaos, args=(stop,))
        chaos.start()
        rounds = {'committed': 0, 'rolled back': 0}
        try:
            deadline = time.monotonic() + SECONDS
            while time.monotonic() < deadline:
                first = self.next_key()
                self.assertEqual(owner.execute_direct('INSERT INTO T VALUES (%d)' % -first, commit=False).errors(), [])
                token_part = owner.call(MT.XASTART, []).part(PK.TRANSACTIONID)
                token = token_part[3][1:1 + token_part[3][0]]
                outcomes, clients = [], []
                threads = [threading.Thread(target=self.member, args=(i, token, outcomes, clients))
                           for i in (1, 2, 3, 1)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join(60)
                    self.assertFalse(t.is_alive())
                commit = owner.call(MT.COMMIT, [])
                for c in clients:
                    c.close()
                told = any(o == 'rolled back' for _, o in outcomes) or 129 in [e[0] for e in commit.errors()]
                stored = self.stored(watcher)
                ours = {k for k, _ in outcomes if k is not None} | {-first}
                if told:
                    rounds['rolled back'] += 1
                    self.assertEqual(stored & ours, set())
                    continue
                self.assertEqual(commit.errors(), [])
                rounds['committed'] += 1
                done = {k for k, o in outcomes if o == 'done'} | {-first}
                unknown = {k for k, o in outcomes if o == 'unknown'}
                self.assertEqual(done - stored, set(), 'reported done, not stored')
                self.assertEqual((stored & ours) - done - unknown, set(), 'reported failed, stored')
        finally:
            stop.set()
            chaos.join()
        self.assertGreater(rounds['committed'], 0)


if __name__ == '__main__':
    unittest.main()
