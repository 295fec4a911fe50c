/*
 * Turns binary partition descriptions into a tree of nodes and walks that tree to choose a volume
 * for one row of bound parameters. setLocations empties the tree, so it has to run before
 * addPartingNode, which appends a node for a part that passes its checks. Sub-nodes are numbered
 * in the order in which steps refer to them, and their parts must arrive in that order, because a
 * step keeps just the index of its node. The walk starts at node 0 and hands the same id, text
 * buffer and localOnly flag down from node to node.
 */
#include "Interfaces/VELQOR/Statement/PartitionTree.hpp"

#include <cstring>

#include "api/Communication/Protocol/ByteAccess.hpp"

namespace VELQOR {

namespace {

namespace P = Communication::Protocol;
namespace L = PartitionTypeLetter;

constexpr std::int32_t MethodRoundRobin = 1;
constexpr std::int32_t MethodHash = 2;
constexpr std::int32_t MethodRange = 3;
constexpr std::int32_t MethodHashWhole = 4;
constexpr std::int32_t MethodRangeWhole = 5;

const SiteTypeVolumeID InvalidVolume = PartingTree::invalidVolume();

// A negative length counts as 0, so the unsigned offset comparisons made with the result cannot
// mistake it for a huge part.
std::uint64_t lengthOf(const P::Part& part) noexcept {
  const int length = part.getBufferLength();
  return length < 0 ? 0u : std::uint64_t(length);
}

// A null stream means that the trace is off; callers can pass their stream on without testing it.
void line(Ostream* os, const char* text) {
  if (os == nullptr) return;
  *os << text;
  mion::endl(*os);
}

// The top byte of the word is a site type number that the host translates; the volume is what the
// NoVolume mask leaves. A word with all mask bits set therefore yields NoVolume itself, which
// addVolumes treats as invalid.
SiteTypeVolumeID toSiteTypeVolumeID(std::uint32_t word, PartitionTreeHost& host) {
  return SiteTypeVolumeID{word & PartingTree::NoVolume, host.getSiteType(static_cast<std::uint8_t>(word >> 24))};
}

// The volumes of one part or range as laid out on the wire.
struct VolumeList {
  std::int32_t word = 0;                   // 0: a sub-node
  const unsigned char* counted = nullptr;  // the k words behind a counted word
  std::uint32_t count = 0;

  // A positive word is itself the single volume, a negative one announces count words behind it.
  // Word 0 also reports size 1, so callers have to test for the sub-node case before they loop
  // over the volumes.
  [[nodiscard]] std::uint32_t size() const noexcept { return word >= 0 ? 1 : count; }
  [[nodiscard]] std::uint32_t at(std::uint32_t i) const noexcept {
    return word >= 0 ? std::uint32_t(word) : P::detail::load<std::uint32_t>(counted + 4 * std::size_t(i));
  }
};

VolumeList readVolumeList(const unsigned char* p) {
  VolumeList list;
  list.word = P::detail::load<std::int32_t>(p);
  if (list.word < 0) {
    // The low 31 bits are the count: 0x80000003 announces three volumes, held in the twelve bytes
    // after the word. The list points into the part's buffer and copies nothing, so it must not
    // outlive that buffer.
    list.count = std::uint32_t(list.word) & 0x7FFFFFFFu;
    list.counted = p + 4;
  }
  return list;
}

// One range bound field: NULL, or bytes.
struct Field {
  bool isNull = true;
  const char* bytes = nullptr;
  std::size_t length = 0;
};

// Reads a length-prefixed field and returns the position behind it. The bytes 03 41 42 43 give a
// length of 3 and a result of p + 4. Prefix 246 is followed by a two-byte length and 247 by a
// four-byte one. Nothing is checked against the end of the part here, so the caller must have
// measured the whole entry first.
const unsigned char* readField(const unsigned char* p, Field& field) {
  const unsigned char b = p[0];
  field = Field{};
  if (b <= 245) {
    field = Field{false, reinterpret_cast<const char*>(p + 1), b};
    return p + 1 + b;
  }
  if (b == 246) {
    const std::size_t n = P::detail::load<std::uint16_t>(p + 1);
    field = Field{false, reinterpret_cast<const char*>(p + 3), n};
    return p + 3 + n;
  }
  if (b == 247) {
    const std::uint32_t n = P::detail::load<std::uint32_t>(p + 1);
    // NULL has two forms: this length behind prefix 247, and prefix 255 alone. Both leave the
    // field in its reset state.
    if (n == 0xFFFFFFFFu) return p + 5;
    field = Field{false, reinterpret_cast<const char*>(p + 5), n};
    return p + 5 + n;
  }
  if (b == 255) return p + 1;
  field.isNull = false;  // any other prefix stands for an empty value
  return p + 1;
}

// Names the types for which boundBelow lets the length of the text decide before its bytes.
bool isNumericLetter(unsigned char t) noexcept {
  return t == L::Fixed || t == L::Float || t == L::Int || t == L::SDFloat || t == L::DecimalFloat || t == L::Double;
}

// The leading decimal digits after optional blanks and sign; 0 without digits.
std::int64_t integerValue(const RoutingText& text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const char* s = text.data();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::int64_t v = 0;
  // Reading stops once the value has reached 10^17, so at most 18 significant digits are taken and
  // the multiplication cannot overflow. Later text is ignored: "42abc" gives 42.
  for (; i < n && s[i] >= '0' && s[i] <= '9' && v < 100000000000000000LL; ++i) v = v * 10 + (s[i] - '0');
  return negative ? -v : v;
}

// A FIXED text as an integer scaled by `scale`; 0 when it does not parse.
__int128 fixedValue(const RoutingText& text, std::int32_t scale) noexcept {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  __int128 v = 0;
  // Stays -1 until the point is seen and then counts the digits taken after it. With scale 2,
  // "12.345" gives 1234 and "9" gives 900. A second point fails the digit test and makes the
  // result 0.
  std::int32_t places = -1;
  bool digits = false;
  for (; i < n; ++i) {
    if (s[i] == '.' && places < 0) {
      places = 0;
      continue;
    }
    if (s[i] < '0' || s[i] > '9') return 0;
    if (places >= scale) continue;  // digits beyond the scale are cut
    // Checked before the multiplication: a value up to 2^120 times ten still fits into the signed
    // 128-bit type.
    if (v > (__int128(1) << 120)) return 0;
    v = v * 10 + (s[i] - '0');
    digits = true;
    if (places >= 0) ++places;
  }
  if (!digits) return 0;
  for (std::int32_t k = places < 0 ? 0 : places; k < scale; ++k) v *= 10;
  return negative ? -v : v;
}

// The day, month or year after x (YYYYMMDD, YYYYMM or YYYY by function).
std::int64_t successor(std::int64_t x, std::int32_t function) noexcept {
  // December has to carry into the next year: 202312 + 89 is 202401.
  if (function == 2) return x % 100 < 12 ? x + 1 : x + 89;
  if (function == 1) return x + 1;
  if (function != 0) return x;
  const std::int64_t d = x % 100, m = (x / 100) % 100, y = x / 10000;
  // No month is shorter than 28 days, so earlier days need no look at the month.
  if (d < 28) return x + 1;
  if (m > 12) return x;
  switch (m) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      if (d < 31) return x + 1;
      // The additions jump to the first of the next month: 20231231 + 8870 is 20240101, and
      // 20240131 + 70 is 20240201.
      return m == 12 ? x + 8870 : x + 70;
    case 4:
    case 6:
    case 9:
    case 11:
      return d < 30 ? x + 1 : x + 71;
    case 2: {
      const std::int64_t last = (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 29 : 28;
      // Reaches March 1 from either length of February: 20240229 + 72 and 20230228 + 73 both end
      // in 0301.
      return d < last ? x + 1 : x + 101 - last;
    }
    default:
      return x;
  }
}

bool sameBytes(const RoutingText& a, const RoutingText& b) noexcept {
  // The size test keeps memcmp away from the data pointer of an empty text.
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Fits a FIXED bound to the node's scale: s places after its point. A bound
// without a point gets one, so that it compares like the parameter texts
// ("9" becomes "9.00", never "900").
void adjustBoundScale(RoutingText& bound, std::int32_t scale) {
  std::size_t point = RoutingText::npos;
  for (std::size_t i = 0; i < bound.size(); ++i) {
    if (bound.data()[i] == '.') {
      point = i;
      break;
    }
  }
  if (point == RoutingText::npos) {
    bound.append(1, '.');
    bound.append(std::size_t(scale), '0');
    return;
  }
  // Surplus digits are cut, not rounded: with scale 2, "9.567" becomes "9.56" and "9.5" becomes
  // "9.50". The scale must not be negative, since it is converted to an unsigned size;
  // prepareRange calls this for positive scales only.
  const std::size_t have = bound.size() - point - 1;
  if (have > std::size_t(scale)) {
    bound.erase(point + 1 + std::size_t(scale), RoutingText::npos);
  } else {
    bound.append(std::size_t(scale) - have, '0');
  }
}

// Counts the votes of the parameters for range indexes and keeps the leader up to date with each
// vote. On equal counts the range that reached the count first stays the winner and isTie is set.
// Votes for 0, 1, 1 first give winner 0, then a tie, then winner 1 without a tie.
struct VoteCenter {
  explicit VoteCenter(mion::allocator& allocator) : votes(allocator) {}
  void vote(std::uint64_t range) {
    auto it = votes.find(range);
    if (it == votes.end()) {
      votes.insert(range, 1u);
      if (maxVotes == 0) {
        winner = range;
        maxVotes = 1;
        isTie = false;
      } else if (maxVotes == 1) {
        // A range voted for the first time can only draw level while the leader has a single vote.
        isTie = true;
      }
      return;
    }
    const std::uint32_t count = ++it->second;
    if (count > maxVotes) {
      maxVotes = count;
      winner = range;
      isTie = false;
    } else if (count == maxVotes) {
      isTie = true;
    }
  }
  mion::map<std::uint64_t, std::uint32_t> votes;
  std::uint32_t maxVotes = 0;
  std::uint64_t winner = 0;
  // Without any vote the result is a tie with range 0 as winner, and partingByRange goes on with
  // that.
  bool isTie = true;
};

}  // namespace

// ------------------------------------------------------------------ steps

void ShuffledSiteTypeVolumeIDs::randomAdd(const SiteTypeVolumeID& id, PartitionTreeHost& host) {
  if (m_ids.empty()) {
    m_ids.push_back(id);
    return;
  }
  const std::size_t n = m_ids.size();
  // One step of an inside-out shuffle: the new id takes a random place among n + 1, and the id
  // that stood there moves to the end. The order on the wire thus does not fix the order of the
  // volumes.
  const std::size_t j = host.nextRandom() % (n + 1);
  if (j == n) {
    m_ids.push_back(id);
  } else {
    m_ids.push_back(m_ids[j]);
    m_ids[j] = id;
  }
}

bool boundBelow(const RoutingText& a, const RoutingText& b, unsigned char letter) noexcept {
  // For numeric types the shorter text is the smaller one, so "9" sorts below "10" although its
  // first byte is larger. This needs texts with equally many decimal places, which is why
  // prepareRange fits the bounds to the scale.
  if (isNumericLetter(letter) && a.size() != b.size()) return a.size() < b.size();
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0;
  // With equal leading bytes the shorter text comes first, so "AB" is below "ABC".
  return a.size() < b.size();
}

// Tells whether the step can hold a value greater than the text. The meaning of extra depends on
// the type: the date function for the date types, the number of decimal places for FIXED.
bool RangeStep::contains_gt(const RoutingText& text, unsigned char t, std::int32_t extra) const {
  if (text.size() == 0) return true;
  if (!isRange && !isRest) return boundBelow(text, lowerBound, t);
  if (isRest) return true;
  switch (t) {
    case L::Longdate:
    case L::Date:
    case L::Seconddate:
      // The upper bound is exclusive, so the next possible value must still lie below it. For the
      // day 20231231 and the bound 20240101 the answer is no.
      return successor(integerValue(text), extra) < integerValue(upperBound);
    case L::Fixed:
      // The next value is one unit of the last decimal place away: with scale 2, "9.99" becomes
      // 999, and 999 + 1 is not below the 1000 of "10.00".
      return fixedValue(text, extra) + 1 < fixedValue(upperBound, extra);
    case L::Int:
      // The addition runs in unsigned arithmetic, which wraps where a signed overflow would be
      // undefined.
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(integerValue(text)) + 1u) <
             static_cast<std::int32_t>(integerValue(upperBound));
    default:
      return boundBelow(text, upperBound, t);
  }
}

bool RangeStep::contains_ge(const RoutingText& text, unsigned char t) const {
  if (isRest) return true;
  // A single value qualifies when it is not below the text; for a range it is enough that the text
  // lies below the exclusive upper bound.
  if (!isRange) return !boundBelow(lowerBound, text, t);
  return boundBelow(text, upperBound, t);
}

bool RangeStep::contains_eq(const RoutingText& text, unsigned char t) const {
  if (isRest) return true;
  if (!isRange) return sameBytes(lowerBound, text);
  // Ranges are half-open: in a range from 10 to 20 the text "10" is inside and "20" is not.
  return !boundBelow(text, lowerBound, t) && boundBelow(text, upperBound, t);
}

bool RangeStep::contains_lt(const RoutingText& text, unsigned char t) const {
  // The lower bound alone decides, for ranges and single values alike, because it is the smallest
  // value the step can hold.
  return isRest || boundBelow(lowerBound, text, t);
}

bool RangeStep::contains_le(const RoutingText& text, unsigned char t) const {
  return isRest || !boundBelow(text, lowerBound, t);
}

// ------------------------------------------------------------------ building

class PartingNodeBuilder {
 public:
  PartingNodeBuilder(PartingTree& tree, const P::PartitionInformationPart& part, PartitionTreeHost& host)
      : m_tree(tree),
        m_part(part),
        m_host(host),
        m_trace(host.distributionTrace()),
        m_data(part.getReadData()),
        m_end(lengthOf(part)) {
    P::PartitionMethodEnum method{};
    m_hasHeader = part.getHeader(method, m_ranges, m_parameters, m_assignments);
    // The method is taken as the raw first byte, so a number outside the known methods reaches
    // build and is refused there. Without a readable header it is 0, which is refused as well.
    m_method = m_hasHeader ? static_cast<std::int32_t>(m_data[0]) : 0;
  }

  // Fills a node aside and appends it as the last action, so an aborted part adds no node. The
  // parameters come first because the range steps need the scale that prepareParam derives from
  // them.
  void build() {
    mion::allocator& a = m_tree.m_nodes.get_allocator();
    PartingNode node(a);
    if (!prepareParam(node)) {
      line(m_trace, "*** ABORT ADDING PARTING NODE WITH INVALID PARAMETER");
      return;
    }
    // One comparison covers both ends of 1 to 5: method 0 wraps to the largest unsigned value and
    // fails too.
    if (unsigned(m_method - 1) >= 5u) {
      line(m_trace, "*** ABORT ADDING PARTING NODE WITH UNKNOWN PARTING METHOD");
      return;
    }
    node.method = m_method;
    if (m_method == MethodRoundRobin) {
      if (!prepareRoundRobin()) {
        line(m_trace, "*** ABORT ADDING PARTING NODE WITH INVALID ROUNDROBIN INFO");
        return;
      }
    } else if (m_method == MethodHash || m_method == MethodHashWhole) {
      if (!prepareHash(node)) {
        line(m_trace, "*** ABORT ADDING PARTING NODE WITH INVALID HASH INFO");
        return;
      }
    } else if (!prepareRange(node)) {
      line(m_trace, "*** ABORT ADDING PARTING NODE WITH INVALID RANGE INFO");
      return;
    }
    m_tree.m_nodes.push_back(std::move(node));
    if (m_trace != nullptr) {
      *m_trace << "ADDED PARTING TREE NODE[" << std::uint64_t(m_tree.m_nodes.size() - 1) << "]";
      mion::endl(*m_trace);
    }
    if (m_tree.isComplete()) line(m_trace, "PARTING TREE COMPLETED");
  }

 private:
  bool prepareParam(PartingNode& node) {
    const int count = m_hasHeader && m_parameters > 0 ? m_parameters : 0;
    for (int i = 0; i < count; ++i) {
      P::PartitionParameterInfo info{};
      // An unreadable entry is given index 0, so the range check below rejects it together with
      // the bad indexes.
      if (!m_part.getParameter(i, info)) info.parameterIndex = 0;
      if (info.parameterIndex < 1 || info.parameterIndex > m_host.getParameterCount()) {
        if (m_trace != nullptr) {
          *m_trace << "*** INVALID PARAMETER INDEX FOUND: " << info.parameterIndex;
          mion::endl(*m_trace);
        }
        // A bad parameter index discards the whole tree with its locations, not just the node
        // under construction.
        m_tree.clearLocation();
        return false;
      }
      PartitionParam param;
      param.info = info;
      param.setTranslator(m_host.getPartitionParameter(unsigned(info.parameterIndex)));
      node.params.push_back(param);
      // The first FIXED parameter with a translator sets the scale for the node; -1 marks it as
      // not yet set. A fraction of 0x7fff counts as scale 0.
      if (node.scale == -1 && info.columnType == L::Fixed && param.translator != nullptr) {
        node.scale = param.translator->fraction == 0x7fff ? 0 : std::int32_t(param.translator->fraction);
      }
    }
    return true;
  }

  // The next assignment entry: false (an all-zero entry) when it does not lie
  // within the part; its volume words are checked to lie within as well.
  bool nextAssignment(std::uint32_t& partNumber, VolumeList& list) {
    partNumber = 0;
    list = VolumeList{};
    const std::uint64_t size = m_cursor < m_end ? m_part.assignmentEntrySize(m_cursor) : 0;
    if (size == 0) {
      // Moving the cursor to the end makes later calls fail too, so reading cannot resume in the
      // middle of a broken entry.
      m_cursor = m_end;
      return false;
    }
    partNumber = P::detail::load<std::uint32_t>(m_data + m_cursor);
    // An entry starts with the four-byte part number, and the volume word follows it.
    list = readVolumeList(m_data + m_cursor + 4);
    m_cursor += size;
    return true;
  }

  void addVolumes(PartingStep& step, const VolumeList& list) {
    for (std::uint32_t i = 0; i < list.size(); ++i) {
      const SiteTypeVolumeID id = toSiteTypeVolumeID(list.at(i), m_host);
      step.volumes.randomAdd(id, m_host);
      // The tree-wide set collects the volumes of all steps, while the step keeps its own shuffled
      // list.
      m_tree.m_locations.insert(id);
      if (id.volumeId == PartingTree::NoVolume) step.isInvalid = true;
    }
  }

  // Volume word 0 leads to the next sub-node; false when a volume is invalid.
  bool fillStep(PartingStep& step, const VolumeList& list) {
    if (list.word == 0) {
      // The counter is raised before use, so the first sub-node gets index 1; index 0 is the root.
      // The all-zero entry that nextAssignment leaves on failure also lands here and takes a
      // number.
      step.subNodeIndex = ++m_tree.m_subNodeCount;
      step.hasSubNode = true;
      return true;
    }
    addVolumes(step, list);
    return !step.isInvalid;
  }

  bool prepareRoundRobin() {
    const int n = m_hasHeader && m_assignments > 0 ? m_assignments : 0;
    if (m_trace != nullptr) *m_trace << "PARTITIONS (" << n << "): ";
    m_cursor = m_part.entriesOffset();
    for (int i = 0; i < n; ++i) {
      std::uint32_t partNumber;
      VolumeList list;
      nextAssignment(partNumber, list);
      // Round robin has no sub-nodes, so word 0 is an error here. An entry outside the part is
      // caught by the same test, which is why the result of nextAssignment is not looked at.
      if (list.word == 0) return false;
      if (list.size() == 0) continue;
      // Just the first volume of an entry is entered, and it goes into the location set; the node
      // itself gets no steps.
      const std::uint32_t word = list.at(0);
      if (m_trace != nullptr) {
        *m_trace << "  PARTITION: " << partNumber << " " << SiteVolumeID{word, SiteType::None};
      }
      m_tree.m_locations.insert(toSiteTypeVolumeID(word, m_host));
    }
    if (m_trace != nullptr) mion::endl(*m_trace);
    line(m_trace, "ROUNDROBIN PARTITIONING");
    return true;
  }

  bool prepareHash(PartingNode& node) {
    const int n = m_hasHeader && m_assignments > 0 ? m_assignments : 0;
    m_cursor = m_part.entriesOffset();
    mion::allocator& a = m_tree.m_nodes.get_allocator();
    for (int i = 0; i < n; ++i) {
      std::uint32_t partNumber;
      VolumeList list;
      const bool within = nextAssignment(partNumber, list);
      PartingStep step(a);
      if (!fillStep(step, list)) return false;
      // On a repeated part number the first step stays. The later one has still passed through
      // fillStep, so its volumes or its sub-node number are already counted.
      if (node.hashSteps.find(partNumber) == node.hashSteps.end()) node.hashSteps.insert(partNumber, step);
      // The first entry beyond the part stands; reading the rest would cost
      // what the count announces, not what the part holds.
      if (!within) break;
    }
    line(m_trace, "HASH PARTITIONING");
    return true;
  }

  bool prepareRange(PartingNode& node) {
    const int n = m_hasHeader && m_ranges > 0 ? m_ranges : 0;
    m_cursor = m_part.entriesOffset();
    mion::allocator& a = m_tree.m_nodes.get_allocator();
    for (int i = 0; i < n; ++i) {
      RangeStep step(a);
      // The whole entry is measured against the end of the part before it is read, since readField
      // relies on that.
      const std::uint64_t size =
          m_cursor < m_end
              ? P::PartitionRangeInfo(const_cast<unsigned char*>(m_data + m_cursor), m_end - m_cursor).size()
              : 0;
      VolumeList list;
      Field lower, upper;
      std::uint8_t kind = 0;
      if (size != 0) {
        const unsigned char* p = m_data + m_cursor;
        list = readVolumeList(p);
        // Skips the volume word and the counted words behind it: 16 bytes for a count of 3.
        p += 4 + (list.word < 0 ? 4 * std::size_t(list.count) : 0);
        kind = *p++;
        p = readField(p, lower);
        readField(p, upper);
        m_cursor += size;
      } else {
        m_cursor = m_end;
        lower.isNull = false;  // an all-zero entry: a single value with empty texts
      }
      step.isRange = kind == 1;
      if (!fillStep(step, list)) return false;
      // A range whose lower bound is NULL is the rest range; it keeps empty bounds and accepts
      // whatever the other ranges leave.
      if (step.isRange && lower.isNull) {
        step.isRest = true;
      } else {
        step.lowerBound.assign(lower.bytes != nullptr ? lower.bytes : "", lower.length);
        // A NULL upper bound leaves the text empty.
        if (step.isRange && !upper.isNull)
          step.upperBound.assign(upper.bytes != nullptr ? upper.bytes : "", upper.length);
      }
      if (!step.hasSubNode && node.scale > 0 && !step.isRest) {
        adjustBoundScale(step.lowerBound, node.scale);
        if (step.isRange) adjustBoundScale(step.upperBound, node.scale);
      }
      node.rangeSteps.push_back(std::move(step));
      if (size == 0) break;  // as for hash entries: nothing behind it lies within the part
    }
    line(m_trace, "RANGE PARTITIONING");
    return true;
  }

  PartingTree& m_tree;
  const P::PartitionInformationPart& m_part;
  PartitionTreeHost& m_host;
  Ostream* m_trace;
  const unsigned char* m_data;
  std::uint64_t m_end;
  std::uint64_t m_cursor = 0;
  bool m_hasHeader = false;
  std::int32_t m_method = 0;
  int m_ranges = 0;
  int m_parameters = 0;
  int m_assignments = 0;
};

void PartingTree::clearLocation() noexcept {
  m_nodes.clear();
  m_locations.clear();
  m_subNodeCount = 0;
  m_excessive = false;
}

// Points the parameters at the host's present translators and leaves the structure of the tree
// alone. An index the host no longer covers gets a null translator, so no old pointer is kept.
void PartingTree::rebindParameters(const PartitionTreeHost& host) {
  const int count = host.getParameterCount();
  for (PartingNode& node : m_nodes) {
    for (PartitionParam& param : node.params) {
      const int index = param.info.parameterIndex;
      param.setTranslator(index >= 1 && index <= count ? host.getPartitionParameter(unsigned(index)) : nullptr);
    }
  }
}

void PartingTree::setLocations(const P::TableLocationPart& part, PartitionTreeHost& host) {
  clearLocation();
  if (part.isEmpty()) return;
  const int count = part.getArgumentCount();
  // Both the announced count and the whole four-byte words present limit the loop: 10 bytes give
  // at most two locations, whatever the count says.
  const std::uint64_t whole = lengthOf(part) / 4;
  for (std::uint64_t i = 0; i < whole && i < std::uint64_t(count < 0 ? 0 : count); ++i) {
    m_locations.insert(toSiteTypeVolumeID(P::detail::load<std::uint32_t>(part.getReadData() + 4 * i), host));
  }
}

void PartingTree::addPartingNode(const P::PartitionInformationPart& part, PartitionTreeHost& host) {
  // The line goes on with what becomes of the part.
  Ostream* detail = host.distributionDetailTrace();
  if (detail != nullptr) *detail << "ADD PARTITION INFORMATION - ";
  if (isComplete()) {
    line(detail, "IGNORING EXCESSIVE PARTITIONING INFORMATION");
    // The part is dropped, but the flag stays set until clearLocation and is handed to
    // chooseVolume with each later decision.
    m_excessive = true;
    return;
  }
  if (part.isEmpty()) {
    line(detail, "");
    return;
  }
  PartingNodeBuilder(*this, part, host).build();
}

// ------------------------------------------------------------------ the walk

VELQOR_Retcode PartingTree::computeSiteTypeVolumeID(SiteTypeVolumeID& id, const RoutingRow& row, RoutingText& text,
                                                    bool& localOnly) {
  // The walk follows sub-node indexes without checking them, so it may start only on a complete
  // tree.
  if (!isComplete()) return VELQOR_NOT_OK;
  return m_nodes[0].parting(*this, id, row, text, localOnly);
}

VELQOR_Retcode PartingNode::parting(PartingTree& tree, SiteTypeVolumeID& id, const RoutingRow& row, RoutingText& text,
                                    bool& localOnly) {
  // The steps present select the way, not the method number. A round robin node has neither kind
  // and ends as undecided.
  if (!hashSteps.empty()) return partingByHash(tree, id, row, text, localOnly);
  if (rangeSteps.empty()) {
    id = InvalidVolume;
    return VELQOR_NOT_OK;
  }
  return partingByRange(tree, id, row, text, localOnly);
}

namespace {

const Parameter& bindingOf(const RoutingRow& row, const PartitionParam& param) {
  // A parameter index outside the row gets this shared unbound parameter. It is static because the
  // function returns a reference.
  static const Parameter empty;
  const auto index = std::size_t(param.info.parameterIndex);
  return index >= 1 && index <= row.bindingCount ? row.bindings[index - 1] : empty;
}

VELQOR_Retcode decided(const SiteTypeVolumeID& id) { return PartingTree::isDecided(id) ? VELQOR_OK : VELQOR_NOT_OK; }

}  // namespace

VELQOR_Retcode PartingNode::partingByHash(PartingTree& tree, SiteTypeVolumeID& id, const RoutingRow& row,
                                          RoutingText& text, bool& localOnly) {
  if (params.empty()) {
    id = InvalidVolume;
    return VELQOR_NOT_OK;
  }
  // The index maps a hash result straight to its step, so no map lookup is needed per row.
  const StepIndex& index = stepIndex();
  std::uint32_t g = 0;
  for (const PartitionParam& param : params) {
    std::uint32_t h = 0;
    const Parameter& binding = bindingOf(row, param);
    // Bound integers under a column that hashes their digits skip the dispatch by letter and host.
    const bool computable = param.hashesDecimal(int(binding.getHostType()))
                                ? computeIntegerHash(h, binding, row.row, row.rowSize)
                                : computeHash(h, param.info, binding, row.chopBlanks, row.row, row.rowSize,
                                              param.translator, param.info.function, text, true);
    if (!computable) {
      line(row.trace, "PARTITION NOT COMPUTABLE");
      id = InvalidVolume;
      return VELQOR_NOT_OK;
    }
    // The hashes of the parameters are folded into one running result in the order of the node's
    // parameters, so that order matters.
    g = index.partOfHash.add(g, h);
  }
  const std::uint32_t partNumber = g + 1;
  PartingStep* step = index.steps[g];
  // The part number has no step in the table. The id stays as the caller passed it, and the final
  // check judges that value.
  if (step == nullptr) {
    localOnly = false;
  } else if (step->hasSubNode) {
    if (row.trace != nullptr) {
      *row.trace << "SUB PARTING HASH PART[" << partNumber << "] TO TREE NODE[" << step->subNodeIndex << "]";
      mion::endl(*row.trace);
    }
    return tree.m_nodes[step->subNodeIndex].parting(tree, id, row, text, localOnly);
  } else {
    step->chooseVolume(id, localOnly, tree.m_excessive);
  }
  if (row.trace != nullptr) {
    *row.trace << "SITE TYPE/VOLUME ID(DECIDED):" << id << ", LOCAL ONLY:" << (localOnly ? "TRUE" : "FALSE");
    mion::endl(*row.trace);
  }
  return decided(id);
}

void PartingNode::indexSteps() {
  mion::vector<PartingStep*>& steps = m_stepByPart.steps;
  const std::size_t n = hashSteps.size();
  steps.assign(n, nullptr);
  for (auto& [part, step] : hashSteps) {
    // Part numbers start at 1, the slots at 0. Parts 1, 2 and 4 give three slots, of which the
    // third stays null, and part 4 gets none. The slots point into hashSteps, so they have to be
    // rebuilt when that map changes.
    if (part >= 1 && part <= n) steps[part - 1] = &step;
  }
  m_stepByPart.partOfHash = HashModulo(static_cast<std::uint32_t>(n));
}

// Lets each parameter vote for the ranges that can satisfy its comparison and follows the range
// with the most votes. The loops below rely on ranges in ascending order with a rest range, if
// there is one, at the end.
VELQOR_Retcode PartingNode::partingByRange(PartingTree& tree, SiteTypeVolumeID& id, const RoutingRow& row,
                                           RoutingText& text, bool& localOnly) {
  if (params.empty() || rangeSteps.empty()) {
    id = InvalidVolume;
    return VELQOR_NOT_OK;
  }
  VoteCenter center(tree.m_nodes.get_allocator());
  const std::size_t ranges = rangeSteps.size();
  auto vote = [&](std::size_t r) {
    center.vote(r);
    if (row.trace != nullptr) {
      *row.trace << "VOTING RANGE[" << std::uint64_t(r + 1) << "]";
      mion::endl(*row.trace);
    }
  };
  for (const PartitionParam& param : params) {
    const unsigned char t = param.info.columnType;
    const Parameter& binding = bindingOf(row, param);
    if (const std::int64_t* indicator = binding.indicatorAt(row.row, row.rowSize);
        indicator != nullptr && *indicator == Parameter::NullData) {
      // NULL fits no bounds, so it votes for the rest range or not at all.
      if (rangeSteps[ranges - 1].isRest) center.vote(ranges - 1);
      continue;
    }
    std::uint32_t unused = 0;
    // Called for its side effect: it leaves the normalized text for the comparisons below, and the
    // hash itself is not used.
    if (!computeHash(unused, param.info, binding, row.chopBlanks, row.row, row.rowSize, param.translator,
                     param.info.function, text, false)) {
      return VELQOR_NOT_OK;
    }
    if (row.trace != nullptr) {
      *row.trace << "NORMALIZED PARAMETER VALUE FOR RANGE SEARCHING:\"";
      row.trace->write(text.data(), static_cast<std::streamsize>(text.size()));
      *row.trace << "\"";
      mion::endl(*row.trace);
    }
    const bool dateLetter = t == L::Longdate || t == L::Date || t == L::Seconddate;
    const std::int32_t extra = dateLetter ? std::int32_t(param.info.function)
                                          : (param.translator == nullptr || param.translator->fraction == 0x7fff
                                                 ? 0
                                                 : std::int32_t(param.translator->fraction));
    bool found = false;
    switch (param.info.comparison) {
      case 0:  // GT
      case 1:  // GE
        for (std::size_t r = 0; r < ranges; ++r) {
          const RangeStep& s = rangeSteps[r];
          // Once a range qualifies, all later ones do as well. For GE 15 over 0 to 10, 10 to 20
          // and 20 to 30, the second and the third get a vote.
          if (found || (param.info.comparison == 0 ? s.contains_gt(text, t, extra) : s.contains_ge(text, t))) {
            vote(r);
            found = true;
          }
        }
        break;
      case 2:  // EQ
        for (std::size_t r = 0; r < ranges; ++r) {
          if (rangeSteps[r].contains_eq(text, t)) {
            vote(r);
            // Stopping at the first match also keeps the rest range, which accepts everything,
            // from getting a second vote.
            break;
          }
        }
        break;
      case 3:  // NE
        for (std::size_t r = 0; r < ranges; ++r) {
          const RangeStep& s = rangeSteps[r];
          if (found) {
            // Behind the range that contains the value no range can consist of that value alone,
            // so the rest are voted for untested.
            vote(r);
          } else if (s.contains_lt(text, t) || s.contains_gt(text, t, extra)) {
            vote(r);
            found = s.contains_eq(text, t);
          } else {
            // The step holds nothing but the excluded value, as the single value 5 does for NE 5,
            // and gets no vote.
            found = true;
          }
        }
        break;
      case 4:  // LE
      case 5:  // LT
        for (std::size_t r = 0; r < ranges; ++r) {
          const RangeStep& s = rangeSteps[r];
          if (param.info.comparison == 4 ? s.contains_le(text, t) : s.contains_lt(text, t)) {
            vote(r);
            continue;
          }
          // The first range that starts too high ends the search. The rest range behind it may
          // still hold smaller values, so it gets its vote here; if the loop reaches it by itself,
          // this line is not run.
          if (rangeSteps[ranges - 1].isRest) vote(ranges - 1);
          break;
        }
        break;
      default:
        break;
    }
  }
  // A tie sets the flag before the volume is chosen or the sub-node is entered, so both already
  // see it.
  if (center.isTie) localOnly = true;
  RangeStep& winner = rangeSteps[center.winner];
  if (winner.hasSubNode) {
    if (row.trace != nullptr) {
      *row.trace << "SUB PARTING RANGE PART[" << center.winner << "] TO TREE NODE[" << winner.subNodeIndex << "]";
      mion::endl(*row.trace);
    }
    const VELQOR_Retcode rc = tree.m_nodes[winner.subNodeIndex].parting(tree, id, row, text, localOnly);
    // With a tie at this level the flag came from here and may not reflect the sub-node's own
    // decision, so it is taken back before returning.
    if (localOnly && center.isTie) {
      localOnly = false;
      line(row.trace, "UNSET LOCAL ONLY DUE TO RANGE TIE BREAK AT INTERNAL LEVEL");
    }
    return rc;
  }
  winner.chooseVolume(id, localOnly, tree.m_excessive);
  if (row.trace != nullptr) {
    *row.trace << "SITE TYPE/VOLUME ID(DECIDED):" << id << " CONTAINING RANGE[" << std::uint64_t(center.winner + 1)
               << "], LOCAL ONLY:" << (localOnly ? "TRUE" : "FALSE");
    mion::endl(*row.trace);
  }
  return decided(id);
}

}  // namespace VELQOR
