#!/usr/bin/python3
# Answers the codec tests from the test server's own parameter codec
# (testserver/qesa_testserver/authcodec.py), which shares nothing with the library.
# Usage: oracle.py <testserver dir> < requests; one answer line per request line:
#   decode HEX            -> the parameters as HEX, blank-separated ("-" for
#                            an empty one), or "ERR <reason>"
#   encode JSON           -> HEX of the collection; JSON lists are nested
#                            collections, strings are hex values
#   ldap KEY NONCE DATA   -> HEX of the password in the LDAP final request's
#                            data (HEX) for the server nonce (HEX), decrypted
#                            with the RSA key in the PEM file KEY by the test
#                            server's LDAP code, or "ERR <reason>"
#   x509 CA NONCE DATA    -> the common name of the X.509 final request's data
#                            (HEX) for the nonce (HEX), when the test server's
#                            code accepts certificate and signature under the
#                            CA in the PEM file CA; else "ERR <reason>"
import json
import sys

sys.path.insert(0, sys.argv[1])
from qesa_testserver import authcodec  # noqa: E402


def ldap_password(key_file, nonce, data):
    from cryptography.hazmat.primitives import serialization
    from qesa_testserver import logon_methods
    methods = logon_methods.Methods()
    with open(key_file, 'rb') as f:
        methods._ldap_key = serialization.load_pem_private_key(f.read(), password=None)
    return methods.ldap_password(data, nonce)


def build(value):
    if isinstance(value, list):
        return authcodec.Nested(build(v) for v in value)
    return bytes.fromhex(value)


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == 'decode':
        try:
            params = authcodec.decode(bytes.fromhex(words[1] if len(words) > 1 else ''))
            print(' '.join(p.hex() or '-' for p in params))
        except authcodec.CodecError as e:
            print('ERR ' + str(e))
    elif words[0] == 'encode':
        try:
            print(authcodec.encode([build(v) for v in json.loads(line[len('encode'):])]).hex())
        except authcodec.CodecError as e:
            print('ERR ' + str(e))
    elif words[0] == 'x509':
        try:
            from qesa_testserver import logon_methods
            subject = logon_methods.Methods(x509_ca=words[1]).x509_subject(bytes.fromhex(words[3]),
                                                                           bytes.fromhex(words[2]))
            print(subject)
        except Exception as e:  # noqa: BLE001 - any failure is the answer
            print('ERR %r' % e)
    elif words[0] == 'ldap':
        try:
            print(ldap_password(words[1], bytes.fromhex(words[2]), bytes.fromhex(words[3])).hex())
        except Exception as e:  # noqa: BLE001 - any failure is the answer
            print('ERR %r' % e)
    else:
        print('ERR unknown request')
