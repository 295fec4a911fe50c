"""The users file: per user and logon method a salt, an iteration count and the
two SCRAM verifiers. Passwords are never stored.

    {"users": {"NAME": {
        "SCRAMSHA256":       {"salt": "<hex>", "stored_key": "<hex>", "server_key": "<hex>"},
        "SCRAMPBKDF2SHA256": {"salt": "<hex 16 bytes>", "iterations": 15000,
                              "stored_key": "<hex>", "server_key": "<hex>"},
        "LDAP":              {"salt": "<hex>", "sha256": "<hex>"},   the directory's entry
        "x509_subject":      "NAME",     certificates with this common name log on as NAME
        "tokens":            true,       JWT / SAML tokens with this subject log on as NAME
        "faults": ["wrong_password at=CONNECT"],          (optional)
        "session_variables": {"APPLICATION": "x"}          (optional)
    }}}

A user may hold any of the methods; the server picks among those the client
offers. Entries are made with

    python3 -m qesa_testserver.users add FILE NAME [--methods ...] < password
"""

import argparse
import json
import os
import secrets
import sys

from . import logon_methods, scram

DEFAULT_USERS_FILE = os.path.join(os.path.dirname(__file__), 'default_users.json')


class Verifier:
    __slots__ = ('salt', 'iterations', 'stored_key', 'server_key')

    def __init__(self, salt, iterations, stored_key, server_key):
        self.salt, self.iterations = salt, iterations
        self.stored_key, self.server_key = stored_key, server_key


class User:
    def __init__(self, name, verifiers, faults=(), session_variables=None, ldap=None, x509_subject=None,
                 tokens=False):
        self.name = name
        self.verifiers = verifiers          # method name (bytes) -> Verifier
        self.faults = list(faults)
        self.session_variables = dict(session_variables or {})
        self.ldap = ldap                    # {"salt", "sha256"} of the directory password
        self.x509_subject = x509_subject    # certificate common name that maps to this user
        self.tokens = bool(tokens)          # identity provider tokens name this user


def load(path=None):
    with open(path or DEFAULT_USERS_FILE, 'r', encoding='utf-8') as f:
        doc = json.load(f)
    users = {}
    for name, entry in doc.get('users', {}).items():
        verifiers = {}
        for method in scram.METHODS:
            v = entry.get(method.decode())
            if v:
                verifiers[method] = Verifier(bytes.fromhex(v['salt']), int(v.get('iterations', 0)),
                                             bytes.fromhex(v['stored_key']),
                                             bytes.fromhex(v['server_key']))
        users[name] = User(name, verifiers, entry.get('faults', ()),
                           entry.get('session_variables'), entry.get('LDAP'), entry.get('x509_subject'),
                           entry.get('tokens', False))
    return users


def make_entry(password, methods=scram.METHODS, iterations=scram.MIN_ITERATIONS):
    entry = {}
    for method in methods:
        if method == logon_methods.LDAP:
            entry['LDAP'] = logon_methods.ldap_entry(password)
            continue
        salt = secrets.token_bytes(scram.PBKDF2_SALT_LENGTH)
        n = iterations if method == scram.SCRAMPBKDF2SHA256 else 0
        stored, server = scram.verifiers(method, password, salt, n)
        v = {'salt': salt.hex(), 'stored_key': stored.hex(), 'server_key': server.hex()}
        if n:
            v['iterations'] = n
        entry[method.decode()] = v
    return entry


def main(argv=None):
    ap = argparse.ArgumentParser(prog='python3 -m qesa_testserver.users')
    sub = ap.add_subparsers(dest='cmd', required=True)
    add = sub.add_parser('add', help='add or replace a user; the password is read from stdin')
    add.add_argument('file')
    add.add_argument('name')
    add.add_argument('--methods', nargs='+', default=[m.decode() for m in scram.METHODS],
                     choices=[m.decode() for m in scram.METHODS + (logon_methods.LDAP,)])
    add.add_argument('--iterations', type=int, default=scram.MIN_ITERATIONS)
    args = ap.parse_args(argv)
    password = sys.stdin.buffer.readline().rstrip(b'\r\n')
    if not password:
        ap.error('empty password on stdin')
    doc = {'users': {}}
    if os.path.exists(args.file):
        with open(args.file, 'r', encoding='utf-8') as f:
            doc = json.load(f)
    doc.setdefault('users', {})[args.name] = make_entry(
        password, [m.encode() for m in args.methods], args.iterations)
    with open(args.file, 'w', encoding='utf-8') as f:
        json.dump(doc, f, indent=2, sort_keys=True)
        f.write('\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
