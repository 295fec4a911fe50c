"""The listening server: one or several ports ("server processes") that share
one database, one thread per accepted connection."""

import itertools
import os
import secrets
import shutil
import socket
import ssl
import tempfile
import threading

from . import faults, replies, users as users_mod
from .sqlengine import Database
from .session import Session


class Config:
    def __init__(self, host='127.0.0.1', ports=(0,), users_file=None, db_path=None,
                 fault_lines=(), database_name='QTS', system_id='QTS',
                 version_string='2.00.080.00.1700000000', max_data_format=8, tenants=None,
                 tls_cert=None, tls_key=None, secondary_ports=0, active_active_version=0):
        self.host = host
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
            ctx.load_cert_chain(tls_cert, tls_key)
            self.tls_context = ctx


class Server:
    def __init__(self, config):
        self.config = config
        self.users = users_mod.load(config.users_file)
        self._tempdir = None
        path = config.db_path
        if path is None:
            self._tempdir = tempfile.mkdtemp(prefix='qesa-testserver-')
            path = os.path.join(self._tempdir, 'qesa.db')
        self.database = Database(path)
        self.ports = []
        self._listeners = []
        self._sessions = {}          # connection id -> Session
        self._all = set()
        self._lock = threading.Lock()
        self._connection_ids = itertools.count(200001)
        self._stopped = threading.Event()

    # -------------------------------------------------------- life cycle

    def start(self):
        for port in self.config.ports:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((self.config.host, port))
            s.listen(64)
            self._listeners.append(s)
            self.ports.append(s.getsockname()[1])
        # Every port learns the full list for its topology.
        self.config.ports = list(self.ports)
        for s, port in zip(self._listeners, self.ports):
            threading.Thread(target=self._accept_loop, args=(s, port), daemon=True,
                             name='qesa-accept-%d' % port).start()
        return self.ports

    def _accept_loop(self, listener, port):
        while not self._stopped.is_set():
            try:
                sock, _addr = listener.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            session = Session(self, sock, port)
            with self._lock:
                if self._stopped.is_set():
                    sock.close()
                    return
                self._all.add(session)
            session.start()

    def stop(self):
        self._stopped.set()
        for s in self._listeners:
            try:
                s.close()
            except OSError:
                pass
        with self._lock:
            sessions = list(self._all)
        for s in sessions:
            s.kill()
        for s in sessions:
            s.join(timeout=2)
        if self._tempdir:
            shutil.rmtree(self._tempdir, ignore_errors=True)

    def wait(self):
        self._stopped.wait()

    # -------------------------------------------------------- registry

    def find_user(self, name):
        return self.users.get(name) or self.users.get(name.upper())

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
