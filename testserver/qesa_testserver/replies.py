"""Builders of the reply parts: connect options, topology, metadata, result
chunks, transaction flags and statement context."""

import struct

from .packets import (Part, options_part, multiline_options_part, T_BOOLEAN, T_INT, T_STRING,
                      T_DOUBLE, T_BSTRING, T_BIGINT)
from .protocol import (PK, CO, ATTR_FIRST_PACKET, ATTR_LAST_PACKET, ATTR_NEXT_PACKET,
                       ATTR_ROW_NOT_FOUND, ATTR_RESULTSET_CLOSED, FLAG_DROP_STATEMENT_ID_PART, FLAG_FULL_COMPILE_ON_PREPARE,
                       FLAG_32BIT_FETCH_SIZE, FLAG_SESSION_CONTEXT_ON_CONNECT, FLAG_IDLE_PING,
                       FLAG_IDLE_PING_DURING_REQUEST, FLAG_INPUT_TABLE_PARAMETER)
from .values import encode_result

NO_NAME = 0xFFFFFFFF
COLUMN_MANDATORY = 0x01
COLUMN_NULLABLE = 0x02
PARAMETER_MODE_IN = 1
PARAMETER_MODE_INOUT = 2
MAX_CHUNK_BYTES = 900 * 1024     # stay well below the client's 1 MiB packet


def data_format_records(version):
    """Key 12 carries 1 or 3, key 23 the version itself when 1 or 4 to 8."""
    records = [(CO.DataFormatVersion, T_INT, version if version in (1, 3) else 1)]
    if version == 1 or 4 <= version <= 8:
        records.append((CO.DataFormatVersion2, T_INT, version))
    return records


def requested_data_format(client_options):
    v = client_options.get(CO.DataFormatVersion2) or client_options.get(CO.DataFormatVersion) or 1
    return int(v)


def connect_options(config, client_options, connection_id, data_format_version, system_id=None):
    """The server's CONNECTOPTIONS of a CONNECT reply. system_id: another
    system id than the configured one (a session of another database system)."""
    client_flags = int(client_options.get(CO.FlagSet1, 0))
    # Cursors do not survive a rollback here, so no FLAG_HOLD_CURSOR_OVER_ROLLBACK.
    flags = (FLAG_DROP_STATEMENT_ID_PART |
             FLAG_FULL_COMPILE_ON_PREPARE | FLAG_32BIT_FETCH_SIZE | FLAG_SESSION_CONTEXT_ON_CONNECT)
    # Heartbeats are granted as far as the client asked for them.
    flags |= client_flags & (FLAG_IDLE_PING | FLAG_IDLE_PING_DURING_REQUEST)
    # Table-typed parameters (tableparams.py) for a client that accepts them.
    flags |= client_flags & FLAG_INPUT_TABLE_PARAMETER
    records = [
        (CO.ConnectionID, T_INT, connection_id),
        (CO.CompleteArrayExecution, T_BOOLEAN, True),
        (CO.SupportsLargeBulkOperations, T_BOOLEAN, config.large_bulk),
        (CO.SystemID, T_STRING, config.system_id if system_id is None else system_id),
    ]
    records += data_format_records(data_format_version)
    records += [
        (CO.EngineDataFormatVersion, T_INT, config.max_data_format),
        (CO.SelectForUpdateSupported, T_BOOLEAN, True),
        (CO.SplitBatchCommands, T_BOOLEAN, config.large_bulk),
        (CO.IgnoreUnknownParts, T_INT, 1),
        (CO.ScrollableResultSet, T_BOOLEAN, bool(config.scrollable and client_options.get(CO.ScrollableResultSet))),
        (CO.ClientInfoNullValueSupported, T_BOOLEAN, True),
        (CO.NonTransactionalPrepare, T_BOOLEAN, bool(client_options.get(CO.NonTransactionalPrepare))),
        (CO.Endianness, T_INT, 1),
        (CO.ActiveActiveProtocolVersion, T_INT, config.active_active_version),
        (CO.QueryTimeoutSupported, T_BOOLEAN, True),
        (31, T_BOOLEAN, True),  # PLX table transfer
        (24, T_BOOLEAN, True),  # TARQ ITAB parameters
        (CO.XOpenXAProtocolSupported, T_BOOLEAN, True),
        (CO.FullVersionString, T_STRING, config.version_string),
        (CO.DatabaseName, T_STRING, config.database_name),
        (CO.FlagSet1, T_INT, flags),
    ]
    if CO.ClientDistributionMode in client_options and len(config.ports) > 1:
        records.append((CO.ClientDistributionMode, T_INT, int(client_options[CO.ClientDistributionMode])))
    if client_options.get(CO.CachedViewProperty):
        # Granted as asked; results carry no cached-view options, so their meta columns read NULL.
        records.append((CO.CachedViewProperty, T_BOOLEAN, True))
    if CO.CompressionLevelAndFlags in client_options:
        records.append((CO.CompressionLevelAndFlags, T_INT, int(client_options[CO.CompressionLevelAndFlags])))
    version = cse_version(config, client_options)
    if version:
        records.append((CO.ClientSideColumnEncryptionVersion, T_INT, version))
    if CO.LRRPingTime in client_options and flags & FLAG_IDLE_PING:
        records.append((CO.LRRPingTime, T_INT, int(client_options[CO.LRRPingTime])))
    return options_part(PK.CONNECTOPTIONS, records)


PRIMARY_SITE_ID = 1
SECONDARY_SITE_ID = 2
SITE_TYPE_NONE = 0
SITE_TYPE_PRIMARY = 1
SITE_TYPE_SECONDARY = 2


def cse_version(config, client_options):
    """The client-side column encryption version of a session: what both ask for."""
    return min(int(client_options.get(CO.ClientSideColumnEncryptionVersion, 0)), config.cse_version)


def site_layout(port_count, secondary_count=0):
    """(site id, site type, volume id, master) of each listening port.

    Without a secondary site every port is a volume 1..n of site 0 and the
    first is master. With one, the last secondary_count ports form the
    SECONDARY site and the others the PRIMARY site; volumes count from 1 on
    each site, so the k-th secondary port and the k-th primary port are
    siblings (same low 24 bits); the first port of each site is its master."""
    if secondary_count <= 0:
        return [(0, SITE_TYPE_NONE, i + 1, i == 0) for i in range(port_count)]
    primaries = port_count - secondary_count
    if secondary_count > primaries:
        raise ValueError('%d secondary ports need as many primary ports (have %d)'
                         % (secondary_count, primaries))
    layout = [(PRIMARY_SITE_ID, SITE_TYPE_PRIMARY, i + 1, i == 0) for i in range(primaries)]
    layout += [(SECONDARY_SITE_ID, SITE_TYPE_SECONDARY, i + 1, i == 0) for i in range(secondary_count)]
    return layout


def data_volume_words(port_count, secondary_count=0, on_secondary=False):
    """The site-volume word of each volume that holds table data, in volume
    order: the volumes of site 0, or of the PRIMARY site of a pair (the
    SECONDARY site replicates them). on_secondary: a volume that has a
    SECONDARY sibling is named by that sibling (reads routed there)."""
    layout = site_layout(port_count, secondary_count)
    data_site = layout[0][0]
    replicas = {volume for site, _t, volume, _m in layout if site == SECONDARY_SITE_ID}
    words = []
    for site, _t, volume, _m in layout:
        if site != data_site:
            continue
        if on_secondary and volume in replicas:
            site = SECONDARY_SITE_ID
        words.append(site << 24 | volume)
    return words


def topology(host, ports, own_port, forwarded_port=None, secondary_count=0, master_port=None):
    """One line per listening port; all share one database. forwarded_port:
    the own line names this port instead (the client went through port
    forwarding). secondary_count: see site_layout. master_port: the master of
    its site after a takeover."""
    lines = []
    layout = site_layout(len(ports), secondary_count)
    if master_port in ports:
        moved_site = layout[ports.index(master_port)][0]
        layout = [(site, kind, volume, port == master_port if site == moved_site else master)
                  for port, (site, kind, volume, master) in zip(ports, layout)]
    for port, (site_id, site_type, volume, master) in zip(ports, layout):
        shown = forwarded_port if port == own_port and forwarded_port is not None else port
        line = [(5, T_INT, site_id << 24 | volume), (1, T_STRING, host), (2, T_INT, shown),
                (3, T_STRING, host), (4, T_DOUBLE, 0.0)]
        if master:
            line.append((6, T_BOOLEAN, True))
        if port == own_port:
            line.append((7, T_BOOLEAN, True))
        line.append((8, T_INT, 3))
        if site_type != SITE_TYPE_NONE:
            line.append((13, T_INT, site_type))
        lines.append(line)
    return multiline_options_part(PK.TOPOLOGYINFORMATION, lines)


def _names_block(names):
    block = bytearray()
    offsets = []
    for n in names:
        raw = n.encode('utf-8')[:255] if n else b''
        if not raw:
            offsets.append(NO_NAME)
            continue
        offsets.append(len(block))
        block += bytes([len(raw)]) + raw
    return offsets, bytes(block)


def _flag_area(types):
    """With client-side encryption: one flag byte per entry (bit 0 encrypted,
    bit 1 deterministic), the 16-byte key id behind a set bit 0."""
    area = b''
    for t in types:
        key_id = getattr(t, 'key_id', None)
        area += bytes([1 | (2 if t.deterministic else 0)]) + key_id if key_id else b'\0'
    return area


def resultset_metadata(columns, extended=False):
    offsets, block = _names_block([c.name for c in columns])
    desc = b''.join(struct.pack('<BBHhHIIII', COLUMN_NULLABLE if c.nullable else COLUMN_MANDATORY,
                                c.type.code, c.type.fraction,
                                min(c.type.length, 32767), 0, NO_NAME, NO_NAME, off, off)
                    for c, off in zip(columns, offsets))
    flags = _flag_area([c.type for c in columns]) if extended else b''
    return Part(PK.RESULTSETMETADATA, desc + flags + block, len(columns))


def parameter_metadata(types, extended=False, modes=None, inout=False):
    """inout: every parameter described as input and output (mode 2); the
    values are still taken as input only and none is sent back."""
    modes = list(modes) if modes else [PARAMETER_MODE_IN] * len(types)
    if inout:
        modes = [PARAMETER_MODE_INOUT if m == PARAMETER_MODE_IN else m for m in modes]
    desc = b''.join(struct.pack('<BBBBIhHHH', COLUMN_NULLABLE, t.code, mode, 0,
                                NO_NAME, min(t.length, 32767), t.fraction, 0, 0) for t, mode in zip(types, modes))
    flags = _flag_area(types) if extended else b''
    return Part(PK.PARAMETERMETADATA, desc + flags, len(types))


def result_chunk(cursor, count, first, lobs=None):
    """The next rows of a cursor as a RESULTSET part; the second value tells
    whether the cursor is exhausted (and may be closed)."""
    rows, exhausted = cursor.fetch(max(count, 1))
    encoded = []
    size = 0
    for i, row in enumerate(rows):
        raw = b''.join(encode_result(col.type, v, lobs) for col, v in zip(cursor.columns, row))
        if encoded and size + len(raw) > MAX_CHUNK_BYTES:
            cursor.pending[0:0] = rows[i:]
            exhausted = False
            break
        encoded.append(raw)
        size += len(raw)
    attrs = ATTR_FIRST_PACKET if first else 0
    if exhausted:
        attrs |= ATTR_LAST_PACKET | ATTR_RESULTSET_CLOSED
        if not encoded:
            attrs |= ATTR_ROW_NOT_FOUND
    else:
        attrs |= ATTR_NEXT_PACKET
    return Part(PK.RESULTSET, b''.join(encoded), len(encoded), attrs), exhausted


def scroll_chunk(cursor, start, count, lobs=None):
    """Rows of a scrollable cursor from start (1-based; negative counts from
    the end) as a RESULTSET part. Outside the result: ROW_NOT_FOUND."""
    rows = cursor.all_rows()
    total = len(rows)
    first = start if start > 0 else total + 1 + start
    if start == 0 or first < 1 or first > total:
        return Part(PK.RESULTSET, b'', 0, ATTR_ROW_NOT_FOUND | ATTR_LAST_PACKET)
    chosen = rows[first - 1:first - 1 + max(count, 1)]
    encoded = []
    size = 0
    for row in chosen:
        raw = b''.join(encode_result(col.type, v, lobs) for col, v in zip(cursor.columns, row))
        if encoded and size + len(raw) > MAX_CHUNK_BYTES:
            break
        encoded.append(raw)
        size += len(raw)
    attrs = ATTR_FIRST_PACKET if first == 1 else 0
    if first - 1 + len(encoded) >= total:
        attrs |= ATTR_LAST_PACKET
    else:
        attrs |= ATTR_NEXT_PACKET
    cursor.position = first - 1 + len(encoded)
    return Part(PK.RESULTSET, b''.join(encoded), len(encoded), attrs)


def output_parameters(types, outputs, lobs=None):
    """OUTPUTPARAMETERS: one row of the OUT and INOUT values, encoded like
    result values (LOB values as descriptors of LOBs kept in lobs)."""
    return Part(PK.OUTPUTPARAMETERS, b''.join(encode_result(t, v, lobs) for t, v in zip(types, outputs)), 1)


def rows_affected(counts):
    return Part(PK.ROWSAFFECTED, b''.join(struct.pack('<i', c) for c in counts), len(counts))


def transaction_flags(committed=False, rolled_back=False, write_open=False, read_open=False,
                      ddl_autocommit=None):
    records = []
    if rolled_back:
        records.append((0, T_BOOLEAN, True))
    if committed:
        records.append((1, T_BOOLEAN, True))
    if ddl_autocommit is not None:
        records.append((3, T_BOOLEAN, ddl_autocommit))
    records.append((4, T_BOOLEAN, write_open))
    records.append((5, T_BOOLEAN, read_open))
    return options_part(PK.TRANSACTIONFLAGS, records)


def workload_replay(result_hash=None, output_hash=None):
    """WORKLOAD REPLAY CONTEXT: the result hash (key 1) or the output-parameter
    hash (key 3) on a line of its own, then one line of the measurements (keys
    4 to 17), each its key times 10."""
    lines = []
    if result_hash is not None:
        lines.append([(1, T_STRING, result_hash)])
    if output_hash is not None:
        lines.append([(3, T_STRING, output_hash)])
    lines.append([(key, T_BIGINT, key * 10) for key in range(4, 18)])
    return multiline_options_part(PK.WORKLOADREPLAYCONTEXT, lines)


def statement_context(sequence, processing_us):
    return options_part(PK.STATEMENTCONTEXT, [(1, T_BSTRING, struct.pack('<Q', sequence)),
                                              (2, T_BIGINT, processing_us)])
