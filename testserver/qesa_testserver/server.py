"""The listening server: one or several ports ("server processes") that share
one database, one thread per accepted connection."""

import errno
import itertools
import os
import secrets
import shutil
import socket
import ssl
import tempfile
import threading

from . import faults, logon_methods, partitions, replies, users as users_mod
from .sqlengine import Database
from .xa import XaRegistry
from .session import Session


class Config:
    def __init__(self, host='127.0.0.1', ports=(0,), users_file=None, db_path=None,
                 fault_lines=(), database_name='QTS', system_id='QTS',
                 version_string='2.00.080.00.1700000000', max_data_format=8, tenants=None,
                 tls_cert=None, tls_key=None, secondary_ports=0, active_active_version=0,
                 listen_ipv6=False, tls_max_version='1.3', scrollable=False,
                 kerberos_keytab=None, kerberos_service='qdx@localhost', kerberos_announce=None,
                 cse_version=0,
                 websocket_path=None, websocket_ping=False, x509_ca=None, token_key=None,
                 avoid_ports=(), large_bulk=True, packet_limit=256 * 1024 * 1024, tls_close_notify=False):
        self.host = host
        # A TLS session the server ends gets close_notify before the FIN.
        self.tls_close_notify = bool(tls_close_notify)
        # A request whose varpart (or decoded varpart) is longer is refused.
        self.packet_limit = int(packet_limit)
        # Free ports are taken from outside these numbers: a test process that
        # saw them before would take a new server for an old one.
        self.avoid_ports = frozenset(avoid_ports)
        # Without large bulk operations (nor split batch commands) a batch goes as
        # marked requests of at most 32,767 rows (batchmarks.py).
        self.large_bulk = bool(large_bulk)
        self.x509_ca = x509_ca        # CA whose client certificates log on
        self.token_key = token_key    # identity provider's key for JWT and SAML
        # Kerberos logon ("GSS") with this keytab; the announced service
        # principal may differ from the one the keytab holds (a wrong one).
        self.kerberos = None
        self.kerberos_announce = kerberos_announce
        if kerberos_keytab:
            from . import kerberos
            self.kerberos = kerberos.Acceptor(kerberos_keytab, kerberos_service)
        self.scrollable = bool(scrollable)   # grant scrollable results when asked
        self.cse_version = int(cse_version)  # client-side column encryption granted up to this version
        self.listen_ipv6 = listen_ipv6   # each port also on ::1, same number
        # Every port speaks WebSocket on this path (the frames carry TLS when it is on).
        self.websocket_path = websocket_path
        self.websocket_options = {'ping_each_reply': bool(websocket_ping)}
        self.ports = list(ports)
        # System replication: the last secondary_ports ports form the SECONDARY site.
        self.secondary_ports = int(secondary_ports)
        replies.site_layout(len(self.ports), self.secondary_ports)   # refuse a bad split at start
        self.active_active_version = int(active_active_version)
        self.users_file = users_file
        self.db_path = db_path
        self.faults = list(fault_lines)
        for line in self.faults:
            faults.parse(line)   # refuse a bad fault at start, not per session
        self.database_name = database_name
        self.system_id = system_id
        self.version_string = version_string
        self.max_data_format = max_data_format
        self.tenants = dict(tenants or {})     # DATABASE -> (host, port)
        self.tls_context = None
        if tls_cert:
            # Every port speaks TLS only; the handshake runs in the session thread.
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.minimum_version = ssl.TLSVersion.TLSv1_2
            ctx.maximum_version = ssl.TLSVersion.TLSv1_2 if tls_max_version == '1.2' else ssl.TLSVersion.TLSv1_3
            ctx.load_cert_chain(tls_cert, tls_key)
            if tls_close_notify:
                # The end of the read that a session's end causes is no error
                # of the session: its close_notify is sent after it.
                ctx.options |= getattr(ssl, 'OP_IGNORE_UNEXPECTED_EOF', 0)
            self.tls_context = ctx


def _end(held, sessions):
    """Close held connects, then end sessions and wait a little for each."""
    for sock in held:
        sock.close()
    for s in sessions:
        s.kill()
    for s in sessions:
        s.join(timeout=2)


def _close_all(socks):
    for s in socks:
        s.close()


def _close_listener(s):
    # shutdown wakes an accept blocked in another thread; close alone would not.
    try:
        s.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    try:
        s.close()
    except OSError:
        pass


class Server:
    def __init__(self, config):
        self.config = config
        self.users = users_mod.load(config.users_file)
        self.methods = logon_methods.Methods(config.x509_ca, config.token_key)
        self._tempdir = None
        path = config.db_path
        if path is None:
            self._tempdir = tempfile.mkdtemp(prefix='qesa-testserver-')
            path = os.path.join(self._tempdir, 'qesa.db')
        self.database = Database(path)
        self.xa = XaRegistry()          # distributed transactions and prepared XA branches
        self.partitions = partitions.Registry()  # partitioned tables and per-volume counts
        self.ports = []
        self._listeners = {}         # port -> its listening sockets (IPv4, IPv6)
        self._accept_threads = {}    # port -> the threads accepting on it
        self._port_state = {}        # port -> 'up', 'silent' or 'down' (outage plan)
        self._held = {}              # port -> connections a silent port accepted
        self._reserves = {}          # port -> sockets holding a stopped port's number
        self._sessions = {}          # connection id -> Session
        self._accepted = {}          # port -> sessions accepted on it so far
        self._all = set()
        self._lock = threading.Lock()
        self._connection_ids = itertools.count(200001)
        self._stopped = threading.Event()
        self._holds = threading.Condition()
        # Events a test awaits: 'held' (a reply kept by hold_reply), 'notified'
        # (a reply sent by notify) -> [so far, of them answered by an await].
        self._events = {'held': [0, 0], 'notified': [0, 0]}
        self.master_port = None   # after a takeover (move_master): the master's port

    # -------------------------------------------------------- life cycle

    def start(self):
        for port in self.config.ports:
            listeners = self._listen(port)
            self.ports.append(listeners[0].getsockname()[1])
            self._listeners[self.ports[-1]] = listeners
        # Every port learns the full list for its topology.
        self.config.ports = list(self.ports)
        for port in self.ports:
            self._port_state[port] = 'up'
            self._start_accepting(port)
        return self.ports

    def _listen(self, port):
        """The listening sockets of one port: the IPv4 host, and with
        listen_ipv6 also ::1 on the same number."""
        passed_over = []   # kept bound until the end, so that the next try gets another number
        try:
            for attempt in range(100):
                try:
                    made = self._bind(port)
                except OSError as e:
                    # A free IPv4 port whose number is taken on ::1: pick another.
                    if port != 0 or e.errno != errno.EADDRINUSE or attempt == 99:
                        raise
                    continue
                if port == 0 and made[0].getsockname()[1] in self.config.avoid_ports:
                    passed_over.extend(made)
                    continue
                try:
                    for s in made:
                        s.listen(64)
                except OSError:
                    _close_all(made)
                    raise
                return made
            raise OSError(errno.EADDRINUSE, 'no free port outside the numbers to avoid')
        finally:
            _close_all(passed_over)

    def _bind(self, port, reuse_address=True):
        """Sockets bound to the port number on each loopback, not yet listening.
        SO_REUSEPORT lets a port's listening sockets and its reserve (sockets
        that only hold the number while the port does not listen) be bound at
        the same time, so that the number is never free in between. Without
        SO_REUSEADDR on the reserve no other process can bind the number."""
        families = [(socket.AF_INET, self.config.host)]
        if self.config.listen_ipv6:
            families.append((socket.AF_INET6, '::1'))
        made = []
        try:
            for family, host in families:
                s = socket.socket(family, socket.SOCK_STREAM)
                made.append(s)
                if reuse_address:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
                if family == socket.AF_INET6:
                    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                s.bind((host, port))
                port = s.getsockname()[1]   # a free port of the first family is taken for both
        except OSError:
            _close_all(made)
            raise
        return made

    def _start_accepting(self, port):
        threads = []
        for s in self._listeners[port]:
            t = threading.Thread(target=self._accept_loop, args=(s, port), daemon=True,
                                 name='qesa-accept-%d' % port)
            t.start()
            threads.append(t)
        self._accept_threads[port] = threads

    def _accept_loop(self, listener, port):
        while not self._stopped.is_set():
            try:
                sock, _addr = listener.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self._lock:
                if self._stopped.is_set():
                    sock.close()
                    return
                if self._port_state.get(port) == 'silent':
                    # Accepted, and never answered: the client's connect sees a silent peer.
                    self._held.setdefault(port, []).append(sock)
                    continue
                self._accepted[port] = self._accepted.get(port, 0) + 1
                session = Session(self, sock, port, self._accepted[port])
                self._all.add(session)
                # Started under the lock: stop() may join any session it finds.
                session.start()

    def stop(self):
        self._stopped.set()
        for listeners in self._listeners.values():
            for s in listeners:
                _close_listener(s)
        for port in list(self._reserves):
            self._release(port)
        with self._lock:
            sessions = list(self._all)
            held = [sock for socks in self._held.values() for sock in socks]
            self._held.clear()
        _end(held, sessions)
        if self._tempdir:
            shutil.rmtree(self._tempdir, ignore_errors=True)

    # -------------------------------------------------------- outage plan
    # One port of a running server at a time, as a test's failover scenario
    # needs it; the other ports serve on. Each call returns once applied.
    # A port that does not listen keeps its number bound: no other server can
    # take it, so a connect to it is refused until the restart.

    def stop_port(self, port):
        """The port stops listening (connects are refused) and its live
        sessions are dropped, as when its server process ends."""
        self._check_port(port)
        with self._lock:
            self._port_state[port] = 'down'
        self._reserve(port)
        self._close_port(port)

    def silence_port(self, port):
        """The port accepts connections but never answers them, and its live
        sessions stop answering: a hanging server process."""
        self._check_port(port)
        with self._lock:
            self._port_state[port] = 'silent'
            sessions = [s for s in self._all if s.port == port]
        if not self._listeners.get(port):
            self._listeners[port] = self._listen(port)
            self._start_accepting(port)
            self._release(port)
        for s in sessions:
            s.faults.arm(faults.parse('silent times=0'))

    def restart_port(self, port):
        """Normal service again on the same port number; whatever the outage
        left (held connections, silenced sessions) is dropped first."""
        self._check_port(port)
        self._reserve(port)
        self._close_port(port)
        with self._lock:
            self._port_state[port] = 'up'
        self._listeners[port] = self._listen(port)
        self._start_accepting(port)
        self._release(port)

    def _reserve(self, port):
        if not self._reserves.get(port):
            self._reserves[port] = self._bind(port, reuse_address=False)

    def _release(self, port):
        _close_all(self._reserves.pop(port, []))

    def note_held_reply(self):
        self.note_event('held')

    def await_held_reply(self, timeout=60):
        """Returns once a session holds a reply (hold_reply) that no earlier
        call returned for."""
        self.await_event('held', timeout)

    def note_event(self, event):
        with self._holds:
            self._events[event][0] += 1
            self._holds.notify_all()

    def await_event(self, event, timeout=60):
        """Returns once the event happened once more than earlier calls returned for."""
        counts = self._events[event]
        with self._holds:
            if not self._holds.wait_for(lambda: counts[0] > counts[1], timeout):
                raise ValueError('no reply %s within %d s' % (event, timeout))
            counts[1] += 1

    def move_master(self, port):
        """A takeover: the topology of every later logon names the process of
        this port as its site's master."""
        self._check_port(port)
        self.master_port = port

    def port_command(self, line):
        """One line of the outage plan ("stop PORT", "silence PORT",
        "restart PORT", "master PORT"); the answer line tells whether it was applied."""
        words = line.split()
        if words == ['forget_cookies']:
            self.methods.forget_cookies()
            return 'OK forget_cookies'
        awaited = {'await_held': 'held', 'await_notified': 'notified'}
        if len(words) == 1 and words[0] in awaited:
            try:
                self.await_event(awaited[words[0]])
            except ValueError as e:
                return 'ERR %s: %s' % (words[0], e)
            return 'OK ' + words[0]
        actions = {'stop': self.stop_port, 'silence': self.silence_port, 'restart': self.restart_port,
                   'master': self.move_master}
        if len(words) != 2 or words[0] not in actions or not words[1].isdigit():
            return 'ERR unknown command: %s' % line.strip()
        try:
            actions[words[0]](int(words[1]))
        except (OSError, ValueError) as e:
            return 'ERR %s %s: %s' % (words[0], words[1], e)
        return 'OK %s %s' % (words[0], words[1])

    def _check_port(self, port):
        if port not in self._port_state:
            raise ValueError('not a port of this server')

    def _close_port(self, port):
        for s in self._listeners.pop(port, []):
            _close_listener(s)
        for t in self._accept_threads.pop(port, []):
            t.join(timeout=5)
        with self._lock:
            sessions = [s for s in self._all if s.port == port]
            held = self._held.pop(port, [])
        _end(held, sessions)

    def wait(self):
        self._stopped.wait()

    # -------------------------------------------------------- registry

    def find_user(self, name):
        return self.users.get(name) or self.users.get(name.upper())

    def find_certificate_user(self, subject):
        for user in self.users.values():
            if user.x509_subject is not None and user.x509_subject == subject:
                return user
        return None

    def new_session_id(self):
        return secrets.randbits(62) | 1

    def register(self, session):
        with self._lock:
            cid = next(self._connection_ids)
            self._sessions[cid] = session
            return cid

    def unregister(self, session):
        with self._lock:
            self._all.discard(session)
            if session.connection_id:
                self._sessions.pop(session.connection_id, None)

    def find_session(self, connection_id):
        with self._lock:
            return self._sessions.get(connection_id)
