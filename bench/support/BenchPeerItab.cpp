#include "BenchPeerItab.hpp"

#include <atomic>
#include <cstring>

namespace qesa::bench {

namespace {

// PLX REQUEST METADATA: transport, version, length, the 40-byte shared-memory
// descriptor, then the table descriptor (row size first, field count at 40).
constexpr std::size_t TableDescriptorAt = 16 + 40;
constexpr std::size_t FieldCountAt = TableDescriptorAt + 40;
constexpr std::size_t FieldsAt = TableDescriptorAt + 48;
// The chunk header behind the part's length word.
constexpr std::size_t HeaderSize = 64;

template <typename T>
T read(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

std::atomic<std::uint64_t> g_rows{0};
std::atomic<std::uint64_t> g_checksum{0};

// The fill format: a tail count (0 to 3) first and the tail bytes last; in
// between, literal groups (a count of 4-byte words, 255 for 254 words and
// another group behind) each followed by a run (a count and the kind of a
// word of NULs and UCS-2 blanks). Appends to out; false on a malformed source.
bool unfill(const unsigned char* s, std::size_t n, std::vector<unsigned char>& out) {
  if (n == 0 || s[0] > 3 || n < 1 + std::size_t(s[0])) return false;
  const std::size_t tail = s[0];
  const std::size_t end = n - tail;
  std::size_t at = 1;
  while (at < end) {
    std::size_t words = s[at++];
    while (words == 255) {
      if (end - at < 1016 + 1) return false;
      out.insert(out.end(), s + at, s + at + 1016);
      at += 1016;
      words = s[at++];
    }
    if (end - at < 4 * words) return false;
    out.insert(out.end(), s + at, s + at + 4 * words);
    at += 4 * words;
    if (at == end) break;
    if (end - at < 2 || s[at] == 0 || s[at + 1] > 3) return false;
    const unsigned char kind = s[at + 1];
    const unsigned char word[4] = {static_cast<unsigned char>(kind & 1 ? 0x20 : 0), 0,
                                   static_cast<unsigned char>(kind & 2 ? 0x20 : 0), 0};
    for (unsigned k = 0; k < s[at]; ++k) out.insert(out.end(), word, word + 4);
    at += 2;
  }
  out.insert(out.end(), s + end, s + n);
  return true;
}

}  // namespace

std::uint64_t itabFold(std::uint64_t checksum, const unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i + 8 <= length; i += 8)
    checksum = checksum * 0x100000001B3ULL + read<std::uint64_t>(bytes + i);
  return checksum;
}

bool ItabSink::describe(const unsigned char* metadata, std::size_t length, std::string& error) {
  if (length < FieldsAt || read<std::int32_t>(metadata) != 1) {
    error = "table description too short or not for TCP";
    return false;
  }
  const std::uint16_t fields = read<std::uint16_t>(metadata + FieldCountAt);
  if (read<std::uint64_t>(metadata + 8) != 88 + 16 * std::uint64_t(fields) || length < FieldsAt + 16 * fields) {
    error = "table description length does not match its fields";
    return false;
  }
  m_rowSize = read<std::uint32_t>(metadata + TableDescriptorAt);
  if (m_rowSize == 0 || m_rowSize % 8 != 0) {
    error = "rows of this peer are a multiple of 8 bytes";
    return false;
  }
  m_pendingRows = 0;
  m_rows = 0;
  m_checksum = 0;
  g_rows.store(0);
  g_checksum.store(0);
  return true;
}

std::int64_t ItabSink::take(const unsigned char* chunk, std::size_t length, std::string& error) {
  if (m_rowSize == 0) {
    error = "no table described";
    return -1;
  }
  if (length < 8 + HeaderSize || read<std::uint64_t>(chunk) != length - 8) {
    error = "chunk length word differs from the part";
    return -1;
  }
  const unsigned char* header = chunk + 8;
  const std::uint32_t rows = read<std::uint32_t>(header);
  const bool completes = header[4] != 0 && header[5] != 0;
  const std::uint64_t tableOffset = read<std::uint64_t>(header + 8);
  // TAB_LEN, BOX_LEN, STR_LEN: the order the segments follow the metadata in.
  const std::uint64_t segments[] = {read<std::uint64_t>(header + 16), read<std::uint64_t>(header + 56),
                                    read<std::uint64_t>(header + 32)};
  if (tableOffset < HeaderSize || tableOffset > length - 8) {
    error = "chunk metadata beyond the part";
    return -1;
  }
  std::size_t at = 8 + tableOffset;
  m_table.clear();
  for (int i = 0; i < 3; ++i) {
    if (segments[i] == 0) continue;
    if (length - at < 8 || length - at - 8 < read<std::uint64_t>(chunk + at)) {
      error = "segment beyond the part";
      return -1;
    }
    const std::uint64_t n = read<std::uint64_t>(chunk + at);
    if (i == 0 && (!unfill(chunk + at + 8, n, m_table) || m_table.size() != segments[0])) {
      error = "table segment does not expand to its length";
      return -1;
    }
    at += 8 + n;
  }
  if (at != length || m_table.size() != std::uint64_t(rows) * m_rowSize) {
    error = "chunk rows and segments disagree";
    return -1;
  }
  m_checksum = itabFold(m_checksum, m_table.data(), m_table.size());
  m_rows += rows;
  g_rows.store(m_rows);
  g_checksum.store(m_checksum);
  m_pendingRows += rows;
  if (!completes) return 0;
  const std::int64_t answered = m_pendingRows;
  m_pendingRows = 0;
  return answered;
}

ItabSink::Received ItabSink::received() { return {g_rows.load(), g_checksum.load()}; }

}  // namespace qesa::bench
