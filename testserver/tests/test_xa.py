"""Distributed transactions of the test server: sessions joined to another
session's transaction by token, and X/Open XA branches whose prepared state
outlives the session that prepared them."""

import struct
import time
import unittest

import support
from qesa_testserver.packets import Part, option, read_options, var_field
from qesa_testserver.protocol import CO, MT, PK
from qesaclient import part

T_INT, T_BIGINT, T_BOOLEAN, T_BSTRING = 3, 4, 28, 33
TMNOFLAGS, TMSUCCESS, TMSTARTRSCAN = 0, 0x04000000, 0x01000000


def xid_record(fmt, gtrid, bqual):
    data = gtrid + bqual
    return struct.pack('<iii', fmt, len(gtrid), len(bqual)) + data + bytes(128 - len(data))


def xa_info(record=None, flags=None, one_phase=None):
    opts = []
    if record is not None:
        opts += [option(4, T_BIGINT, 1), option(5, T_BSTRING, record)]
    if flags is not None:
        opts.append(option(1, T_INT, flags))
    if one_phase is not None:
        opts.append(option(3, T_BOOLEAN, one_phase))
    return part(PK.XATRANSACTIONINFO, b''.join(opts), len(opts))


class XaCase(support.ServerTestCase):
    def ok(self, reply):
        self.assertEqual(reply.errors(), [])
        return reply


class XaTestCase(XaCase):
    def rows(self, client):
        reply = client.execute_direct('SELECT A FROM T')
        self.assertEqual(reply.errors(), [])
        p = reply.part(PK.RESULTSET)
        return p[2] if p else 0

    def test_a_joined_session_writes_in_the_first_sessions_transaction(self):
        c1, c2, c3 = self.logged_on(), self.logged_on(), self.logged_on()
        self.ok(c1.execute_direct('CREATE TABLE T (A INTEGER)'))
        self.ok(c1.execute_direct('INSERT INTO T VALUES (1)', commit=False))
        token_part = self.ok(c1.call(MT.XASTART, [])).part(PK.TRANSACTIONID)
        token = token_part[3][1:1 + token_part[3][0]]
        self.ok(c2.call(MT.XAJOIN, [part(PK.TRANSACTIONID, var_field(token))]))
        self.ok(c2.execute_direct('INSERT INTO T VALUES (2)', commit=False))
        self.assertEqual(self.rows(c3), 0)
        self.assertEqual(self.rows(c2), 2)
        self.ok(c1.call(MT.COMMIT, []))
        self.assertEqual(self.rows(c3), 2)
        # The transaction is over: the joined session is on its own again.
        self.ok(c2.execute_direct('INSERT INTO T VALUES (3)', commit=False))
        self.ok(c2.call(MT.ROLLBACK, []))
        self.assertEqual(self.rows(c3), 2)
        self.assertEqual(c2.call(MT.XAJOIN, [part(PK.TRANSACTIONID, var_field(token))]).errors()[0][0], 3120)

    def test_a_statement_prepared_in_a_joined_transaction_stays_with_its_session(self):
        # Prepared while the session runs in another's transaction or in an XA
        # branch: the statement is the session's, and runs after the end too.
        c1, c2 = self.logged_on(), self.logged_on()
        self.ok(c1.execute_direct('CREATE TABLE T (A INTEGER)'))

        def insert(client, sid, value):
            row = b'\x03' + struct.pack('<i', value)
            return client.call(MT.EXECUTE, [part(PK.STATEMENTID, sid), part(PK.PARAMETERS, row, 1)])

        def prepared(client):
            return self.ok(client.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO T VALUES (?)')])).part(
                PK.STATEMENTID)[3]

        self.ok(c1.execute_direct('INSERT INTO T VALUES (1)', commit=False))
        token_part = self.ok(c1.call(MT.XASTART, [])).part(PK.TRANSACTIONID)
        token = token_part[3][1:1 + token_part[3][0]]
        self.ok(c2.call(MT.XAJOIN, [part(PK.TRANSACTIONID, var_field(token))]))
        joined = prepared(c2)
        self.ok(insert(c2, joined, 2))
        self.ok(c1.call(MT.COMMIT, []))
        self.ok(insert(c2, joined, 3))
        self.ok(c2.call(MT.COMMIT, []))
        self.assertEqual(self.rows(c1), 3)

        record = xid_record(7, b'global', b'')
        self.ok(c2.call(MT.XOPENXASTART, [xa_info(record, TMNOFLAGS)]))
        branch = prepared(c2)
        self.ok(c2.call(MT.XOPENXAEND, [xa_info(record, TMSUCCESS)]))
        self.ok(c2.call(MT.XOPENXAROLLBACK, [xa_info(record)]))
        self.ok(insert(c2, branch, 4))
        self.ok(c2.call(MT.COMMIT, []))
        self.ok(c2.call(MT.DROPSTATEMENTID, [part(PK.STATEMENTID, branch)]))
        self.assertEqual(insert(c2, branch, 5).errors()[0][0], 2048)
        self.assertEqual(self.rows(c1), 4)

    def test_a_cursor_opened_in_a_joined_transaction_stays_with_its_session(self):
        # A COMMIT of the transaction keeps it open for its session's fetches, a ROLLBACK closes it.
        c1, c2 = self.logged_on(), self.logged_on()
        self.ok(c1.execute_direct('CREATE TABLE T (A INTEGER)'))
        self.ok(c1.execute_direct('INSERT INTO T VALUES ' + ', '.join('(%d)' % i for i in range(100))))
        for end, fetched in ((MT.COMMIT, 30), (MT.ROLLBACK, 0)):
            self.ok(c1.execute_direct('INSERT INTO T VALUES (-1)', commit=False))
            token_part = self.ok(c1.call(MT.XASTART, [])).part(PK.TRANSACTIONID)
            token = token_part[3][1:1 + token_part[3][0]]
            self.ok(c2.call(MT.XAJOIN, [part(PK.TRANSACTIONID, var_field(token))]))
            rsid = self.ok(c2.execute_direct('SELECT A FROM T WHERE A >= 0', commit=False)).part(PK.RESULTSETID)[3]
            self.ok(c1.call(end, []))
            reply = c2.fetch_next(rsid, 30, commit=False)
            if fetched:
                self.assertEqual(self.ok(reply).part(PK.RESULTSET)[2], fetched)
                self.ok(c2.call(MT.CLOSERESULTSET, [part(PK.RESULTSETID, rsid)]))
            else:
                self.assertEqual(reply.errors()[0][0], 2049)

    def test_a_prepared_branch_outlives_its_session_and_is_listed_by_recover(self):
        c1, c2 = self.logged_on(), self.logged_on()
        self.ok(c1.execute_direct('CREATE TABLE T (A INTEGER)'))
        record = xid_record(9, b'global', b'branch')
        self.ok(c1.call(MT.XOPENXASTART, [xa_info(record, TMNOFLAGS)]))
        self.ok(c1.execute_direct('INSERT INTO T VALUES (1)', commit=False))
        self.ok(c1.call(MT.XOPENXAEND, [xa_info(record, TMSUCCESS)]))
        self.assertEqual(c1.call(MT.XOPENXACOMMIT, [xa_info(record, one_phase=False)]).errors()[0][0], 3106)
        self.ok(c1.call(MT.XOPENXAPREPARE, [xa_info(record)]))
        c1.close()
        listed = self.ok(c2.call(MT.XOPENXARECOVER, [xa_info(flags=TMSTARTRSCAN)])).part(PK.XATRANSACTIONINFO)
        self.assertEqual(read_options(Part(listed[0], listed[3], listed[2]))[5], record)
        self.assertEqual(self.rows(c2), 0)
        self.ok(c2.call(MT.XOPENXACOMMIT, [xa_info(record, one_phase=False)]))
        self.assertEqual(self.rows(c2), 1)
        listed = self.ok(c2.call(MT.XOPENXARECOVER, [xa_info(flags=TMSTARTRSCAN)])).part(PK.XATRANSACTIONINFO)
        self.assertEqual(read_options(Part(listed[0], listed[3], listed[2]))[5], b'')
        self.assertEqual(c2.call(MT.XOPENXAROLLBACK, [xa_info(record)]).errors()[0][0], 3104)

    def test_an_unprepared_branch_of_a_lost_session_is_rolled_back(self):
        c1, c2 = self.logged_on(), self.logged_on()
        self.ok(c1.execute_direct('CREATE TABLE T (A INTEGER)'))
        record = xid_record(1, b'g', b'')
        self.ok(c1.call(MT.XOPENXASTART, [xa_info(record, TMNOFLAGS)]))
        self.ok(c1.execute_direct('INSERT INTO T VALUES (1)', commit=False))
        c1.close()
        # Until the server has seen the close, the branch is still in use (3106).
        deadline = time.monotonic() + 10
        while True:
            code = c2.call(MT.XOPENXAROLLBACK, [xa_info(record)]).errors()[0][0]
            if code != 3106 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(code, 3104)
        self.ok(c2.execute_direct('INSERT INTO T VALUES (2)'))
        self.assertEqual(self.rows(c2), 1)

    def test_a_branch_whose_session_the_server_ends_is_gone_before_the_end_arrives(self):
        # A client that learns of the end and asks from another session finds
        # the branch rolled back (3104), never still tied to the old session.
        for fault in ('reset_after_reply at=XOPENXASTART', 'close_after_read at=EXECUTEDIRECT'):
            with self.subTest(fault=fault):
                c1, c2 = self.logged_on(), self.logged_on()
                self.ok(c1.execute_direct('CREATE TABLE IF NOT EXISTS T (A INTEGER)'))
                self.ok(c1.execute_direct("SET QESA FAULT '%s'" % fault))
                record = xid_record(1, fault.encode(), b'')
                self.ok(c1.call(MT.XOPENXASTART, [xa_info(record, TMNOFLAGS)]))
                if fault.startswith('close'):
                    c1.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'INSERT INTO T VALUES (1)')])
                try:
                    ended = c1.sock.recv(1) == b''
                except ConnectionResetError:
                    ended = True
                self.assertTrue(ended)
                self.assertEqual(c2.call(MT.XOPENXAROLLBACK, [xa_info(record)]).errors()[0][0], 3104)
                self.assertEqual(self.rows(c2), 0)
                c1.close()
                c2.close()


class JoinedSessionOutage(XaCase):
    """A session joined to another's transaction on a volume whose port stops."""
    ports = 3

    def number(self, client, sql):
        reply = self.ok(client.execute_direct(sql))
        return struct.unpack_from('<q', reply.part(PK.RESULTSET)[3], 1)[0]

    def drop_port(self, index):
        """Stops port index and waits until its sessions have closed, their loss
        taken into the books."""
        port = self.server.ports[index]
        with self.server._lock:
            sessions = [s for s in self.server._all if s.port == port]
        self.server.stop_port(port)
        for s in sessions:
            s.join(60)
            self.assertFalse(s.is_alive())

    def joined(self, owner_port=0, owner_writes=True):
        """owner (owner_port), dropped (port 1) and member (port 2) in one
        distributed transaction, the watcher outside it (port 0); the owner
        wrote 1 unless owner_writes is false."""
        owner = self.logged_on(port_index=owner_port)
        dropped = owner if owner_port == 1 else self.logged_on(port_index=1)
        member, watcher = self.logged_on(port_index=2), self.logged_on()
        self.ok(watcher.execute_direct('CREATE TABLE T (A INTEGER)'))
        if owner_writes:
            self.ok(owner.execute_direct('INSERT INTO T VALUES (1)', commit=False))
        token_part = self.ok(owner.call(MT.XASTART, [])).part(PK.TRANSACTIONID)
        token = token_part[3][1:1 + token_part[3][0]]
        for joining in {id(c): c for c in (dropped, member) if c is not owner}.values():
            self.ok(joining.call(MT.XAJOIN, [part(PK.TRANSACTIONID, var_field(token))]))
        return owner, dropped, member, watcher

    def assert_rolled_back_by_the_loss(self, reply):
        self.assertEqual([e[0] for e in reply.errors()], [129])
        self.assertIn('transaction rolled back', reply.errors()[0][3])
        p = reply.part(PK.TRANSACTIONFLAGS)
        self.assertTrue(read_options(Part(p[0], p[3], p[2]))[0])   # rolled back

    def test_a_member_that_drops_rolls_the_whole_written_transaction_back(self):
        # Who learns of it first: a member's next statement, or the commit.
        for first_told in ('member', 'commit'):
            with self.subTest(first_told=first_told):
                self.tearDown()
                self.setUp()
                owner, dropped, member, watcher = self.joined()
                for client, value in ((dropped, 2), (owner, 4), (member, 8), (dropped, 16)):
                    self.ok(client.execute_direct('INSERT INTO T VALUES (%d)' % value, commit=False))
                self.drop_port(1)
                if first_told == 'member':
                    # A read runs on; the first write answers the loss, and the
                    # client, told, ends the transaction on every session.
                    self.number(member, 'SELECT COUNT(*) FROM T')
                    self.assert_rolled_back_by_the_loss(member.execute_direct('INSERT INTO T VALUES (32)', commit=False))
                    self.ok(owner.call(MT.COMMIT, []))
                else:
                    self.assert_rolled_back_by_the_loss(owner.call(MT.COMMIT, []))
                    self.ok(member.execute_direct('INSERT INTO T VALUES (64)', commit=False))
                    self.ok(member.call(MT.COMMIT, []))
                self.assertEqual(self.number(watcher, 'SELECT COUNT(*) FROM T WHERE A < 64'), 0)
                self.assertEqual(self.number(watcher, 'SELECT COUNT(*) FROM T'), 0 if first_told == 'member' else 1)

    def test_the_client_ends_a_rolled_back_transaction_once_for_all_members(self):
        # (who, request) in order, and whether it answers the loss. 'sql' sends
        # COMMIT or ROLLBACK as SQL text.
        # And how many of the rows written in the steps are stored at the end.
        cases = {
            'a rollback on a member ends it for the owner too': ([
                ('member', 'rollback', False), ('owner', 'write', False), ('owner', 'commit', False)], 1),
            'a member that answered the loss ends it with its rollback': ([
                ('member', 'write', True), ('member', 'rollback', False), ('owner', 'write', False),
                ('owner', 'commit', False)], 1),
            'COMMIT as SQL on the owner answers the loss': ([
                ('owner', 'sql COMMIT', True), ('member', 'write', False), ('member', 'commit', False)], 1),
            'a commented COMMIT WORK too': ([
                ('owner', 'sql /* end */ COMMIT WORK', True), ('member', 'write', False), ('member', 'commit', False)],
                1),
            'ROLLBACK as SQL on the owner ends it': ([
                ('owner', 'sql ROLLBACK', False), ('member', 'write', False), ('member', 'commit', False)], 1),
            'told once: the next writes are a new transaction': ([
                ('member', 'write', True), ('owner', 'write', False), ('owner', 'commit', False)], 1),
            'a new transaction started on the owner runs': ([
                ('owner', 'xa start', False), ('owner', 'write', False), ('owner', 'commit', False)], 1),
        }
        for name, (steps, kept) in cases.items():
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                clients = dict(zip(('owner', 'dropped', 'member', 'watcher'), self.joined()))
                self.ok(clients['dropped'].execute_direct('INSERT INTO T VALUES (2)', commit=False))
                self.drop_port(1)
                for value, (who, request, lost) in enumerate(steps, 100):
                    c = clients[who]
                    if request == 'xa start':
                        reply = c.call(MT.XASTART, [])
                    elif request == 'write':
                        reply = c.execute_direct('INSERT INTO T VALUES (%d)' % value, commit=False)
                    elif request.startswith('sql '):
                        reply = c.execute_direct(request[4:], commit=False)
                    else:
                        reply = c.call(MT.COMMIT if request == 'commit' else MT.ROLLBACK, [])
                    if lost:
                        self.assert_rolled_back_by_the_loss(reply)
                    else:
                        self.ok(reply)
                self.assertEqual(self.number(clients['watcher'], 'SELECT COUNT(*) FROM T WHERE A < 100'), 0)
                self.assertEqual(self.number(clients['watcher'], 'SELECT COUNT(*) FROM T WHERE A >= 100'), kept)

    def test_a_join_with_the_lost_transactions_token_answers_the_loss(self):
        owner, dropped, member, watcher = self.joined()
        token_part = self.ok(owner.call(MT.XASTART, [])).part(PK.TRANSACTIONID)
        token = token_part[3][1:1 + token_part[3][0]]
        self.ok(dropped.execute_direct('INSERT INTO T VALUES (2)', commit=False))
        self.drop_port(1)
        outsider = self.logged_on(port_index=2)
        self.assert_rolled_back_by_the_loss(outsider.call(MT.XAJOIN, [part(PK.TRANSACTIONID, var_field(token))]))
        # Told: the owner's next write is a new transaction's.
        self.ok(owner.execute_direct('INSERT INTO T VALUES (8)', commit=False))
        self.ok(owner.call(MT.COMMIT, []))
        self.assertEqual(self.number(watcher, 'SELECT COUNT(*) FROM T'), 1)

    def test_a_lost_owner_rolls_the_written_transaction_back_for_its_members(self):
        owner, _, member, watcher = self.joined(owner_port=1)
        self.ok(member.execute_direct('INSERT INTO T VALUES (8)', commit=False))
        self.drop_port(1)
        self.assert_rolled_back_by_the_loss(member.execute_direct('INSERT INTO T VALUES (16)', commit=False))
        self.ok(member.execute_direct('INSERT INTO T VALUES (32)', commit=False))
        self.ok(member.call(MT.COMMIT, []))
        self.assertEqual(self.number(watcher, 'SELECT COUNT(*) FROM T'), 1)

    def test_a_member_that_drops_before_anything_was_written_leaves_the_others_joined(self):
        owner, dropped, member, watcher = self.joined(owner_writes=False)
        self.ok(dropped.execute_direct('SELECT COUNT(*) FROM T', commit=False))
        self.drop_port(1)
        self.ok(member.execute_direct('INSERT INTO T VALUES (8)', commit=False))
        self.ok(owner.call(MT.COMMIT, []))
        self.assertEqual(self.number(watcher, 'SELECT COUNT(*) FROM T'), 1)

    def test_an_autocommitted_request_of_a_joined_session_that_drops_stores_none_of_its_rows(self):
        pause = support.PauseAt(self.server)
        first, watcher, dropped = self.logged_on(), self.logged_on(), self.client(1)
        logon = self.ok(dropped.logon('TESTUSER', support.PASSWORDS['TESTUSER'])).part(PK.CONNECTOPTIONS)
        cid = read_options(Part(logon[0], logon[3], logon[2]))[CO.ConnectionID]
        self.ok(first.execute_direct('CREATE TABLE T (A INTEGER)'))
        self.ok(first.execute_direct('INSERT INTO T VALUES (1000)', commit=False))
        token_part = self.ok(first.call(MT.XASTART, [])).part(PK.TRANSACTIONID)
        self.ok(dropped.call(MT.XAJOIN, [part(PK.TRANSACTIONID, var_field(token_part[3][1:1 + token_part[3][0]]))]))
        sid = self.ok(dropped.call(MT.PREPARE, [part(PK.COMMAND, b'INSERT INTO T VALUES (PAUSE_AT(?, 50))')]))
        rows = b''.join(b'\x03' + struct.pack('<i', v) for v in range(100))
        dropped.send(MT.EXECUTE, [part(PK.STATEMENTID, sid.part(PK.STATEMENTID)[3]), part(PK.PARAMETERS, rows, 100)],
                     commit=True)
        self.assertTrue(pause.reached.wait(10))
        self.ok(watcher.execute_direct("ALTER SYSTEM DISCONNECT SESSION '%d'" % cid))
        pause.release.set()
        self.await_session_end(cid)
        self.ok(first.call(MT.COMMIT, []))
        self.assertEqual(self.number(watcher, 'SELECT SUM(A) FROM T'), 1000)

if __name__ == '__main__':
    unittest.main()
