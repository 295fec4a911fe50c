"""The Kerberos logon ("GSS") against a throw-away MIT realm, with a client of
python3-gssapi: the user is the principal the context proves, never the one
the client claims, and nothing logs on before the context is established."""

import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import support  # noqa: F401  (puts the server package on the path)
from qesa_testserver import authcodec
from qesa_testserver.protocol import MT, PK
from qesa_testserver.server import Config, Server
from qesaclient import Client, option, part

try:
    import gssapi
except ImportError:     # the suite says why below
    gssapi = None

REALM = 'QESA.TEST'
PASSWORD = 'Kerb-1234'
KERBEROS5 = b'1.2.840.113554.1.2.2'
NT_PRINCIPAL = b'1.2.840.113554.1.2.2.1'
TOOLS = ('/usr/sbin/krb5kdc', '/usr/sbin/kdb5_util', '/usr/sbin/kadmin.local', '/usr/bin/kinit')


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def listens_on(pid, port):
    """Whether process pid itself listens on the loopback port (a connect alone
    would not tell whose listener answered)."""
    inodes = set()
    with open('/proc/net/tcp') as table:
        next(table)
        for line in table:
            fields = line.split()
            if fields[3] == '0A' and fields[1].endswith(':%04X' % port):
                inodes.add('socket:[%s]' % fields[9])
    fds = '/proc/%d/fd' % pid
    try:
        return any(os.readlink(os.path.join(fds, fd)) in inodes for fd in os.listdir(fds))
    except OSError:
        return False


def missing():
    if gssapi is None:
        return 'python3-gssapi is missing'
    for tool in TOOLS:
        if not os.access(tool, os.X_OK):
            return '%s is missing (krb5-kdc, krb5-admin-server, krb5-user)' % tool
    return None


class Realm:
    """A KDC with the users testuser and nobody and the service qdx/localhost."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix='qesa-krb5-py-')
        self._configure(free_port())
        open(os.path.join(self.dir, 'kadm5.acl'), 'w').close()
        self.saved = {k: os.environ.get(k) for k in ('KRB5_CONFIG', 'KRB5CCNAME', 'KRB5RCACHEDIR')}
        os.environ['KRB5_CONFIG'] = os.path.join(self.dir, 'krb5.conf')
        os.environ['KRB5RCACHEDIR'] = self.dir
        self.env = dict(os.environ, KRB5_KDC_PROFILE=os.path.join(self.dir, 'kdc.conf'))
        self.keytab = os.path.join(self.dir, 'service.keytab')
        self._run('/usr/sbin/kdb5_util', 'create', '-s', '-r', REALM, '-P', 'master-key-of-the-test')
        for q in ('addprinc -pw %s testuser' % PASSWORD, 'addprinc -pw %s nobody' % PASSWORD,
                  'addprinc -randkey qdx/localhost', 'ktadd -k %s qdx/localhost' % self.keytab):
            self._run('/usr/sbin/kadmin.local', '-r', REALM, '-q', q)
        # The free port may be taken by a parallel test before the KDC binds it: then another one.
        self.kdc = None
        for attempt in range(5):
            if attempt:
                self._configure(free_port())
            if self._start_kdc():
                return
        self.close()
        raise RuntimeError('krb5kdc did not start')

    def _configure(self, port):
        with open(os.path.join(self.dir, 'kdc.conf'), 'w') as f:
            f.write('[kdcdefaults]\n kdc_listen = 127.0.0.1:%d\n kdc_tcp_listen = 127.0.0.1:%d\n'
                    '[realms]\n %s = {\n  database_name = %s/principal\n  key_stash_file = %s/stash\n'
                    '  acl_file = %s/kadm5.acl\n }\n' % (port, port, REALM, self.dir, self.dir, self.dir))
        with open(os.path.join(self.dir, 'krb5.conf'), 'w') as f:
            f.write('[libdefaults]\n default_realm = %s\n dns_lookup_kdc = false\n rdns = false\n'
                    ' dns_canonicalize_hostname = false\n udp_preference_limit = 1\n'
                    '[realms]\n %s = {\n  kdc = 127.0.0.1:%d\n }\n' % (REALM, REALM, port))
        self.port = port

    def _start_kdc(self):
        """False when the KDC ended or another process listens on the port."""
        self.kdc = subprocess.Popen(['/usr/sbin/krb5kdc', '-n', '-r', REALM], env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not listens_on(self.kdc.pid, self.port):
            if self.kdc.poll() is not None or time.monotonic() > deadline:
                self.kdc.kill()
                self.kdc.wait()
                self.kdc = None
                return False
            time.sleep(0.02)
        return True

    def _run(self, *args, stdin=None):
        subprocess.run(args, env=self.env, check=True, input=stdin, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def ticket(self, user):
        """A credential cache with the user's ticket, made the default."""
        cache = 'FILE:%s/%s.ccache' % (self.dir, user)
        self._run('/usr/bin/kinit', '-c', cache, user, stdin=(PASSWORD + '\n').encode())
        os.environ['KRB5CCNAME'] = cache

    def close(self):
        if getattr(self, 'kdc', None) is not None:
            self.kdc.terminate()
            self.kdc.wait(timeout=10)
        for k, v in self.saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        shutil.rmtree(self.dir, ignore_errors=True)


def message(request_type, *values):
    return authcodec.encode([b'', b'GSS', authcodec.Nested([KERBEROS5, bytes([request_type])] + list(values))])


def token_of(reply):
    """The token parameters of a GSS reply: [mechanism, type, ...]."""
    name, nested = authcodec.decode(reply.part(PK.AUTHENTICATION)[3])
    assert name == b'GSS', name
    return authcodec.decode(nested)


@unittest.skipIf(missing(), missing())
class KerberosLogon(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.realm = Realm()

    @classmethod
    def tearDownClass(cls):
        cls.realm.close()

    def setUp(self):
        self.server = Server(Config(ports=[0], kerberos_keytab=self.realm.keytab))
        self.server.start()
        self.client = Client(self.server.ports[0])
        self.client.init()

    def tearDown(self):
        self.client.close()
        self.server.stop()

    def authenticate(self, body):
        return self.client.call(MT.AUTHENTICATE, [
            part(PK.CLIENTCONTEXT, option(1, 29, '1.0.0.0') + option(2, 29, 'VELQOR'), 2),
            part(PK.AUTHENTICATION, body)])

    def connect(self, body):
        reply = self.client.call(MT.CONNECT, [
            part(PK.CLIENTCONTEXT, b'', 0), part(PK.AUTHENTICATION, body),
            part(PK.CONNECTOPTIONS, option(12, 3, 1) + option(23, 3, 8), 2), part(PK.CLIENTID, b'4711@testhost')])
        if reply.kind == 2:
            self.client.session_id = reply.session_id
            self.client.count = reply.packet_count
        return reply

    def establish(self, claimed):
        """The exchange up to an established context; the service principal name reply's token."""
        spn = token_of(self.authenticate(message(1, NT_PRINCIPAL, claimed.encode())))
        self.assertEqual(spn[1], b'\x02')
        context = gssapi.SecurityContext(name=gssapi.Name(spn[3].decode(), gssapi.NameType.hostbased_service),
                                         usage='initiate', flags=gssapi.RequirementFlag.mutual_authentication)
        last = token_of(self.authenticate(message(3, context.step())))
        self.assertEqual(last[1], b'\x06')
        self.assertIsNone(context.step(last[2]))
        self.assertTrue(context.complete)
        return spn

    def test_the_proven_principal_logs_on_not_the_claimed_one(self):
        self.realm.ticket('testuser')
        spn = self.establish('nobody@' + REALM)
        self.assertEqual(spn[2:], [b'1.2.840.113554.1.2.1.4', b'qdx@localhost'], 'nobody is no user: no logon name')
        reply = self.connect(message(5))
        self.assertEqual(reply.kind, 2, reply.errors())
        self.assertEqual(token_of(reply)[1], b'\x07')
        r = self.client.execute_direct('SELECT CURRENT_USER FROM DUMMY')
        self.assertEqual(r.part(PK.RESULTSET)[3], b'\x08TESTUSER')

    def test_nothing_logs_on_before_the_context_is_established(self):
        self.realm.ticket('testuser')
        spn = token_of(self.authenticate(message(1, NT_PRINCIPAL, b'testuser@' + REALM.encode())))
        self.assertEqual(spn[4], b'TESTUSER')
        reply = self.connect(message(5))
        self.assertEqual(reply.kind, 5)
        self.assertEqual(reply.errors()[0][0], 10)

    def test_a_principal_of_no_user_is_refused(self):
        self.realm.ticket('nobody')
        self.establish('nobody@' + REALM)
        reply = self.connect(message(5))
        self.assertEqual(reply.kind, 5)
        self.assertEqual(reply.errors()[0][0], 10)


if __name__ == '__main__':
    unittest.main()
