"""One client connection: the initialisation exchange, logon, and the request
loop with fault injection."""

import contextlib
import logging
import re
import secrets
import select
import socket
import ssl
import struct
import threading
import time
import zlib

import lz4.block

from . import authcodec, batchmarks, faults, itab, tarqstream, logon_methods, tableparams, partitions, procedures, replies, scram, websocket, xa
from .logon_methods import Refused
from .packets import (PacketHeader, Part, ProtocolError, Segment, build_reply, error_segment,
                      options_part, pack_packet_header, pairs_part, parse_request,
                      read_options, read_pairs, read_var_field, option, multiline_options_part,
                      var_field, T_BOOLEAN, T_BSTRING, T_INT, T_STRING, T_TINYINT)
from .protocol import (FC, MT, PK, CO, TC, INIT_REPLY, PACKET_COMPRESSED, PACKET_HEADER_SIZE,
                       SEG_ERROR, SEG_REPLY, SEGMENT_HEADER_SIZE, LEVEL_FATAL, LEVEL_WARNING)
from .sqlengine import SqlError, SqlSession, sql_error, ERR_STATEMENT_ID, ERR_RESULTSET_ID, \
    ERR_PARAMETERS, ERR_CANCELLED, ERR_GENERAL, _scan, _split_top, first_keyword

CMDOPT_SCROLLABLE = 0x20   # segment command option of an execute asking for a scrollable result
from .cesu8 import cesu8_decode
from .values import ColumnType, decode_parameter
from .lobs import LOB_CODES, LobStore

log = logging.getLogger('qesa_testserver')

DEFAULT_FETCH_SIZE = 32

ERR_AUTHENTICATION = (10, '28000', 'authentication failed')
ERR_PROTOCOL = (1033, 'HY000', 'error while parsing protocol')
ERR_UNKNOWN_SESSION = (1034, 'HY000', 'session not found')
ERR_NOT_SUPPORTED = (7, 'HY000', 'feature not supported')
ERR_LOB_LOCATOR = (5090, 'HY000', 'invalid LOB locator')
ERR_TIMEOUT = (139, 'HYT00', 'current operation cancelled by statement timeout')

_FETCHES = frozenset((MT.FETCHNEXT, MT.FETCHFIRST, MT.FETCHABSOLUTE, MT.FETCHRELATIVE, MT.FETCHNEXTITAB))
# Requests that run statements in the session's transaction.
_RUN_IN_TRANSACTION = frozenset((MT.EXECUTEDIRECT, MT.EXECUTE, MT.INSERTNEXTPARAMETER, MT.EXECUTEITAB,
                                 MT.TARQSTREAM, MT.INSERTNEXTITAB, MT.WRITELOB))
_WRITE_KEYWORDS = frozenset(('INSERT', 'REPLACE', 'UPSERT', 'UPDATE', 'DELETE', 'MERGE', 'CREATE', 'DROP', 'ALTER',
                             'TRUNCATE'))

_ISOLATION = re.compile(r'^SET\s+TRANSACTION\s+ISOLATION\s+LEVEL\s+(READ\s+COMMITTED|REPEATABLE\s+READ|SERIALIZABLE)$', re.I)
_END_TRANSACTION = re.compile(r'^(COMMIT|ROLLBACK)(\s+WORK)?$', re.I)
_DDL_AUTOCOMMIT = re.compile(r'^SET\s+TRANSACTION\s+AUTOCOMMIT\s+DDL\s+(ON|OFF)$', re.I)
_SET_SCHEMA = re.compile(r'^SET\s+SCHEMA\s+("(?:[^"]|"")+"|[A-Za-z_][\w$#]*)$', re.I)
_CANCEL = re.compile(r"^ALTER\s+SYSTEM\s+(CANCEL|DISCONNECT)\s+SESSION\s+'(\d+)'$", re.I)
_CURRENT_USER = re.compile(r'^SELECT\s+CURRENT_USER\s+FROM\s+DUMMY$', re.I)
_XA_HEURISTIC = re.compile(r"^SET\s+QESA\s+XA\s+HEURISTIC\s+(COMMIT|ROLLBACK)$", re.I)
# PRINT 'line' [, 'line' ...]: the lines come back in an SQL PRINT OPTIONS part.
_PRINT = re.compile(r"^PRINT\s+('(?:[^']|'')*'(?:\s*,\s*'(?:[^']|'')*')*)$", re.I)
# An MDX query of the test server: the keyword MDX before a SELECT. Not preparable; a
# direct execution runs the SELECT.
_MDX = re.compile(r'^\s*MDX\s+(.*)$', re.I | re.S)
_MDX_REFUSAL = "MDX query doesn't support prepared statement"
_SET_FAULT = re.compile(r"^SET\s+QESA\s+FAULT\s+'((?:[^']|'')*)'$", re.I)
_SET_OPTION = re.compile(r'^SET\s+QESA\s+(RESULT\s+CHUNK\s+ROWS|WORKLOAD\s+REPLAY|DEFERRED\s+ROW\s+COUNT|FIXED\s+PARAMETERS|COUNTED\s+VOLUME\s+LISTS|INOUT\s+PARAMETERS|SECONDARY\s+LOCATIONS)\s+(\S+)$', re.I)


def _cancel_requested():
    thread = threading.current_thread()
    return 1 if isinstance(thread, Session) and thread.cancel_requested() else 0


class Closed(Exception):
    """The session ends: the socket is or must be closed."""


class RequestTooLarge(ProtocolError):
    """A request above the packet limit, refused after its header: `unread`
    bytes of it are still on their way."""

    def __init__(self, text, unread=0):
        super().__init__(text)
        self.unread = unread


RECV_CHUNK = 1 << 20


def _recv_exact(sock, n):
    # In bounded chunks: recv(n) would reserve n bytes before any arrived.
    buf = bytearray()
    while len(buf) < n:
        chunk = sock.recv(min(n - len(buf), RECV_CHUNK))
        if not chunk:
            raise Closed()
        buf += chunk
    return bytes(buf)


class Session(threading.Thread):
    def __init__(self, server, sock, port, ordinal=None):
        super().__init__(daemon=True, name='qesa-session-%d' % port)
        self.server = server
        self.sock = sock
        self.port = port
        self.port_index = server.ports.index(port) if port in server.ports else -1
        self.faults = faults.FaultSet(self.port_index, ordinal)
        for f in server.config.faults:
            self.faults.arm(faults.parse(f))
        self.state = 'new'
        self.user = None
        self.session_id = 0
        self.connection_id = 0
        self.expected_count = 0
        self.sql = None                     # where statements run: own_sql, a joined one, an XA branch's
        self.own_sql = None
        self.xa_branch = None
        self.rolled_back = None             # xa.RolledBack: a member of its distributed transaction was lost
        self._telling = None                # the xa.RolledBack the answer being sent tells of
        self.client_info = {}
        self.session_variables = {}
        self.stop_event = threading.Event()
        self.cancel_event = threading.Event()
        self.in_request = threading.Event()     # a request is being worked on
        self.timed_out = False
        self.sequence = 0
        self.chunk_rows = 0                 # SET QESA RESULT CHUNK ROWS: most rows per chunk
        self.workload_replay = False        # SET QESA WORKLOAD REPLAY ON: replies carry part 72
        self.itab_reads = {}                # result set id -> table of an open table read
        self.cursor_homes = {}              # result set id -> where a cursor opened in another's transaction is
        self.itab_writes = {}               # statement id -> (table, counts, errors) of a table write
        self.table_rows = {}                # statement id -> {parameter number: rows} of table parameters
        self.table_names = 0                # temporary tables made for table parameters
        self.inout_parameters = False       # SET QESA INOUT PARAMETERS ON: PREPARE describes mode 2
        self.deferred_row_count = False     # SET QESA DEFERRED ROW COUNT ON: DML counts are -1
        self.lobs = LobStore()              # LOBs of this session: readable ones, ones being written
        self.counted_volumes = False        # SET QESA COUNTED VOLUME LISTS ON: partition parts use the counted form
        self.secondary_locations = False    # SET QESA SECONDARY LOCATIONS ON: TABLE LOCATION names the SECONDARY site
        # Without large bulk operations the marks of every batch request are checked.
        self.batch_marks = None if server.config.large_bulk else batchmarks.BatchMarks()
        self._logon = None
        self._gss = None                    # the Kerberos logon under way
        self._send_lock = threading.Lock()

    # -------------------------------------------------------- life cycle

    def run(self):
        try:
            self._start_websocket()
            self._start_tls()
            init = _recv_exact(self.sock, 14)
            if init[:4] != b'\xff\xff\xff\xff':
                raise Closed()
            self._send(INIT_REPLY)
            while not self.stop_event.is_set():
                try:
                    self._serve_one()
                finally:
                    self.in_request.clear()
        except (Closed, OSError):
            pass
        except Exception:   # keep the server alive whatever one session does
            log.exception('session failed')
        finally:
            self.close()

    def _start_websocket(self):
        path = self.server.config.websocket_path
        if path is None:
            return
        raw = self.sock
        try:
            self.sock = websocket.upgrade(raw, path, self.server.config.websocket_options)
        except (websocket.HandshakeFailed, OSError, ValueError):
            log.debug('WebSocket handshake failed', exc_info=True)
            raw.close()
            raise Closed()

    def _start_tls(self):
        ctx = self.server.config.tls_context
        if ctx is None:
            return
        raw = self.sock
        raw.settimeout(10)
        try:
            self.sock = ctx.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            log.debug('TLS handshake failed', exc_info=True)
            raw.close()
            raise Closed()
        self.sock.settimeout(None)

    def _says_close_notify(self):
        return self.server.config.tls_close_notify and isinstance(self.sock, ssl.SSLSocket)

    def close(self):
        self.stop_event.set()
        self.server.unregister(self)
        if self.own_sql is not None:
            self.server.xa.drop_branches(self)
        if self._says_close_notify():
            # The read side first: unwrap would wait for the client's own
            # close_notify, which nobody sends.
            try:
                socket.socket.shutdown(self.sock, socket.SHUT_RD)
                self.sock.unwrap()
            except (OSError, ValueError):
                pass
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            self.sock.close()
        except OSError:
            pass
        if self.own_sql is not None:
            self.server.xa.session_closed(self)
        sql, self.sql, self.own_sql = self.own_sql, None, None
        if sql is not None and threading.current_thread() is self:
            sql.close()   # under its lock: a joined session may be running there

    def kill(self):
        """DISCONNECT SESSION from another session, or the server stopping."""
        self.stop_event.set()
        # With close_notify only the read side ends here: the session's own
        # thread, woken by it, sends the record and then the FIN (its SSL
        # object is never used from two threads).
        try:
            if self._says_close_notify():
                socket.socket.shutdown(self.sock, socket.SHUT_RD)
            else:
                self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.cancel()

    def cancel(self):
        # Not SQLite's interrupt: while a cursor of the session is open it
        # would fail the session's next statements too. The progress handler
        # ends the running statement of this request only.
        self.cancel_event.set()

    def cancel_requested(self):
        # An interrupted write rolls back the whole SQLite transaction: a
        # dropped joined session's request runs to its end and takes back its own.
        return self.cancel_event.is_set() and not (self.stop_event.is_set() and self._joined())

    def _joined(self):
        """Runs its statements in another session's transaction."""
        sql = self.sql
        return sql is not None and sql is not self.own_sql and self.xa_branch is None

    def _dropped(self):
        """The session was killed, or the client closed or reset its connection."""
        if self.stop_event.is_set():
            return True
        if type(self.sock) is not socket.socket:
            return False   # TLS and WebSocket cannot peek; their end shows when sending
        try:
            return self.sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b''
        except BlockingIOError:
            return False
        except OSError:
            return True

    def _send(self, data):
        with self._send_lock:
            self.sock.sendall(data)

    # -------------------------------------------------------- one request

    def _read_request(self):
        head = _recv_exact(self.sock, PACKET_HEADER_SIZE)
        header = PacketHeader.parse(head)
        limit = self.server.config.packet_limit
        if header.varpart_length > limit:
            raise RequestTooLarge('varpart length %d above the limit of %d' % (header.varpart_length, limit),
                                  header.varpart_length)
        body = _recv_exact(self.sock, header.varpart_length)
        if header.compressed:
            if len(body) < SEGMENT_HEADER_SIZE or header.uncompressed_length < SEGMENT_HEADER_SIZE:
                raise ProtocolError('compressed request too short')
            # Bounded before anything is reserved for the decoded block.
            if header.uncompressed_length > limit:
                raise RequestTooLarge('uncompressed length %d above the limit of %d'
                                      % (header.uncompressed_length, limit))
            try:
                rest = lz4.block.decompress(body[SEGMENT_HEADER_SIZE:],
                                            uncompressed_size=header.uncompressed_length - SEGMENT_HEADER_SIZE)
            except lz4.block.LZ4BlockError as e:
                raise ProtocolError('bad LZ4 block: %s' % e) from e
            if len(rest) != header.uncompressed_length - SEGMENT_HEADER_SIZE:
                raise ProtocolError('LZ4 block decodes to a wrong length')
            body = body[:SEGMENT_HEADER_SIZE] + rest
            head = pack_packet_header(header.session_id, header.packet_count, len(body),
                                      header.segments)
        return parse_request(head + body)

    def _serve_one(self):
        try:
            header, segments = self._read_request()
        except ProtocolError as e:
            self._send(build_reply(self.session_id, 0, [error_segment(
                [(ERR_PROTOCOL[0], ERR_PROTOCOL[1], LEVEL_FATAL, '%s: %s' % (ERR_PROTOCOL[2], e))])]))
            self._drop_rest(getattr(e, 'unread', 0))
            raise Closed()
        if not segments:
            self._reply(header, [error_segment([_entry(sql_error(ERR_PROTOCOL, 'no segment'))])])
            return
        seg = segments[0]
        mt = seg.message_type
        if self.state == 'connected' and mt != MT.PING:
            problem = self._check_header(header)
            if problem:
                self._reply(header, [error_segment([(ERR_PROTOCOL[0], ERR_PROTOCOL[1], LEVEL_FATAL,
                                                     problem)])])
                raise Closed()
        if mt == MT.AUTHENTICATE and self.state == 'new':
            self._arm_user_faults(seg)
        fired = self.faults.take(mt)
        kinds = {f.kind: f for f in fired}
        self.cancel_event.clear()
        self.timed_out = False
        self.in_request.set()
        timer = self._start_query_timeout(seg)
        try:
            self._serve_request(header, seg, mt, kinds)
        finally:
            if timer is not None:
                timer.cancel()

    def _drop_rest(self, unread):
        """The answer to a refused request is followed by the end of what the
        server sends; the rest of the request is read and dropped, so that the
        client's send completes and it reads the answer (a close with bytes
        left unread would reset the connection under it)."""
        if not unread:
            return
        try:
            self.sock.shutdown(socket.SHUT_WR)
            while unread > 0:
                chunk = self.sock.recv(min(unread, RECV_CHUNK))
                if not chunk:
                    return
                unread -= len(chunk)
        except OSError:
            pass

    def _start_query_timeout(self, seg):
        """The query time-out (seconds) a request carries in its statement context."""
        part = seg.find(PK.STATEMENTCONTEXT)
        try:
            seconds = int(read_options(part).get(5, 0)) if part is not None else 0
        except ProtocolError:
            seconds = 0
        if seconds <= 0:
            return None
        timer = threading.Timer(seconds, self._on_query_timeout)
        timer.daemon = True
        timer.start()
        return timer

    def _on_query_timeout(self):
        self.timed_out = True
        self.cancel()

    def _cancelled_error(self):
        return sql_error(ERR_TIMEOUT if self.timed_out else ERR_CANCELLED)

    def _after_cancel(self):
        """The transaction flags of a cancelled request's answer. A cancel's
        answer says the transaction was rolled back, so it is, whatever SQLite
        kept; a time-out's answer does not, and the flags tell what SQLite did."""
        sql = self.sql
        if sql is None or self.state != 'connected':
            return []
        if self.timed_out:
            return [self._transaction_part(rolled_back=True)] if sql.ended_unseen() else []
        # Spent: the rollback must not be cancelled in turn.
        self.cancel_event.clear()
        self._roll_back_transaction()
        return [self._transaction_part(rolled_back=True)]

    def _serve_request(self, header, seg, mt, kinds):
        if 'close_after_read' in kinds:
            raise Closed()
        if 'expect_context' in kinds or 'expect_request' in kinds:
            problem = self._check_context(seg) if 'expect_context' in kinds else None
            problem = problem or self._check_request(seg, kinds.get('expect_request'))
            if problem:
                self._reply(header, [error_segment([_entry(sql_error(ERR_PROTOCOL, problem))])], kinds)
                return
        if 'silent' in kinds:
            if 'notify' in kinds:
                # The request is read: the test acts on the client's wait.
                self.server.note_event('notified')
            self._wait_silently()
        if 'delay' in kinds and not self._delay(kinds['delay']):
            if self.stop_event.is_set():
                raise Closed()
            with self._sql_locked(mt, seg):
                parts = self._after_cancel()
            self._reply(header, [error_segment([_entry(self._cancelled_error())], parts=parts)], kinds)
            return
        if mt == MT.PING:
            if 'ignore_ping' not in kinds:
                self._send(self._ping_packet())
            return
        if 'error' in kinds:
            f = kinds['error']
            parts = ()
            if f.int('rollback', 0):
                # As a server that ends the transaction with the error (a deadlock): rolled back, and the
                # reply's TRANSACTIONFLAGS say so.
                with self._sql_locked(mt, seg):
                    self._roll_back_transaction()
                    parts = [self._transaction_part(rolled_back=True)]
            self._reply(header, [error_segment([(f.int('code', 1), f.str('sqlstate', 'HY000'),
                                                 f.int('level', 1), f.str('text', 'injected error'))],
                                               parts=parts)],
                        kinds)
            return
        self._telling = None
        with self._sql_locked(mt, seg):
            reply = self._rolled_back_answer(mt, seg)
            if reply is None:
                reply = self._serve_locked(seg, mt, kinds)
        telling = self._telling
        told_before = telling.ended if telling is not None else False
        if telling is not None:
            # The client hears: it ends the transaction on all its sessions, and
            # its next request may reach another member before this thread runs
            # again. Unless the answer cannot go (a session killed before it).
            telling.ended = True
        try:
            if reply is not None:
                self._reply(header, reply, kinds)
        except OSError:
            if telling is not None:
                telling.ended = told_before
            raise
        if mt == MT.DISCONNECT:
            raise Closed()

    @contextlib.contextmanager
    def _sql_locked(self, mt, seg):
        """Joined sessions run on the first session's SQLite connections, which
        take one thread at a time: a request holds the lock of the SQL session
        it runs in (a fetch: the one its cursor lives in) until its answer is
        made. Sending it waits for nobody."""
        while True:
            sql = self._sql_of_request(mt, seg)
            if sql is None:
                yield
                return
            with sql.lock:
                # Another session's transaction end may have moved this one meanwhile.
                if sql is self._sql_of_request(mt, seg):
                    yield
                    return

    def _sql_of_request(self, mt, seg):
        if mt in _FETCHES:
            rs = seg.find(PK.RESULTSETID)
            if rs is not None and len(rs.data) >= 8:
                return self.cursor_homes.get(rs.data[:8], self.sql)
        if mt == MT.CLOSERESULTSET:
            return None   # each cursor under the lock of its own home
        return self.sql

    def _rolled_back_answer(self, mt, seg):
        """The answer of a member's request once another member of its written
        distributed transaction dropped, rolling it back, or None. The first
        write or commit of any member left answers so (a join with the old
        token too, _xa_join), and once that answer went the transaction is
        over for all of them: the client's requests after it are a new
        transaction's. A commit or rollback the client sends first ends it
        as well; reads run on."""
        mark = self.rolled_back
        if mark is None or self.state != 'connected':
            return None
        ending = self._ending(mt, seg)
        if mark.ended or ending == 'rollback' or mt in (MT.XASTART, MT.XOPENXASTART):
            self.rolled_back = None
            mark.ended = mark.ended or ending == 'rollback'
            return None
        if ending is None and not (mt in _RUN_IN_TRANSACTION and self._writes(mt, seg)):
            return None
        self.rolled_back = None
        self._telling = mark
        if self.sql is not None and self.sql.conn.in_transaction:
            self._roll_back_transaction()
        return [error_segment([_entry(sql_error(xa.ERR_LOST_MEMBER))],
                              parts=[self._transaction_part(rolled_back=True)])]

    def _statement_of(self, seg):
        sid = seg.find(PK.STATEMENTID)
        if sid is None or self.own_sql is None:
            return None
        return self.own_sql.statements.get(sid.data[:8])

    def _ending(self, mt, seg):
        """'commit' or 'rollback' for a request that ends the transaction (as
        its request or as SQL), else None."""
        if mt in (MT.COMMIT, MT.ROLLBACK):
            return 'commit' if mt == MT.COMMIT else 'rollback'
        if mt == MT.EXECUTEDIRECT:
            command = seg.find(PK.COMMAND)
            if command is None:
                return None
            # Read as the statement runs: comments are no words of it.
            text = ''.join(t for kind, t in _scan(cesu8_decode(command.data)) if kind != 'comment')
            m = _END_TRANSACTION.match(' '.join(text.strip().rstrip(';').split()))
            return m.group(1).lower() if m else None
        if mt == MT.EXECUTE:
            p = self._statement_of(seg)
            if p is not None and p.function_code in (FC.COMMIT, FC.ROLLBACK):
                return 'commit' if p.function_code == FC.COMMIT else 'rollback'
        return None

    def _writes(self, mt, seg):
        """The request writes (rows or the schema); a query, a setting or a
        procedure call does not."""
        if mt == MT.EXECUTEDIRECT:
            command = seg.find(PK.COMMAND)
            return command is not None and first_keyword(cesu8_decode(command.data)) in _WRITE_KEYWORDS
        if mt in (MT.EXECUTE, MT.INSERTNEXTPARAMETER):
            p = self._statement_of(seg)
            return p is not None and first_keyword(p.sql) in _WRITE_KEYWORDS
        return True

    def _serve_locked(self, seg, mt, kinds):
        self._piggy_back(seg)
        self._request_kinds = kinds
        # An autocommitted request is one statement: its writes are stored when
        # it completed and the reply is about to go, else none of them.
        statement = self.sql if seg.commit and self.state == 'connected' and self.sql is not None else None
        if statement is not None:
            statement.begin_statement()
        try:
            reply = self._dispatch(mt, seg, kinds)
            if statement is not None:
                ending, statement = statement, None
                self._end_statement(ending)
        except SqlError as e:
            parts = list(getattr(e, 'parts', ()))
            if e.code == ERR_CANCELLED[0]:
                e = self._cancelled_error()
                parts += self._after_cancel()
            elif self.sql is not None and self.sql.ended_unseen():
                # SQLite took the transaction back with the failed statement.
                parts.append(self._transaction_part(rolled_back=True))
            reply = [error_segment([_entry(e)], parts=parts)]
        except (ProtocolError, UnicodeDecodeError) as e:
            reply = [error_segment([_entry(sql_error(ERR_PROTOCOL, str(e)))])]
        except Closed:
            raise
        except Exception as e:     # a server fault answers this request only
            log.exception('request failed')
            reply = [error_segment([(ERR_PROTOCOL[0], ERR_PROTOCOL[1], 1,
                                     'internal error of the test server: %s' % e)])]
        finally:
            if statement is not None:
                statement.end_statement(False)
        return reply

    def _end_statement(self, sql):
        if self._dropped():
            sql.end_statement(False)
            raise Closed()
        sql.end_statement(True)

    def _check_header(self, header):
        if header.session_id != self.session_id:
            return 'invalid session id %d (expected %d)' % (header.session_id, self.session_id)
        if header.packet_count != self.expected_count:
            return 'invalid packet count %d (expected %d)' % (header.packet_count, self.expected_count)
        self.expected_count += 1
        return None

    def _reply(self, header, segments, kinds=None):
        kinds = kinds or {}
        if 'warning' in kinds and segments and segments[0].kind == SEG_REPLY:
            f = kinds['warning']
            seg = segments[0]
            warning = error_segment([(f.int('code', 1), f.str('sqlstate', '01000'), LEVEL_WARNING,
                                      f.str('text', 'injected warning'))], seg.function_code, seg.parts)
            segments = [warning] + segments[1:]
        if 'fallback_routing' in kinds and segments and segments[0].kind == SEG_REPLY:
            _ask_fallback_routing(segments[0])
        if 'session_changes' in kinds and segments and segments[0].kind == SEG_REPLY:
            change = kinds['session_changes']
            self._tell_session_changes(segments[0], change.str('schema', 'CHANGED'),
                                       change.int('isolation', 0) if 'isolation' in change.params else None)
        session_id = self.session_id if self.state == 'connected' else 0
        data = build_reply(session_id, header.packet_count, segments)
        if 'malformed' in kinds:
            fault = kinds['malformed']
            variant = fault.str('variant', 'short_part')
            if variant == 'announce_silent':
                # Only the header of a reply announcing varpart bytes, then nothing.
                out = bytearray(data[:PACKET_HEADER_SIZE + SEGMENT_HEADER_SIZE])
                struct.pack_into('<I', out, 12, fault.int('varpart', 0x7fffffc0))
                self._send(bytes(out))
                self._wait_silently()
            data = _malform(data, variant, fault)
        elif 'compress' in kinds:
            data = _compress(data)
        if 'close_mid_reply' in kinds:
            n = kinds['close_mid_reply'].int('bytes', len(data) // 2)
            self._send(data[:n])
            raise Closed()
        if 'split_reply' in kinds:
            self._send_split(data, kinds['split_reply'])
            return
        if 'hold_reply' in kinds:
            self._hold_reply()
        self._send(data)
        if 'notify' in kinds:
            self.server.note_event('notified')
        if 'reset_after_reply' in kinds:
            self._reset()
        if 'hold_reply' in kinds:
            raise Closed()   # the client can send no more
        if 'stop_reading' in kinds:
            self._stop_reading()

    def _stop_reading(self):
        """Reads nothing more, so that the client's next large request fills the
        socket's buffers and its send waits; ends when the session is killed, the
        server stops, or the client goes away with nothing left unread."""
        while not self.stop_event.wait(0.2):
            try:
                # Peeking leaves the bytes where they are: the buffers stay full.
                if not self.sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT):
                    break
            except BlockingIOError:
                continue
            except OSError:
                break
        raise Closed()

    def _hold_reply(self):
        """Keeps the reply until the client has shut its sending side, as when
        its network broke while the reply was on its way; the server tells the
        test that it holds one (await_held). Plain TCP only (the end is peeked)."""
        self.server.note_held_reply()
        while self.sock.recv(1, socket.MSG_PEEK):
            self._read_request()   # a further request is read and ignored
        if self.stop_event.is_set():
            raise Closed()

    def _reset(self):
        """Close with a reset (RST) instead of a FIN: the peer's next send fails."""
        if self.own_sql is not None:
            self.server.xa.drop_branches(self)
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            self.sock.close()
        except OSError:
            pass
        raise Closed()

    def _send_split(self, data, fault):
        """The reply with ping replies and junk glued to it, cut at other places
        than the packet bounds: each piece arrives on its own (TCP_NODELAY)."""
        ping = self._ping_packet()
        junk = fault.int('junk', 0)
        out = ping * fault.int('pings', 0) + data + ping * fault.int('pings_after', 0) + b'\xee' * junk
        step = fault.int('bytes', 0) or len(out)
        pause = fault.int('pause', 2) / 1000.0
        for at in range(0, len(out), step):
            if at and self.stop_event.wait(pause):
                raise Closed()
            self._send(out[at:at + step])
        if junk:
            raise Closed()

    def _ping_packet(self):
        seg = Segment(kind=SEG_REPLY, function_code=FC.PING)
        return build_reply(self.session_id, 0, [seg])

    def _wait_silently(self):
        """Answer nothing until the client goes away or the session is killed."""
        while not self.stop_event.is_set():
            readable, _, _ = select.select([self.sock], [], [], 0.2)
            if readable and isinstance(self.sock, ssl.SSLSocket):
                # TLS cannot peek: the next request (or the end) is read at once.
                try:
                    self._read_request()
                except (ProtocolError, OSError):
                    break
                continue
            if readable:
                try:
                    if not self.sock.recv(1, socket.MSG_PEEK):
                        break
                except OSError:
                    break
                # A further request while silent is read and ignored as well.
                try:
                    self._read_request()
                except ProtocolError:
                    break
        raise Closed()

    def _delay(self, fault):
        """Wait ms, sending ping replies in between; False when cancelled."""
        total = fault.int('ms', 1000) / 1000.0
        pings = fault.int('pings', 0)
        step = total / (pings + 1)
        for i in range(pings + 1):
            if self.cancel_event.wait(step):
                return False
            if i < pings:
                self._send(self._ping_packet())
        return not self.cancel_event.is_set()

    # -------------------------------------------------------- piggy-backed parts

    def _arm_user_faults(self, seg):
        try:
            params = authcodec.decode(seg.find(PK.AUTHENTICATION).data)
            user = self.server.find_user(params[0].decode('utf-8', 'replace'))
        except (AttributeError, authcodec.CodecError, IndexError):
            return
        if user is not None:
            for line in user.faults:
                self.faults.arm(faults.parse(line))

    def _piggy_back(self, seg):
        for part in seg.parts:
            if part.kind == PK.CLIENTINFO:
                for key, value in read_pairs(part):
                    k = cesu8_decode(key) if key is not None else ''
                    if value is None:
                        self.session_variables.pop(k, None)
                    else:
                        self.session_variables[k] = cesu8_decode(value)
            elif part.kind == PK.DROPSTATEMENTID and self.own_sql is not None:
                for i in range(part.argc):
                    self.own_sql.drop_statement(part.data[8 * i:8 * i + 8])

    # -------------------------------------------------------- dispatch

    def _dispatch(self, mt, seg, kinds):
        if mt == MT.DBCONNECTINFO:
            return self._db_connect_info(seg, kinds)
        if mt == MT.AUTHENTICATE:
            return self._authenticate(seg, kinds)
        if mt == MT.CONNECT:
            return self._connect(seg, kinds)
        if self.state != 'connected':
            raise sql_error(ERR_PROTOCOL, 'request before logon')
        handler = {
            MT.EXECUTEDIRECT: self._execute_direct,
            MT.PREPARE: self._prepare,
            MT.EXECUTE: self._execute,
            MT.INSERTNEXTPARAMETER: self._execute,
            MT.EXECUTEITAB: self._execute_itab,
            MT.TARQSTREAM: self._tarq_stream,
            9: self._itab_write_answer,
            MT.FETCHNEXTITAB: self._fetch_next_itab,
            MT.INSERTNEXTITAB: self._insert_next_itab,
            MT.READLOB: self._read_lob,
            MT.WRITELOB: self._write_lob,
            MT.FINDLOB: self._find_lob,
            MT.FETCHNEXT: self._fetch_next,
            MT.FETCHFIRST: self._fetch_scroll,
            MT.FETCHABSOLUTE: self._fetch_scroll,
            MT.FETCHRELATIVE: self._fetch_scroll,
            MT.CLOSERESULTSET: self._close_result_set,
            MT.DROPSTATEMENTID: self._drop_statement,
            MT.COMMIT: self._commit,
            MT.ROLLBACK: self._rollback,
            MT.DISCONNECT: self._disconnect,
            MT.XASTART: self._xa_start,
            MT.XAJOIN: self._xa_join,
            MT.XOPENXASTART: self._xopen,
            MT.XOPENXAEND: self._xopen,
            MT.XOPENXAPREPARE: self._xopen,
            MT.XOPENXACOMMIT: self._xopen,
            MT.XOPENXAROLLBACK: self._xopen,
            MT.XOPENXARECOVER: self._xopen,
            MT.XOPENXAFORGET: self._xopen,
        }.get(mt)
        if handler is None:
            raise sql_error(ERR_NOT_SUPPORTED, 'message type %d' % mt)
        return handler(seg) if handler != self._fetch_scroll else handler(seg, mt)

    # -------------------------------------------------------- logon

    def _new_sql(self, dfv):
        sql = SqlSession(self.server.database, dfv, self.user.name)
        if getattr(self, 'cse_version', 0):
            sql.enable_cse()
        # A cancel ends running SQL at its next progress check: the statement
        # of the session whose thread runs it (a joined session runs in another's).
        sql.conn.set_progress_handler(_cancel_requested, 1000)
        # The requests this session has read since its logon, the current one
        # included (pings not counted): tests see whether a client sent anything.
        sql.conn.create_function('SESSION_REQUESTS', 0, lambda: self.expected_count)
        return sql

    def _db_connect_info(self, seg, kinds):
        part = seg.find(PK.DBCONNECTINFO)
        opts = read_options(part) if part is not None else {}
        name = opts.get(1, b'').decode('utf-8', 'replace')
        records = []
        tenant = self.server.config.tenants.get(name.upper())
        if 'dbconnectinfo_raw' in kinds:
            f = kinds['dbconnectinfo_raw']
            raw = Part(PK.DBCONNECTINFO, bytes.fromhex(f.str('data')), f.int('argc', 1))
            return [Segment(function_code=FC.NIL, parts=[raw])]
        if 'redirect' in kinds:
            f = kinds['redirect']
            records = [(2, T_STRING, f.str('host', self.server.config.host)),
                       (3, T_INT, f.int('port', self.port)), (4, T_BOOLEAN, False)]
        elif name.upper() == self.server.config.database_name.upper():
            records = [(4, T_BOOLEAN, True)]
        elif tenant is not None:
            records = [(2, T_STRING, tenant[0]), (3, T_INT, tenant[1]), (4, T_BOOLEAN, False)]
        else:
            records = [(4, T_BOOLEAN, False)]
        return [Segment(function_code=FC.NIL, parts=[options_part(PK.DBCONNECTINFO, records)])]

    def _authenticate(self, seg, kinds):
        if self.state == 'gss':
            return self._gss_step(seg, kinds)
        if self.state != 'new':
            raise sql_error(ERR_PROTOCOL, 'unexpected AUTHENTICATE')
        if 'redirect' in kinds:
            return self._redirect(kinds['redirect'])
        if 'wrong_password' in kinds:
            self._refuse()
        part = seg.find(PK.AUTHENTICATION)
        if part is None:
            raise sql_error(ERR_PROTOCOL, 'no AUTHENTICATION part')
        try:
            params = authcodec.decode(part.data)
        except authcodec.CodecError as e:
            raise sql_error(ERR_PROTOCOL, 'authentication parameters: %s' % e)
        if len(params) < 3 or len(params) % 2 != 1:
            raise sql_error(ERR_PROTOCOL, 'authentication parameters: wrong count')
        offered = {params[i]: params[i + 1] for i in range(1, len(params), 2)}
        if b'GSS' in offered and self.server.config.kerberos is not None:
            return self._gss_start(offered[b'GSS'], kinds)
        name = params[0].decode('utf-8', 'replace')
        user = self.server.find_user(name)
        other = self._other_method(user, offered)
        if other is not None:
            return self._authenticate_other(other, name, user, offered[other])
        method = None
        verifier = None
        for m in scram.METHODS:
            if m in offered and (user is None or m in user.verifiers):
                method = m
                break
        if method is None:
            log.debug('no method for %r among %s', name, sorted(offered))
            raise SqlError(ERR_AUTHENTICATION[0], ERR_AUTHENTICATION[1], ERR_AUTHENTICATION[2])
        if user is not None:
            verifier = user.verifiers[method]
            salt, iterations = verifier.salt, verifier.iterations
        else:
            # Unknown users get a challenge all the same and fail at CONNECT.
            salt, iterations = secrets.token_bytes(16), scram.MIN_ITERATIONS
        server_nonce = secrets.token_bytes(48)
        if 'challenge' in kinds:
            # A hostile or broken server: the client must refuse it before CONNECT.
            f = kinds['challenge']
            salt = secrets.token_bytes(f.int('salt', len(salt)))
            iterations = f.int('iterations', iterations)
        challenge = [salt, server_nonce]
        if method == scram.SCRAMPBKDF2SHA256:
            challenge.append(struct.pack('>I', iterations))
        self._logon = (name, user, method, verifier, salt, server_nonce, offered[method])
        self.state = 'challenged'
        reply = authcodec.encode([method, authcodec.Nested(challenge)])
        return [Segment(function_code=FC.NIL, parts=[Part(PK.AUTHENTICATION, reply, 1)])]

    def _other_method(self, user, offered):
        """The method beside SCRAM to serve, or None: a cookie first, SCRAM for
        a user with verifiers, then tokens, certificates and the directory."""
        if logon_methods.SESSIONCOOKIE in offered:
            return logon_methods.SESSIONCOOKIE
        if user is not None and any(m in offered and m in user.verifiers for m in scram.METHODS):
            return None
        for method in (logon_methods.JWT, logon_methods.SAML, logon_methods.X509):
            if method in offered:
                return method
        if logon_methods.LDAP in offered and user is not None and user.ldap:
            return logon_methods.LDAP
        return None

    def _authenticate_other(self, method, name, user, data):
        methods = self.server.methods
        try:
            if method == logon_methods.SESSIONCOOKIE:
                owner = methods.cookie_user(data)
                if name.upper() != owner.upper():
                    raise Refused()
                self._logon = ('other', method, owner)
                reply = [method, b'']
            elif method in logon_methods.TOKEN_METHODS:
                # The token names the user; a logon name beside it is refused.
                subject = methods.token_subject(method, data)
                holder = self.server.find_user(subject)
                if name or holder is None or not holder.tokens:
                    raise Refused()
                self._logon = ('other', method, holder.name)
                reply = [method, holder.name.encode()]
            elif method == logon_methods.X509:
                nonce = methods.x509_nonce()
                self._logon = ('other', method, nonce)
                reply = [method, nonce]
            else:
                reply, server_nonce = methods.ldap_offer(data)
                self._logon = ('other', method, (user, server_nonce))
        except Refused:
            log.debug('logon refused at AUTHENTICATE', exc_info=True)
            self._refuse()
        self.state = 'challenged'
        return [Segment(function_code=FC.NIL, parts=[Part(PK.AUTHENTICATION, authcodec.encode(reply), 1)])]

    def _connect_other(self, seg):
        """The user and the AUTHENTICATION reply of a CONNECT that ends a logon
        beside SCRAM."""
        _, method, held = self._logon
        methods = self.server.methods
        part = seg.find(PK.AUTHENTICATION)
        try:
            params = authcodec.decode(part.data)
            if len(params) != 3 or params[1] != method:
                raise Refused()
            data = params[2]
            if method == logon_methods.SESSIONCOOKIE:
                return self.server.find_user(held), [method, b'']
            if method in logon_methods.TOKEN_METHODS:
                client_id = seg.find(PK.CLIENTID)
                cookie = methods.issue_cookie(held, client_id.data if client_id is not None else b'')
                return self.server.find_user(held), [method, cookie]
            if method == logon_methods.X509:
                subject = methods.x509_subject(data, held)
                user = self.server.find_certificate_user(subject)
                if user is None:
                    raise Refused()
                return user, [method, authcodec.Nested([user.name.encode()])]
            user, server_nonce = held
            methods.ldap_verify(user, methods.ldap_password(data, server_nonce))
            return user, [method, b'']
        except (AttributeError, authcodec.CodecError, Refused):
            log.debug('logon refused at CONNECT', exc_info=True)
            self._refuse()

    def _redirect(self, fault):
        """Logon answered with the DBCONNECTINFO part of another host; the logon starts over."""
        self.state = 'new'
        self._logon = None
        records = [(2, T_STRING, fault.str('host', self.server.config.host)),
                   (3, T_INT, fault.int('port', self.port)), (4, T_BOOLEAN, False)]
        return [Segment(parts=[options_part(PK.DBCONNECTINFO, records)])]

    def _refuse(self):
        self.state = 'new'
        self._logon = None
        raise SqlError(ERR_AUTHENTICATION[0], ERR_AUTHENTICATION[1], ERR_AUTHENTICATION[2])

    def _gss_start(self, token, kinds):
        from . import kerberos
        config = self.server.config
        self._gss = kerberos.Logon(config.kerberos, self.server.find_user, config.kerberos_announce)
        try:
            reply = self._gss.first(token)
        except (kerberos.Refused, authcodec.CodecError):
            self._refuse()
        self.state = 'gss'
        return [Segment(function_code=FC.NIL, parts=[Part(PK.AUTHENTICATION, reply, 1)])]

    def _gss_params(self, seg):
        part = seg.find(PK.AUTHENTICATION)
        try:
            return authcodec.decode(part.data)
        except (AttributeError, authcodec.CodecError):
            self._refuse()

    def _gss_step(self, seg, kinds):
        from . import kerberos
        try:
            reply = self._gss.step(self._gss_params(seg), no_mutual='kerberos_no_mutual' in kinds)
        except (kerberos.Refused, authcodec.CodecError):
            self._refuse()
        return [Segment(function_code=FC.NIL, parts=[Part(PK.AUTHENTICATION, reply, 1)])]

    def _gss_connect(self, seg, kinds):
        from . import kerberos
        if 'wrong_password' in kinds:
            self._refuse()
        try:
            user, auth_reply = self._gss.connect(self._gss_params(seg))
        except (kerberos.Refused, authcodec.CodecError):
            self._refuse()
        principal, delegated = self._gss.principal, self._gss.delegated
        self._gss = None
        parts = self._open_session(seg, kinds, user, auth_reply)
        # What the logon proved, for the tests: SELECT KERBEROS_PRINCIPAL(), KERBEROS_DELEGATED() FROM DUMMY
        self.sql.conn.create_function('KERBEROS_PRINCIPAL', 0, lambda: principal)
        self.sql.conn.create_function('KERBEROS_DELEGATED', 0, lambda: 'YES' if delegated else 'NO')
        return [Segment(function_code=FC.CONNECT, parts=parts)]

    def _connect(self, seg, kinds):
        if self.state == 'gss':
            return self._gss_connect(seg, kinds)
        if self.state != 'challenged':
            raise sql_error(ERR_PROTOCOL, 'unexpected CONNECT')
        if 'wrong_password' in kinds:
            self._refuse()
        if len(self._logon) == 3:   # a logon beside SCRAM
            user, auth_reply = self._connect_other(seg)
            return [Segment(function_code=FC.CONNECT,
                            parts=self._open_session(seg, kinds, user, authcodec.encode(auth_reply)))]
        name, user, method, verifier, salt, server_nonce, client_nonce = self._logon
        part = seg.find(PK.AUTHENTICATION)
        try:
            params = authcodec.decode(part.data)
            proof = authcodec.decode(params[2])[0]
        except (AttributeError, IndexError, authcodec.CodecError):
            self._refuse()
        if (user is None or params[0].decode('utf-8', 'replace') != name or params[1] != method
                or not scram.verify_client_proof(verifier.stored_key, proof, salt, server_nonce,
                                                 client_nonce)):
            self._refuse()
        proof_out = scram.server_proof(verifier.server_key, salt, server_nonce, client_nonce)
        auth_reply = [method, authcodec.Nested([proof_out])]
        if 'wrong_server_proof' in kinds:
            # An impostor that never knew the verifier: the client must not log on.
            if kinds['wrong_server_proof'].str('variant', 'flip') == 'missing':
                auth_reply = [method, b'']
            else:
                auth_reply = [method, authcodec.Nested([proof_out[:-1] + bytes([proof_out[-1] ^ 1])])]
        return [Segment(function_code=FC.CONNECT,
                        parts=self._open_session(seg, kinds, user, authcodec.encode(auth_reply)))]

    def _open_session(self, seg, kinds, user, auth_reply):
        """The session of a user who logged on; the CONNECT reply's parts."""
        options_in = seg.find(PK.CONNECTOPTIONS)
        client_options = read_options(options_in) if options_in is not None else {}
        dfv = min(replies.requested_data_format(client_options), self.server.config.max_data_format)
        self.user = user
        self.cse_version = replies.cse_version(self.server.config, client_options)
        self.sql = self.own_sql = self._new_sql(dfv)
        self.session_id = self.server.new_session_id()
        self.connection_id = self.server.register(self)
        self.expected_count = 0
        self.state = 'connected'
        parts = [
            Part(PK.AUTHENTICATION, auth_reply, 1),
            replies.connect_options(self.server.config, client_options, self.connection_id, dfv,
                                    kinds['other_dbsid'].str('system_id', 'OTHER')
                                    if 'other_dbsid' in kinds else None),
            replies.topology(self.server.config.host, self.server.ports, self.port,
                             kinds['forwarded_port'].int('port', 1) if 'forwarded_port' in kinds else None,
                             self.server.config.secondary_ports, self.server.master_port),
        ]
        if user.session_variables:
            parts.append(pairs_part(PK.SESSIONVARIABLE, [(k.encode(), v.encode()) for k, v in
                                                         sorted(user.session_variables.items())]))
        return parts

    # -------------------------------------------------------- SQL

    def _check_context(self, seg):
        """What is wrong with the statement context and profile a request hands back."""
        if self.sequence != 0:
            part = seg.find(PK.STATEMENTCONTEXT)
            info = read_options(part).get(1) if part is not None else None
            if info != struct.pack('<Q', self.sequence):
                return 'statement context %r, expected sequence %d' % (info, self.sequence)
        profile = seg.find(PK.PROFILE)
        if profile is not None:
            if profile.argc != 2 or len(profile.data) < 20 or profile.data[0:2] != b'\x00\x04' \
                    or profile.data[10:12] != b'\x01\x04':
                return 'profile part %r' % bytes(profile.data)
            durations = struct.unpack_from('<q', profile.data, 2)[0], struct.unpack_from('<q', profile.data, 12)[0]
            if min(durations) < 0:
                return 'profile durations %r' % (durations,)
        return None

    @staticmethod
    def _check_request(seg, fault):
        """What differs between a request's start and what the expect_request fault names."""
        if fault is None:
            return None
        kinds = []
        for part in seg.parts:
            if part.kind == PK.PARAMETERS:
                break
            kinds.append(part.kind)
        if 'parts' in fault.params:
            want = [int(k) for k in fault.str('parts').split(',') if k]
            if kinds != want:
                return 'parts %r, expected %r' % (kinds, want)
        if 'commit' in fault.params and int(seg.commit) != fault.int('commit', 0):
            return 'commit flag %d, expected %d' % (int(seg.commit), fault.int('commit', 0))
        if 'options' in fault.params and seg.command_options != fault.int('options', 0):
            return 'command options %d, expected %d' % (seg.command_options, fault.int('options', 0))
        if 'drops' in fault.params:
            drops = sum(part.argc for part in seg.find_all(PK.DROPSTATEMENTID))
            if drops != fault.int('drops', 0):
                return '%d statement ids dropped, expected %d' % (drops, fault.int('drops', 0))
        if 'id' in fault.params:
            part = seg.find(PK.STATEMENTID)
            sid = bytes(part.data[:8]).hex() if part is not None else ''
            if sid != fault.str('id').lower():
                return 'statement id %r, expected %r' % (sid, fault.str('id').lower())
        if 'timeout' in fault.params:
            part = seg.find(PK.STATEMENTCONTEXT)
            timeout = int(read_options(part).get(5, 0)) if part is not None else 0
            if timeout != fault.int('timeout', 0):
                return 'query time-out %d, expected %d' % (timeout, fault.int('timeout', 0))
        return None

    def _statement_context(self, started):
        self.sequence += 1
        return replies.statement_context(self.sequence, int((time.monotonic() - started) * 1e6))

    def _tell_session_changes(self, seg, schema, isolation):
        """A reply that also tells what changed in the session: its STATEMENT
        CONTEXT names the current schema (option 3), its TRANSACTION FLAGS an
        isolation level (option 2) when one is given, and the session's
        topology comes again, as at logon."""
        _append_option(seg, PK.STATEMENTCONTEXT, option(3, T_STRING, schema.encode('utf-8')))
        if isolation is not None:
            _append_option(seg, PK.TRANSACTIONFLAGS, option(2, T_INT, isolation))
        seg.parts.append(replies.topology(self.server.config.host, self.server.ports, self.port, None,
                                          self.server.config.secondary_ports, self.server.master_port))

    def _transaction_part(self, committed=False, rolled_back=False, ddl=None):
        sql = self.sql
        return replies.transaction_flags(committed, rolled_back, sql.write_transaction,
                                         sql.in_transaction and not sql.write_transaction, ddl)

    def _special(self, text, seg):
        """Statements the library issues itself; None when text is ordinary SQL."""
        t = ' '.join(text.strip().rstrip(';').split())
        m = _END_TRANSACTION.match(t)
        if m:
            # COMMIT / ROLLBACK sent as SQL: answered as the requests of the same name.
            return (self._commit if m.group(1).upper() == 'COMMIT' else self._rollback)(seg)[0]
        m = _ISOLATION.match(t)
        if m:
            self.sql.isolation_level = ' '.join(m.group(1).upper().split())
            return Segment(function_code=FC.NIL)
        m = _DDL_AUTOCOMMIT.match(t)
        if m:
            self.sql.ddl_autocommit = m.group(1).upper() == 'ON'
            return Segment(function_code=FC.NIL,
                           parts=[self._transaction_part(ddl=self.sql.ddl_autocommit)])
        m = _SET_SCHEMA.match(t)
        if m:
            name = m.group(1)
            self.sql.schema = name[1:-1].replace('""', '"') if name.startswith('"') else name.upper()
            return Segment(function_code=FC.NIL)
        m = _CANCEL.match(t)
        if m:
            target = self.server.find_session(int(m.group(2)))
            if target is None:
                raise sql_error(ERR_UNKNOWN_SESSION, m.group(2))
            if m.group(1).upper() == 'CANCEL':
                target.cancel()
            else:
                target.kill()
            return Segment(function_code=FC.NIL)
        m = _SET_OPTION.match(t)
        if m:
            name, value = ' '.join(m.group(1).upper().split()), m.group(2).upper()
            if name == 'RESULT CHUNK ROWS':
                if not value.isdigit():
                    raise SqlError(257, '42000', 'chunk rows must be a number')
                self.chunk_rows = int(value)
            elif name == 'WORKLOAD REPLAY':
                self.workload_replay = value == 'ON'
            elif name == 'FIXED PARAMETERS':
                self.sql.fixed_parameters = value == 'ON'
            elif name == 'COUNTED VOLUME LISTS':
                self.counted_volumes = value == 'ON'
            elif name == 'INOUT PARAMETERS':
                self.inout_parameters = value == 'ON'
            elif name == 'SECONDARY LOCATIONS':
                self.secondary_locations = value == 'ON'
            else:
                self.deferred_row_count = value == 'ON'
            return Segment(function_code=FC.NIL)
        m = _XA_HEURISTIC.match(t)
        if m:
            self.server.xa.complete_heuristically(m.group(1).upper() == 'COMMIT')
            return Segment(function_code=FC.NIL)
        m = _PRINT.match(t)
        if m:
            texts = [x.replace("''", "'") for x in re.findall(r"'((?:[^']|'')*)'", m.group(1))]
            lines = [[(1, T_STRING, x)] for x in texts]
            return Segment(function_code=FC.NIL, parts=[multiline_options_part(PK.SQLPRINTOPTIONS, lines)])
        m = _SET_FAULT.match(t)
        if m:
            try:
                self.faults.arm(faults.parse(m.group(1).replace("''", "'")))
            except faults.FaultError as e:
                raise SqlError(257, '42000', 'invalid fault: %s' % e)
            return Segment(function_code=FC.NIL)
        if _CURRENT_USER.match(t):
            text = 'SELECT CURRENT_USER() AS CURRENT_USER FROM DUMMY'
        return text

    def _fetch_size(self, seg, default):
        part = seg.find(PK.FETCHSIZE)
        size = default
        if part is not None and len(part.data) >= 4:
            size = max(struct.unpack_from('<i', part.data)[0], 1)
        return min(size, self.chunk_rows) if self.chunk_rows > 0 else size

    def _result_segment(self, outcome, seg, started, autocommit, with_metadata=True):
        parts = []
        if outcome.cursor is not None:
            cursor = outcome.cursor
            if with_metadata:
                parts.append(replies.resultset_metadata(cursor.columns, self._extended()))
            parts.append(Part(PK.RESULTSETID, cursor.id, 1))
            self._keep_cursor(cursor)
            if self.workload_replay:
                parts.append(replies.workload_replay('H' + cursor.id.hex().upper()))
            if self.server.config.scrollable and seg.command_options & CMDOPT_SCROLLABLE:
                # Scrollable: every row stays reachable until the client closes it.
                cursor.scrollable = True
                parts.append(replies.scroll_chunk(cursor, 1, self._fetch_size(seg, DEFAULT_FETCH_SIZE), self.lobs))
            else:
                chunk, exhausted = replies.result_chunk(cursor, self._fetch_size(seg, DEFAULT_FETCH_SIZE), True,
                                                         self.lobs)
                parts.append(chunk)
                if exhausted:
                    self._close_cursor(cursor.id)
        elif outcome.rows_affected is not None:
            parts.append(replies.rows_affected([-1 if self.deferred_row_count else outcome.rows_affected]))
        if outcome.reply_options:
            parts.append(multiline_options_part(PK.SQLREPLYOPTIONS, outcome.reply_options))
        if self.workload_replay and outcome.cursor is None:
            parts.append(replies.workload_replay())
        if outcome.ended is not None:
            # Ended by the statement itself: the flags say how, as for the requests of that name.
            self.lobs.release()
            self.server.xa.end_distributed(self.sql)
            parts.append(self._transaction_part(committed=outcome.ended == 'commit',
                                                rolled_back=outcome.ended == 'rollback'))
        elif not autocommit:
            parts.append(self._transaction_part())
        parts.append(self._statement_context(started))
        return Segment(function_code=outcome.function_code, parts=parts)

    def _extended(self):
        """Metadata carries encryption flags once client-side encryption is on."""
        return bool(getattr(self, 'cse_version', 0))

    def _command_text(self, seg):
        part = seg.find(PK.COMMAND)
        if part is None:
            raise sql_error(ERR_PROTOCOL, 'no COMMAND part')
        return cesu8_decode(part.data)

    def _execute_direct(self, seg):
        started = time.monotonic()
        text = self._command_text(seg)
        mdx = _MDX.match(text)
        if mdx:
            text = mdx.group(1)
        text = self._special(text, seg)
        if isinstance(text, Segment):
            return [text]
        text = self._partition_ddl(text)
        if isinstance(text, Segment):
            return [text]
        queries = _select_batch(text)
        if queries:
            return [self._several_results(queries, seg, started)]
        outcome = self.sql.execute(text, (), autocommit=seg.commit)
        return [self._result_segment(outcome, seg, started, seg.commit)]

    def _several_results(self, queries, seg, started):
        """One reply holding the results of several queries, each with its
        metadata, id and first rows, in the order of the text."""
        tail_kinds = (PK.STATEMENTCONTEXT, PK.TRANSACTIONFLAGS)
        parts = []
        last = None
        for q in queries:
            last = self._result_segment(self.sql.execute(q, (), autocommit=seg.commit), seg, started, seg.commit)
            parts += [p for p in last.parts if p.kind not in tail_kinds]
        parts += [p for p in last.parts if p.kind in tail_kinds]
        return Segment(function_code=last.function_code, parts=parts)

    def _next_table_name(self):
        self.table_names += 1
        return 'qesa_tp_%d' % self.table_names

    def _prepare(self, seg):
        if _MDX.match(self._command_text(seg)):
            raise sql_error(ERR_GENERAL, _MDX_REFUSAL)
        text = partitions.COUNTS_TABLE.sub(lambda m: self.server.partitions.counts_sql(), self._command_text(seg))
        text, layout = tableparams.rewrite(text, self._next_table_name)
        if layout is not None:
            tableparams.create_tables(self.sql.conn, layout)
        # Kept by this session wherever its statements run: a transaction it
        # joined or an XA branch ends, its prepared statements stay.
        p = self.sql.prepare(text, self.own_sql.statements)
        p.table_layout = layout
        p.text = text
        parts = [Part(PK.STATEMENTID, p.id, 1)]
        parts += self._parameter_description(p)
        if p.columns:
            parts.append(replies.resultset_metadata(p.columns, self._extended()))
        parts += self._partition_description(p)
        return [Segment(function_code=p.function_code, parts=parts)]

    def _parameter_description(self, p):
        """The PARAMETERMETADATA part of a prepared statement (none without parameters)."""
        if p.table_layout is not None:
            types, modes = tableparams.describe(p, p.table_layout, self.sql.dfv)
            return [replies.parameter_metadata(types, self._extended(), modes)]
        if p.param_types:
            return [replies.parameter_metadata(p.param_types, self._extended(), p.modes,
                                               inout=self.inout_parameters)]
        return []

    def _altered_description(self, p, fault):
        """A PARAMETERMETADATA part that no longer fits the statement, which stays as it
        is on the server: count=N parameters (the last one repeated or dropped), and
        parameter param=K (1-based, default 1) with type code type=N and mode byte mode=N."""
        types = list(p.param_types or [ColumnType(TC.INT, 10)])
        modes = list(getattr(p, 'modes', None) or [procedures.MODE_IN] * len(types))
        count = fault.int('count', len(types))
        while len(types) < count:
            types.append(types[-1])
            modes.append(modes[-1])
        del types[count:], modes[count:]
        k = fault.int('param', 1) - 1
        if 0 <= k < len(types):
            if 'type' in fault.params:
                types[k] = ColumnType(fault.int('type', 0), types[k].length, types[k].fraction)
            if 'mode' in fault.params:
                modes[k] = fault.int('mode', procedures.MODE_IN)
        return replies.parameter_metadata(types, self._extended(), modes, inout=self.inout_parameters)

    def _partition_description(self, p):
        """TABLE LOCATION and PARTITION INFO of a statement on a partitioned table, as
        its table is partitioned now; the statement's routing follows."""
        described = partitions.describe(self.server.partitions, p.text, _scan, _split_top,
                                        self.sql._table_columns)
        if described is None:
            p.routing = p.partition_info = None
            return []
        scheme, p.routing, parameters = described
        # Both parts name the volumes by the sites of the topology; a site id the
        # topology does not know would leave the client without a session for them.
        words = replies.data_volume_words(len(self.server.ports), self.server.config.secondary_ports,
                                          self.secondary_locations)
        parts = [partitions.table_location_part(words)]
        if parameters is not None:
            p.partition_info = partitions.partition_info_part(scheme, parameters, words, self.counted_volumes)
            if 'no_partition_info' not in (getattr(self, '_request_kinds', {}) or {}):
                parts.append(p.partition_info)
        return parts

    def _stale(self, p, text, parts=()):
        """Error 716: the statement's parameters were described anew; the reply
        carries the new description (empty without parameters), and the same
        statement id runs again. Table rows collected for it are dropped."""
        self.table_rows.pop(p.id, None)
        e = SqlError(ERR_STALE_METADATA[0], ERR_STALE_METADATA[1], text)
        e.parts = (self._parameter_description(p) or [replies.parameter_metadata([], self._extended())]) + list(parts)
        return e

    def _partition_ddl(self, text):
        """Partition clauses of CREATE TABLE, repartitions and the count table."""
        registry = self.server.partitions
        text = partitions.COUNTS_TABLE.sub(lambda m: registry.counts_sql(), text)
        try:
            sql, repartition_only = registry.ddl(text)
        except partitions.PartitionError as e:
            raise SqlError(257, '42000', str(e))
        if repartition_only:
            return Segment(function_code=FC.DDL)
        m = re.match(r'^\s*DROP\s+TABLE\s+"?([\w.]+)"?\s*$', sql, re.I)
        if m:
            registry.drop(m.group(1))
        return sql

    def _count_partitioned(self, p, rows):
        """Per-volume counts of an EXECUTE on a partitioned table; 716 when
        the table was repartitioned after the statement was prepared."""
        routing = getattr(p, 'routing', None)
        if routing is None:
            return
        registry = self.server.partitions
        scheme = registry.scheme(routing.table)
        if scheme is None or scheme.version != routing.version:
            # The statement follows the new layout; the client learns it from the reply.
            raise self._stale(p, 'partitioning of %s changed' % routing.table, self._partition_description(p))
        ports, secondaries = len(self.server.ports), self.server.config.secondary_ports
        layout = replies.site_layout(ports, secondaries)
        site, _type, volume, _master = layout[self.port_index] if self.port_index >= 0 else (0, 0, 0, False)
        data_site = layout[0][0]
        received = misrouted = 0
        if p.function_code == FC.INSERT:
            received = len(rows)
            if scheme.method != partitions.METHOD_ROUNDROBIN and None not in routing.positions:
                volumes = len(replies.data_volume_words(ports, secondaries))
                for row in rows:
                    owner = registry.owner(scheme, routing.letters, [row[i] for i in routing.positions], volumes)
                    if owner is not None and (site, volume) != (data_site, owner):
                        misrouted += 1
        registry.count(routing.table, site, volume, received, misrouted, 1)

    def _execute(self, seg):
        started = time.monotonic()
        kinds = getattr(self, '_request_kinds', {}) or {}
        failing = kinds['batch_row_error'] if 'batch_row_error' in kinds else None
        if 'silent_rollback' in kinds:
            # Under autocommit too the rollback takes the statement's rows back, as its reply says.
            seg.commit = False
        sid_part = seg.find(PK.STATEMENTID)
        if sid_part is None or len(sid_part.data) < 8:
            raise sql_error(ERR_PROTOCOL, 'no STATEMENTID part')
        p = self.own_sql.statements.get(sid_part.data[:8])
        if p is None:
            raise sql_error(ERR_STATEMENT_ID)
        if 'stale_metadata' in kinds:
            special = ('procedure', 'table_layout', 'itab_rows', 'tarq_rows', 'itab_stats')
            stale = kinds['stale_metadata']
            if stale.int('redescribe', 0) and all(getattr(p, a, None) is None for a in special):
                # The statement's text described again as the tables are now.
                p.param_types = self.sql.describe_parameters(p.sql)
            e = self._stale(p, 'parameter metadata changed')
            if any(key in stale.params for key in ('count', 'type', 'mode')):
                e.parts = [self._altered_description(p, stale)] + [
                    part for part in e.parts if part.kind != PK.PARAMETERMETADATA]
            raise e
        if p.function_code in (FC.COMMIT, FC.ROLLBACK):
            # Answered as the direct form: the transaction ends and the flags say so.
            reply = (self._commit if p.function_code == FC.COMMIT else self._rollback)(seg)
            if 'unmarked_end' in kinds:
                reply[0].parts = [self._transaction_part()]
            return reply
        parameters = seg.find(PK.PARAMETERS)
        refused = batchmarks.count_form(parameters) if parameters is not None else None
        if refused is not None:
            raise sql_error(ERR_PROTOCOL, refused)
        if self.batch_marks is not None and parameters is not None:
            refused = self.batch_marks.check(sid_part.data[:8], parameters)
            if refused is not None:
                raise sql_error(ERR_PROTOCOL, refused)
        if getattr(p, 'table_layout', None) is not None:
            return [self._execute_table_parameters(seg, p, started)]
        rows, lob_data = self._parameter_rows(seg, p)
        self._count_partitioned(p, rows)
        rows, opened, pending = self.lobs.take_parameters(lob_data, rows, p, seg.commit)
        if pending:
            return [self._lob_execute_reply(p, rows, opened, pending, seg, started)]
        if p.procedure is not None:
            return [self._call(p, rows, seg, started)]
        if getattr(p, 'itab_rows', None) is not None:
            if len(seg.find_all(PK.PLXREQUESTMETADATA)) != 1:
                raise sql_error(ERR_PROTOCOL, 'one TARQ ITAB parameter takes one PLX REQUEST METADATA part')
            return [self._itab_rows_insert(p, rows, tarqstream.ItabParameter(p, number=p.itab_rows + 1), seg, started)]
        if getattr(p, 'tarq_rows', None) is not None:
            # The stream is read once for the whole request, with its first row's description.
            finish = lambda count: self._insert_with_value(p, rows, p.tarq_rows, count, seg, started)  # noqa: E731
            self._tarq = tarqstream.InsertStream(p, rows[0][p.tarq_rows] or b'', finish)
            return [self._tarq.ask()]
        if p.columns or len(rows) <= 1:
            outcome = self.sql.execute(p.sql, rows[0] if rows else (), autocommit=seg.commit,
                                       prepared=p)
            # A query whose columns changed since the PREPARE is described anew in the reply.
            reply = self._result_segment(outcome, seg, started, seg.commit,
                                         with_metadata=outcome.columns is not p.columns)
        else:
            reply = self._run_batch(p, rows, seg, started, failing)
        if 'silent_rollback' in kinds:
            self._roll_back_silently(reply)
        if 'row_counts' in kinds:
            self._keep_row_counts(reply, kinds['row_counts'].int('count', 0))
        if 'routing_parts' in kinds and reply.kind == SEG_REPLY:
            # As after a change of the table's distribution: the routing the statement follows now.
            spread = kinds['routing_parts'].int('partitions', 0)
            routing = getattr(p, 'routing', None)
            if spread and routing is not None:
                # The table is spread anew once these rows ran; only this statement knows it.
                self.server.partitions.rehash(routing.table, spread)
            reply.parts.extend(self._partition_description(p))
        return [reply]

    def _roll_back_silently(self, reply):
        """The transaction ends in a rollback that the reply only shows in its
        transaction flags: no error, the row counts as if the rows had stayed."""
        self._roll_back_transaction()
        reply.parts = [part for part in reply.parts if part.kind != PK.TRANSACTIONFLAGS]
        reply.parts.append(self._transaction_part(rolled_back=True))

    @staticmethod
    def _keep_row_counts(reply, count):
        """The reply's ROWSAFFECTED part with only its first `count` counts."""
        for part in reply.parts:
            if part.kind == PK.ROWSAFFECTED:
                part.argc = min(count, part.argc)
                part.data = part.data[:4 * part.argc]

    def _run_batch(self, p, rows, seg, started, failing=None):
        """A batch runs row by row: a failing row counts -3 and adds its error
        entry, the rows after it still run."""
        counts, errors = [], []
        for i, row in enumerate(rows):
            try:
                if failing is not None and i == failing.int('row', 0):
                    raise SqlError(failing.int('code', 301), '23000', failing.str('text', 'unique constraint violated'))
                counts.append(self.sql.execute(p.sql, row, autocommit=seg.commit).rows_affected or 0)
            except SqlError as e:
                counts.append(-3)
                errors.append(_entry(e))
        parts = [replies.rows_affected(counts)]
        if not seg.commit:
            parts.append(self._transaction_part())
        parts.append(self._statement_context(started))
        if errors:
            return error_segment(errors, function_code=p.function_code, parts=parts)
        return Segment(function_code=p.function_code, parts=parts)

    def _itab_rows_insert(self, p, rows, exchange, seg, started):
        """INSERT ... QESA_ITAB_ROWS(?): ITAB WRITE until the parameter's last
        chunk is in, then every row of the batch with the table's row count."""
        self._itab_insert = None
        ask = exchange.take(seg)
        if ask is not None:
            self._itab_insert = (p, rows, exchange, started)
            return ask
        return self._insert_with_value(p, rows, p.itab_rows, exchange.rows, seg, started)

    def _insert_with_value(self, p, rows, position, value, seg, started):
        """The rows of an INSERT with `value` in place of the table parameter at `position`."""
        rows = [row[:position] + (value,) + row[position + 1:] for row in rows]
        if len(rows) == 1:
            outcome = self.sql.execute(p.sql, rows[0], autocommit=seg.commit, prepared=p)
            return self._result_segment(outcome, seg, started, seg.commit, with_metadata=False)
        return self._run_batch(p, rows, seg, started)

    # -------------------------------------------------------- table transfer

    def _itab_statement(self, seg):
        sid_part = seg.find(PK.STATEMENTID)
        if sid_part is None or len(sid_part.data) < 8:
            raise sql_error(ERR_PROTOCOL, 'no STATEMENTID part')
        p = self.own_sql.statements.get(sid_part.data[:8])
        if p is None:
            raise sql_error(ERR_STATEMENT_ID)
        return p

    def _itab_malform(self):
        kinds = getattr(self, '_request_kinds', {}) or {}
        return kinds['bad_itab_chunk'].str('variant', 'truncate') if 'bad_itab_chunk' in kinds else None

    def _execute_itab(self, seg):
        started = time.monotonic()
        p = self._itab_statement(seg)
        described = seg.find_all(PK.PLXREQUESTMETADATA)
        if not described:
            raise sql_error(ERR_PROTOCOL, 'no PLX REQUEST METADATA part')
        try:
            # A TARQ ITAB parameter's description comes first, the table's own last.
            table = itab.Table(described[-1].data)
        except itab.ItabError as e:
            raise sql_error(ERR_NOT_SUPPORTED, str(e))
        if p.function_code in (FC.INSERT, FC.UPDATE):
            self.itab_writes[p.id] = (table, [], [])
            return self._itab_chunk_in(p, table, seg, started)
        if p.function_code != FC.SELECT:
            raise sql_error(ERR_NOT_SUPPORTED, 'table transfer of function code %d' % p.function_code)
        kinds = getattr(self, '_request_kinds', {}) or {}
        if 'itab_end_transaction' in kinds:
            # The transaction ends in place of the query.
            ends = kinds['itab_end_transaction'].str('variant', 'commit')
            return (self._rollback if ends == 'rollback' else self._commit)(seg)
        if getattr(p, 'itab_stats', False):
            return self._itab_query_parameter(p, tarqstream.ItabParameter(p), seg, started, table)
        rows, lob_data = self._parameter_rows(seg, p)
        self._count_partitioned(p, rows)
        rows, opened, pending = self.lobs.take_parameters(lob_data, rows, p, seg.commit)
        if pending:
            # A LOB left open counts as NULL in the query, which runs at once; its
            # later data is taken and dropped.
            rows = [tuple(None if isinstance(v, tuple) else v for v in pending[0].row)]
        outcome = self.sql.execute(p.sql, rows[0] if rows else (), autocommit=seg.commit, prepared=p)
        self.itab_reads[outcome.cursor.id] = table
        self._keep_cursor(outcome.cursor)
        reply = self._itab_chunk_out(table, outcome.cursor, seg, started, 'H')
        if opened:
            reply.parts.insert(0, Part(PK.WRITELOBREPLY, b''.join(opened), len(opened)))
        partition = getattr(p, 'partition_info', None)
        if partition is not None:
            reply.parts.insert(0, partition)
        return [reply]

    def _itab_query_parameter(self, p, exchange, seg, started, table):
        """QESA_ITAB_STATS(?): ITAB WRITE until the parameter's last chunk is in,
        then the query's one row as the first chunk of its result."""
        self._itab_query = None
        ask = exchange.take(seg)
        if ask is not None:
            self._itab_query = (p, exchange, table, started)
            return [ask]
        outcome = self.sql.execute(p.sql, (exchange.rows, int(exchange.total)), autocommit=seg.commit, prepared=p)
        self.itab_reads[outcome.cursor.id] = table
        self._keep_cursor(outcome.cursor)
        return [self._itab_chunk_out(table, outcome.cursor, seg, started, 'H')]

    def _itab_chunk_out(self, table, cursor, seg, started, hash_prefix):
        try:
            parts, exhausted = itab.result_parts(table, cursor, self._fetch_size(seg, DEFAULT_FETCH_SIZE),
                                                 self._itab_malform())
        except itab.ItabError as e:
            raise sql_error(ERR_NOT_SUPPORTED, str(e))
        if exhausted:
            self.itab_reads.pop(cursor.id, None)
            self._close_cursor(cursor.id)
        if self.workload_replay:
            parts.append(replies.workload_replay(hash_prefix + cursor.id.hex().upper()))
        if not seg.commit:
            parts.append(self._transaction_part())
        parts.append(self._statement_context(started))
        return Segment(function_code=FC.SELECT, parts=parts)

    def _fetch_next_itab(self, seg):
        started = time.monotonic()
        rs = seg.find(PK.RESULTSETID)
        key = rs.data[:8] if rs is not None else None
        cursor = self._cursor(key)
        if cursor is None or key not in self.itab_reads:
            raise sql_error(ERR_RESULTSET_ID)
        return [self._itab_chunk_out(self.itab_reads[key], cursor, seg, started, 'F')]

    def _insert_next_itab(self, seg):
        started = time.monotonic()
        p = self._itab_statement(seg)
        if p.id not in self.itab_writes:
            raise sql_error(ERR_NOT_SUPPORTED, 'no table transfer open for this statement')
        return self._itab_chunk_in(p, self.itab_writes[p.id][0], seg, started)

    def _itab_chunk_in(self, p, table, seg, started):
        """Runs the rows of a chunk; a chunk that completes the table is answered
        with one count per row since the last completing chunk (-3 for a row that
        failed, with its error entry)."""
        part = seg.find(PK.ITABRESULTCHUNK)
        if table.local and part is not None:
            # With local operation the chunk is in the shared area only.
            raise sql_error(ERR_PROTOCOL, 'ITAB RESULT CHUNK part with local operation')
        if not table.local and part is None:
            raise sql_error(ERR_NOT_SUPPORTED, 'no ITAB RESULT CHUNK part')
        try:
            if table.local:
                with itab.SharedArea(table, writable=False) as shm:
                    rows, complete = itab.read_chunk(table, shm)
            else:
                rows, complete = itab.decode_chunk(table, part.data)
        except (itab.ItabError, ValueError, struct.error) as e:
            raise sql_error(ERR_PROTOCOL, 'table chunk: %s' % e)
        _, counts, errors = self.itab_writes[p.id]
        width = len(p.input_types())
        for values in rows:
            row = tuple(values.get(i) for i in range(width))
            try:
                counts.append(self.sql.execute(p.sql, row, autocommit=seg.commit).rows_affected or 0)
            except SqlError as e:
                counts.append(-3)
                errors.append(_entry(e))
        parts = []
        if complete:
            parts.append(replies.rows_affected(counts))
            entries = list(errors)
            self.itab_writes[p.id] = (table, [], [])
        else:
            entries = list(errors)
            del errors[:]
        if not seg.commit:
            parts.append(self._transaction_part())
        parts.append(self._statement_context(started))
        if entries:
            return [error_segment(entries, function_code=p.function_code, parts=parts)]
        return [Segment(function_code=p.function_code, parts=parts)]

    def _execute_table_parameters(self, seg, p, started):
        """Rows of table parameters collect over INSERT NEXT PARAMETER requests;
        the EXECUTE that follows runs the statement over all of them."""
        state = self.table_rows.setdefault(p.id, {'plain': None, 'rows': {}})
        if seg.find(PK.PARAMETERS) is not None and state['plain'] is None:
            state['plain'] = self._parameter_rows(seg, p)[0]
        tableparams.take_rows(seg, p.table_layout, self.sql.dfv, decode_parameter, state['rows'])
        if seg.message_type == MT.INSERTNEXTPARAMETER:
            return Segment(function_code=FC.PARAMETER_STREAMING, parts=[self._statement_context(started)])
        del self.table_rows[p.id]
        tableparams.fill_tables(self.sql.conn, p.table_layout, state['rows'])
        plain = state['plain'] if state['plain'] is not None else [()]
        if len(plain) == 1:
            outcome = self.sql.execute(p.sql, plain[0], autocommit=seg.commit, prepared=p)
            return self._result_segment(outcome, seg, started, seg.commit, with_metadata=False)
        # A batch: each row of plain parameters runs over the same tables.
        counts = [self.sql.execute(p.sql, row, autocommit=seg.commit).rows_affected or 0 for row in plain]
        parts = [replies.rows_affected(counts)]
        if not seg.commit:
            parts.append(self._transaction_part())
        parts.append(self._statement_context(started))
        return Segment(function_code=p.function_code, parts=parts)

    def _call(self, p, rows, seg, started):
        """One call of a built-in procedure: its OUT and INOUT values in an
        OUTPUTPARAMETERS part; a failing call gets an error and no values."""
        if p.procedure.name == 'QESA_TARQ_ECHO' and rows:
            self._tarq = tarqstream.ExchangeQueue(p, rows, self.sql.dfv)
            return self._tarq.ask()
        if len(rows) != 1:
            raise sql_error(ERR_PARAMETERS, 'a procedure is called with one parameter row')
        if p.procedure.name in ('QESA_ITAB_SUM', 'QESA_ITAB_SUM_FROM'):
            start = rows[0][1] or 0 if p.procedure.name == 'QESA_ITAB_SUM_FROM' else 0
            return self._itab_parameter(p, tarqstream.ItabParameter(p, int(start)), seg, started)
        if p.procedure.name == 'QESA_TARQ_ECHO_TAG':
            self._tarq = tarqstream.ExchangeQueue(p, rows, self.sql.dfv)
            return self._tarq.ask()
        try:
            types, outputs = procedures.call(p.procedure, rows[0], self.sql.dfv)
        except procedures.ProcedureError as e:
            raise SqlError(e.code, 'HY000', e.text)
        part = replies.output_parameters(types, outputs, self.lobs)
        parts = [part]
        if self.workload_replay:
            parts.append(replies.workload_replay(output_hash='O%08X' % (zlib.crc32(part.data) & 0xFFFFFFFF)))
        if not seg.commit:
            parts.append(self._transaction_part())
        parts.append(self._statement_context(started))
        return Segment(function_code=p.function_code, parts=parts)

    def _itab_parameter(self, p, exchange, seg, started):
        try:
            ask = exchange.take(seg)
        except SqlError:
            self._itab_param = None
            raise
        if ask is not None:
            self._itab_param = exchange
            return ask
        self._itab_param = None
        types = [t for t, mode in zip(p.procedure.types(self.sql.dfv), p.procedure.modes()) if mode != 1]
        return Segment(function_code=p.function_code,
                       parts=[replies.output_parameters(types, [exchange.rows, int(exchange.total)])])

    def _itab_write_answer(self, seg):
        insert = getattr(self, '_itab_insert', None)
        if insert is not None:
            p, rows, exchange, started = insert
            self._itab_insert = None
            return [self._itab_rows_insert(p, rows, exchange, seg, started)]
        query = getattr(self, '_itab_query', None)
        if query is not None:
            p, exchange, table, started = query
            self._itab_query = None
            return self._itab_query_parameter(p, exchange, seg, started, table)
        exchange = getattr(self, '_itab_param', None)
        if exchange is None:
            raise sql_error(ERR_PROTOCOL, 'no TARQ ITAB parameter open')
        return [self._itab_parameter(exchange.statement, exchange, seg, time.monotonic())]

    def _tarq_stream(self, seg):
        exchange = getattr(self, '_tarq', None)
        if exchange is None:
            raise sql_error(ERR_PROTOCOL, 'no TARQ stream open')
        try:
            reply, finished = exchange.answer(seg)
        except SqlError:
            self._tarq = None
            raise
        if finished:
            self._tarq = None
        return [reply]

    def _parameter_rows(self, seg, p):
        types = p.input_types()
        n = len(types)
        part = seg.find(PK.PARAMETERS)
        if n == 0:
            return [()], b''
        if part is None:
            raise sql_error(ERR_PARAMETERS, 'no PARAMETERS part')
        rows, pos = [], 0
        for _ in range(part.argc):
            row = []
            for t in types:
                value, pos = decode_parameter(part.data, pos, self.sql.dfv, t.fraction)
                row.append(value)
            rows.append(tuple(row))
        if pos != len(part.data) and not any(t.code in LOB_CODES for t in types):
            raise sql_error(ERR_PARAMETERS, 'parameter data does not match %d parameters' % n)
        # LOB data follows the rows; descriptors name it by its place in the part.
        return rows, part.data

    # -------------------------------------------------------- large objects

    def _lob_execute_reply(self, p, rows, opened, pending, seg, started):
        """An EXECUTE with LOBs left open: complete rows run now, the others
        once their LOBs got their last data; the reply names the open LOBs."""
        count = 0
        for row in rows:
            count += self.sql.execute(p.sql, row, autocommit=seg.commit).rows_affected or 0
        parts = [replies.rows_affected([count + len(pending)] if len(rows) + len(pending) == 1
                                       else [1] * (len(rows) + len(pending))),
                 Part(PK.WRITELOBREPLY, b''.join(opened), len(opened))]
        if not seg.commit:
            parts.append(self._transaction_part())
        parts.append(self._statement_context(started))
        return Segment(function_code=p.function_code, parts=parts)

    def _read_lob(self, seg):
        part = seg.find(PK.READLOBREQUEST)
        if part is None:
            raise sql_error(ERR_PROTOCOL, 'no READLOB REQUEST part')
        try:
            reply = self.lobs.read(part)
        except LookupError:
            raise sql_error(ERR_LOB_LOCATOR)
        return [Segment(function_code=FC.READLOB, parts=[reply])]

    def _find_lob(self, seg):
        part = seg.find(PK.FINDLOBREQUEST)
        if part is None:
            raise sql_error(ERR_PROTOCOL, 'no FINDLOB REQUEST part')
        try:
            reply = self.lobs.find(part)
        except LookupError:
            raise sql_error(ERR_LOB_LOCATOR)
        return [Segment(function_code=FC.FINDLOB, parts=[reply])]

    def _write_lob(self, seg):
        """Appends to LOBs left open by an EXECUTE; a statement whose last LOB
        got its last data runs now. The reply names the LOBs still open."""
        part = seg.find(PK.WRITELOBREQUEST)
        if part is None:
            raise sql_error(ERR_PROTOCOL, 'no WRITELOB REQUEST part')
        try:
            finished, still = self.lobs.write(part)
        except LookupError:
            raise sql_error(ERR_LOB_LOCATOR)
        for write in finished:
            # A query ran when its EXECUTE ITAB came.
            if write.prepared.function_code != FC.SELECT:
                self.sql.execute(write.prepared.sql, tuple(write.row), autocommit=write.autocommit)
        parts = [Part(PK.WRITELOBREPLY, b''.join(still), len(still))]
        return [Segment(function_code=FC.WRITELOB, parts=parts)]

    def _fetch_next(self, seg):
        started = time.monotonic()
        rs = seg.find(PK.RESULTSETID)
        cursor = self._cursor(rs.data[:8]) if rs is not None else None
        if cursor is None:
            raise sql_error(ERR_RESULTSET_ID)
        if cursor.scrollable:
            return self._fetch_scroll(seg, MT.FETCHNEXT)
        chunk, exhausted = replies.result_chunk(cursor, self._fetch_size(seg, DEFAULT_FETCH_SIZE), False, self.lobs)
        if exhausted:
            self._close_cursor(cursor.id)
        parts = [chunk, self._statement_context(started)]
        if self.workload_replay:
            parts.append(replies.workload_replay('F' + cursor.id.hex().upper()))
        return [Segment(function_code=FC.FETCH, parts=parts)]

    def _fetch_scroll(self, seg, mt):
        """FETCHFIRST, FETCHABSOLUTE (FETCHOPTIONS position; negative from the
        end), FETCHRELATIVE (from the cursor's last row) and FETCHNEXT of a
        scrollable cursor."""
        started = time.monotonic()
        rs = seg.find(PK.RESULTSETID)
        cursor = self._cursor(rs.data[:8]) if rs is not None else None
        if cursor is None:
            raise sql_error(ERR_RESULTSET_ID)
        if not cursor.scrollable:
            raise sql_error(ERR_NOT_SUPPORTED, 'cursor is forward only')
        opts = seg.find(PK.FETCHOPTIONS)
        offset = 0
        if opts is not None:
            raw = read_options(opts).get(1, 0)
            offset = raw if isinstance(raw, int) else struct.unpack('<q', raw)[0]
        if mt == MT.FETCHFIRST:
            start = 1
        elif mt == MT.FETCHABSOLUTE:
            start = offset
        elif mt == MT.FETCHRELATIVE:
            start = cursor.position + offset
        else:
            start = cursor.position + 1
        chunk = replies.scroll_chunk(cursor, start, self._fetch_size(seg, DEFAULT_FETCH_SIZE), self.lobs)
        return [Segment(function_code=FC.FETCH, parts=[chunk, self._statement_context(started)])]

    def _keep_cursor(self, cursor):
        """A cursor opened in another session's transaction (joined, or an XA
        branch) stays this session's after that transaction ends, as on a real
        server: a COMMIT keeps it open, a ROLLBACK closes it."""
        if self.sql is not self.own_sql:
            self.cursor_homes[cursor.id] = self.sql

    def _cursor(self, rsid):
        """The session's open cursor of the result set id, None when it has none."""
        return self.cursor_homes.get(rsid, self.sql).cursors.get(rsid)

    def _close_cursor(self, rsid):
        home = self.cursor_homes.pop(rsid, self.sql)
        with home.lock:
            home.close_cursor(rsid)

    def _close_result_set(self, seg):
        rs = seg.find(PK.RESULTSETID)
        for i in range(rs.argc if rs is not None else 0):
            self._close_cursor(rs.data[8 * i:8 * i + 8])
            self.itab_reads.pop(rs.data[8 * i:8 * i + 8], None)
        return [Segment(function_code=FC.NIL)]

    def _drop_statement(self, seg):
        part = seg.find(PK.STATEMENTID)
        for i in range(part.argc if part is not None else 0):
            self.own_sql.drop_statement(part.data[8 * i:8 * i + 8])
        return [Segment(function_code=FC.NIL)]

    def _commit(self, seg):
        # An interrupted COMMIT that SQLite left open is rolled back with the cancel's answer.
        self.lobs.release()
        self.sql.commit()
        self.server.xa.end_distributed(self.sql)
        return [Segment(function_code=FC.COMMIT, parts=[self._transaction_part(committed=True)])]

    def _rollback(self, seg):
        self._roll_back_transaction()
        return [Segment(function_code=FC.ROLLBACK, parts=[self._transaction_part(rolled_back=True)])]

    def _roll_back_transaction(self):
        self.lobs.release()
        self.lobs.drop_writes()
        self.sql.rollback()
        self.server.xa.end_distributed(self.sql)

    def _disconnect(self, seg):
        return [Segment(function_code=FC.DISCONNECT)]

    # -------------------------------------------------------- distributed transactions

    def _xa_start(self, seg):
        """The session's transaction becomes one that further sessions can join."""
        token = self.server.xa.start_distributed(self.sql, self)
        return [Segment(function_code=FC.NIL, parts=[Part(PK.TRANSACTIONID, var_field(token), 1)])]

    def _xa_join(self, seg):
        part = seg.find(PK.TRANSACTIONID)
        if part is None or part.argc < 1:
            raise sql_error(ERR_PROTOCOL, 'no TRANSACTION ID part')
        token, _ = read_var_field(part.data, 0)
        try:
            self.sql = self.server.xa.join_distributed(token or b'', self)
        except SqlError as e:
            if e.code == xa.ERR_LOST_MEMBER[0]:
                e.parts = [self._transaction_part(rolled_back=True)]
                self._telling = getattr(e, 'mark', None)
            raise
        self.rolled_back = None   # in a new transaction now
        return [Segment(function_code=FC.NIL)]

    def _xopen(self, seg):
        part = seg.find(PK.XATRANSACTIONINFO)
        options = read_options(part) if part is not None else {}
        flags = int(options.get(1, 0))
        registry = self.server.xa
        mt = seg.message_type
        if mt == MT.XOPENXARECOVER:
            records = b''.join(xa.xid_record(x) for x in registry.recover())
            return [Segment(function_code=FC.NIL,
                            parts=[options_part(PK.XATRANSACTIONINFO, [(5, T_BSTRING, records)])])]
        record = options.get(5)
        if record is None or int(options.get(4, 0)) != 1:
            raise sql_error(ERR_PROTOCOL, 'no XID in the XA TRANSACTION INFO part')
        xid = xa.parse_xid(record)
        if mt == MT.XOPENXASTART:
            self.sql = registry.start(xid, flags, self, lambda: self._new_sql(self.own_sql.dfv))
        elif mt == MT.XOPENXAEND:
            registry.end(xid, flags, self)
            self.sql = self.own_sql
        elif mt == MT.XOPENXAPREPARE:
            registry.prepare(xid)
        elif mt == MT.XOPENXACOMMIT:
            registry.commit(xid, bool(options.get(3, False)))
        elif mt == MT.XOPENXAROLLBACK:
            registry.rollback(xid)
        else:
            registry.forget(xid)
        return [Segment(function_code=FC.NIL)]


ERR_STALE_METADATA = (716, 'HY000')


def _select_batch(text):
    """The queries of a text of two or more SELECTs separated by semicolons
    (no quoted text); None for anything else."""
    if "'" in text or '"' in text:
        return None
    queries = [q.strip() for q in text.split(';') if q.strip()]
    if len(queries) < 2 or not all(q.upper().startswith('SELECT') for q in queries):
        return None
    return queries


def _entry(err):
    return (err.code, err.sqlstate, err.level, err.text)


def _append_option(seg, kind, record):
    """One more record in the segment's option part of the kind (a new part without one)."""
    for p in seg.parts:
        if p.kind == kind:
            p.data += record
            p.argc += 1
            return
    seg.parts.append(Part(kind, record, 1))


def _ask_fallback_routing(seg):
    """STATEMENT CONTEXT option 4 with bit 0 set: a secondary that wants the
    request run on the primary site instead."""
    flag = option(4, T_TINYINT, 1)
    for p in seg.parts:
        if p.kind == PK.STATEMENTCONTEXT:
            p.data += flag
            p.argc += 1
            return
    seg.parts.append(Part(PK.STATEMENTCONTEXT, flag, 1))


def _compress(data):
    """The reply with everything behind the first 56 bytes as one LZ4 block;
    unchanged when the block would not be shorter."""
    head = PacketHeader.parse(data)
    body = data[PACKET_HEADER_SIZE + SEGMENT_HEADER_SIZE:]
    block = lz4.block.compress(body, store_size=False)
    if len(block) >= len(body):
        return data
    # The varpart size stays the room behind the header: what the decoded packet needs.
    new_head = pack_packet_header(head.session_id, head.packet_count, SEGMENT_HEADER_SIZE + len(block),
                                  head.segments, varpart_size=head.varpart_size,
                                  options=PACKET_COMPRESSED, uncompressed_length=head.varpart_length)
    return new_head + data[PACKET_HEADER_SIZE:PACKET_HEADER_SIZE + SEGMENT_HEADER_SIZE] + block


def _malform(data, variant, fault):
    """Damage a reply the way a test asked."""
    size = fault.int('bytes', 8 << 20)
    head = PacketHeader.parse(data)
    first_part = PACKET_HEADER_SIZE + SEGMENT_HEADER_SIZE
    if variant == 'short_part':
        # The packet ends 16 bytes into its last part's declared data.
        if len(data) > first_part + 16:
            cut = data[:max(len(data) - 16, first_part + 16)]
            varpart = len(cut) - PACKET_HEADER_SIZE
            seg_len = varpart
            out = bytearray(cut)
            struct.pack_into('<I', out, 12, varpart)
            struct.pack_into('<I', out, 16, varpart)
            struct.pack_into('<i', out, PACKET_HEADER_SIZE, seg_len)
            return bytes(out)
        return data
    if variant == 'part_beyond_segment':
        out = bytearray(data)
        if len(out) >= first_part + 16:
            struct.pack_into('<i', out, first_part + 8, head.varpart_length + 4096)
        return bytes(out)
    if variant == 'bad_lz4':
        body = data[first_part:]
        garbage = b'\xff' * max(1, min(8, len(body) - 1))
        new_head = pack_packet_header(head.session_id, head.packet_count,
                                      SEGMENT_HEADER_SIZE + len(garbage), head.segments,
                                      varpart_size=head.varpart_size, options=PACKET_COMPRESSED,
                                      uncompressed_length=head.varpart_length)
        return new_head + data[PACKET_HEADER_SIZE:first_part] + garbage
    if variant == 'session_id':
        # A non-zero session id where the first reply must carry 0.
        out = bytearray(data)
        struct.pack_into('<q', out, 0, 1)
        return bytes(out)
    if variant == 'varpart_over':
        # Announces a varpart far beyond any packet size limit; the body stays as it was.
        out = bytearray(data)
        struct.pack_into('<I', out, 12, 0x7ffffff0)
        return bytes(out)
    if variant == 'large_bad':
        # Padded to size bytes, its first part's length running past the packet.
        out = bytearray(data) + bytes(max(0, size - len(data)))
        varpart = len(out) - PACKET_HEADER_SIZE
        struct.pack_into('<I', out, 12, varpart)
        struct.pack_into('<I', out, 16, varpart)
        struct.pack_into('<i', out, PACKET_HEADER_SIZE, varpart)
        if len(out) >= first_part + 16:
            struct.pack_into('<i', out, first_part + 8, varpart + 4096)
        return bytes(out)
    if variant == 'headers':
        # The reply as built, with the segment count, the first segment's length and its first
        # part's length as asked (each only when named; values may be hexadecimal).
        out = bytearray(data)
        fields = (('segments', '<h', 20), ('segment_length', '<i', PACKET_HEADER_SIZE),
                  ('part_length', '<i', first_part + 8))
        for key, form, offset in fields:
            if key in fault.params and offset + struct.calcsize(form) <= len(out):
                struct.pack_into(form, out, offset, int(fault.params[key], 0))
        return bytes(out)
    if variant == 'bad_varpart':
        # A varpart shorter than the segment header it announces.
        out = bytearray(data[:first_part])
        struct.pack_into('<I', out, 12, 8)
        return bytes(out)
    raise faults.FaultError('unknown malformed variant %r' % variant)
