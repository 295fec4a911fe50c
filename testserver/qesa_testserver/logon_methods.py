"""The server side of the logons beside SCRAM.

LDAP   a table of salted password hashes stands in for the directory; the
       client's password arrives AES-256-CBC-encrypted under a key it sent
       RSA-OAEP-encrypted to this server's 2048-bit key:
         client [LDAP, [client nonce, capabilities]]
         server [LDAP, [client nonce, server nonce, public key PEM, 01]]
         client [LDAP, [RSA(aes key || server nonce), AES(password || 00 || server nonce)]]
X509   client certificates issued by the test CA (--x509-ca); the certificate's
       common name names the user:
         client [X509, empty]; server [X509, nonce (64 bytes)]
         client [X509, [certificate, [chain...], RSA-SHA256 signature]]
         server [X509, [user]] with the CONNECT reply
JWT    tokens (EdDSA or HS256, see tokens.py) and SAML assertions signed by
SAML   the test identity provider's key (--token-key); subject = user:
         client [JWT, token]; server [JWT, user]; client [JWT, empty]
         server [JWT, session cookie] with the CONNECT reply
SessionCookie
       a cookie handed out at a token logon, valid for the client id of that
       logon until the server forgets its cookies:
         client [SessionCookie, cookie || client id]; server [SessionCookie, empty]

Every refusal is the server's one logon error: 10 / 28000 "authentication failed".
"""

import datetime
import hashlib
import hmac
import secrets

from cryptography import x509 as cx509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, padding as sympadding, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.x509.oid import NameOID

from . import authcodec, tokens

LDAP = b'LDAP'
X509 = b'X509'
JWT = b'JWT'
SAML = b'SAML'
SESSIONCOOKIE = b'SessionCookie'
TOKEN_METHODS = (JWT, SAML)
# Preference among the methods a client offers, after SCRAM for users with verifiers.
PREFERENCE = (SESSIONCOOKIE, JWT, SAML, X509, LDAP)

LDAP_CAPABILITIES = b'\x01' + bytes(7)
X509_NONCE_LENGTH = 64
COOKIE_LENGTH = 32


class Refused(Exception):
    """The logon fails with the authentication error."""


def ldap_hash(password, salt):
    return hashlib.sha256(salt + password).digest()


def ldap_entry(password):
    salt = secrets.token_bytes(16)
    return {'salt': salt.hex(), 'sha256': ldap_hash(password, salt).hex()}


class Methods:
    """What the server holds for these logons: the LDAP key, the CA, the
    identity provider's key and the cookies handed out."""

    def __init__(self, x509_ca=None, token_key=None):
        self._ldap_key = None
        self.ca = None
        if x509_ca:
            with open(x509_ca, 'rb') as f:
                self.ca = cx509.load_pem_x509_certificate(f.read())
        self.token_key = tokens.load_verification_key(token_key) if token_key else None
        self._cookies = {}   # cookie -> (user name, client id)

    # ---------------------------------------------------------------- LDAP

    def ldap_key(self):
        if self._ldap_key is None:
            self._ldap_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        return self._ldap_key

    def ldap_offer(self, data):
        """The key offer for the client's first message; (reply, state)."""
        try:
            client_nonce, capabilities = authcodec.decode(data)
        except (authcodec.CodecError, ValueError):
            raise Refused()
        if len(client_nonce) != 64 or capabilities[:1] != b'\x01':
            raise Refused()
        server_nonce = secrets.token_bytes(32)
        pem = self.ldap_key().public_key().public_bytes(serialization.Encoding.PEM,
                                                        serialization.PublicFormat.SubjectPublicKeyInfo)
        reply = [LDAP, authcodec.Nested([client_nonce, server_nonce, pem, b'\x01'])]
        return reply, server_nonce

    def ldap_password(self, data, server_nonce):
        """The password of the client's final message."""
        try:
            encrypted_key, encrypted_password = authcodec.decode(data)
            session = self.ldap_key().decrypt(encrypted_key, padding.OAEP(
                mgf=padding.MGF1(algorithm=hashes.SHA1()), algorithm=hashes.SHA1(), label=None))
            return ldap_decrypt_password(session, encrypted_password, server_nonce)
        except (authcodec.CodecError, ValueError) as e:
            raise Refused() from e

    @staticmethod
    def ldap_verify(user, password):
        entry = user.ldap if user is not None else None
        if not entry:
            raise Refused()
        salt = bytes.fromhex(entry['salt'])
        if not hmac.compare_digest(ldap_hash(password, salt), bytes.fromhex(entry['sha256'])):
            raise Refused()

    # ---------------------------------------------------------------- X.509

    @staticmethod
    def x509_nonce():
        return secrets.token_bytes(X509_NONCE_LENGTH)

    def x509_subject(self, data, nonce):
        """The common name of a certificate the CA issued, after the client
        proved it holds the key by its signature over certificate, chain and nonce."""
        if self.ca is None:
            raise Refused()
        try:
            own_der, chain_data, signature = authcodec.decode(data)
            chain = [c for c in authcodec.decode(chain_data) if c]
            own = cx509.load_der_x509_certificate(own_der)
        except (authcodec.CodecError, ValueError):
            raise Refused()
        now = datetime.datetime.utcnow()   # the certificate's times are naive UTC
        if not own.not_valid_before <= now <= own.not_valid_after:
            raise Refused()
        try:
            self.ca.public_key().verify(own.signature, own.tbs_certificate_bytes, padding.PKCS1v15(),
                                        own.signature_hash_algorithm)
            own.public_key().verify(signature, own_der + b''.join(chain) + nonce, padding.PKCS1v15(),
                                    hashes.SHA256())
        except (InvalidSignature, TypeError, ValueError):
            raise Refused()
        names = own.subject.get_attributes_for_oid(NameOID.COMMON_NAME)
        if not names:
            raise Refused()
        return names[0].value

    # ---------------------------------------------------------------- tokens

    def token_subject(self, method, token):
        if self.token_key is None:
            raise Refused()
        try:
            if method == JWT:
                return tokens.verify_jwt(token.decode('ascii'), self.token_key)
            return tokens.verify_saml(token.decode('utf-8'), self.token_key)
        except (tokens.TokenError, UnicodeDecodeError):
            raise Refused()

    # ---------------------------------------------------------------- cookies

    def issue_cookie(self, user_name, client_id):
        cookie = secrets.token_hex(COOKIE_LENGTH // 2).encode()
        self._cookies[cookie] = (user_name, client_id)
        return cookie

    def cookie_user(self, verifier):
        """The user of a cookie followed by the client id it was issued to."""
        entry = self._cookies.get(verifier[:COOKIE_LENGTH])
        if entry is None or verifier[COOKIE_LENGTH:] != entry[1]:
            raise Refused()
        return entry[0]

    def forget_cookies(self):
        self._cookies.clear()


def ldap_decrypt_password(session, encrypted_password, server_nonce):
    """The password from AES-256-CBC(password || 00 || server nonce) under the
    key that session (aes key || server nonce) carries."""
    key, nonce = session[:32], session[32:]
    if len(key) != 32 or not hmac.compare_digest(nonce, server_nonce):
        raise ValueError('session key does not carry the server nonce')
    decryptor = Cipher(algorithms.AES(key), modes.CBC(server_nonce[:16])).decryptor()
    padded = decryptor.update(encrypted_password) + decryptor.finalize()
    unpadder = sympadding.PKCS7(128).unpadder()
    plain = unpadder.update(padded) + unpadder.finalize()
    tail = b'\x00' + server_nonce
    if not plain.endswith(tail):
        raise ValueError('password block does not end with the server nonce')
    return plain[:-len(tail)]
