/*
 * Checks how session variables found in a server reply, and the current schema, reach the other
 * sessions of a connection. VariableReply builds a reply segment field by field, including damaged
 * ones, and IntakeSessions holds a cache with an accumulating delta and two session deltas. The
 * intake functions read the segment and report each variable to the cache in the name of the
 * carrier. The carrier's delta must therefore stay empty while the other two receive the change.
 */
#include "Interfaces/VELQOR/Connection/SessionVariableIntake.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/SessionVariableTestSupport.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"
#include "common/GlobalAllocator.hpp"

namespace {

using namespace VELQOR;
using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::Part;
using Communication::Protocol::PartKindEnum;
using Communication::Protocol::PI_OK;
using Communication::Protocol::RawPacket;
using Communication::Protocol::Segment;
using Communication::Protocol::SegmentKindEnum;

using qesa::test::alloc;

using session_variable_test::describe;

// One field of a SESSION VARIABLE part: text, the NULL marker, or a damaged
// prefix (248 is no valid length byte).
struct Field {
  // Null and an empty Text are different things: the first unsets a variable, the second sets it
  // to an empty value.
  enum Kind { Text, Null, Damaged } kind;
  std::string text;
};
Field textField(const std::string& t) { return {Field::Text, t}; }
const Field null{Field::Null, {}};
const Field damaged{Field::Damaged, {}};

// A reply segment over its own buffer, with a SESSION VARIABLE part when asked.
class VariableReply {
 public:
  VariableReply() : m_bytes(8192, 0) {
    // The packet object is needed only to lay out the bytes. The segment is used long after it is
    // gone, because the data itself lies in m_bytes.
    Communication::Protocol::RequestPacket packet(reinterpret_cast<RawPacket*>(m_bytes.data()));
    packet.reset(static_cast<unsigned>(m_bytes.size()));
    m_segment = packet.addSegment(MessageTypeEnum::Nil);
    // The segment was added through the request interface, so it has to be turned into a reply
    // segment by hand.
    m_segment.setSegmentKind(SegmentKindEnum::Reply);
  }
  // The count is passed separately from the fields so that a case can make it disagree with them.
  // The function returns void because the ASSERT macros need that.
  void addVariables(const std::vector<Field>& fields, int argumentCount) {
    Part part(m_segment.AddPart(PartKindEnum::SessionVariable, 0));
    for (const Field& f : fields) {
      if (f.kind == Field::Text) {
        ASSERT_EQ(part.AddVariableFieldData(reinterpret_cast<const unsigned char*>(f.text.data()),
                                            static_cast<unsigned>(f.text.size())),
                  PI_OK);
      } else if (f.kind == Field::Null) {
        // A field of length 0 with the NULL flag set, which yields the marker and no data.
        ASSERT_NE(part.AddVariableField(0, true), nullptr);
      } else {
        const unsigned char bad = 248;
        // Adds the raw byte without a prefix of its own, so it stands exactly where the reader
        // expects the next length.
        ASSERT_EQ(part.AddData(&bad, 1), PI_OK);
      }
    }
    // An argument is a name with its value, so four fields make a count of 2.
    part.setArgumentCount(argumentCount);
    m_segment.ClosePart(part);
  }
  const Segment& segment() const { return m_segment; }

 private:
  std::vector<unsigned char> m_bytes;
  Segment m_segment;
};

struct IntakeSessions {
  IntakeSessions() : cache(alloc()) {
    // The accumulating delta has to exist first, since both session deltas start as copies of it.
    accumulating = cache.createDelta();
    carrier = cache.createDeltaCopy(*accumulating);
    other = cache.createDeltaCopy(*accumulating);
  }
  SessionVariableCache cache;
  SessionVariableCache::DeltaPointer accumulating;
  SessionVariableCache::DeltaPointer carrier;  // the session whose reply is read
  SessionVariableCache::DeltaPointer other;
};

TEST(SessionVariableIntake, ReplyVariablesReachTheOtherSessions) {
  struct Case {
    const char* name;
    std::vector<Field> fields;
    // Reading ends at this count or at the first pair that cannot be read, whichever comes first,
    // and the pairs before that point are kept. With the fields A, 1, NULL, 2, C, 3 and a count of
    // 3, A=1 is learned, the NULL name stops the reading and C is not reached.
    int argumentCount;
    // In this notation "B=-" is an unset variable and "A=" is one set to an empty value.
    const char* learned;  // by every delta but the carrier's
  } cases[] = {
      {"set and unset", {textField("A"), textField("1"), textField("B"), null}, 2, "A=1 B=-"},
      {"empty value is a set variable", {textField("A"), textField("")}, 1, "A="},
      {"value bytes as received",
       {textField("X"), textField("\xED\xA0\xBD\xED\xB8\x80")},
       1,
       "X=\xED\xA0\xBD\xED\xB8\x80"},
      {"argument count limits the pairs read",
       {textField("A"), textField("1"), textField("B"), textField("2")},
       1,
       "A=1"},
      {"a NULL name ends the reading",
       {textField("A"), textField("1"), null, textField("2"), textField("C"), textField("3")},
       3,
       "A=1"},
      {"a missing value ends the reading", {textField("A"), textField("1"), textField("B")}, 2, "A=1"},
      {"a damaged value ends the reading", {textField("A"), textField("1"), textField("B"), damaged}, 2, "A=1"},
      {"a count beyond the data reads what is there", {textField("A"), textField("1")}, 5, "A=1"},
      {"no variables", {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh set of deltas for each case, because changes would otherwise pile up from one case
    // to the next.
    IntakeSessions conn;
    VariableReply reply;
    reply.addVariables(c.fields, c.argumentCount);
    cacheSessionVariablesFromReply(conn.cache, &reply.segment(), *conn.carrier, nullptr);
    EXPECT_EQ(describe(*conn.other), c.learned);
    EXPECT_EQ(describe(*conn.accumulating), c.learned);
    // The variables came in on the carrier's own session, so it has nothing to pass on to the
    // server.
    EXPECT_FALSE(conn.carrier->hasChanges());
  }
}

TEST(SessionVariableIntake, ReplyWithoutThePartOrWithoutSegmentChangesNothing) {
  IntakeSessions conn;
  VariableReply reply;
  // The first call has a segment without the part and the second has no segment at all. Both must
  // return without reporting anything to the cache.
  cacheSessionVariablesFromReply(conn.cache, &reply.segment(), *conn.carrier, nullptr);
  cacheSessionVariablesFromReply(conn.cache, nullptr, *conn.carrier, nullptr);
  EXPECT_FALSE(conn.other->hasChanges());
  EXPECT_FALSE(conn.accumulating->hasChanges());
}

TEST(SessionVariableIntake, CachingIsTracedOnlyWhenThePartIsThere) {
  trace_test::TestRuntime runtime;
  trace_test::ScratchDir dir;
  Tracer tracer(&runtime, nullptr, "");
  tracer.getWriter().setFileName(dir.file("vars.prt").c_str());
  tracer.setTraceOptions("a:F");
  // The flag is global to the process. exchange() returns its former value, which is put back at
  // the end so that other tests are not affected.
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);  // no trace manager here to set it
  IntakeSessions conn;
  VariableReply empty;
  cacheSessionVariablesFromReply(conn.cache, &empty.segment(), *conn.carrier, &tracer);
  VariableReply reply;
  reply.addVariables({textField("A"), textField("1")}, 1);
  cacheSessionVariablesFromReply(conn.cache, &reply.segment(), *conn.carrier, &tracer);
  // The trace has to be flushed before the file is read, or the line could still be missing from
  // it.
  tracer.flushTrace();
  const std::string traced = trace_test::readFile(dir.file("vars.prt"));
  // Two calls were made but only the second had the part, so one line is expected.
  EXPECT_EQ(trace_test::countOf(traced, "CACHING SET/UNSET/CHANGED SESSION VARIABLES\n"), 1u) << traced;
  g_isAnyTracingEnabled = anyTracing;
  tracer.setTraceOptions(nullptr);
}

TEST(SessionVariableIntake, CurrentSchemaGoesOutInCesu8) {
  IntakeSessions conn;
  // U+1F600 is one 4-byte UTF-8 sequence and two 3-byte CESU-8 surrogates.
  const EncodedString schema("S\xF0\x9F\x98\x80", VELQOR_StringEncodingType::UTF8, alloc(), false);
  // The schema takes the same way as a variable from a reply: it is reported in the carrier's name
  // under a fixed variable name.
  cacheCurrentSchema(conn.cache, schema, *conn.carrier);
  // Worked through: 1F600 less 10000 is F600, which splits into the surrogates D83D and DE00.
  // Written as three bytes each they are ED A0 BD and ED B8 80, so the 5 bytes of the schema
  // become 7.
  EXPECT_EQ(describe(*conn.other), "_SYS_DEFAULT_SCHEMA=S\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(describe(*conn.accumulating), describe(*conn.other));
  EXPECT_FALSE(conn.carrier->hasChanges());
}

}  // namespace
