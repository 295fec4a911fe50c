#!/usr/bin/python3
# Computes the SCRAM test values of SCRAM_test.cpp independently of the C++ code,
# with hashlib and hmac, from the exchange's formulas:
#   S = HMAC(password, salt)                      (plain variant)
#   S = PBKDF2-HMAC-SHA-256(password, salt, n, 32) (PBKDF2 variant)
#   K = H(S), T = H(K), V = HMAC(S, salt)
#   client proof = K xor HMAC(T, salt || server challenge || client challenge)
#   server proof = HMAC(V, client challenge || salt || server challenge)
# Run: /usr/bin/python3 scram_vectors.py
import hashlib
import hmac


def pattern(count, seed):
    # Same filler as CryptoTest::pattern in CryptoTestUtil.hpp.
    x = (seed * 2654435761 + 12345) & 0xFFFFFFFF
    out = bytearray()
    for _ in range(count):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def proofs(hash_name, salted, salt, server_challenge, client_challenge):
    h = lambda m: hashlib.new(hash_name, m).digest()
    mac = lambda k, m: hmac.new(k, m, hash_name).digest()
    client_key = h(salted)
    stored_key = h(client_key)
    server_key = mac(salted, salt)
    signature = mac(stored_key, salt + server_challenge + client_challenge)
    client_proof = bytes(a ^ b for a, b in zip(client_key, signature))
    server_proof = mac(server_key, client_challenge + salt + server_challenge)
    return client_key, stored_key, server_key, client_proof, server_proof


def show(title, values):
    print(title)
    for name, value in zip(("clientKey", "storedKey", "serverKey", "clientProof", "serverProof"), values):
        print("  %-11s %s" % (name, value.hex()))


password = b"Qesa-Passw0rd!"
salt = pattern(16, 7)
server_challenge = pattern(48, 11)
client_challenge = pattern(64, 13)

for name in ("sha256", "sha1", "md5"):
    salted = hmac.new(password, salt, name).digest()
    show("plain " + name, proofs(name, salted, salt, server_challenge, client_challenge))

salted = hashlib.pbkdf2_hmac("sha256", password, salt, 15000, 32)
show("pbkdf2 sha256 15000", proofs("sha256", salted, salt, server_challenge, client_challenge))
