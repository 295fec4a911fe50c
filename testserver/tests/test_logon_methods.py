"""The server's side of the logons beside SCRAM, without a network: the LDAP
password round trip, client certificates of the test CA, tokens of the test
identity provider, and the session cookies."""

import datetime
import os
import tempfile
import unittest

import support  # noqa: F401  (import path)
from cryptography import x509
from cryptography.hazmat.primitives import hashes, padding as sympadding, serialization
from cryptography.hazmat.primitives.asymmetric import ed25519, padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.x509.oid import NameOID
from qesa_testserver import authcodec, logon_methods, tokens
from qesa_testserver.authcodec import Nested
from qesa_testserver.logon_methods import Refused


class _User:
    def __init__(self, password):
        self.ldap = logon_methods.ldap_entry(password)


class Ldap(unittest.TestCase):
    def setUp(self):
        self.methods = logon_methods.Methods()
        self.first = authcodec.encode([os.urandom(64), logon_methods.LDAP_CAPABILITIES])

    def offer(self):
        reply, server_nonce = self.methods.ldap_offer(self.first)
        self.assertEqual(reply[0], b'LDAP')
        params = list(reply[1])
        self.assertEqual(params[0], authcodec.decode(self.first)[0])
        self.assertEqual(params[3], b'\x01')
        self.assertEqual(params[1], server_nonce)
        return params, server_nonce

    def final(self, params, password, nonce=None):
        public = serialization.load_pem_public_key(params[2])
        key = os.urandom(32)
        nonce = params[1] if nonce is None else nonce
        encrypted_key = public.encrypt(key + nonce, padding.OAEP(
            mgf=padding.MGF1(algorithm=hashes.SHA1()), algorithm=hashes.SHA1(), label=None))
        padder = sympadding.PKCS7(128).padder()
        plain = padder.update(password + b'\x00' + nonce) + padder.finalize()
        encryptor = Cipher(algorithms.AES(key), modes.CBC(nonce[:16])).encryptor()
        return authcodec.encode([encrypted_key, encryptor.update(plain) + encryptor.finalize()])

    def test_password_round_trip_and_check(self):
        params, server_nonce = self.offer()
        password = self.methods.ldap_password(self.final(params, b'Ldap1234'), server_nonce)
        self.assertEqual(password, b'Ldap1234')
        self.methods.ldap_verify(_User(b'Ldap1234'), password)
        with self.assertRaises(Refused):
            self.methods.ldap_verify(_User(b'Other'), password)
        with self.assertRaises(Refused):
            self.methods.ldap_verify(None, password)

    def test_refusals(self):
        params, server_nonce = self.offer()
        # A session key bound to another nonce, or a broken message.
        with self.assertRaises(Refused):
            self.methods.ldap_password(self.final(params, b'x', nonce=os.urandom(32)), server_nonce)
        with self.assertRaises(Refused):
            self.methods.ldap_password(b'\x01\x00\x00', server_nonce)
        with self.assertRaises(Refused):
            self.methods.ldap_offer(authcodec.encode([os.urandom(63), logon_methods.LDAP_CAPABILITIES]))


def _name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def _certificate(subject, key, issuer, issuer_key, days=1, start=-1):
    now = datetime.datetime.utcnow()
    return (x509.CertificateBuilder().subject_name(_name(subject)).issuer_name(_name(issuer))
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now + datetime.timedelta(days=start))
            .not_valid_after(now + datetime.timedelta(days=days))
            .sign(issuer_key, hashes.SHA256()))


class Certificates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ca_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        cls.ca = _certificate('CA', cls.ca_key, 'CA', cls.ca_key, days=2)
        cls.key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        fd, cls.ca_file = tempfile.mkstemp(prefix='qesa-ca-', suffix='.pem')
        with os.fdopen(fd, 'wb') as f:
            f.write(cls.ca.public_bytes(serialization.Encoding.PEM))

    @classmethod
    def tearDownClass(cls):
        os.unlink(cls.ca_file)

    def request(self, certificate, nonce, key=None, chain=(), signed_nonce=None):
        der = certificate.public_bytes(serialization.Encoding.DER)
        chain_der = [c.public_bytes(serialization.Encoding.DER) for c in chain]
        data = der + b''.join(chain_der) + (nonce if signed_nonce is None else signed_nonce)
        signature = (key or self.key).sign(data, padding.PKCS1v15(), hashes.SHA256())
        return authcodec.encode([der, Nested(chain_der or [b'']), signature])

    def test_subject_of_an_accepted_certificate(self):
        methods = logon_methods.Methods(x509_ca=self.ca_file)
        nonce = methods.x509_nonce()
        self.assertEqual(len(nonce), 64)
        good = _certificate('X509USER', self.key, 'CA', self.ca_key)
        self.assertEqual(methods.x509_subject(self.request(good, nonce, chain=[self.ca]), nonce), 'X509USER')
        self.assertEqual(methods.x509_subject(self.request(good, nonce), nonce), 'X509USER')

    def test_refusals(self):
        methods = logon_methods.Methods(x509_ca=self.ca_file)
        nonce = methods.x509_nonce()
        other_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        good = _certificate('X509USER', self.key, 'CA', self.ca_key)
        cases = {
            'another CA': self.request(_certificate('X509USER', self.key, 'CA', other_key), nonce),
            'expired': self.request(_certificate('X509USER', self.key, 'CA', self.ca_key, days=-1, start=-2), nonce),
            'signed by another key': self.request(good, nonce, key=other_key),
            'signature over another nonce': self.request(good, nonce, signed_nonce=os.urandom(64)),
            'garbage': b'\x01\x00\x00',
        }
        for what, data in cases.items():
            with self.subTest(what), self.assertRaises(Refused):
                methods.x509_subject(data, nonce)
        with self.assertRaises(Refused):
            logon_methods.Methods().x509_subject(self.request(good, nonce), nonce)


class Tokens(unittest.TestCase):
    def setUp(self):
        self.key = ed25519.Ed25519PrivateKey.generate()
        self.public = self.key.public_key()

    def test_jwt(self):
        self.assertEqual(tokens.verify_jwt(tokens.issue_jwt(self.key, 'JWTUSER'), self.public), 'JWTUSER')
        for what, token in {
            'expired': tokens.issue_jwt(self.key, 'JWTUSER', expires_in=-60),
            'other key': tokens.issue_jwt(ed25519.Ed25519PrivateKey.generate(), 'JWTUSER'),
            'not a token': 'eyJ.x.y',
        }.items():
            with self.subTest(what), self.assertRaises(tokens.TokenError):
                tokens.verify_jwt(token, self.public)

    def test_saml(self):
        assertion = tokens.issue_saml(self.key, 'SAMLUSER')
        self.assertTrue(assertion.startswith('<'))
        self.assertLess(len(assertion), 512)
        self.assertEqual(tokens.verify_saml(assertion, self.public), 'SAMLUSER')
        for what, text in {
            'expired': tokens.issue_saml(self.key, 'SAMLUSER', expires_in=-60),
            'other subject after signing': assertion.replace('SAMLUSER', 'SYSTEM'),
            'other key': tokens.issue_saml(ed25519.Ed25519PrivateKey.generate(), 'SAMLUSER'),
            'no signature': assertion[:assertion.index('<saml:Signature>')] + '</saml:Assertion>',
        }.items():
            with self.subTest(what), self.assertRaises(tokens.TokenError):
                tokens.verify_saml(text, self.public)


class Cookies(unittest.TestCase):
    def test_cookie_for_its_client_until_forgotten(self):
        methods = logon_methods.Methods()
        cookie = methods.issue_cookie('JWTUSER', b'client-1')
        self.assertEqual(len(cookie), 32)
        self.assertEqual(methods.cookie_user(cookie + b'client-1'), 'JWTUSER')
        for verifier in (cookie + b'client-2', cookie, b'x' * 32 + b'client-1'):
            with self.subTest(verifier), self.assertRaises(Refused):
                methods.cookie_user(verifier)
        methods.forget_cookies()
        with self.assertRaises(Refused):
            methods.cookie_user(cookie + b'client-1')


if __name__ == '__main__':
    unittest.main()
