#!/usr/bin/env python3
"""Independent reading and writing of the secure store files.

    vkst_reference.py write DIR   writes a store with fixed random bytes, time, user and host
    vkst_reference.py dump DIR    verifies every record of DIR and prints one line per record:
                                  <key>|<live|deleted>|<plain|store|default>|<value or ->

Derives the built-in keys from the key material setting below with DES and
triple DES of the cryptography package, checksums with hmac/hashlib.
"""
import hashlib
import hmac
import os
import struct
import sys

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, modes

KEY_MATERIAL = bytes.fromhex(
    "EB0C8758FCFCEB580570E98EA91BFAF508BDF20B6047C2E646C772C1512F9DA46EAFF89C419743BD2AC09150662BF7482031172A340AABBF19DD0622B10D515B2B19A8AC1E7B6354")
ZERO = bytes(8)


def des_cbc(key8, data, encrypt):
    c = Cipher(TripleDES(key8 * 3), modes.CBC(ZERO))
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def tdes2_cbc_decrypt(key16, data):
    c = Cipher(TripleDES(key16), modes.CBC(ZERO)).decryptor()
    return c.update(data) + c.finalize()


BLOCK_KEY = des_cbc(KEY_MATERIAL[0:8], KEY_MATERIAL[8:16], False)
PAYLOAD_KEY = tdes2_cbc_decrypt(KEY_MATERIAL[16:32], KEY_MATERIAL[32:56])
CHECKSUM_KEY = des_cbc(BLOCK_KEY, KEY_MATERIAL[56:72], True)


def payload_encrypt(key24, block):
    if key24 == bytes(24):
        key24 = PAYLOAD_KEY
    k1, k2, k3 = key24[0:8], key24[8:16], key24[16:24]
    return des_cbc(k3, des_cbc(k2, des_cbc(k1, block, True), False), True)


def payload_decrypt(key24, block):
    if key24 == bytes(24):
        key24 = PAYLOAD_KEY
    k1, k2, k3 = key24[0:8], key24[8:16], key24[16:24]
    return des_cbc(k1, des_cbc(k2, des_cbc(k3, block, False), True), False)


def digest_of(block):
    return hashlib.sha1(block[0:12] + block[32:]).digest()


def encrypted_payload(value, key24, rnd):
    length = 32 + len(value)
    total = max(128, (length + 127) // 128 * 128)
    block = bytearray(rnd[0:8] + struct.pack(">I", len(value)) + bytes(20) + value + rnd[8:8 + total - length])
    block[12:32] = digest_of(bytes(block))
    return payload_encrypt(key24, bytes(block))


def record(key, value, plain, when, user, host, key24, rnd, deleted=False):
    payload = value if plain else encrypted_payload(value, key24, rnd)
    field = key.ljust(64, b" ")
    header = bytearray(field + struct.pack(">q", when) + user.ljust(24, b" ") + host.ljust(24, b" ")
                       + bytes([0, 1 if plain else 0, 0]) + bytes(9))
    header += hmac.new(CHECKSUM_KEY, bytes(header) + payload, hashlib.sha1).digest()
    if deleted:
        header[120] = 1
    return b"ZSecVKStData" + struct.pack(">I", 176 + len(payload)) + b"\x01" + bytes(7) + bytes(header) + payload


def write(directory):
    store_key = bytes(range(0x41, 0x41 + 24))
    rnd = bytes((7 * i + 3) & 0xFF for i in range(256))
    when, user, host = 1700000000, b"golden", b"reference-host"
    records = [
        record(b"QDX/GOLDEN/DB_CON_ENV", b"db.example:30015", True, when, user, host, store_key, rnd),
        record(b"QDX/GOLDEN/DB_USER", b"ALICE", True, when, user, host, store_key, rnd),
        record(b"QDX/GOLDEN/DB_PASSWORD", b"old secret", False, when, user, host, store_key, rnd, deleted=True),
        record(b"QDX/GOLDEN/DB_PASSWORD", b"S3cret-pass", False, when, user, host, store_key, rnd),
        record(b"QDX/GOLDEN/DB_DATABASE_NAME", b"SALES", False, when, user, host, bytes(24), rnd),
    ]
    with open(os.path.join(directory, "VKST_QDX.DAT"), "wb") as f:
        f.write(b"".join(records))
    env = struct.pack(">q", when) + user.ljust(24, b" ") + host.ljust(24, b" ")
    with open(os.path.join(directory, "VKST_QDX.KEY"), "wb") as f:
        f.write(b"ZSecVKStKey" + b"\x01" + store_key + env)


def dump(directory):
    key_path = os.path.join(directory, "VKST_QDX.KEY")
    store_key = bytes(24)
    if os.path.exists(key_path):
        content = open(key_path, "rb").read()
        if content:
            assert len(content) >= 92 and content[11] == 1, "bad key file"
            store_key = content[12:36]
    data = open(os.path.join(directory, "VKST_QDX.DAT"), "rb").read()
    pos = 0
    while pos < len(data):
        assert data[pos:pos + 12] == b"ZSecVKStData", "preamble at %d" % pos
        length = struct.unpack(">I", data[pos + 12:pos + 16])[0]
        assert data[pos + 16] == 1 and 176 <= length <= 98640 and pos + length <= len(data)
        header = data[pos + 24:pos + 176]
        payload = data[pos + 176:pos + length]
        key = header[0:64].rstrip(b" ").decode("ascii")
        if header[120] == 1:
            print("%s|deleted|-|-" % key)
            pos += length
            continue
        check = bytes(header[0:120]) + bytes([0]) + bytes(header[121:132])
        mac = hmac.new(CHECKSUM_KEY, check + payload, hashlib.sha1).digest()
        assert mac == header[132:152], "checksum of %s" % key
        if header[121] == 1:
            print("%s|live|plain|%s" % (key, payload.decode("utf-8")))
        else:
            assert len(payload) % 128 == 0
            for name, k in (("store", store_key), ("default", bytes(24))):
                block = payload_decrypt(k, payload)
                n = struct.unpack(">I", block[8:12])[0]
                if 32 + n <= len(block) and digest_of(block) == block[12:32]:
                    print("%s|live|%s|%s" % (key, name, block[32:32 + n].decode("utf-8")))
                    break
            else:
                print("%s|live|unreadable|-" % key)
        pos += length


if __name__ == "__main__":
    {"write": write, "dump": dump}[sys.argv[1]](sys.argv[2])
