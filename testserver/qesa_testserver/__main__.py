"""python3 -m qesa_testserver --port 0 [--ports N] [--users FILE] [--db PATH]

Prints "PORTS p1 p2 ..." as its first line once every port listens, then serves
until SIGTERM/SIGINT, or until its standard input closes with --stdin-watch.
With --stdin-watch each line on standard input is an outage command for one
port ("stop PORT", "silence PORT", "restart PORT", see Server.port_command),
answered on standard output with one line once applied."""

import argparse
import logging
import sys
import threading

from .server import Config, Server
from .shutdown import Shutdown


def main(argv=None):
    ap = argparse.ArgumentParser(prog='python3 -m qesa_testserver')
    ap.add_argument('--host', default='127.0.0.1', help='address to listen on (loopback)')
    ap.add_argument('--port', type=int, default=0, help='first port; 0 picks free ports')
    ap.add_argument('--ports', type=int, default=1, help='number of listening ports')
    ap.add_argument('--avoid-ports', default='', metavar='P,P,...',
                    help='free ports (--port 0) are taken from outside these numbers')
    ap.add_argument('--users', help='users file (JSON); default: the built-in test users')
    ap.add_argument('--db', help='SQLite database file; default: a temporary one')
    ap.add_argument('--database-name', default='QTS')
    ap.add_argument('--max-data-format', type=int, default=8)
    ap.add_argument('--tenant', action='append', default=[], metavar='NAME=HOST:PORT',
                    help='another database served elsewhere (DB CONNECT INFO redirect)')
    ap.add_argument('--secondary-ports', type=int, default=0, metavar='N',
                    help='system replication: the last N ports form the SECONDARY site, the others the PRIMARY')
    ap.add_argument('--active-active-version', type=int, default=0, metavar='N',
                    help='ActiveActiveProtocolVersion of the connect options (0: no read-enabled secondary)')
    ap.add_argument('--fault', action='append', default=[], metavar='FAULT',
                    help='arm this fault in every session')
    ap.add_argument('--stdin-watch', action='store_true',
                    help='stop when standard input reaches its end (parent gone); its lines are '
                         'outage commands: stop|silence|restart PORT, each answered "OK ..." or "ERR ..."')
    ap.add_argument('--ipv6', action='store_true',
                    help='every port also listens on ::1 (same number)')
    ap.add_argument('--tls-cert', metavar='PEM', help='serve TLS only, with this certificate (chain) file')
    ap.add_argument('--tls-key', metavar='PEM', help='private key of --tls-cert')
    ap.add_argument('--tls-max-version', choices=('1.2', '1.3'), default='1.3',
                    help='newest TLS version the server speaks (default 1.3)')
    ap.add_argument('--tls-close-notify', action='store_true',
                    help='with --tls-cert: a session the server ends (its port stopped, DISCONNECT SESSION, the '
                         'server stopping) gets close_notify before the FIN, as from a server process that ends '
                         'cleanly')
    ap.add_argument('--scrollable', action='store_true',
                    help='grant scrollable results to clients that ask (FETCHFIRST/ABSOLUTE/RELATIVE)')
    ap.add_argument('--kerberos-keytab', metavar='FILE',
                    help='accept the Kerberos logon (GSS) with the service key in this keytab (python3-gssapi)')
    ap.add_argument('--kerberos-service', default='qdx@localhost', metavar='SERVICE@HOST',
                    help='host-based service name of the keytab entry (default qdx@localhost)')
    ap.add_argument('--kerberos-announce', metavar='SERVICE@HOST',
                    help='service principal name told to clients (default: --kerberos-service)')
    ap.add_argument('--cse-version', type=int, default=0, metavar='N',
                    help='grant client-side column encryption up to protocol version N (0: off)')
    ap.add_argument('--websocket', metavar='PATH',
                    help='every port speaks WebSocket on this request path (TLS, when on, inside the frames)')
    ap.add_argument('--websocket-ping', action='store_true',
                    help='with --websocket: a ping frame before every reply frame')
    ap.add_argument('--x509-ca', metavar='PEM', help='CA whose client certificates log on (X509 method)')
    ap.add_argument('--token-key', metavar='PEM',
                    help='Ed25519 key of the identity provider whose JWT and SAML tokens log on')
    ap.add_argument('--no-large-bulk', action='store_true',
                    help='grant neither large bulk operations nor split batch commands; check the marks of batches')
    ap.add_argument('--packet-limit', type=int, default=256 * 1024 * 1024, metavar='BYTES',
                    help='longest request varpart taken; a longer request is refused with error 1033 and the '
                         'connection closed (default 256 MiB)')
    ap.add_argument('-v', '--verbose', action='store_true')
    args = ap.parse_args(argv)
    if bool(args.tls_cert) != bool(args.tls_key):
        ap.error('--tls-cert and --tls-key go together')
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.WARNING,
                        stream=sys.stderr, format='qesa_testserver: %(message)s')
    if args.port and args.ports > 1:
        ports = [args.port + i for i in range(args.ports)]
    else:
        ports = [args.port] * args.ports
    tenants = {}
    for t in args.tenant:
        name, _, where = t.partition('=')
        host, _, port = where.rpartition(':')
        tenants[name.upper()] = (host, int(port))
    try:
        avoid = [int(p) for p in args.avoid_ports.split(',') if p.strip()]
    except ValueError:
        ap.error('--avoid-ports takes port numbers separated by commas')
    try:
        config = Config(host=args.host, ports=ports, avoid_ports=avoid, users_file=args.users, db_path=args.db,
                        fault_lines=args.fault, database_name=args.database_name,
                        max_data_format=args.max_data_format, tenants=tenants,
                        tls_cert=args.tls_cert, tls_key=args.tls_key, tls_max_version=args.tls_max_version,
                        secondary_ports=args.secondary_ports,
                        active_active_version=args.active_active_version,
                        listen_ipv6=args.ipv6, scrollable=args.scrollable,
                        kerberos_keytab=args.kerberos_keytab, kerberos_service=args.kerberos_service,
                        kerberos_announce=args.kerberos_announce, cse_version=args.cse_version,
                        websocket_path=args.websocket, websocket_ping=args.websocket_ping,
                        x509_ca=args.x509_ca, token_key=args.token_key, large_bulk=not args.no_large_bulk,
                        packet_limit=args.packet_limit, tls_close_notify=args.tls_close_notify)
    except ValueError as e:
        ap.error(str(e))
    server = Server(config)
    # Installed before the ports line: a SIGTERM sent once it is read always
    # reaches the handler, and the server ends through its stop.
    shutdown = Shutdown()
    shutdown.install()
    try:
        bound = server.start()
    except OSError as e:
        print('qesa_testserver: cannot listen: %s' % e, file=sys.stderr)
        return 2
    print('PORTS ' + ' '.join(str(p) for p in bound), flush=True)

    if args.stdin_watch:
        def watch():
            try:
                for line in sys.stdin.buffer:
                    text = line.decode('ascii', 'replace').strip()
                    if text:
                        print(server.port_command(text), flush=True)
            finally:
                shutdown.request()
        threading.Thread(target=watch, daemon=True).start()
    shutdown.wait()
    server.stop()
    return 0


if __name__ == '__main__':
    sys.exit(main())
