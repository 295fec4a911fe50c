"""The writes of a transaction that several sessions share, by session.

Joined sessions run their statements on the first session's SQLite connection
(SQLite lets one connection write at a time). An autocommitted request that
does not complete must take back only what it wrote while the others' wait
for their commit: the transaction goes back to a savepoint set before the
first write it records, and the writes of the other sessions run again in
their order. (A member that drops rolls the whole transaction back: xa.py.)"""

import sqlite3

SAVEPOINT = 'qts_shared_writes'


class Journal:
    def __init__(self):
        self.entries = []       # (session, sql, params) in the order they ran
        self.marked = False     # the savepoint is set in the open transaction

    def mark(self, conn):
        """Sets the savepoint before the first write to record."""
        if not self.marked:
            conn.execute('SAVEPOINT ' + SAVEPOINT)
            self.marked = True

    def record(self, session, sql, params):
        self.entries.append((session, sql, params))

    def ended(self):
        """The transaction committed or rolled back: nothing left to take back."""
        self.entries = []
        self.marked = False

    def undo(self, conn, session):
        """Takes back the writes of session; the others' stay."""
        if not any(entry[0] is session for entry in self.entries):
            return
        kept = [entry for entry in self.entries if entry[0] is not session]
        self.entries = []
        try:
            conn.execute('ROLLBACK TO ' + SAVEPOINT)
        except sqlite3.Error:
            self.marked = False   # the transaction is gone already
            return
        for entry in kept:
            try:
                conn.execute(entry[1], entry[2]).close()
            except sqlite3.Error:
                continue   # it rested on a row taken back
            self.entries.append(entry)
