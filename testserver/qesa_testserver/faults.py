"""Faults a test can switch on for one session.

A fault is one line:  KIND [key=value ...]   (values may be double-quoted)

Where a fault comes from (see README.md):
  * the users file: "faults": [...] of the user, armed when that user's
    AUTHENTICATE arrives (so logon faults work);
  * the command line: --fault FAULT, armed for every session at accept;
  * SQL on the session itself:  SET QESA FAULT 'FAULT'  (armed for the
    following requests of this session).

Common keys:
  at=TYPE    only requests of this message type (EXECUTEDIRECT, FETCHNEXT,
             AUTHENTICATE, CONNECT, COMMIT, PING, ... or a number);
             default: the next request of any type
  skip=N     let N matching requests pass first (default 0)
  times=N    fire N times (default 1); 0 = for ever
  port_index=N  only sessions on the N-th listening port (0-based, in the
             order of the PORTS line); default: every port
  session=K  only the K-th session accepted on its port since the server
             started (from 1); default: every session
"""

import shlex
import threading

from .protocol import MT, message_type_by_name

KINDS = {
    'close_after_read',   # close the socket after reading the request, no reply
    'close_mid_reply',    # send bytes=N (default: half) of the reply, then close
    'silent',             # read the request and never answer it
    'delay',              # ms=N before the reply (cancel ends it); pings=K ping replies first
    'malformed',          # variant=short_part|part_beyond_segment|bad_lz4|bad_varpart|session_id|varpart_over|
                          #   large_bad (bytes=N)|announce_silent (varpart=N)|
                          #   headers (segments=N segment_length=N part_length=N: the reply's segment count, its
                          #   first segment's length and that segment's first part's length, each when named)
    'error',              # code=N sqlstate=XXXXX level=L text="..." instead of executing; rollback=1: the
                          #   transaction is rolled back with it (as at a deadlock), the reply's flags say so
    'warning',            # code=N sqlstate=XXXXX text="..." added to a successful reply
    'redirect',           # host=H port=P: logon answered with a DBCONNECTINFO redirect
    'wrong_password',     # logon refused as if the password were wrong
    'challenge',          # salt=N (bytes) iterations=N: altered verifier request of the logon
    'wrong_server_proof', # variant=flip|missing: the CONNECT reply's server proof is wrong or absent
    'compress',           # compress the replies (LZ4)
    'ignore_ping',        # PING requests get no reply
    'dbconnectinfo_raw',  # data=HEX argc=N: DB CONNECT INFO answered with exactly these part bytes
    'forwarded_port',     # port=P: the CONNECT reply's own topology line names port P (port forwarding)
    'reset_after_reply',  # answer, then reset the connection: the client's next send fails
    'hold_reply',         # keep the reply until the client shuts its sending side, then answer and close
    'notify',             # answer, then tell the test (await_notified); with silent: once the request is read
    'stop_reading',       # answer, then read nothing more from the client (its sends fill the buffers and wait)
    'split_reply',        # pings=K / pings_after=K ping replies glued before / behind the reply, junk=N bytes
                          #   behind it (then close), all sent in pieces of bytes=N with a pause of pause=MS
                          #   (default 2) between
    'other_dbsid',        # system_id=S: the CONNECT reply names another system id (another DBSID)
    'fallback_routing',   # the reply's STATEMENT CONTEXT asks the client to fall back to the primary
    'batch_row_error',    # row=N code=N text="...": row N (0-based) of the next EXECUTE batch fails
    'stale_metadata',     # EXECUTE answered with error 716 and the parameters described anew (redescribe=1: from
                          #   the tables as they are now, not as they were at PREPARE; count=N type=N mode=N
                          #   param=K: a description that no longer fits the statement, see README.md)
    'silent_rollback',    # EXECUTE runs, then its transaction is rolled back without an error
    'unmarked_end',       # a prepared COMMIT or ROLLBACK ends the transaction, and its reply's TRANSACTION FLAGS
                          #   do not say so (as from a server that marks the end of the direct form only)
    'row_counts',         # count=N: EXECUTE runs; its reply's ROWSAFFECTED part keeps only the first N counts (count=0:
                          #   none, as from a server that defers the counts)
    'routing_parts',      # EXECUTE runs; its reply also carries the statement's TABLE LOCATION and PARTITION INFO;
                          #   partitions=N: the table is first hashed anew into N partitions (by its columns)
    'session_changes',    # schema=NAME isolation=N: the reply's STATEMENT CONTEXT names that current schema, its
                          #   TRANSACTION FLAGS that isolation level, and it carries the session's TOPOLOGY
                          #   INFORMATION again (default at EXECUTE)
    'bad_itab_chunk',     # variant=truncate|oversize|bad_code: the next table chunk sent is malformed
    'itab_end_transaction',  # variant=commit|rollback: a table read ends the transaction in place of the query
    'no_partition_info',  # a PREPARE reply without its PARTITION INFO part
    'kerberos_no_mutual', # the Kerberos logon's last token (the server's proof) is left out
    'expect_context',     # the request must hand back the sequence info of the session's last STATEMENT CONTEXT,
                          #   and its PROFILE part (when it has one) the durations of the previous exchange
                          #   (default at EXECUTE); else it is answered with a protocol error
    'expect_request',     # parts=K,K,... commit=0|1 options=N drops=N id=HEX timeout=N: the request carries exactly
                          #   these part kinds ahead of its PARAMETERS, that commit flag and those command options,
                          #   N statement ids to drop, that statement id and a statement context with that query
                          #   time-out (0: none), each only when named (default at EXECUTE); else it is answered
                          #   with a protocol error
}

DEFAULT_AT = {'redirect': 'AUTHENTICATE', 'wrong_password': 'CONNECT', 'challenge': 'AUTHENTICATE',
              'wrong_server_proof': 'CONNECT', 'dbconnectinfo_raw': 'DBCONNECTINFO',
              'forwarded_port': 'CONNECT', 'other_dbsid': 'CONNECT', 'batch_row_error': 'EXECUTE',
              'stale_metadata': 'EXECUTE', 'silent_rollback': 'EXECUTE', 'unmarked_end': 'EXECUTE',
              'row_counts': 'EXECUTE', 'routing_parts': 'EXECUTE',
              'session_changes': 'EXECUTE', 'expect_context': 'EXECUTE', 'expect_request': 'EXECUTE',
              'bad_itab_chunk': 'EXECUTEITAB',
              'itab_end_transaction': 'EXECUTEITAB', 'no_partition_info': 'PREPARE'}


class FaultError(ValueError):
    pass


class Fault:
    def __init__(self, kind, at=None, skip=0, times=1, port_index=None, session=None, **params):
        if kind not in KINDS:
            raise FaultError('unknown fault %r' % kind)
        self.port_index = None if port_index in (None, '') else int(port_index)
        self.session = None if session in (None, '') else int(session)
        self.kind = kind
        at = at or DEFAULT_AT.get(kind)
        self.at = None if at in (None, '', 'ANY', 'any') else message_type_by_name(at)
        if kind == 'redirect' and self.at not in (MT.AUTHENTICATE, MT.DBCONNECTINFO):
            # A client takes a DBCONNECTINFO redirect only in these replies.
            raise FaultError('redirect fires at AUTHENTICATE or DBCONNECTINFO only, not %r' % at)
        self.skip = int(skip)
        self.times = int(times)
        self.params = params

    def int(self, key, default):
        return int(self.params.get(key, default))

    def str(self, key, default=''):
        return str(self.params.get(key, default))

    def __repr__(self):
        return 'Fault(%s at=%s skip=%d times=%d %r)' % (self.kind, self.at, self.skip,
                                                         self.times, self.params)


def parse(text):
    words = shlex.split(text)
    if not words:
        raise FaultError('empty fault')
    kw = {}
    for w in words[1:]:
        if '=' not in w:
            raise FaultError('expected key=value, got %r' % w)
        k, v = w.split('=', 1)
        kw[k.strip().lower()] = v
    try:
        return Fault(words[0].lower(), **kw)
    except (TypeError, ValueError) as e:
        raise FaultError(str(e)) from e


class FaultSet:
    """The armed faults of one session. take() consumes matching faults in the
    order they were armed."""

    def __init__(self, port_index=None, ordinal=None):
        self._faults = []
        self._lock = threading.Lock()
        self._port_index = port_index
        self._ordinal = ordinal     # the session's place among those accepted on its port

    def arm(self, fault):
        """A fault for another port or session is not armed here (False)."""
        if fault.port_index is not None and fault.port_index != self._port_index:
            return False
        if fault.session is not None and fault.session != self._ordinal:
            return False
        with self._lock:
            self._faults.append(fault)
        return True

    def take(self, message_type, kinds=None):
        """All faults that fire for this request (of the given kinds)."""
        fired = []
        with self._lock:
            for f in list(self._faults):
                if kinds is not None and f.kind not in kinds:
                    continue
                if f.at is not None and f.at != message_type:
                    continue
                if f.skip > 0:
                    f.skip -= 1
                    continue
                fired.append(f)
                if f.times > 0:
                    f.times -= 1
                    if f.times == 0:
                        self._faults.remove(f)
        return fired

    def has(self, kind):
        with self._lock:
            return any(f.kind == kind for f in self._faults)
