"""The Kerberos logon ("GSS") of the server side, over python3-gssapi.

Every message is [b'GSS', [mechanism OID as dotted text, request type (one
byte), ...]]:
  client 1: client principal's name type and name
  server 2: service principal's name type and name, and the logon name
  client 3: context token        server 4: next token / 6: last token
  client 5: context established (with a last token when there is one)
  server 7: session cookie, in the CONNECT reply
The user is the one the context proves, never the name the client claims:
its principal's first component in capitals, which must be a known user.
"""

import secrets

import gssapi

from . import authcodec

METHOD = b'GSS'
KERBEROS5 = b'1.2.840.113554.1.2.2'
NT_HOSTBASED_SERVICE = b'1.2.840.113554.1.2.1.4'

SPN_REQUEST, SPN_REPLY, UNESTABLISHED_REQUEST, UNESTABLISHED_REPLY, ESTABLISHED, ESTABLISHED_REPLY, \
    CONNECT_REPLY = range(1, 8)


class Refused(Exception):
    """The logon fails (authentication failed)."""


def user_of(principal):
    """The user name a principal maps to: 'alice/admin@REALM' -> 'ALICE'."""
    return principal.split('@', 1)[0].split('/', 1)[0].upper()


def message(request_type, *values):
    return authcodec.encode([METHOD, authcodec.Nested([KERBEROS5, bytes([request_type])] + list(values))])


def parse(params):
    """[name, b'GSS', nested] -> (request type, token parameters after the type)."""
    if len(params) < 3 or params[1] != METHOD:
        raise Refused('not a GSS message')
    token = authcodec.decode(params[2])
    if len(token) < 2 or token[0] != KERBEROS5 or len(token[1]) != 1:
        raise Refused('bad GSS token parameters')
    return token[1][0], token[2:]


class Acceptor:
    """The server's Kerberos identity: its service name and keytab."""

    def __init__(self, keytab, service):
        self.keytab = keytab
        self.service = service
        name = gssapi.Name(service, gssapi.NameType.hostbased_service)
        self.credentials = gssapi.Credentials(name=name, usage='accept', store={'keytab': keytab})


class Logon:
    """One session's Kerberos logon."""

    def __init__(self, acceptor, find_user, announced_service=None, no_mutual=False):
        self.acceptor = acceptor
        self.find_user = find_user
        self.announced_service = announced_service or acceptor.service
        self.no_mutual = no_mutual
        self.context = None
        self.principal = None
        self.delegated = False

    def first(self, offered_token):
        """The client's type-1 message: answer with the service principal name."""
        token = authcodec.decode(offered_token)
        if len(token) < 4 or token[0] != KERBEROS5 or token[1] != bytes([SPN_REQUEST]):
            raise Refused('bad service principal name request')
        claimed = token[3].decode('utf-8', 'replace')
        values = [NT_HOSTBASED_SERVICE, self.announced_service.encode()]
        user = self.find_user(user_of(claimed))
        if user is not None:
            values.append(user.name.encode())
        self.context = gssapi.SecurityContext(creds=self.acceptor.credentials, usage='accept')
        return message(SPN_REPLY, *values)

    def step(self, params, no_mutual=False):
        """A further AUTHENTICATE: the next context token."""
        request_type, rest = parse(params)
        if request_type == ESTABLISHED and self.context.complete:
            return message(ESTABLISHED)
        if request_type != UNESTABLISHED_REQUEST or not rest:
            raise Refused('unexpected request type %d' % request_type)
        try:
            out = self.context.step(rest[0])
        except gssapi.exceptions.GSSError as e:
            raise Refused(str(e))
        if not self.context.complete:
            return message(UNESTABLISHED_REPLY, out or b'')
        self._established()
        if no_mutual or self.no_mutual:
            # A server that never proves itself: the client must not go on.
            return message(ESTABLISHED_REPLY, b'')
        return message(ESTABLISHED_REPLY, out or b'')

    def _established(self):
        self.principal = str(self.context.initiator_name)
        self.delegated = self.context.delegated_creds is not None

    def connect(self, params):
        """The CONNECT request: the user the context proved, and the reply's message."""
        request_type, rest = parse(params)
        if request_type != ESTABLISHED or self.context is None:
            raise Refused('CONNECT before the context is established')
        if rest and rest[0] and not self.context.complete:
            try:
                self.context.step(rest[0])
            except gssapi.exceptions.GSSError as e:
                raise Refused(str(e))
        if not self.context.complete:
            raise Refused('context not established')
        if self.principal is None:
            self._established()
        user = self.find_user(user_of(self.principal))
        if user is None:
            raise Refused('no user for %s' % self.principal)
        # Not 32 characters: the client keeps no cookie for a reconnect this server cannot serve.
        return user, message(CONNECT_REPLY, secrets.token_hex(20).encode())
