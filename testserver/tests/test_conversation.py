"""Scripted conversations: logon with both methods, then EXECUTEDIRECT, FETCHNEXT,
COMMIT and DISCONNECT, checked at the byte level."""

import json
import os
import struct
import tempfile
import unittest

import support
from qesa_testserver import authcodec, scram, users
from qesa_testserver.packets import Part, read_options, read_multiline_options, read_pairs
from qesa_testserver.server import Config, Server
from qesa_testserver.protocol import MT, PK, CO
from qesaclient import part, option


def options_of(reply, kind):
    p = reply.part(kind)
    return read_options(Part(p[0], p[3], p[2]))


class Logon(support.ServerTestCase):
    ports = 2

    def test_method_choice_and_challenge(self):
        cases = [  # user, offered methods, chosen
            ('PBKDFUSER', (scram.SCRAMPBKDF2SHA256, scram.SCRAMSHA256), scram.SCRAMPBKDF2SHA256),
            ('SHAUSER', (scram.SCRAMPBKDF2SHA256, scram.SCRAMSHA256), scram.SCRAMSHA256),
            ('TESTUSER', (scram.SCRAMSHA256,), scram.SCRAMSHA256),
            ('TESTUSER', (b'LDAP', scram.SCRAMPBKDF2SHA256), scram.SCRAMPBKDF2SHA256),
        ]
        for user, offered, chosen in cases:
            with self.subTest(user=user, offered=offered):
                c = self.client()
                c.init()
                reply = c.authenticate(user, offered)
                # The first reply of a connection carries session id 0 and packet count 0.
                self.assertEqual((reply.kind, reply.session_id, reply.packet_count), (2, 0, 0))
                method, nested = authcodec.decode(reply.part(PK.AUTHENTICATION)[3])
                self.assertEqual(method, chosen)
                sub = authcodec.decode(nested)
                if chosen == scram.SCRAMPBKDF2SHA256:
                    self.assertEqual(len(sub), 3)
                    self.assertEqual(len(sub[0]), 16)
                    self.assertGreaterEqual(struct.unpack('>I', sub[2])[0], 15000)
                else:
                    self.assertEqual(len(sub), 2)
                final = c.connect(support.PASSWORDS[user], reply)
                self.assertEqual(final.kind, 2, final.errors() if final.kind == 5 else '')
                method, nested = authcodec.decode(final.part(PK.AUTHENTICATION)[3])
                server_key = scram.verifiers(method, support.PASSWORDS[user].encode(), c.salt,
                                             c.iterations)[1]
                self.assertEqual(authcodec.decode(nested),
                                 [scram.server_proof(server_key, c.salt, c.server_nonce, c.client_nonce)])

    def test_refused_logons(self):
        for user, password in [('TESTUSER', 'wrong'), ('NOBODY', 'Test1234'), ('REFUSED', 'Wrongpw1')]:
            with self.subTest(user=user):
                c = self.client()
                reply = c.logon(user, password)
                self.assertEqual(reply.kind, 5)
                self.assertEqual(reply.errors(), [(10, 1, '28000', 'authentication failed')])

    def test_connect_reply_options_and_topology(self):
        c = self.client(1)
        c.init()
        challenge = c.authenticate('TESTUSER')
        opts = (option(12, 3, 1) + option(23, 3, 6) + option(49, 3, 0x300) + option(15, 3, 1) +
                option(56, 3, 30) + option(53, 3, 0xC9F))
        reply = c.connect('Test1234', challenge, connect_options=opts, options_count=6)
        self.assertNotEqual(reply.session_id, 0)
        o = options_of(reply, PK.CONNECTOPTIONS)
        self.assertGreater(o[CO.ConnectionID], 0)
        self.assertEqual((o[CO.DataFormatVersion], o[CO.DataFormatVersion2]), (1, 6))
        self.assertEqual(o[CO.CompressionLevelAndFlags], 0x300)
        self.assertEqual(o[CO.ClientDistributionMode], 1)
        self.assertEqual(o[CO.LRRPingTime], 30)
        self.assertEqual(o[CO.FlagSet1] & 0xC0F, 0xC0E)
        self.assertEqual((o[CO.DatabaseName], o[CO.SystemID]), (b'QTS', b'QTS'))
        self.assertRegex(o[CO.FullVersionString].decode(), r'^\d{1,2}\.\d{2}\.\d{3}\.\d{2}\.\d{10}$')
        p = reply.part(PK.TOPOLOGYINFORMATION)
        lines = read_multiline_options(Part(p[0], p[3], p[2]))
        self.assertEqual([(l[1], l[2], l.get(6, False), l.get(7, False)) for l in lines],
                         [(b'127.0.0.1', self.server.ports[0], True, False),
                          (b'127.0.0.1', self.server.ports[1], False, True)])

    def test_session_id_and_packet_count_are_checked(self):
        for field in ('session_id', 'count'):
            with self.subTest(field):
                c = self.logged_on()
                kw = {'session_id': c.session_id + 1} if field == 'session_id' else {'count': c.count + 5}
                c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, b'SELECT 1 FROM DUMMY')], **kw)
                reply = c.receive()
                self.assertEqual(reply.kind, 5)
                self.assertEqual(reply.errors()[0][:2], (1033, 2))

    def test_session_requests_counts_what_the_session_read(self):
        c = self.logged_on()
        counts = []
        for _ in range(2):
            r = c.execute_direct('SELECT SESSION_REQUESTS() FROM DUMMY')
            counts.append(r.part(PK.RESULTSET)[3])
        c.execute_direct('CREATE TABLE SR (A INTEGER)')
        r = c.execute_direct('SELECT SESSION_REQUESTS() FROM DUMMY')
        counts.append(r.part(PK.RESULTSET)[3])
        # An INT field: its presence byte, then the number.
        self.assertEqual([struct.unpack_from('<i', row, 1)[0] for row in counts], [1, 2, 4])

    def test_db_connect_info_before_logon(self):
        c = self.client()
        c.init()
        for name, expected in [('QTS', {4: True}), ('OTHER', {4: False})]:
            payload = option(1, 29, name) + option(5, 29, '')
            reply = c.call(MT.DBCONNECTINFO, [part(PK.DBCONNECTINFO, payload, 2)])
            self.assertEqual(options_of(reply, PK.DBCONNECTINFO), expected)


class SessionVariablesOfTheUser(unittest.TestCase):
    def test_sent_with_the_connect_reply(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, 'users.json')
            entry = users.make_entry(b'Secret99', [scram.SCRAMSHA256])
            entry['session_variables'] = {'APPLICATION': 'demo', 'LOCALE': 'de_DE'}
            with open(path, 'w') as f:
                json.dump({'users': {'ALICE': entry}}, f)
            server = Server(Config(users_file=path))
            server.start()
            try:
                c = support.Client(server.ports[0])
                reply = c.logon('ALICE', 'Secret99')
                p = reply.part(PK.SESSIONVARIABLE)
                self.assertEqual(read_pairs(Part(p[0], p[3], p[2])),
                                 [(b'APPLICATION', b'demo'), (b'LOCALE', b'de_DE')])
                c.close()
            finally:
                server.stop()


class Conversation(support.ServerTestCase):
    def test_create_insert_select_fetch_commit_disconnect(self):
        c = self.logged_on()
        r = c.execute_direct('CREATE TABLE T (A INTEGER, B NVARCHAR(10))')
        self.assertEqual((r.kind, r.function_code), (2, 1))
        values = ','.join("(%d, 'r%d')" % (i, i) for i in range(70))
        r = c.execute_direct('INSERT INTO T VALUES ' + values, commit=False)
        self.assertEqual((r.kind, r.function_code), (2, 2))
        self.assertEqual(r.part(PK.ROWSAFFECTED)[2:], (1, struct.pack('<i', 70)))
        flags = options_of(r, PK.TRANSACTIONFLAGS)
        self.assertEqual((flags[4], flags[5]), (True, False))

        count = c.count
        r = c.call(MT.COMMIT, [part(PK.COMMITOPTIONS, option(1, 28, False), 1)])
        flags = bytes.fromhex('011c01' '041c00' '051c00')      # committed, no transaction open
        segment = struct.pack('<iihhBBh8x', 24 + 32, 0, 1, 1, 2, 0, 11) + part(PK.TRANSACTIONFLAGS, flags, 3)
        self.assertEqual(r.raw.hex(), (struct.pack('<qiIIhBBII', c.session_id, count, len(segment),
                                                   len(segment), 1, 0, 0, 0, 0) + segment).hex())

        r = c.execute_direct('SELECT A, B FROM T ORDER BY A',
                             extra=[part(PK.FETCHSIZE, struct.pack('<i', 30))])
        self.assertEqual(r.function_code, 5)
        meta = r.part(PK.RESULTSETMETADATA)
        self.assertEqual(meta[2], 2)
        self.assertEqual(meta[3][:24].hex(),
                         # nullable, INT, fraction 0, length 10, table/schema none, name and label at 0
                         '0203' '0000' '0a00' '0000' 'ffffffff' 'ffffffff' '00000000' '00000000')
        self.assertEqual(meta[3][48:], b'\x01A\x01B')
        rsid = r.part(PK.RESULTSETID)[3]
        chunk = r.part(PK.RESULTSET)
        self.assertEqual((chunk[1], chunk[2]), (0x04 | 0x02, 30))
        # Row 0: INT with its presence byte, then the NVARCHAR field.
        self.assertEqual(chunk[3][:8].hex(), '01' '00000000' '02' '7230')

        seen = [(chunk[1], chunk[2])]
        while not chunk[1] & 0x01:
            r = c.fetch_next(rsid, 30)
            self.assertEqual(r.function_code, 10)
            chunk = r.part(PK.RESULTSET)
            seen.append((chunk[1], chunk[2]))
        self.assertEqual(seen, [(0x06, 30), (0x02, 30), (0x11, 10)])
        # The whole last reply: rows 60 to 69, then the statement context whose
        # processing time (the last 8 bytes) varies.
        rows = b''.join(b'\x01' + struct.pack('<i', i) + bytes([len('r%d' % i)]) + b'r%d' % i
                        for i in range(60, 70))
        context = bytes.fromhex('0121' '0800') + r.part(PK.STATEMENTCONTEXT)[3][4:12] + bytes.fromhex('0204')
        body = part(PK.RESULTSET, rows, 10, 0x11) + part(PK.STATEMENTCONTEXT, context + b'\0' * 8, 2)
        segment = struct.pack('<iihhBBh8x', 24 + len(body), 0, 2, 1, 2, 0, 10) + body
        expected = struct.pack('<qiIIhBBII', c.session_id, c.count - 1, len(segment), len(segment),
                               1, 0, 0, 0, 0) + segment
        masked = r.raw[:-10] + b'\0' * 8 + r.raw[-2:]
        self.assertEqual(masked.hex(), expected.hex())
        # Sequence info counts the SQL replies: CREATE, INSERT, SELECT, two FETCHNEXT.
        self.assertEqual(struct.unpack_from('<Q', r.part(PK.STATEMENTCONTEXT)[3], 4)[0], 5)

        r = c.fetch_next(rsid, 30)     # the server closed the cursor with the last chunk
        self.assertEqual(r.errors()[0][0], 2049)

        r = c.call(MT.DISCONNECT, [])
        self.assertEqual((r.kind, r.function_code), (2, 18))
        self.assertEqual(c.sock.recv(1), b'')

    def test_empty_result_and_rollback(self):
        c = self.logged_on()
        other = self.logged_on()
        c.execute_direct('CREATE TABLE U (A INTEGER)')
        c.execute_direct('INSERT INTO U VALUES (1)', commit=False)
        r = other.execute_direct('SELECT A FROM U')
        chunk = r.part(PK.RESULTSET)
        self.assertEqual((chunk[1], chunk[2]), (0x04 | 0x01 | 0x08 | 0x10, 0))
        r = c.call(MT.ROLLBACK, [])
        self.assertEqual(options_of(r, PK.TRANSACTIONFLAGS)[0], True)
        r = c.execute_direct('SELECT COUNT(*) FROM U')
        self.assertEqual(r.part(PK.RESULTSET)[3], b'\x01' + struct.pack('<q', 0))

    def test_prepared_query_is_described_anew_once_its_columns_changed(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE PD (A INTEGER)')
        c.execute_direct("INSERT INTO PD VALUES (1)")
        prepared = c.call(MT.PREPARE, [part(PK.COMMAND, b'SELECT * FROM PD')])
        self.assertEqual(prepared.part(PK.RESULTSETMETADATA)[2], 1)
        sid = prepared.part(PK.STATEMENTID)[3]
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid)])
        self.assertIsNone(r.part(PK.RESULTSETMETADATA))
        c.execute_direct('ALTER TABLE PD ADD COLUMN B INTEGER')
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid)])
        self.assertEqual(r.part(PK.RESULTSETMETADATA)[2], 2)
        self.assertEqual([p[0] for p in r.parts][:2], [PK.RESULTSETMETADATA, PK.RESULTSETID])
        # A column renamed, its type kept: described anew with the new name.
        prepared = c.call(MT.PREPARE, [part(PK.COMMAND, b'SELECT * FROM PD')])
        sid = prepared.part(PK.STATEMENTID)[3]
        self.assertIsNone(c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid)]).part(PK.RESULTSETMETADATA))
        c.execute_direct('ALTER TABLE PD RENAME COLUMN B TO RENAMED')
        r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid)])
        self.assertEqual(r.part(PK.RESULTSETMETADATA)[2], 2)
        self.assertIn(b'RENAMED', r.part(PK.RESULTSETMETADATA)[3])

    def test_a_column_added_since_is_described_with_its_declared_length(self):
        # Failed before: the describing connection kept the table as it was when
        # it last looked, so the new column read as undeclared (NVARCHAR 5000).
        def lengths(reply):
            meta = reply.part(PK.RESULTSETMETADATA)
            return [struct.unpack_from('<BBHhHIIII', meta[3], 24 * i)[3] for i in range(meta[2])]

        def executed_anew(c):
            prepared = c.call(MT.PREPARE, [part(PK.COMMAND, b'SELECT * FROM PN')])
            c.execute_direct('ALTER TABLE PN ADD COLUMN B NVARCHAR(10)')
            return c.call(MT.EXECUTE, [part(PK.STATEMENTID, prepared.part(PK.STATEMENTID)[3])])

        def added_then(ask):
            return lambda c: (c.execute_direct('ALTER TABLE PN ADD COLUMN B NVARCHAR(10)'), ask(c))[1]

        ways = {
            'prepared query executed': executed_anew,
            'direct execution': added_then(lambda c: c.execute_direct('SELECT * FROM PN')),
            'fresh prepare': added_then(lambda c: c.call(MT.PREPARE, [part(PK.COMMAND, b'SELECT * FROM PN')])),
        }
        for name, way in ways.items():
            with self.subTest(way=name):
                c = self.logged_on()
                c.execute_direct('DROP TABLE IF EXISTS PN')
                c.execute_direct('CREATE TABLE PN (A INTEGER)')
                c.execute_direct('INSERT INTO PN VALUES (1)')
                c.execute_direct('SELECT * FROM PN')  # the table described once before the change
                self.assertEqual(lengths(way(c)), [10, 10])

    def test_prepared_query_with_a_repeated_column_name_is_not_described_anew(self):
        # Fails at 91fe8c31: the PREPARE names the second column as the probe's
        # subquery does ("A:1"), the EXECUTE as the query itself does ("A"), so
        # every execute answers with the result described anew.
        c = self.logged_on()
        c.execute_direct('CREATE TABLE RJ (A INTEGER)')
        c.execute_direct('CREATE TABLE RK (A INTEGER)')
        prepared = c.call(MT.PREPARE, [part(PK.COMMAND, b'SELECT RJ.A, RK.A FROM RJ, RK')])
        sid = prepared.part(PK.STATEMENTID)[3]
        for _ in range(2):
            r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid)])
            self.assertIsNone(r.part(PK.RESULTSETMETADATA))

    def test_prepared_commit_and_rollback_end_the_transaction_as_the_direct_ones(self):
        # Failed before: the prepared forms ran in SQLite unseen, their reply
        # said the write transaction was still open, and the next INSERT was
        # committed at once.
        c = self.logged_on()
        other = self.logged_on()
        c.execute_direct('CREATE TABLE PE (A INTEGER)')
        for text, code, flag, stored in (('COMMIT', 11, 1, 1), ('rollback work', 12, 0, 1)):
            with self.subTest(text=text):
                prepared = c.call(MT.PREPARE, [part(PK.COMMAND, text.encode())])
                self.assertEqual(prepared.function_code, code)
                sid = prepared.part(PK.STATEMENTID)[3]
                c.execute_direct('INSERT INTO PE VALUES (1)', commit=False)
                r = c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid)])
                self.assertEqual(r.function_code, code)
                flags = options_of(r, PK.TRANSACTIONFLAGS)
                self.assertEqual((flags[flag], flags[4], flags[5]), (True, False, False))
                # The next row is a new transaction, stored only with its own commit.
                c.execute_direct('INSERT INTO PE VALUES (2)', commit=False)
                count = other.execute_direct('SELECT COUNT(*) FROM PE').part(PK.RESULTSET)[3]
                self.assertEqual(count, b'\x01' + struct.pack('<q', stored))
                c.call(MT.ROLLBACK, [])

    def test_other_spellings_of_the_end_say_so_in_their_flags(self):
        # Failed before: SQLite ended the transaction, and the reply said the
        # write transaction was still open, with neither end flag.
        c = self.logged_on()
        other = self.logged_on()
        c.execute_direct('CREATE TABLE PF (A INTEGER)')

        def direct(text):
            return c.execute_direct(text, commit=False)

        def prepared(text):
            sid = c.call(MT.PREPARE, [part(PK.COMMAND, text.encode())]).part(PK.STATEMENTID)[3]
            return c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid)])
        stored = 0
        for run in (direct, prepared):
            for text, flag in (('END', 1), ('COMMIT TRANSACTION', 1), ('END TRANSACTION', 1),
                               ('ROLLBACK TRANSACTION', 0)):
                with self.subTest(run=run.__name__, text=text):
                    c.execute_direct('INSERT INTO PF VALUES (1)', commit=False)
                    r = run(text)
                    self.assertEqual(r.kind, 2, r.errors() if r.kind == 5 else r.kind)
                    flags = options_of(r, PK.TRANSACTIONFLAGS)
                    self.assertEqual((flags.get(flag), 1 - flag in flags, flags[4], flags[5]),
                                     (True, False, False, False))
                    stored += flag
                    count = other.execute_direct('SELECT COUNT(*) FROM PF').part(PK.RESULTSET)[3]
                    self.assertEqual(count, b'\x01' + struct.pack('<q', stored))

    def test_a_prepared_savepoint_statement_has_function_code_13(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE PS (A INTEGER)')
        c.execute_direct('INSERT INTO PS VALUES (1)', commit=False)
        for text, code in (('SAVEPOINT S1', 13), ('ROLLBACK TO SAVEPOINT S1', 13), ('RELEASE SAVEPOINT S1', 13),
                           ('COMMIT WORK', 11), ('ROLLBACK', 12)):
            with self.subTest(text=text):
                self.assertEqual(c.call(MT.PREPARE, [part(PK.COMMAND, text.encode())]).function_code, code)

    def test_unmarked_end_keeps_the_end_out_of_the_flags(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE PU (A INTEGER)')
        sid = c.call(MT.PREPARE, [part(PK.COMMAND, b'COMMIT')]).part(PK.STATEMENTID)[3]
        c.execute_direct('INSERT INTO PU VALUES (1)', commit=False)
        c.execute_direct("SET QESA FAULT 'unmarked_end'")
        flags = options_of(c.call(MT.EXECUTE, [part(PK.STATEMENTID, sid)]), PK.TRANSACTIONFLAGS)
        self.assertEqual((0 in flags, 1 in flags, flags[4], flags[5]), (False, False, False, False))
        c.call(MT.ROLLBACK, [])
        count = c.execute_direct('SELECT COUNT(*) FROM PU').part(PK.RESULTSET)[3]
        self.assertEqual(count, b'\x01' + struct.pack('<q', 1))

    def test_cursors_survive_commit_and_end_with_rollback(self):
        c = self.logged_on()
        c.execute_direct('CREATE TABLE V (A INTEGER)')
        c.execute_direct('INSERT INTO V VALUES ' + ','.join('(%d)' % i for i in range(10)))
        for end, survives in ((MT.COMMIT, True), (MT.ROLLBACK, False)):
            with self.subTest(end=end):
                r = c.execute_direct('SELECT A FROM V', commit=False,
                                     extra=[part(PK.FETCHSIZE, struct.pack('<i', 4))])
                rsid = r.part(PK.RESULTSETID)[3]
                c.execute_direct('INSERT INTO V VALUES (99)', commit=False)
                self.assertEqual(c.call(end, []).kind, 2)
                r = c.fetch_next(rsid, 4, commit=False)
                if survives:
                    self.assertEqual(r.part(PK.RESULTSET)[2], 4)
                else:
                    self.assertEqual(r.errors()[0][0], 2049)
                c.call(MT.CLOSERESULTSET, [part(PK.RESULTSETID, rsid)])

    def test_statements_the_library_issues(self):
        c = self.logged_on()
        for sql in ('SET TRANSACTION ISOLATION LEVEL SERIALIZABLE',
                    'SET TRANSACTION AUTOCOMMIT DDL OFF', 'SET SCHEMA "My Schema"'):
            with self.subTest(sql):
                self.assertEqual(c.execute_direct(sql).kind, 2)
        r = c.execute_direct('SELECT CURRENT_USER FROM DUMMY')
        self.assertEqual(r.part(PK.RESULTSET)[3], b'\x08TESTUSER')
        r = c.execute_direct('SELEC nonsense')
        self.assertEqual(r.errors()[0][:3], (257, 1, '42000'))

    def test_mdx_query_runs_only_directly(self):
        c = self.logged_on()
        r = c.call(MT.PREPARE, [part(PK.COMMAND, b'MDX SELECT 7 FROM DUMMY')])
        self.assertEqual(r.errors(), [(2, 1, 'HY000', "general error: MDX query doesn't support prepared statement")])
        r = c.execute_direct('mdx\n SELECT 7 FROM DUMMY')
        self.assertEqual(r.kind, 2, r.errors())
        self.assertEqual(r.part(PK.RESULTSET)[3], b'\x01' + struct.pack('<q', 7))

    def test_compressed_request(self):
        c = self.logged_on()
        sql = "SELECT LENGTH('" + 'a' * 20000 + "') FROM DUMMY"
        c.send(MT.EXECUTEDIRECT, [part(PK.COMMAND, sql.encode())], compress=True)
        r = c.receive()
        self.assertEqual(r.kind, 2, r.errors())
        self.assertEqual(r.part(PK.RESULTSET)[3], b'\x01' + struct.pack('<q', 20000))


if __name__ == '__main__':
    unittest.main()
