"""Tokens of the test identity provider: JSON Web Tokens (EdDSA with an
Ed25519 key, which keeps them short enough for a connect string) and SAML
assertions carrying an Ed25519 signature over the assertion without its
signature element. The server verifies them with the public key; tests issue
them with the private key:

    python3 -m qesa_testserver.tokens jwt  KEY.pem USER [--expires-in SECONDS]
    python3 -m qesa_testserver.tokens saml KEY.pem USER [--expires-in SECONDS]

A negative --expires-in issues a token that has already expired.
"""

import argparse
import base64
import datetime
import re
import sys
import xml.etree.ElementTree as ET

import jwt
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import serialization

ISSUER = 'qesa-test-idp'
SAML_NS = 'urn:oasis:names:tc:SAML:2.0:assertion'
_SIGNATURE = re.compile(r'<saml:Signature>([A-Za-z0-9+/=]*)</saml:Signature>')
_TIME = '%Y-%m-%dT%H:%M:%SZ'


class TokenError(Exception):
    pass


def load_verification_key(path):
    """The public key of a PEM file holding either key of the pair."""
    with open(path, 'rb') as f:
        data = f.read()
    if b'PRIVATE KEY' in data:
        return serialization.load_pem_private_key(data, password=None).public_key()
    return serialization.load_pem_public_key(data)


def _private_key(path):
    with open(path, 'rb') as f:
        return serialization.load_pem_private_key(f.read(), password=None)


def issue_jwt(key, subject, expires_in=600):
    now = int(datetime.datetime.now(datetime.timezone.utc).timestamp())
    claims = {'iss': ISSUER, 'sub': subject, 'iat': now, 'exp': now + expires_in}
    return jwt.encode(claims, key, algorithm='EdDSA')


def verify_jwt(token, public_key):
    try:
        claims = jwt.decode(token, public_key, algorithms=['EdDSA'], issuer=ISSUER,
                            options={'require': ['exp', 'sub', 'iss']})
    except jwt.PyJWTError as e:
        raise TokenError(str(e))
    return claims['sub']


def _unsigned(subject, expires_in):
    now = datetime.datetime.now(datetime.timezone.utc)
    until = now + datetime.timedelta(seconds=expires_in)
    return ('<saml:Assertion xmlns:saml="%s" Version="2.0" IssueInstant="%s">'
            '<saml:Issuer>%s</saml:Issuer><saml:Subject><saml:NameID>%s</saml:NameID></saml:Subject>'
            '<saml:Conditions NotOnOrAfter="%s"/>%%s</saml:Assertion>'
            % (SAML_NS, now.strftime(_TIME), ISSUER, subject, until.strftime(_TIME)))


def issue_saml(key, subject, expires_in=600):
    template = _unsigned(subject, expires_in)
    signature = key.sign((template % '').encode())
    return template % ('<saml:Signature>%s</saml:Signature>' % base64.b64encode(signature).decode())


def verify_saml(text, public_key):
    found = _SIGNATURE.search(text)
    if found is None:
        raise TokenError('assertion without signature')
    try:
        public_key.verify(base64.b64decode(found.group(1)), (text[:found.start()] + text[found.end():]).encode())
    except (InvalidSignature, ValueError) as e:
        raise TokenError('bad signature: %s' % e)
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        raise TokenError(str(e))
    ns = {'saml': SAML_NS}
    issuer = root.findtext('saml:Issuer', namespaces=ns)
    subject = root.findtext('saml:Subject/saml:NameID', namespaces=ns)
    conditions = root.find('saml:Conditions', ns)
    if issuer != ISSUER or not subject or conditions is None:
        raise TokenError('assertion incomplete')
    try:
        until = datetime.datetime.strptime(conditions.get('NotOnOrAfter', ''), _TIME)
    except ValueError:
        raise TokenError('no NotOnOrAfter')
    if datetime.datetime.utcnow() >= until:
        raise TokenError('assertion expired')
    return subject


def main(argv=None):
    ap = argparse.ArgumentParser(prog='python3 -m qesa_testserver.tokens')
    ap.add_argument('kind', choices=('jwt', 'saml'))
    ap.add_argument('key', help='PEM file with the Ed25519 private key')
    ap.add_argument('subject')
    ap.add_argument('--expires-in', type=int, default=600, metavar='SECONDS')
    args = ap.parse_args(argv)
    issue = issue_jwt if args.kind == 'jwt' else issue_saml
    print(issue(_private_key(args.key), args.subject, args.expires_in))
    return 0


if __name__ == '__main__':
    sys.exit(main())
