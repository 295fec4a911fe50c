/*
 * Plays the server for one table that holds a single BLOB, building its replies as lists of parts
 * in memory. serve picks a handler by message type, then by the table name in the command text or
 * the tag in the statement id; false means the request is not one of these. An inserted value
 * gathers in m_writing, begun by execute and continued by writeLob, and replaces m_value only when
 * its last piece has come. Until then select and readLob still see the previous value. The write
 * locator is a constant, so an object tracks one open write at a time.
 */
#include "BenchPeerLob.hpp"

#include <algorithm>
#include <cstring>

#include "BenchBytes.hpp"

namespace qesa::bench {

namespace {

enum MessageType : unsigned char { ExecuteDirect = 2, Prepare = 3, Execute = 13, ReadLob = 16, WriteLob = 17 };
enum FunctionCode : std::int16_t { InsertCode = 2, SelectCode = 5, WriteLobCode = 15, ReadLobCode = 16 };
enum PartKind : unsigned char {
  CommandPart = 3,
  ResultSetPart = 5,
  StatementIdPart = 10,
  RowsAffectedPart = 12,
  ResultSetIdPart = 13,
  ReadLobRequestPart = 17,
  ReadLobReplyPart = 18,
  WriteLobRequestPart = 28,
  WriteLobReplyPart = 30,
  ParametersPart = 32,
  ParameterMetadataPart = 47,
  ResultSetMetadataPart = 48,
  TransactionFlagsPart = 64,
};
constexpr unsigned char BlobCode = 27;
constexpr unsigned char OptionDataIncluded = 0x02;
constexpr unsigned char OptionLastData = 0x04;
constexpr std::uint32_t FirstChunk = 1024;
// The low 32 bits are left to the counter m_nextStatement: the first id is 0x4C4F420000000001.
constexpr std::uint64_t StatementTag = 0x4C4F420000000000ULL;  // "LOB" in the high bytes
constexpr unsigned char WriteLocator[8] = {'L', 'O', 'B', 'W', 'R', 'I', 'T', 'E'};
constexpr unsigned char ReadLocator[8] = {'L', 'O', 'B', 'R', 'E', 'A', 'D', '1'};

// The first part of that kind or null; the pointer reaches into parts and is valid only as long as
// that vector.
const BenchPeerLob::RequestPart* find(const std::vector<BenchPeerLob::RequestPart>& parts, unsigned char kind) {
  for (const BenchPeerLob::RequestPart& p : parts) {
    if (p.kind == kind) return &p;
  }
  return nullptr;
}

// A case-sensitive byte search that ignores the verb: serve takes any prepared text with the name
// as the INSERT and any direct one as the SELECT. The - 1 keeps the literal's closing NUL out of
// the search.
bool namesTable(const BenchPeerLob::RequestPart* command) {
  static const char table[] = "BENCHLOB";
  return command != nullptr && std::search(command->data, command->data + command->length, table,
                                           table + sizeof table - 1) != command->data + command->length;
}

// Returns true because an error is an answer too, and serve must not report the request as
// unserved. Callers get here before they add any part, so an error never comes with half a reply.
bool fails(BenchPeerLob::Answer& answer, const char* text) {
  answer.errorCode = 1033;
  answer.errorText = text;
  return true;
}

// An open write is named by one locator; a finished one gives a part with argc 0 and no data.
BenchPeerLob::ReplyPart locatorsPart(bool open) {
  BenchPeerLob::ReplyPart part{WriteLobReplyPart, 0, open ? 1 : 0, {}};
  if (open) part.data.assign(WriteLocator, WriteLocator + 8);
  return part;
}

}  // namespace

// Has to list the same message types as the switch in serve.
bool BenchPeerLob::mayServe(unsigned char messageType) noexcept {
  return messageType == ExecuteDirect || messageType == Prepare || messageType == Execute || messageType == ReadLob ||
         messageType == WriteLob;
}

bool BenchPeerLob::serve(unsigned char messageType, bool commit, const std::vector<RequestPart>& parts,
                         Answer& answer) {
  switch (messageType) {
    case Prepare:
      return namesTable(find(parts, CommandPart)) && prepare(answer);
    case ExecuteDirect:
      return namesTable(find(parts, CommandPart)) && select(answer);
    case Execute: {
      const RequestPart* id = find(parts, StatementIdPart);
      // Only the high half is compared, so any counter value passes. The length test comes first
      // because 8 bytes are read.
      if (id == nullptr || id->length < 8 || (getAt<std::uint64_t>(id->data) & ~0xFFFFFFFFULL) != StatementTag) {
        return false;
      }
      const RequestPart* parameters = find(parts, ParametersPart);
      return parameters != nullptr ? execute(*parameters, commit, answer)
                                   : fails(answer, "error while parsing protocol: no PARAMETERS part");
    }
    case WriteLob: {
      const RequestPart* request = find(parts, WriteLobRequestPart);
      return request != nullptr ? writeLob(*request, answer)
                                : fails(answer, "error while parsing protocol: no WRITELOB REQUEST part");
    }
    case ReadLob: {
      const RequestPart* request = find(parts, ReadLobRequestPart);
      return request != nullptr ? readLob(*request, answer)
                                : fails(answer, "error while parsing protocol: no READLOB REQUEST part");
    }
    default:
      return false;
  }
}

// One BLOB input parameter.
bool BenchPeerLob::prepare(Answer& answer) {
  answer.functionCode = InsertCode;
  ReplyPart id{StatementIdPart, 0, 1, {}};
  put(id.data, StatementTag + m_nextStatement++);
  const unsigned char descriptor[16] = {0x02, BlobCode, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  answer.parts.push_back(std::move(id));
  answer.parts.push_back({ParameterMetadataPart, 0, 1, {descriptor, descriptor + 16}});
  return true;
}

// One row of one LOB descriptor (type code, options, length, position), its
// data, if any, behind the row.
bool BenchPeerLob::execute(const RequestPart& parameters, bool commit, Answer& answer) {
  // The 10 bytes are one descriptor: type code 1, options 1, length 4, position 4.
  if (parameters.argc != 1 || parameters.length < 10 || parameters.data[0] != BlobCode) {
    return fails(answer, "error while parsing protocol: one row of one BLOB expected");
  }
  const unsigned char options = parameters.data[1];
  const std::int32_t length = getAt<std::int32_t>(parameters.data + 2);
  const std::int32_t position = getAt<std::int32_t>(parameters.data + 6);
  // Drops what an unfinished write left behind, and also the old value that an earlier swap moved
  // here.
  m_writing.clear();
  if ((options & OptionDataIncluded) != 0 && length > 0) {
    // Added in 64 bits, so that two large 32-bit numbers cannot wrap round and pass the test.
    if (position < 0 || std::uint64_t(position) + std::uint64_t(length) > parameters.length) {
      return fails(answer, "error while parsing protocol: LOB data beyond the PARAMETERS part");
    }
    m_writing.assign(parameters.data + position, parameters.data + position + length);
  }
  // With options 0x06 the data is whole and becomes the table's value at once. With 0x02 it is
  // only the beginning: m_value stays as it was, and the reply carries the locator for the
  // WRITELOB requests to come.
  m_open = (options & OptionLastData) == 0;
  if (!m_open) m_value.swap(m_writing);
  answer.functionCode = InsertCode;
  ReplyPart rows{RowsAffectedPart, 0, 1, {}};
  put(rows.data, std::int32_t(1));
  answer.parts.push_back(std::move(rows));
  if (m_open) answer.parts.push_back(locatorsPart(true));
  if (!commit) {
    // A write transaction is open.
    answer.parts.push_back({TransactionFlagsPart, 0, 2, {4, 28, 1, 5, 28, 0}});
  }
  answer.withContext = true;
  return true;
}

// Entries of locator, options, offset (-1: append), length and data.
bool BenchPeerLob::writeLob(const RequestPart& request, Answer& answer) {
  // Locator 8, options 1, offset 8, length 4: an entry with 100 bytes of data moves at on by 121.
  constexpr std::uint32_t Header = 21;
  std::uint32_t at = 0;
  for (std::int32_t i = 0; i < request.argc; ++i) {
    if (at + Header > request.length) return fails(answer, "error while parsing protocol: WRITELOB entry");
    const unsigned char* entry = request.data + at;
    const std::int32_t length = getAt<std::int32_t>(entry + 17);
    if (length < 0 || at + Header + std::uint32_t(length) > request.length) {
      return fails(answer, "error while parsing protocol: WRITELOB length beyond its part");
    }
    // Entries are accepted only while a write is open, so one that follows the last-data entry is
    // refused even within the same request.
    if (!m_open || std::memcmp(entry, WriteLocator, 8) != 0 || getAt<std::int64_t>(entry + 9) != -1) {
      return fails(answer, "invalid LOB locator or offset");
    }
    m_writing.insert(m_writing.end(), entry + Header, entry + Header + length);
    if ((entry[8] & OptionLastData) != 0) {
      m_value.swap(m_writing);
      m_writing.clear();
      m_open = false;
    }
    at += Header + std::uint32_t(length);
  }
  answer.functionCode = WriteLobCode;
  answer.parts.push_back(locatorsPart(m_open));
  return true;
}

// One row: the value's descriptor with its first chunk.
bool BenchPeerLob::select(Answer& answer) {
  answer.functionCode = SelectCode;
  ReplyPart metadata{ResultSetMetadataPart, 0, 1, {0x02, BlobCode, 0, 0, 0, 0, 0, 0}};
  put(metadata.data, std::uint32_t(0xFFFFFFFF));  // table
  put(metadata.data, std::uint32_t(0xFFFFFFFF));  // schema
  put(metadata.data, std::uint32_t(0));           // column name
  put(metadata.data, std::uint32_t(0));           // label
  metadata.data.push_back(1);
  metadata.data.push_back('B');
  answer.parts.push_back(std::move(metadata));
  ReplyPart id{ResultSetIdPart, 0, 1, {}};
  put(id.data, std::uint64_t(StatementTag + m_nextStatement++));
  answer.parts.push_back(std::move(id));
  // A value of 3000 bytes sends 1024 here with options 0x02, and the client reads on from position
  // 1025. One of 500 bytes goes out whole with options 0x06, as does an empty one with a chunk
  // length of 0.
  const std::uint32_t first = std::uint32_t(std::min<std::size_t>(m_value.size(), FirstChunk));
  const std::int64_t size = std::int64_t(m_value.size());
  ReplyPart row{ResultSetPart, 0x01 | 0x04 | 0x10, 1, {1, 0, 0, 0}};  // last, first, closed
  row.data[1] = OptionDataIncluded | (first == m_value.size() ? OptionLastData : 0);
  put(row.data, size);  // characters
  put(row.data, size);  // bytes
  row.data.insert(row.data.end(), ReadLocator, ReadLocator + 8);
  put(row.data, first);
  row.data.insert(row.data.end(), m_value.begin(), m_value.begin() + first);
  answer.parts.push_back(std::move(row));
  answer.withContext = true;
  return true;
}

// Entries of locator, 1-based position and length; each answered with
// locator, options, chunk length, 3 filler bytes and the chunk.
bool BenchPeerLob::readLob(const RequestPart& request, Answer& answer) {
  constexpr std::uint32_t Entry = 24;
  // The product is taken in 64 bits, and a negative argc is refused before the cast could make it
  // huge.
  if (request.argc < 0 || std::uint64_t(request.argc) * Entry > request.length) {
    return fails(answer, "error while parsing protocol: READLOB REQUEST shorter than its entries");
  }
  ReplyPart reply{ReadLobReplyPart, 0, request.argc, {}};
  for (std::int32_t i = 0; i < request.argc; ++i) {
    const unsigned char* entry = request.data + std::size_t(i) * Entry;
    // The reply is still local here, so a bad locator in a later entry discards the chunks already
    // gathered.
    if (std::memcmp(entry, ReadLocator, 8) != 0) return fails(answer, "invalid LOB locator");
    // Positions below 1 count as 1, and both ends are cut to the value. With 3000 bytes stored,
    // position 1025 and length 4096 give start 1024, end 3000 and a chunk of 1976 bytes marked as
    // last data. A position beyond the end gives an empty chunk with the same mark.
    const std::int64_t position = std::max<std::int64_t>(getAt<std::int64_t>(entry + 8), 1);
    const std::size_t start = std::min<std::size_t>(std::size_t(position - 1), m_value.size());
    const std::size_t end = std::min<std::size_t>(start + getAt<std::uint32_t>(entry + 16), m_value.size());
    reply.data.insert(reply.data.end(), entry, entry + 8);
    reply.data.push_back(OptionDataIncluded | (end == m_value.size() ? OptionLastData : 0));
    put(reply.data, std::uint32_t(end - start));
    reply.data.insert(reply.data.end(), 3, 0);
    reply.data.insert(reply.data.end(), m_value.begin() + std::ptrdiff_t(start), m_value.begin() + std::ptrdiff_t(end));
  }
  answer.functionCode = ReadLobCode;
  answer.parts.push_back(std::move(reply));
  return true;
}

}  // namespace qesa::bench
