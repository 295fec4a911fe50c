"""The FIRST/NEXT/LAST marks of the PARAMETERS part of batch requests.

A server that grants no large bulk operations (--no-large-bulk) takes a batch
of parameter rows as a sequence of EXECUTE requests of one statement: the
first one's PARAMETERS part carries FIRSTPACKET, the ones in between
NEXTPACKET, the last one LASTPACKET (a batch in one request FIRSTPACKET and
LASTPACKET), each with at most 32,767 rows. A single row executed alone
carries no mark. A request whose marks contradict its rows or the sequence
is refused, so a client that leaves a mark out is caught at once.

Whatever the server grants, the row count of a PARAMETERS part stands in the
16-bit argument count up to 32,766 rows; from 32,767 rows on the 16-bit field
holds -1 and the 32-bit field the count (count_form).
"""

LAST_PACKET, NEXT_PACKET, FIRST_PACKET = 0x01, 0x02, 0x04
MARKS = LAST_PACKET | NEXT_PACKET | FIRST_PACKET
MAX_ROWS = 32767
# The most rows the 16-bit argument count of a PARAMETERS part names itself.
SHORT_ROWS = 32766


def count_form(part):
    """None when the part's row count has the form its number of rows asks
    for, else why not."""
    if part.big_count != (part.argc > SHORT_ROWS):
        return '%d rows counted in the %s argument count; from %d rows on the 16-bit count is -1' % (
            part.argc, '32-bit' if part.big_count else '16-bit', SHORT_ROWS + 1)
    return None


class BatchMarks:
    """The batches of one session that have begun and not ended, by statement id."""

    def __init__(self):
        self._open = set()

    def check(self, statement_id, part):
        """None when the PARAMETERS part fits the sequence (which it then
        advances), else why it does not."""
        marks, rows = part.attributes & MARKS, part.argc
        if rows > MAX_ROWS:
            return '%d rows in one request; without large bulk operations at most %d' % (rows, MAX_ROWS)
        if marks & NEXT_PACKET and marks & (FIRST_PACKET | LAST_PACKET):
            return 'NEXTPACKET together with FIRSTPACKET or LASTPACKET (attributes 0x%02x)' % marks
        if marks == 0:
            if rows > 1:
                return 'a batch request of %d rows without FIRSTPACKET, NEXTPACKET or LASTPACKET' % rows
            # A single row: a batch the client gave up on is over.
            self._open.discard(statement_id)
            return None
        if marks & FIRST_PACKET:
            # Also a new batch after one the client gave up on.
            if marks & LAST_PACKET:
                self._open.discard(statement_id)
            else:
                self._open.add(statement_id)
            return None
        if statement_id not in self._open:
            return '%s without a batch begun with FIRSTPACKET' % (
                'NEXTPACKET' if marks & NEXT_PACKET else 'LASTPACKET')
        if marks & LAST_PACKET:
            self._open.discard(statement_id)
        return None
