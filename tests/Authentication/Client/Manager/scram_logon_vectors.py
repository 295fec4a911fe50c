#!/usr/bin/python3
# Computes the proofs of the SCRAM logon tables in MethodSCRAM_test.cpp
# independently of the C++ code, with hashlib and hmac, from the formulas:
#   S = HMAC-SHA-256(password, salt)                   (SCRAMSHA256)
#   S = PBKDF2-HMAC-SHA-256(password, salt, n, 32)      (SCRAMPBKDF2SHA256)
#   K = SHA-256(S), T = SHA-256(K), V = HMAC(S, salt)
#   client proof = K xor HMAC(T, salt || server nonce || client nonce)
#   server proof = HMAC(V, client nonce || salt || server nonce)
# Run: /usr/bin/python3 scram_logon_vectors.py   (prints the C++ table rows)
import hashlib
import hmac


def pattern(count, seed):
    # Same filler as CryptoTest::pattern in tests/Crypto/CryptoTestUtil.hpp.
    x = (seed * 2654435761 + 12345) & 0xFFFFFFFF
    out = bytearray()
    for _ in range(count):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def proofs(password, salt, snonce, cnonce, iterations):
    if iterations:
        s = hashlib.pbkdf2_hmac('sha256', password, salt, iterations, 32)
    else:
        s = hmac.new(password, salt, 'sha256').digest()
    k = hashlib.sha256(s).digest()
    t = hashlib.sha256(k).digest()
    v = hmac.new(s, salt, 'sha256').digest()
    sig = hmac.new(t, salt + snonce + cnonce, 'sha256').digest()
    client = bytes(a ^ b for a, b in zip(k, sig))
    server = hmac.new(v, cnonce + salt + snonce, 'sha256').digest()
    return client.hex(), server.hex()


# name, password, (salt length, seed), (server nonce length, seed), iterations
CASES = [
    ('TESTUSER plain', b'Test1234', (16, 1), (48, 2), 0),
    ('empty salt and server nonce', b'Test1234', (0, 0), (0, 0), 0),
    ('long salt, CESU-8 password', 'pässwörd\u20ac'.encode('utf-8'), (40, 4), (7, 5), 0),
    ('TESTUSER pbkdf2 15000', b'Test1234', (16, 1), (48, 2), 15000),
    ('pbkdf2 20000', b'Pbkdf2pw', (16, 6), (64, 7), 20000),
]

CLIENT_NONCE = (64, 3)
for name, password, salt, snonce, n in CASES:
    client, server = proofs(password, pattern(*salt), pattern(*snonce), pattern(*CLIENT_NONCE), n)
    print('    {"%s", "%s", {%d, %d}, {%d, %d}, %d,\n     "%s",\n     "%s"},' % (
        name, password.hex(), salt[0], salt[1], snonce[0], snonce[1], n, client, server))
