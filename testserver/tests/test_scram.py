"""The authentication parameter codec and the SCRAM proofs, checked against
values computed here step by step from the formulas."""

import hashlib
import hmac
import unittest

import support  # noqa: F401  (import path)
from qesa_testserver import authcodec, scram
from qesa_testserver.authcodec import CodecError, Nested


def h(data):
    return hashlib.sha256(data).digest()


def mac(key, msg):
    return hmac.new(key, msg, hashlib.sha256).digest()


def pbkdf2_one_block(password, salt, rounds):
    """RFC 8018 with one 32-byte block, written out."""
    u = mac(password, salt + b'\x00\x00\x00\x01')
    out = bytearray(u)
    for _ in range(rounds - 1):
        u = mac(password, u)
        out = bytearray(a ^ b for a, b in zip(out, u))
    return bytes(out)


PASSWORD = b'Test1234'
SALT = bytes(range(16))
SERVER_NONCE = b'S' * 48
CLIENT_NONCE = b'C' * 64


class ParameterCodec(unittest.TestCase):
    def test_written_forms(self):
        self.assertEqual(authcodec.encode([b'abc', b'']).hex(' '), '02 00 03 61 62 63 00')
        self.assertEqual(authcodec.encode([b'x', Nested([b'yz'])]).hex(' '),
                         '02 00 01 78 05 01 00 02 79 7a')
        self.assertEqual(authcodec.encode([b'v' * 245])[:3].hex(), '0100f5')
        self.assertEqual(authcodec.encode([b'v' * 246])[:5].hex(), '0100ff00f6')
        with self.assertRaises(CodecError):
            authcodec.encode([b'v' * 65536])
        with self.assertRaises(CodecError):
            authcodec.encode([b''] * 256)

    def test_read_forms_and_rejections(self):
        self.assertEqual(authcodec.decode(bytes.fromhex('00 02 03 61 62 63 00')), [b'abc', b''])
        for header in ('f6 00 01', 'ff 01 00', 'f7 00 01 00 00'):
            raw = bytes.fromhex('01 00 ' + header) + b'z' * 256
            self.assertEqual(authcodec.decode(raw), [b'z' * 256])
        for bad in ('01 01 01 41', '02 00', '00 00 41', '01 00 01 41 42', '02 00 01 41',
                    '01 00 05 41', '01 00 ff 01'):
            with self.subTest(bad):
                with self.assertRaises(CodecError):
                    authcodec.decode(bytes.fromhex(bad))


class Proofs(unittest.TestCase):
    def check_method(self, method, salted, iterations):
        client_key = h(salted)
        stored_key = h(client_key)
        server_key = mac(salted, SALT)
        signature = mac(stored_key, SALT + SERVER_NONCE + CLIENT_NONCE)
        proof = bytes(a ^ b for a, b in zip(client_key, signature))
        expected_server_proof = mac(server_key, CLIENT_NONCE + SALT + SERVER_NONCE)

        self.assertEqual(scram.verifiers(method, PASSWORD, SALT, iterations), (stored_key, server_key))
        self.assertEqual(scram.client_proof(method, PASSWORD, SALT, SERVER_NONCE, CLIENT_NONCE,
                                            iterations), proof)
        self.assertTrue(scram.verify_client_proof(stored_key, proof, SALT, SERVER_NONCE, CLIENT_NONCE))
        self.assertEqual(scram.server_proof(server_key, SALT, SERVER_NONCE, CLIENT_NONCE),
                         expected_server_proof)
        for bad in (proof[:-1] + bytes([proof[-1] ^ 1]), proof[:31],
                    scram.client_proof(method, b'Test1235', SALT, SERVER_NONCE, CLIENT_NONCE, iterations)):
            self.assertFalse(scram.verify_client_proof(stored_key, bad, SALT, SERVER_NONCE, CLIENT_NONCE))
        # The nonces stand in different orders in the two signatures.
        self.assertFalse(scram.verify_client_proof(stored_key, proof, SALT, CLIENT_NONCE, SERVER_NONCE))

    def test_scram_sha256_salts_with_one_hmac(self):
        salted = mac(PASSWORD, SALT)
        self.assertNotEqual(salted, pbkdf2_one_block(PASSWORD, SALT, 1))
        self.check_method(scram.SCRAMSHA256, salted, 0)

    def test_scram_pbkdf2_sha256(self):
        self.check_method(scram.SCRAMPBKDF2SHA256, pbkdf2_one_block(PASSWORD, SALT, 15000), 15000)

    def test_pbkdf2_reference_vector(self):
        # RFC 7914 section 11, first 32 bytes.
        self.assertEqual(pbkdf2_one_block(b'passwd', b'salt', 1).hex(),
                         '55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc')


if __name__ == '__main__':
    unittest.main()
