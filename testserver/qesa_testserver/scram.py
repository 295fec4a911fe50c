"""The two SCRAM variants of the logon, server side (and the client proof for tests).

S  = HMAC(password, salt)                       (SCRAMSHA256)
S  = PBKDF2-HMAC-SHA256(password, salt, n, 32)   (SCRAMPBKDF2SHA256)
K  = SHA256(S);  T = SHA256(K);  V = HMAC(S, salt)
client proof = K xor HMAC(T, salt || server nonce || client nonce)
server proof = HMAC(V, client nonce || salt || server nonce)

The server keeps only T (stored key) and V (server key) per user and method."""

import hashlib
import hmac

SCRAMSHA256 = b'SCRAMSHA256'
SCRAMPBKDF2SHA256 = b'SCRAMPBKDF2SHA256'
METHODS = (SCRAMPBKDF2SHA256, SCRAMSHA256)   # server preference
MIN_ITERATIONS = 15000
PBKDF2_SALT_LENGTH = 16


def _hmac(key, msg):
    return hmac.new(key, msg, hashlib.sha256).digest()


def _sha(data):
    return hashlib.sha256(data).digest()


def salted_password(method, password, salt, iterations=0):
    if method == SCRAMSHA256:
        return _hmac(password, salt)
    if method == SCRAMPBKDF2SHA256:
        if len(salt) != PBKDF2_SALT_LENGTH:
            raise ValueError('salt must be 16 bytes')
        return hashlib.pbkdf2_hmac('sha256', password, salt, iterations, 32)
    raise ValueError('unknown method %r' % method)


def verifiers(method, password, salt, iterations=0):
    """(stored key T, server key V) for a password."""
    s = salted_password(method, password, salt, iterations)
    return _sha(_sha(s)), _hmac(s, salt)


def client_proof(method, password, salt, server_nonce, client_nonce, iterations=0):
    s = salted_password(method, password, salt, iterations)
    k = _sha(s)
    g = _hmac(_sha(k), salt + server_nonce + client_nonce)
    return bytes(a ^ b for a, b in zip(k, g))


def verify_client_proof(stored_key, proof, salt, server_nonce, client_nonce):
    if len(proof) != len(stored_key):
        return False
    g = _hmac(stored_key, salt + server_nonce + client_nonce)
    k = bytes(a ^ b for a, b in zip(proof, g))
    return hmac.compare_digest(_sha(k), stored_key)


def server_proof(server_key, salt, server_nonce, client_nonce):
    return _hmac(server_key, client_nonce + salt + server_nonce)
