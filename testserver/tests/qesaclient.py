"""A minimal client of the packet protocol for the server's own tests. It builds
requests byte by byte (independently of the server's reply builders) and reads
replies with the server's request parser's counterpart written here."""

import os
import socket
import struct

import lz4.block

from qesa_testserver import authcodec, scram
from qesa_testserver.protocol import INIT_REQUEST, MT, PK

HEADER = struct.Struct('<qiIIhBBII')


def part(kind, data, argc=1, attributes=0):
    n = len(data)
    padded = (n + 7) & ~7
    # From 32767 on the count goes into the 32-bit field.
    short, big = (-1, argc) if argc > 32766 else (argc, 0)
    return struct.pack('<BBhiii', kind, attributes, short, big, n, padded) + data + b'\0' * (padded - n)


def request(session_id, count, message_type, parts, commit=False, compress=False):
    body = b''.join(parts)
    seg = struct.pack('<iihhBBBB8x', 24 + len(body), 0, len(parts), 1, 1, message_type,
                      1 if commit else 0, 0) + body
    if compress:
        block = lz4.block.compress(seg[24:], store_size=False)
        return HEADER.pack(session_id, count, 24 + len(block), 24 + len(block), 1, 0x02, 0,
                           len(seg), 0) + seg[:24] + block
    return HEADER.pack(session_id, count, len(seg), len(seg), 1, 0, 0, 0, 0) + seg


def option(key, tc, value):
    if tc == 3:
        return bytes([key, tc]) + struct.pack('<i', value)
    if tc == 28:
        return bytes([key, tc, 1 if value else 0])
    raw = value.encode() if isinstance(value, str) else value
    return bytes([key, tc]) + struct.pack('<h', len(raw)) + raw


class Reply:
    def __init__(self, raw):
        self.raw = raw
        (self.session_id, self.packet_count, self.varpart_length, _size, self.segments,
         self.options, _r, self.uncompressed_length, _r2) = HEADER.unpack_from(raw, 0)
        seg_len, _off, nparts, _no, self.kind, _flag, self.function_code = \
            struct.unpack_from('<iihhBBh', raw, 32)
        self.parts = []
        pos = 56
        for _ in range(nparts):
            kind, attrs, argc, big, blen, _bsize = struct.unpack_from('<BBhiii', raw, pos)
            if argc == -1:
                argc = big
            self.parts.append((kind, attrs, argc, raw[pos + 16:pos + 16 + blen]))
            pos += 16 + ((blen + 7) & ~7)

    def part(self, kind):
        for p in self.parts:
            if p[0] == kind:
                return p
        return None

    def errors(self):
        p = self.part(PK.ERROR)
        out = []
        pos = 0
        for _ in range(p[2] if p else 0):
            code, _position, n, level = struct.unpack_from('<iiIB', p[3], pos)
            out.append((code, level, p[3][pos + 13:pos + 18].decode(),
                        p[3][pos + 18:pos + 18 + n].decode()))
            pos += (n + 26) & ~7
        return out


class Client:
    def __init__(self, port, host='127.0.0.1', timeout=10):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.session_id = 0
        self.count = 0
        self.init_answer = None

    def close(self):
        self.sock.close()

    def recv_exact(self, n):
        buf = b''
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                raise ConnectionError('closed after %d of %d bytes' % (len(buf), n))
            buf += chunk
        return buf

    def init(self):
        self.sock.sendall(INIT_REQUEST)
        self.init_answer = self.recv_exact(8)
        return self.init_answer

    def receive(self, skip_pings=True):
        while True:
            head = self.recv_exact(56)
            varpart, options, unc = struct.unpack_from('<I', head, 12)[0], head[22], \
                struct.unpack_from('<I', head, 24)[0]
            fc = struct.unpack_from('<h', head, 46)[0]
            if fc == 17 and skip_pings:
                continue
            body = self.recv_exact(varpart - 24)
            if options & 0x02:
                body = lz4.block.decompress(body, uncompressed_size=unc - 24)
                head = head[:12] + struct.pack('<I', unc) + head[16:22] + b'\0' + head[23:24] + \
                    struct.pack('<I', 0) + head[28:]
            return Reply(head + body)

    def send(self, message_type, parts, commit=False, compress=False, session_id=None, count=None):
        sid = self.session_id if session_id is None else session_id
        cnt = self.count if count is None else count
        self.sock.sendall(request(sid, cnt, message_type, parts, commit, compress))
        if self.session_id and count is None:
            self.count += 1

    def call(self, message_type, parts, commit=False, compress=False):
        self.send(message_type, parts, commit, compress)
        return self.receive()

    # -------------------------------------------------------- logon

    def authenticate(self, user, methods=(scram.SCRAMPBKDF2SHA256, scram.SCRAMSHA256)):
        self.user = user.encode()
        self.client_nonce = os.urandom(64)
        params = [self.user]
        for m in methods:
            params += [m, self.client_nonce]
        reply = self.call(MT.AUTHENTICATE, [
            part(PK.CLIENTCONTEXT, option(1, 29, '1.0.0.0') + option(2, 29, 'VELQOR'), 2),
            part(PK.AUTHENTICATION, authcodec.encode(params))])
        return reply

    def connect(self, password, challenge_reply, connect_options=b'', options_count=0):
        method, nested = authcodec.decode(challenge_reply.part(PK.AUTHENTICATION)[3])
        sub = authcodec.decode(nested)
        salt, server_nonce = sub[0], sub[1]
        iterations = struct.unpack('>I', sub[2])[0] if len(sub) > 2 else 0
        self.method, self.salt, self.server_nonce, self.iterations = method, salt, server_nonce, iterations
        proof = scram.client_proof(method, password.encode(), salt, server_nonce,
                                   self.client_nonce, iterations)
        opts = connect_options or option(12, 3, 1) + option(23, 3, 8)
        reply = self.call(MT.CONNECT, [
            part(PK.CLIENTCONTEXT, b'', 0),
            part(PK.AUTHENTICATION, authcodec.encode([self.user, method, authcodec.Nested([proof])])),
            part(PK.CONNECTOPTIONS, opts, options_count or (2 if not connect_options else 1)),
            part(PK.CLIENTID, b'4711@testhost')])
        if reply.kind == 2:
            self.session_id = reply.session_id
            self.count = reply.packet_count
        return reply

    def logon(self, user, password, **kw):
        self.init()
        challenge = self.authenticate(user)
        assert challenge.kind == 2, challenge.errors()
        return self.connect(password, challenge, **kw)

    # -------------------------------------------------------- SQL

    def execute_direct(self, sql, commit=True, extra=()):
        return self.call(MT.EXECUTEDIRECT, [part(PK.COMMAND, sql.encode('utf-8'))] + list(extra),
                         commit=commit)

    def fetch_next(self, rsid, size, commit=True):
        return self.call(MT.FETCHNEXT, [part(PK.RESULTSETID, rsid), part(PK.FETCHSIZE, struct.pack('<i', size))],
                         commit=commit)
