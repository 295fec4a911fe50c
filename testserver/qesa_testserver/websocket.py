"""The WebSocket listener (RFC 6455): the HTTP upgrade handshake, then the
packet protocol as the payload of binary frames. The session gets one end of a
socket pair and speaks to it as to any client socket (TLS included, which then
runs inside the frames); two bridge threads carry the bytes between the pair
and the frames on the wire. Client frames must be masked; a frame longer than
the packet limit ends the connection."""

import base64
import collections
import hashlib
import logging
import os
import socket
import struct
import threading

log = logging.getLogger('qesa_testserver')

GUID = b'258EAFA5-E914-47DA-95CA-C5AB0DC85B11'
MAX_HEAD = 16384
MAX_FRAME = 1 << 28
CHUNK = 1 << 16

OP_CONT, OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 0x0, 0x1, 0x2, 0x8, 0x9, 0xA


class HandshakeFailed(Exception):
    pass


def accept_key(key):
    return base64.b64encode(hashlib.sha1(key.encode('ascii') + GUID).digest()).decode('ascii')


def _read_head(sock):
    head = bytearray()
    while not head.endswith(b'\r\n\r\n'):
        if len(head) >= MAX_HEAD:
            raise HandshakeFailed('request head too long')
        b = sock.recv(1)
        if not b:
            raise HandshakeFailed('closed during the handshake')
        head += b
    return head.decode('latin-1')


def _headers(lines):
    out = {}
    for line in lines:
        name, sep, value = line.partition(':')
        if sep:
            out[name.strip().lower()] = value.strip()
    return out


def _recv_exact(sock, n):
    buf = bytearray()
    while len(buf) < n:
        chunk = sock.recv(min(n - len(buf), CHUNK))
        if not chunk:
            raise EOFError()
        buf += chunk
    return bytes(buf)


def frame(opcode, payload, fin=True):
    """A server frame: never masked."""
    n = len(payload)
    first = (0x80 if fin else 0) | opcode
    if n < 126:
        head = struct.pack('!BB', first, n)
    elif n <= 0xFFFF:
        head = struct.pack('!BBH', first, 126, n)
    else:
        head = struct.pack('!BBQ', first, 127, n)
    return head + payload


def read_client_frame(sock):
    """(fin, opcode, payload) of one masked client frame."""
    b0, b1 = _recv_exact(sock, 2)
    if b0 & 0x70:
        raise ValueError('reserved bits set')
    if not b1 & 0x80:
        raise ValueError('unmasked client frame')
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack('!H', _recv_exact(sock, 2))[0]
    elif n == 127:
        n = struct.unpack('!Q', _recv_exact(sock, 8))[0]
    if n > MAX_FRAME:
        raise ValueError('frame of %d bytes' % n)
    key = _recv_exact(sock, 4)
    data = bytearray(_recv_exact(sock, n))
    for i in range(n):
        data[i] ^= key[i & 3]
    return bool(b0 & 0x80), b0 & 0x0F, bytes(data)


class Bridge:
    """Carries bytes between the client's frames and the session's socket."""

    def __init__(self, client, path_ok_options):
        self.client = client
        self.options = path_ok_options
        self.inner, self.session_end = socket.socketpair()
        self.send_lock = threading.Lock()
        self.closed = threading.Event()
        self.pings = collections.deque()   # payloads of our pings not yet answered

    def start(self):
        for target, name in ((self._from_client, 'ws-in'), (self._to_client, 'ws-out')):
            threading.Thread(target=target, daemon=True, name=name).start()
        return self.session_end

    def _send(self, data):
        with self.send_lock:
            self.client.sendall(data)

    def _from_client(self):
        try:
            while True:
                fin, op, payload = read_client_frame(self.client)
                if op == OP_PING:
                    self._send(frame(OP_PONG, payload))
                elif op == OP_PONG:
                    # A pong must carry the payload of the ping it answers.
                    if self.pings and self.pings.popleft() != payload:
                        raise ValueError('pong %r does not answer the ping' % payload)
                elif op == OP_CLOSE:
                    try:
                        self._send(frame(OP_CLOSE, payload[:2]))
                    except OSError:
                        pass
                    break
                elif op in (OP_CONT, OP_BINARY, OP_TEXT):
                    self.inner.sendall(payload)
                else:
                    break
        except (EOFError, OSError, ValueError) as e:
            log.debug('websocket input ends: %s', e)
        finally:
            self._close()

    def _to_client(self):
        try:
            while True:
                data = self.inner.recv(CHUNK)
                if not data:
                    break
                if self.options.get('ping_each_reply'):
                    payload = os.urandom(4)
                    self.pings.append(payload)
                    self._send(frame(OP_PING, payload))
                self._send(frame(OP_BINARY, data))
            try:
                self._send(frame(OP_CLOSE, struct.pack('!H', 1000)))
            except OSError:
                pass
        except OSError as e:
            log.debug('websocket output ends: %s', e)
        finally:
            self._close()

    def _close(self):
        if self.closed.is_set():
            return
        self.closed.set()
        for s in (self.inner, self.client):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()


def upgrade(sock, path, options=None):
    """Runs the server's side of the handshake on sock; returns the socket the
    session speaks to. Raises HandshakeFailed (after answering) otherwise."""
    sock.settimeout(10)
    head = _read_head(sock)
    lines = head.split('\r\n')
    parts = lines[0].split(' ')
    headers = _headers(lines[1:])
    key = headers.get('sec-websocket-key', '')
    ok = (len(parts) == 3 and parts[0] == 'GET' and parts[2] == 'HTTP/1.1'
          and headers.get('upgrade', '').lower() == 'websocket'
          and 'upgrade' in [t.strip().lower() for t in headers.get('connection', '').split(',')]
          and headers.get('sec-websocket-version') == '13'
          and len(base64.b64decode(key.encode('ascii'), validate=False) if key else b'') == 16)
    if not ok:
        sock.sendall(b'HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n')
        raise HandshakeFailed('not a WebSocket upgrade: %r' % lines[0])
    if parts[1] != path:
        sock.sendall(b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n')
        raise HandshakeFailed('unknown path %r' % parts[1])
    sock.sendall(('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                  'Sec-WebSocket-Accept: %s\r\n\r\n' % accept_key(key)).encode('ascii'))
    sock.settimeout(None)
    return Bridge(sock, options or {}).start()
