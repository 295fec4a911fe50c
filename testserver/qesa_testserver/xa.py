"""Distributed transactions of the test server, shared by all its sessions.

Two kinds:
  * a logical connection's own distributed transaction: XA START on one
    session hands out a token, XA JOIN with that token on further sessions
    makes them run their statements in the first session's SQLite
    transaction, until that transaction commits or rolls back. It is one
    transaction: a member that drops once it has written rolls all of it
    back, and each other member's next write, its commit and a join to it
    answer ERR_LOST_MEMBER with the transaction flags of a rollback, until
    the client ends it (session.py);
  * X/Open XA branches (message types 83 to 89), named by the application's
    XID. Every branch has an SQLite connection of its own, so a prepared
    branch outlives the client session that prepared it and stays listed by
    RECOVER until it is committed, rolled back or forgotten.

SET QESA XA HEURISTIC COMMIT|ROLLBACK completes every prepared branch on the
server's own decision; COMMIT/ROLLBACK of such a branch then fail with the
heuristic error, RECOVER still lists it and FORGET removes it.
"""

import collections
import itertools
import struct
import threading

from .sqlengine import SqlError

TMNOFLAGS, TMJOIN, TMENDRSCAN, TMSTARTRSCAN = 0, 0x00200000, 0x00800000, 0x01000000
TMSUSPEND, TMSUCCESS, TMRESUME, TMFAIL = 0x02000000, 0x04000000, 0x08000000, 0x20000000

RECORD = 140

# The server's own error codes of XA requests.
ERR_NOTA = (3104, 'HY000', 'XAER_NOTA: unknown transaction branch')
ERR_PROTO = (3106, 'HY000', 'XAER_PROTO: transaction branch in the wrong state')
ERR_DUPID = (3108, 'HY000', 'XAER_DUPID: transaction branch exists')
ERR_INVAL = (3105, 'HY000', 'XAER_INVAL: invalid arguments')
ERR_RBROLLBACK = (3100, 'HY000', 'XA_RBROLLBACK: transaction branch rolled back')
ERR_HEURCOM = (3107, 'HY000', 'XA_HEURCOM: transaction branch heuristically committed')
ERR_HEURRB = (3109, 'HY000', 'XA_HEURRB: transaction branch heuristically rolled back')
ERR_TOKEN = (3120, 'HY000', 'unknown distributed transaction token')
# The answer of the other members once a member of a written distributed transaction dropped.
ERR_LOST_MEMBER = (129, 'HY000',
                   'transaction rolled back by an internal error: a session of the distributed transaction was lost')


class RolledBack:
    """A distributed transaction rolled back for a lost member, shared by the
    members left until the client ends it (a commit or rollback on one of
    them, whether or not that one answered the loss already)."""

    def __init__(self):
        self.ended = False


def _error(entry):
    return SqlError(entry[0], entry[1], entry[2])


def parse_xid(record):
    """One 140-byte XID record -> (format id, gtrid, bqual)."""
    if len(record) != RECORD:
        raise _error(ERR_INVAL)
    fmt, gl, bl = struct.unpack_from('<iii', record, 0)
    if not (0 <= gl <= 64 and 0 <= bl <= 64):
        raise _error(ERR_INVAL)
    return fmt, bytes(record[12:12 + gl]), bytes(record[12 + gl:12 + gl + bl])


def xid_record(xid):
    fmt, gtrid, bqual = xid
    data = gtrid + bqual
    return struct.pack('<iii', fmt, len(gtrid), len(bqual)) + data + bytes(128 - len(data))


class Branch:
    def __init__(self, xid, sql, creator):
        self.xid = xid
        self.sql = sql
        self.creator = creator
        self.session = creator     # the session associated with it, None when idle
        self.state = 'active'      # active, idle, prepared, heuristic
        self.failed = False
        self.heuristic = None      # 'commit' or 'rollback'


class XaRegistry:
    def __init__(self):
        self._lock = threading.Lock()
        self._tokens = {}          # token -> [owner SqlSession, joined sessions]
        self._branches = {}        # xid -> Branch
        self._numbers = itertools.count(1)
        # Tokens of transactions rolled back for a lost member -> their RolledBack, the latest kept.
        self._lost_tokens = collections.OrderedDict()

    # ---------------------------------------------- the connection's own transaction

    def start_distributed(self, sql, session):
        with self._lock:
            for token, entry in self._tokens.items():
                if entry[0] is sql:
                    return token
            token = b'QESA-DTX-' + struct.pack('<Q', next(self._numbers))
            self._tokens[token] = [sql, [], session]   # where it runs, the joined sessions, the starter
            sql.share()
            return token

    def join_distributed(self, token, session):
        with self._lock:
            entry = self._tokens.get(token)
            if entry is None:
                # A join that the client sent for a transaction rolled back for a lost member.
                mark = self._lost_tokens.get(token)
                if mark is None:
                    raise _error(ERR_TOKEN)
                e = _error(ERR_LOST_MEMBER)
                e.mark = mark   # told once the answer went
                raise e
            if session not in entry[1]:
                entry[1].append(session)
            return entry[0]

    def end_distributed(self, sql):
        """The owner's transaction ended: its joined sessions go back to their own."""
        with self._lock:
            ended = [t for t, e in self._tokens.items() if e[0] is sql]
            for token in ended:
                for s in self._tokens.pop(token)[1]:
                    s.sql = s.own_sql
        if ended:
            sql.unshare()   # its lock after the registry's, never inside

    # ---------------------------------------------- X/Open branches

    def _find(self, xid):
        branch = self._branches.get(xid)
        if branch is None:
            raise _error(ERR_NOTA)
        return branch

    def start(self, xid, flags, session, new_sql):
        with self._lock:
            if session.xa_branch is not None:
                raise _error(ERR_PROTO)
            if flags == TMNOFLAGS:
                if xid in self._branches:
                    raise _error(ERR_DUPID)
                branch = self._branches[xid] = Branch(xid, new_sql(), session)
            elif flags in (TMJOIN, TMRESUME):
                branch = self._find(xid)
                if branch.state != 'idle':
                    raise _error(ERR_PROTO)
                branch.state, branch.session = 'active', session
            else:
                raise _error(ERR_INVAL)
            session.xa_branch = branch
            return branch.sql

    def end(self, xid, flags, session):
        with self._lock:
            branch = self._find(xid)
            if branch.session is not session or session.xa_branch is not branch:
                raise _error(ERR_PROTO)
            if flags not in (TMSUSPEND, TMSUCCESS, TMFAIL):
                raise _error(ERR_INVAL)
            branch.failed = branch.failed or flags == TMFAIL
            branch.state, branch.session = 'idle', None
            session.xa_branch = None

    def prepare(self, xid):
        with self._lock:
            branch = self._find(xid)
            if branch.state != 'idle':
                raise _error(ERR_PROTO)
            if branch.failed:
                self._finish(branch, commit=False)
                raise _error(ERR_RBROLLBACK)
            branch.state = 'prepared'

    def commit(self, xid, one_phase):
        with self._lock:
            branch = self._find(xid)
            self._heuristic_outcome(branch)
            if branch.state != ('idle' if one_phase else 'prepared'):
                raise _error(ERR_PROTO)
            if branch.failed:
                self._finish(branch, commit=False)
                raise _error(ERR_RBROLLBACK)
            self._finish(branch, commit=True)

    def rollback(self, xid):
        with self._lock:
            branch = self._find(xid)
            self._heuristic_outcome(branch)
            if branch.state not in ('idle', 'prepared'):
                raise _error(ERR_PROTO)
            self._finish(branch, commit=False)

    def forget(self, xid):
        with self._lock:
            branch = self._find(xid)
            if branch.state != 'heuristic':
                raise _error(ERR_PROTO)
            del self._branches[xid]

    def recover(self):
        with self._lock:
            return [b.xid for b in self._branches.values() if b.state in ('prepared', 'heuristic')]

    def complete_heuristically(self, commit):
        with self._lock:
            for branch in self._branches.values():
                if branch.state == 'prepared':
                    (branch.sql.commit if commit else branch.sql.rollback)()
                    branch.sql.close()
                    branch.state, branch.heuristic = 'heuristic', 'commit' if commit else 'rollback'

    def session_closed(self, session):
        """A lost session: what it left unprepared is rolled back; prepared
        branches stay. A distributed transaction it took part in ends: rolled
        back whole where it had written, the other members told so once."""
        self.drop_branches(session)
        with self._lock:
            shared = [(t, e) for t, e in self._tokens.items() if session in e[1] or e[0] is session.own_sql]
        for token, entry in shared:
            self._member_lost(token, entry, session)

    def drop_branches(self, session):
        """Rolls back the X/Open branches a session that ends left unprepared.
        Called before its socket closes too: a client that learns of the end
        and asks from a new session finds the branch gone (XAER_NOTA), never
        still tied to the old session (XAER_PROTO)."""
        with self._lock:
            lost = [b for b in self._branches.values()
                    if b.state in ('active', 'idle') and session in (b.session, b.creator)]
            session.xa_branch = None
        # Detached under the registry's lock alone (the XA requests take it
        # before a branch's), closed under the branch's own.
        for branch in lost:
            with self._lock:
                if self._branches.get(branch.xid) is not branch or branch.state not in ('active', 'idle'):
                    continue
                self._detach(branch)
            with branch.sql.lock:
                self._close_branch(branch, commit=False)

    def _member_lost(self, token, entry, session):
        sql = entry[0]
        with sql.lock:   # no member's request runs meanwhile
            with self._lock:
                if self._tokens.get(token) is not entry:
                    return   # it ended first: committed or rolled back as its reply said
                if session in entry[1]:
                    entry[1].remove(session)
                owner_lost = sql is session.own_sql
                written = sql.has_written()
                if not written and not owner_lost:
                    return   # nothing of it went: the others go on
                del self._tokens[token]
                left = entry[1] if owner_lost else [entry[2]] + entry[1]
                mark = RolledBack() if written else None
                if mark is not None:
                    self._lost_tokens[token] = mark
                    while len(self._lost_tokens) > 1024:
                        self._lost_tokens.popitem(last=False)
            if mark is not None:
                sql.rollback()
                for s in left:
                    if s is not session:
                        s.rolled_back = mark
            # Moved only once marked: a request that finds its session moved
            # (and so takes only its own session's lock) finds the mark too.
            for s in entry[1]:
                if s.sql is sql:
                    s.sql = s.own_sql
            sql.unshare()

    def _heuristic_outcome(self, branch):
        if branch.state == 'heuristic':
            raise _error(ERR_HEURCOM if branch.heuristic == 'commit' else ERR_HEURRB)

    def _detach(self, branch):
        """Takes branch out of the registry and its session; under the lock."""
        self._branches.pop(branch.xid, None)
        if branch.session is not None:
            branch.session.xa_branch = None
            branch.session.sql = branch.session.own_sql
        return branch

    @staticmethod
    def _close_branch(branch, commit):
        try:
            (branch.sql.commit if commit else branch.sql.rollback)()
        finally:
            branch.sql.close()

    def _finish(self, branch, commit):
        try:
            self._close_branch(branch, commit)
        finally:
            self._detach(branch)
