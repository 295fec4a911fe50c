"""TARQ table streams of the built-in procedure QESA_TARQ_ECHO(?), whose one
IN parameter is a TARQ STREAM (wire type 48): its value is the table
description (20-byte header: row size u16 at 8, column count u16 at 10, table
id i32 at 16; 8 bytes per column). The EXECUTE is answered with TARQ STREAM
replies (function code 21): TARQ INPUT STREAM parts (25: table id, then a mask
of one byte per column; argument count the rows asked for) until the client's
STREAM DATA part (58) carries LAST_PACKET, then one TARQ OUTPUT STREAM part
(26) with a STREAM DATA part holding every row received, in order. The client's
OUTPUT STREAM RESULT (59: i32 rows taken) ends the call with ROWSAFFECTED
holding that count. An ERROR part from the client ends the exchange with
error 2 naming the client's first error. A batch of calls runs one exchange per
parameter row and ends with one count per row. QESA_TARQ_ECHO_TAG(?, ?, ?) adds
an IN tag and gives "<tag>:<rows>" as its OUT value.

QESA_TARQ_ROWS(?) as one value of an INSERT is a TARQ STREAM parameter read
once per EXECUTE, with the first row's description: once the client's STREAM
DATA carries LAST_PACKET the rows of that request run with the number of stream
rows received as the value (no output stream).

QESA_ITAB_SUM(?, ?, ?) takes a TARQ ITAB parameter (type 77, a marker byte):
the EXECUTE carries the table's PLX REQUEST METADATA (60) and its first ITAB
RESULT CHUNK (56, FIRST_PACKET); until a chunk carries LAST_PACKET the server
answers ITAB WRITE (function code 24) with an ITAB PARAMETER part (24: i32
parameter number 1), and the client sends the next chunk under message type 9
(STATEMENTID and the chunk, without FIRST_PACKET). The call then gives the
table's row count and the sum of its number fields as its OUT values;
QESA_ITAB_SUM_FROM(?, ?, ?, ?) starts the sum from its IN BIGINT."""

import struct

from .packets import Part, Segment, parse_error_part
from .protocol import ATTR_LAST_PACKET, PK
from .sqlengine import SqlError, sql_error
from . import itab, replies

FC_TARQ_STREAM = 21
PK_TARQ_INPUT_STREAM = 25
PK_TARQ_OUTPUT_STREAM = 26
PK_STREAM_DATA = 58
PK_OUTPUT_STREAM_RESULT = 59
ROWS_PER_REQUEST = 3
ERR_PROTOCOL = (1033, 'HY000', 'error while parsing protocol')


class Exchange:
    def __init__(self, statement, description, echo=True):
        if len(description) < 20:
            raise sql_error(ERR_PROTOCOL, 'TARQ stream description of %d bytes' % len(description))
        self.row_size, columns = struct.unpack_from('<HH', description, 8)
        self.table_id = struct.unpack_from('<i', description, 16)[0]
        if len(description) != 20 + 8 * columns or self.row_size == 0:
            raise sql_error(ERR_PROTOCOL, 'TARQ stream description does not match its column count')
        self.mask = bytes([1]) * columns
        self.statement = statement
        self.rows = bytearray()
        self.count = 0
        self.sent = False
        self.echo = echo   # the rows go back in an output stream

    def ask(self):
        data = struct.pack('<i', self.table_id) + self.mask
        return Segment(function_code=FC_TARQ_STREAM, parts=[Part(PK_TARQ_INPUT_STREAM, data, ROWS_PER_REQUEST)])

    def answer(self, seg):
        """The reply to one TARQ STREAM request; (segment, finished)."""
        error = seg.find(PK.ERROR)
        if error is not None:
            entries = parse_error_part(error)
            first = entries[0] if entries else (0, 0, 1, 'HY000', 'no entry')
            raise SqlError(2, 'HY000', 'TARQ stream aborted by the client: %d %s' % (first[0], first[4]))
        if not self.sent:
            data = seg.find(PK_STREAM_DATA)
            if data is None:
                raise sql_error(ERR_PROTOCOL, 'no STREAM DATA part')
            if len(data.data) != data.argc * self.row_size or data.argc > ROWS_PER_REQUEST:
                raise sql_error(ERR_PROTOCOL, 'STREAM DATA of %d rows in %d bytes' % (data.argc, len(data.data)))
            self.rows += data.data
            self.count += data.argc
            if not data.attributes & ATTR_LAST_PACKET:
                return self.ask(), False
            self.sent = True
            if not self.echo:
                self.taken = self.count
                return None, True
            head = Part(PK_TARQ_OUTPUT_STREAM, struct.pack('<i', self.table_id), self.count)
            return Segment(function_code=FC_TARQ_STREAM,
                           parts=[head, Part(PK_STREAM_DATA, bytes(self.rows), self.count)]), False
        result = seg.find(PK_OUTPUT_STREAM_RESULT)
        if result is None or len(result.data) < 4:
            raise sql_error(ERR_PROTOCOL, 'no OUTPUT STREAM RESULT part')
        self.taken = struct.unpack_from('<i', result.data, 0)[0]
        return None, True


class ExchangeQueue:
    """The stream exchanges of a call's parameter rows, one after the other
    (a batch of calls); the last answer gives one count per row, or, for
    QESA_TARQ_ECHO_TAG, the OUT value "<tag>:<rows>"."""

    def __init__(self, statement, rows, dfv):
        self.statement = statement
        self.dfv = dfv
        self.tags = [row[1] if len(row) > 1 else None for row in rows]
        self.pending = [Exchange(statement, row[0] or b'') for row in rows]
        self.current = self.pending.pop(0)
        self.counts = []

    def ask(self):
        return self.current.ask()

    def answer(self, seg):
        reply, finished = self.current.answer(seg)
        if not finished:
            return reply, False
        self.counts.append(self.current.taken)
        if self.pending:
            self.current = self.pending.pop(0)
            return self.current.ask(), False
        if self.statement.procedure.name == 'QESA_TARQ_ECHO_TAG':
            types = [t for t, mode in zip(self.statement.procedure.types(self.dfv), self.statement.procedure.modes())
                     if mode != 1]
            text = '%s:%d' % (self.tags[0], self.counts[0])
            return Segment(function_code=self.statement.function_code,
                           parts=[replies.output_parameters(types, [text])]), True
        return Segment(function_code=self.statement.function_code, parts=[replies.rows_affected(self.counts)]), True


class InsertStream:
    """INSERT ... QESA_TARQ_ROWS(?): the input stream of one EXECUTE, then
    finish(rows received) gives the EXECUTE's answer."""

    def __init__(self, statement, description, finish):
        self.exchange = Exchange(statement, description, echo=False)
        self.finish = finish

    def ask(self):
        return self.exchange.ask()

    def answer(self, seg):
        reply, finished = self.exchange.answer(seg)
        if not finished:
            return reply, False
        return self.finish(self.exchange.count), True


FC_ITAB_WRITE = 24
PK_ITAB_PARAMETER = 24


class ItabParameter:
    def __init__(self, statement, start=0, number=1):
        self.statement = statement
        self.number = number   # the parameter ITAB WRITE names
        self.table = None
        self.rows = 0
        self.total = start
        self.first = True

    def take(self, seg):
        """Takes the chunk of an EXECUTE (first) or of a message type 9 request;
        the ITAB WRITE reply, or None once the last chunk is in."""
        error = seg.find(PK.ERROR)
        if error is not None:
            entries = parse_error_part(error)
            first = entries[0] if entries else (0, 0, 1, 'HY000', 'no entry')
            raise SqlError(2, 'HY000', 'TARQ ITAB aborted by the client: %d %s' % (first[0], first[4]))
        if self.first:
            meta = seg.find(PK.PLXREQUESTMETADATA)
            if meta is None:
                raise sql_error(ERR_PROTOCOL, 'no PLX REQUEST METADATA part')
            try:
                self.table = itab.Table(meta.data)
            except itab.ItabError as e:
                raise SqlError(7, 'HY000', str(e))
            if self.table.local:
                raise SqlError(7, 'HY000', 'a TARQ ITAB parameter travels in its chunk parts only')
        chunk = seg.find(PK.ITABRESULTCHUNK)
        if chunk is None:
            raise sql_error(ERR_PROTOCOL, 'no ITAB RESULT CHUNK part')
        if bool(chunk.attributes & 0x04) != self.first:
            raise sql_error(ERR_PROTOCOL, 'FIRST_PACKET on the wrong chunk')
        self.first = False
        if len(chunk.data) >= 8 + itab.HEADER.size:
            (_, _, _, _, _, str_off, str_len, _, box_off, box_len) = itab.HEADER.unpack_from(chunk.data, 8)
            if (str_len == 0 and str_off != 0) or (box_len == 0 and box_off != 0):
                raise sql_error(ERR_PROTOCOL, 'offset of an empty block not cleared')
        try:
            rows, _ = itab.decode_chunk(self.table, chunk.data)
        except (itab.ItabError, ValueError, struct.error) as e:
            raise sql_error(ERR_PROTOCOL, 'bad ITAB chunk: %s' % e)
        self.rows += len(rows)
        self.total += sum(v for row in rows for v in row.values() if isinstance(v, (int, float)))
        if chunk.attributes & ATTR_LAST_PACKET:
            return None
        return Segment(function_code=FC_ITAB_WRITE, parts=[Part(PK_ITAB_PARAMETER, struct.pack('<i', self.number), 1)])
