#!/usr/bin/python3
# Answers the codec tests from the test server's own parameter codec
# (testserver/qesa_testserver/authcodec.py), which shares nothing with the library.
# Usage: oracle.py <testserver dir> < requests; one answer line per request line:
#   decode HEX            -> the parameters as HEX, blank-separated ("-" for
#                            an empty one), or "ERR <reason>"
#   encode JSON           -> HEX of the collection; JSON lists are nested
#                            collections, strings are hex values
import json
import sys

sys.path.insert(0, sys.argv[1])
from qesa_testserver import authcodec  # noqa: E402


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
    else:
        print('ERR unknown request')
