"""Every fault a test can switch on, from SQL, from the users file and from the
command line, and cancel / disconnect of another session."""

import select
import socket
import struct
import threading
import time
import unittest

import lz4.block

import support
from qesa_testserver import authcodec, faults, scram
from qesa_testserver.packets import Part, read_multiline_options, read_options
from qesa_testserver.protocol import MT, PK
from qesaclient import part, request, Reply


def arm(client, fault):
    r = client.execute_direct("SET QESA FAULT '%s'" % fault.replace("'", "''"))
    assert r.kind == 2, r.errors()


def transaction_flags(reply):
    p = reply.part(PK.TRANSACTIONFLAGS)
    return read_options(Part(p[0], p[3], p[2])) if p is not None else {}


def malformed_reply(client, fault):
    """The 56 header bytes and the rest of the reply to a SELECT under the fault."""
    arm(client, fault)
    client.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 12345 FROM DUMMY')])
    client.sock.settimeout(5)
    head = client.recv_exact(56)
    return head, client.recv_exact(struct.unpack_from('<I', head, 12)[0] - 24)


class FaultLines(unittest.TestCase):
    def test_parsing_and_matching(self):
        f = faults.parse('error code=301 sqlstate=23000 text="unique constraint violated" at=EXECUTEDIRECT skip=1 times=2')
        self.assertEqual((f.kind, f.at, f.skip, f.times), ('error', MT.EXECUTEDIRECT, 1, 2))
        self.assertEqual(f.str('text'), 'unique constraint violated')
        s = faults.FaultSet()
        s.arm(f)
        fired = [bool(s.take(t)) for t in (MT.FETCHNEXT, MT.EXECUTEDIRECT, MT.EXECUTEDIRECT,
                                            MT.EXECUTEDIRECT, MT.EXECUTEDIRECT)]
        self.assertEqual(fired, [False, False, True, True, False])
        self.assertEqual(faults.parse('wrong_password').at, MT.CONNECT)
        for bad in ('nonsense', 'error code', 'error at=NOSUCHTYPE', ''):
            with self.assertRaises(faults.FaultError):
                faults.parse(bad)


class RequestFaults(support.ServerTestCase):
    def test_close_after_read(self):
        c = self.logged_on()
        arm(c, 'close_after_read')
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')])
        self.assertEqual(c.sock.recv(1), b'')

    def test_held_reply_goes_once_the_client_shuts_its_sending_side(self):
        c = self.logged_on()
        arm(c, 'hold_reply at=EXECUTEDIRECT')
        with self.assertRaises(ValueError):
            self.server.await_held_reply(timeout=0)    # nothing held yet
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')])
        self.assertEqual(self.server.port_command('await_held'), 'OK await_held')
        c.sock.setblocking(False)
        with self.assertRaises(BlockingIOError):
            c.sock.recv(1)                              # held, the request read
        c.sock.setblocking(True)
        c.sock.settimeout(10)
        c.sock.shutdown(socket.SHUT_WR)
        r = c.receive()
        self.assertEqual(r.kind, 2)
        self.assertIsNotNone(r.part(PK.RESULTSET))
        self.assertEqual(c.sock.recv(1), b'')          # then the session ends

    def test_notify_tells_the_test_once_the_reply_is_sent(self):
        c = self.logged_on()
        arm(c, 'notify at=EXECUTEDIRECT')
        with self.assertRaises(ValueError):
            self.server.await_event('notified', timeout=0)    # nothing sent yet
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')])
        self.assertEqual(c.receive().kind, 2)
        self.assertEqual(self.server.port_command('await_notified'), 'OK await_notified')

    def test_notify_with_silent_tells_the_test_once_the_request_is_read(self):
        c = self.logged_on()
        arm(c, 'silent at=PING')
        arm(c, 'notify at=PING')
        c.send(MT.PING, [])
        self.assertEqual(self.server.port_command('await_notified'), 'OK await_notified')
        c.sock.settimeout(0.3)
        with self.assertRaises(socket.timeout):
            c.sock.recv(1)                                 # and no answer comes

    def test_stop_reading_leaves_what_the_client_sends_unread(self):
        c = self.logged_on()
        arm(c, 'stop_reading at=EXECUTEDIRECT')
        self.assertEqual(c.execute_direct('SELECT 1 FROM DUMMY').kind, 2)   # answered, then no more reading
        c.sock.setblocking(False)
        sent = 0
        try:
            while sent < (256 << 20):
                sent += c.sock.send(b'\0' * 65536)
        except BlockingIOError:
            pass
        self.assertLess(sent, 256 << 20)    # the buffers filled: nothing was read
        c.sock.close()

    def test_close_in_the_middle_of_a_reply(self):
        c = self.logged_on()
        arm(c, 'close_mid_reply bytes=40')
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')])
        got = b''
        while True:
            chunk = c.sock.recv(100)
            if not chunk:
                break
            got += chunk
        self.assertEqual(len(got), 40)

    def test_silent(self):
        c = self.logged_on()
        arm(c, 'silent')
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')])
        c.sock.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            c.sock.recv(1)

    def test_chosen_error_and_warning(self):
        c = self.logged_on()
        arm(c, 'error code=-10108 sqlstate=08S01 level=2 text="session gone" at=FETCHNEXT')
        arm(c, 'warning code=1347 sqlstate=01000 text="not recommended" at=EXECUTEDIRECT')
        r = c.execute_direct('SELECT 1 FROM DUMMY')
        self.assertEqual(r.kind, 5)
        self.assertEqual(r.errors(), [(1347, 0, '01000', 'not recommended')])
        self.assertIsNotNone(r.part(PK.RESULTSET))      # the result itself is still there
        r = c.fetch_next(b'\0' * 8, 10)
        self.assertEqual(r.errors(), [(-10108, 2, '08S01', 'session gone')])

    def test_session_changes_ride_on_the_reply(self):
        c = self.logged_on()
        arm(c, 'session_changes schema=OTHER isolation=2 at=EXECUTEDIRECT')
        r = c.execute_direct('SELECT 1 FROM DUMMY', commit=False)
        self.assertEqual(r.kind, 2)
        p = r.part(PK.TRANSACTIONFLAGS)
        self.assertEqual(read_options(Part(p[0], p[3], p[2]))[2], 2)
        p = r.part(PK.STATEMENTCONTEXT)
        context = read_options(Part(p[0], p[3], p[2]))
        self.assertEqual(context[3], b'OTHER')
        self.assertIn(1, context)                       # the sequence info stays
        p = r.part(PK.TOPOLOGYINFORMATION)
        lines = read_multiline_options(Part(p[0], p[3], p[2]))
        self.assertEqual([l[2] for l in lines], list(self.server.ports))
        # Armed once: the next reply tells nothing more.
        r = c.execute_direct('SELECT 1 FROM DUMMY')
        self.assertIsNone(r.part(PK.TOPOLOGYINFORMATION))

    def test_malformed_replies(self):
        for variant in ('short_part', 'part_beyond_segment', 'bad_lz4', 'bad_varpart', 'session_id', 'varpart_over'):
            with self.subTest(variant):
                c = self.logged_on()
                arm(c, 'malformed variant=%s' % variant)
                c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 12345 FROM DUMMY')])
                c.sock.settimeout(2)
                head = c.recv_exact(56)
                varpart = struct.unpack_from('<I', head, 12)[0]
                if variant == 'session_id':
                    self.assertEqual(struct.unpack_from('<q', head, 0)[0], 1)
                    continue
                if variant == 'varpart_over':
                    self.assertEqual(varpart, 0x7ffffff0)
                    continue
                if variant == 'bad_varpart':
                    self.assertLess(varpart, 24)
                    continue
                body = c.recv_exact(varpart - 24)
                if variant == 'bad_lz4':
                    self.assertTrue(head[22] & 0x02)
                    unc = struct.unpack_from('<I', head, 24)[0]
                    with self.assertRaises(lz4.block.LZ4BlockError):
                        out = lz4.block.decompress(body, uncompressed_size=unc - 24)
                        if len(out) != unc - 24:
                            raise lz4.block.LZ4BlockError('short')
                    continue
                # Some part's declared length runs beyond what the packet holds.
                pos, beyond = 0, False
                while pos + 16 <= len(body) and not beyond:
                    blen = struct.unpack_from('<i', body, pos + 8)[0]
                    beyond = pos + 16 + blen > len(body)
                    pos += 16 + ((blen + 7) & ~7)
                self.assertTrue(beyond)

    def test_reply_headers_as_asked(self):
        c = self.logged_on()
        head, body = malformed_reply(
            c, 'malformed variant=headers segments=0 segment_length=0x7ffffff8 part_length=2147483392')
        self.assertEqual(struct.unpack_from('<h', head, 20)[0], 0)
        self.assertEqual(struct.unpack_from('<i', head, 32)[0], 0x7ffffff8)
        self.assertEqual(struct.unpack_from('<i', body, 8)[0], 0x7fffff00)
        # Only what is named changes: the reply is whole otherwise, and the session goes on.
        head, body = malformed_reply(c, 'malformed variant=headers segments=3')
        self.assertEqual(struct.unpack_from('<h', head, 20)[0], 3)
        self.assertEqual(struct.unpack_from('<i', head, 32)[0], 24 + len(body))

    def test_large_bad_and_announced_but_silent_replies(self):
        c = self.logged_on()
        head, body = malformed_reply(c, 'malformed variant=large_bad bytes=100000')
        varpart = struct.unpack_from('<I', head, 12)[0]
        self.assertEqual(varpart + 32, 100000)
        self.assertEqual(struct.unpack_from('<i', head, 32)[0], varpart)
        self.assertGreater(struct.unpack_from('<i', body, 8)[0], varpart)

        c = self.logged_on()
        arm(c, 'malformed variant=announce_silent varpart=123456')
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 12345 FROM DUMMY')])
        c.sock.settimeout(5)
        head = c.recv_exact(56)
        self.assertEqual(struct.unpack_from('<I', head, 12)[0], 123456)
        c.sock.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            c.sock.recv(1)

    def test_compressed_replies(self):
        c = self.logged_on()
        arm(c, 'compress times=0')
        r = c.execute_direct("SELECT '" + 'x' * 3000 + "' FROM DUMMY")
        self.assertEqual(r.part(PK.RESULTSET)[3], b'\xf6' + struct.pack('<H', 3000) + b'x' * 3000)
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, ("SELECT '" + 'y' * 3000 + "' FROM DUMMY").encode())])
        head = c.recv_exact(56)
        self.assertTrue(head[22] & 0x02)
        self.assertLess(struct.unpack_from('<I', head, 12)[0], struct.unpack_from('<I', head, 24)[0])

    def test_ping_answered_ignored_and_sent_during_a_delay(self):
        c = self.logged_on()
        c.send(MT.PING, [], session_id=0, count=0)
        r = c.receive(skip_pings=False)
        self.assertEqual((r.function_code, r.varpart_length, len(r.raw)), (17, 24, 56))
        arm(c, 'ignore_ping')
        c.send(MT.PING, [], session_id=0, count=0)
        arm(c, 'delay ms=300 pings=2')
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 7 FROM DUMMY')])
        function_codes = []
        while True:
            r = c.receive(skip_pings=False)
            function_codes.append(r.function_code)
            if r.function_code != 17:
                break
        # None to the ignored ping, two pings, then the result.
        self.assertEqual(function_codes, [17, 17, 5])


    def test_split_reply_glues_pings_and_cuts_the_bytes(self):
        c = self.logged_on()
        arm(c, 'split_reply pings=1 pings_after=2 bytes=7')
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 7 FROM DUMMY')])
        self.assertEqual([c.receive(skip_pings=False).function_code for _ in range(4)], [17, 5, 17, 17])
        arm(c, 'split_reply junk=3')
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 7 FROM DUMMY')])
        self.assertEqual(c.receive().function_code, 5)
        self.assertEqual(c.recv_exact(3), b'\xee' * 3)

    def test_split_reply_pauses_between_its_pieces(self):
        c = self.logged_on()
        arm(c, 'split_reply bytes=40 pause=100')
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 7 FROM DUMMY')])
        self.assertEqual(c.receive().function_code, 5)   # whole after the pauses
        r = c.execute_direct('SELECT 1 FROM DUMMY')
        self.assertEqual((r.function_code, r.errors()), (5, []))


class SessionControl(support.ServerTestCase):
    def wait_busy(self, connection_id):
        session = self.server.find_session(connection_id)
        self.assertTrue(session.in_request.wait(10))

    def cancel_until_answered(self, busy, connection_id, other):
        """The reply to busy's request, cancelled from other until it comes (a
        cancel before the request was read is spent on the one before)."""
        deadline = time.monotonic() + 30
        while not select.select([busy.sock], [], [], 0.05)[0]:
            self.assertLess(time.monotonic(), deadline)
            other.execute_direct("ALTER SYSTEM CANCEL SESSION '%d'" % connection_id)
        return busy.receive()
    def test_cancel_and_disconnect_another_session(self):
        busy = self.logged_on()
        ids = [cid for cid, s in self.server._sessions.items()]
        self.assertEqual(len(ids), 1)
        arm(busy, 'delay ms=20000')
        busy.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')])
        other = self.logged_on('SYSTEM')
        self.wait_busy(ids[0])
        started = time.monotonic()
        r = other.execute_direct("ALTER SYSTEM CANCEL SESSION '%d'" % ids[0])
        self.assertEqual(r.kind, 2, r.errors())
        r = busy.receive()
        self.assertLess(time.monotonic() - started, 15)    # not the 20 s of the delay
        self.assertEqual(r.errors()[0][:3], (139, 1, 'HY008'))

        arm(busy, 'delay ms=20000')
        busy.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')])
        self.wait_busy(ids[0])
        r = other.execute_direct("ALTER SYSTEM DISCONNECT SESSION '%d'" % ids[0])
        self.assertEqual(r.kind, 2)
        busy.sock.settimeout(5)
        self.assertEqual(busy.sock.recv(1), b'')
        r = other.execute_direct("ALTER SYSTEM CANCEL SESSION '1'")
        self.assertEqual(r.errors()[0][0], 1034)

    def test_cancel_interrupts_running_sql(self):
        busy = self.logged_on()
        cid = list(self.server._sessions)[0]
        busy.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N) '
                                                      b'SELECT COUNT(*) FROM N')])
        other = self.logged_on('SYSTEM')
        self.wait_busy(cid)
        other.execute_direct("ALTER SYSTEM CANCEL SESSION '%d'" % cid)
        busy.sock.settimeout(10)
        r = busy.receive()
        self.assertEqual(r.errors()[0][0], 139)

    def test_a_commit_that_a_cancel_interrupted_is_answered_as_it_ended(self):
        # A cancel that lands while SQLite runs the COMMIT leaves the transaction
        # open: the answer says it was rolled back, so it is, also when the
        # session commits again afterwards. One that lands once SQLite has
        # committed (SQLite still reports the interrupt) is a done commit:
        # before, it was answered 139 with its row stored.
        c = self.logged_on()
        cid = list(self.server._sessions)[0]
        other = self.logged_on()
        c.execute_direct('CREATE TABLE CC (A INTEGER)')
        session = self.server.find_session(cid)
        stored = 0
        for lands, answer, flag, more in (('in the commit', 139, 0, 0), ('after the commit', None, 1, 1)):
            with self.subTest(lands):
                self.assertEqual(c.execute_direct('INSERT INTO CC VALUES (1)', commit=False).kind, 2)
                fired = []

                def cancel_once(lands=lands):
                    if not fired and (lands == 'in the commit' or not session.sql.conn.in_transaction):
                        fired.append(True)
                        session.cancel()
                    return 1 if session.cancel_event.is_set() else 0
                session.sql.conn.set_progress_handler(cancel_once, 1)
                r = c.call(MT.COMMIT, [])
                session.sql.conn.set_progress_handler(None, 1)
                self.assertTrue(fired)
                if answer is None:
                    self.assertEqual(r.kind, 2, r.errors())
                else:
                    self.assertEqual(r.errors()[0][:4], (answer, 1, 'HY008', 'current operation cancelled by '
                                                                           'request and transaction rolled back'))
                self.assertIs(transaction_flags(r).get(flag), True)
                self.assertEqual(c.call(MT.COMMIT, []).kind, 2)
                stored += more
                r = other.execute_direct('SELECT COUNT(*) FROM CC')
                self.assertEqual(r.part(PK.RESULTSET)[3], b'\x01' + struct.pack('<q', stored))

    def test_a_cancelled_delay_rolls_back_as_its_answer_says(self):
        # Failed before: the answer said rolled back, the transaction stayed,
        # and the next commit stored the row written before.
        c = self.logged_on()
        cid = list(self.server._sessions)[0]
        other = self.logged_on('SYSTEM')
        c.execute_direct('CREATE TABLE CD (A INTEGER)')
        c.execute_direct('INSERT INTO CD VALUES (1)', commit=False)
        arm(c, 'delay ms=20000')
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')])
        r = self.cancel_until_answered(c, cid, other)
        self.assertEqual(r.errors()[0][:3], (139, 1, 'HY008'))
        self.assertIs(transaction_flags(r).get(0), True)
        self.assertEqual(c.call(MT.COMMIT, []).kind, 2)
        r = other.execute_direct('SELECT COUNT(*) FROM CD')
        self.assertEqual(r.part(PK.RESULTSET)[3], b'\x01' + struct.pack('<q', 0))

    def test_after_a_cancelled_fetch_the_next_statement_runs(self):
        # Failed before: the cancel interrupted SQLite, and with the fetched
        # cursor still open SQLite interrupted the next statement as well.
        c = self.logged_on()
        cid = list(self.server._sessions)[0]
        other = self.logged_on('SYSTEM')
        c.execute_direct('CREATE TABLE CF (A INTEGER)')
        # More rows than the server reads ahead: the cursor stays open in SQLite.
        c.execute_direct('INSERT INTO CF VALUES ' + ','.join('(%d)' % i for i in range(200)))
        one_second = part(PK.STATEMENTCONTEXT, bytes([5, 4]) + struct.pack('<q', 1), 1)
        for ended_by, context, code in (('cancel', [], 139), ('time-out', [one_second], 139)):
            with self.subTest(ended_by):
                r = c.execute_direct('SELECT A FROM CF', extra=[part(PK.FETCHSIZE, struct.pack('<i', 4))])
                rsid = r.part(PK.RESULTSETID)[3]
                arm(c, 'delay ms=20000 at=FETCHNEXT')
                c.send(MT.FETCHNEXT, context + [part(PK.RESULTSETID, rsid), part(PK.FETCHSIZE, struct.pack('<i', 4))])
                r = self.cancel_until_answered(c, cid, other) if ended_by == 'cancel' else c.receive()
                self.assertEqual(r.errors()[0][0], code)
                r = c.execute_direct('SELECT COUNT(*) FROM CF')
                self.assertEqual(r.kind, 2, r.errors())
                self.assertEqual(r.part(PK.RESULTSET)[3], b'\x01' + struct.pack('<q', 200))


class QueryTimeout(support.ServerTestCase):
    def test_statement_context_time_out_ends_a_long_request(self):
        c = self.logged_on()
        arm(c, 'delay ms=20000')
        context = bytes([5, 4]) + struct.pack('<q', 1)      # key 5, BIGINT, 1 second
        started = time.monotonic()
        c.send(MT.EXECUTEDIRECT, [part(PK.STATEMENTCONTEXT, context, 1),
                                  part(PK.COMMAND, b'SELECT 1 FROM DUMMY')])
        r = c.receive()
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(r.errors()[0][:3], (139, 1, 'HYT00'))
        # Without a time-out the next request runs normally.
        self.assertEqual(c.execute_direct('SELECT 1 FROM DUMMY').kind, 2)


class CompressedFraming(support.ServerTestCase):
    def test_compressed_reply_keeps_the_room_of_the_decoded_packet(self):
        c = self.logged_on()
        arm(c, 'compress times=0')
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, ("SELECT '" + 'y' * 3000 + "' FROM DUMMY").encode())])
        head = c.recv_exact(56)
        varpart, size, unc = (struct.unpack_from('<I', head, off)[0] for off in (12, 16, 24))
        self.assertTrue(head[22] & 0x02)
        self.assertLess(varpart, unc)
        self.assertEqual(size, unc)

    def test_huge_uncompressed_length_gets_the_protocol_error(self):
        for announced in (2 ** 31, 2 ** 32 - 1, 2 ** 31 - 1):
            with self.subTest(announced):
                c = self.logged_on()
                raw = bytearray(request(c.session_id, c.count, MT.EXECUTEDIRECT,
                                        [part(PK.COMMAND, b'SELECT 1 FROM DUMMY' * 100)], compress=True))
                struct.pack_into('<I', raw, 24, announced)
                c.sock.sendall(bytes(raw))
                r = c.receive()
                self.assertEqual([e[0] for e in r.errors()], [1033])
                self.assertEqual(c.sock.recv(1), b'')
        # The server lives on: a new session still logs on.
        self.logged_on()


class WrongPasswordAtAuthenticate(support.ServerTestCase):
    faults = ('wrong_password at=AUTHENTICATE',)

    def test_refused_at_the_step_it_was_armed_for(self):
        c = self.client()
        c.init()
        r = c.authenticate('TESTUSER')
        self.assertEqual([e[0] for e in r.errors()], [10])


class RedirectOnlyWhereAClientTakesIt(unittest.TestCase):
    def test_steps(self):
        for at, armed in (('AUTHENTICATE', True), ('DBCONNECTINFO', True), ('CONNECT', False),
                          ('EXECUTEDIRECT', False), ('ANY', False)):
            with self.subTest(at=at):
                if armed:
                    self.assertEqual(faults.parse('redirect host=h port=1 at=' + at).kind, 'redirect')
                else:
                    with self.assertRaises(faults.FaultError):
                        faults.parse('redirect host=h port=1 at=' + at)


class CommandLineFault(support.ServerTestCase):
    faults = ('redirect host=10.1.2.3 port=30015',)

    def test_logon_is_redirected(self):
        c = self.client()
        c.init()
        r = c.authenticate('TESTUSER')
        p = r.part(PK.DBCONNECTINFO)
        self.assertEqual(read_options(Part(p[0], p[3], p[2])), {2: b'10.1.2.3', 3: 30015, 4: False})


class CommandLineFaultForOneSession(support.ServerTestCase):
    ports = 2
    faults = ('close_after_read at=EXECUTEDIRECT port_index=1 session=2',)

    def test_only_the_named_session_of_its_port_has_it(self):
        # Sessions 1 to 3 of port 1, and the first of port 0 between them.
        first, other = self.logged_on(port_index=1), self.logged_on(port_index=0)
        second, third = self.logged_on(port_index=1), self.logged_on(port_index=1)
        for c in (first, other, third):
            self.assertEqual(c.execute_direct('SELECT 1 FROM DUMMY').kind, 2)
        second.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')])
        second.sock.settimeout(5)
        self.assertEqual(second.sock.recv(1), b'')


class RawDBConnectInfo(support.ServerTestCase):
    faults = ('dbconnectinfo_raw data=0501000003 argc=0',)

    def test_part_bytes_and_count_as_given(self):
        c = self.client()
        c.init()
        reply = c.call(MT.DBCONNECTINFO, [part(PK.DBCONNECTINFO, b'\x01\x1d\x03\x00QTS', 1)])
        p = reply.part(PK.DBCONNECTINFO)
        self.assertEqual((p[2], p[3]), (0, bytes.fromhex('0501000003')))
        # Only the armed request is answered so; the logon that follows is not.
        self.assertEqual(c.authenticate('TESTUSER').kind, 2)


class HostileChallenge(support.ServerTestCase):
    faults = ('challenge salt=15 iterations=14999',)

    def test_verifier_request_is_altered(self):
        c = self.client()
        c.init()
        r = c.authenticate('TESTUSER')
        method, nested = authcodec.decode(r.part(PK.AUTHENTICATION)[3])
        salt, _, rounds = authcodec.decode(nested)
        self.assertEqual(method, scram.SCRAMPBKDF2SHA256)
        self.assertEqual((len(salt), struct.unpack('>I', rounds)[0]), (15, 14999))


class ImpostorServerProof(support.ServerTestCase):
    faults = ('wrong_server_proof',)

    def test_one_bit_of_the_server_proof_is_flipped(self):
        c = self.client()
        r = c.logon('TESTUSER', 'Test1234')
        self.assertEqual(r.kind, 2)
        method, proof = authcodec.decode(r.part(PK.AUTHENTICATION)[3])
        (got,) = authcodec.decode(proof)
        key = self.server.find_user('TESTUSER').verifiers[method].server_key
        right = scram.server_proof(key, c.salt, c.server_nonce, c.client_nonce)
        self.assertEqual(bytes(a ^ b for a, b in zip(got, right)), bytes(31) + b'\x01')


class MissingServerProof(support.ServerTestCase):
    faults = ('wrong_server_proof variant=missing',)

    def test_the_server_proof_is_left_out(self):
        r = self.client().logon('TESTUSER', 'Test1234')
        self.assertEqual(r.kind, 2)
        self.assertEqual(authcodec.decode(r.part(PK.AUTHENTICATION)[3])[1], b'')


if __name__ == '__main__':
    unittest.main()


class ForwardedPort(support.ServerTestCase):
    ports = 2
    faults = ('forwarded_port port=4711',)

    def test_own_topology_line_names_the_forwarded_port(self):
        c = self.client(1)
        c.init()
        challenge = c.authenticate('TESTUSER')
        p = c.connect('Test1234', challenge).part(PK.TOPOLOGYINFORMATION)
        lines = read_multiline_options(Part(p[0], p[3], p[2]))
        self.assertEqual([(l[2], l.get(7, False)) for l in lines],
                         [(self.server.ports[0], False), (4711, True)])
