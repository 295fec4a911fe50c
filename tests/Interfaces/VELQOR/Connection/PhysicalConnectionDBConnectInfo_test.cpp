// The DB CONNECT INFO exchange against the test server: the own database, a
// tenant database elsewhere, an unknown name, a redirect, a lost connection
// and a used-up connect budget.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnectionFixture.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using namespace physical_test;
using qesa::test::TestServer;

// What one exchange returned, copied out of the session so it can be checked after the session is
// gone. The defaults, such as port -1, are values no case expects from a finished call, apart from
// the flag, which starts as true so that a false answer must have been written.
struct Answer {
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  bool onCorrectDatabase = true;
  int port = -1;
  std::string host;
  int errorCode = 0;
  std::string errorText;
};

// Opens a session, asks where the database lives and, if that worked, logs on over the same
// session. A failed open returns early with the default return code and the error text.
Answer ask(TestServer& server, const char* database, const char* networkGroup = "", unsigned budget = 10000,
           bool expire = false) {
  Session s(server.host(), server.port());
  Answer a;
  if (s.open() != VELQOR_OK) {
    a.errorText = s.error.getErrorText();
    return a;
  }
  const EncodedString name(database, VELQOR_StringEncodingType::Ascii, alloc(), false);
  const EncodedString group(networkGroup, VELQOR_StringEncodingType::Ascii, alloc(), false);
  // A preset text shows whether the call wrote the host: "unchanged" means it was left alone,
  // which an empty string could not tell.
  mion::basic_string<char> host("unchanged", alloc());
  const StopWatch watch(budget);
  // Sleeping 5 ms uses up a budget of 1 ms before the call starts, so the timeout does not depend
  // on how fast the server answers.
  if (expire) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  a.rc = s.connection->getMasterIndexServerByDBName(s.owner, name, group, a.onCorrectDatabase, a.port, host, watch,
                                                    alloc(), s.error);
  a.host = host.c_str();
  a.errorCode = s.error.getErrorCode();
  // Assigning a null pointer to a std::string is undefined, hence the check.
  a.errorText = s.error.getErrorText() != nullptr ? s.error.getErrorText() : "";
  if (a.rc == VELQOR_OK) {
    // The session stays open and can still log on.
    ReplyPacket reply;
    EXPECT_EQ(s.logon(reply), VELQOR_OK) << s.error.getErrorText();
  }
  return a;
}

// The own database matches in either case and needs no address, so the port becomes 0 and the host
// is not touched. A tenant elsewhere returns its host and port. An unknown name also reports "not
// the correct database" but with port 0, which is how the two can be told apart.
TEST(PhysicalConnectionDBConnectInfoTest, Answers) {
  TestServer::Options options;
  options.extraArguments = {"--tenant", "OTHER=tenant.example:31013"};
  TestServer server(options);
  struct Case {
    const char* database;
    const char* networkGroup;
    bool onCorrectDatabase;
    int port;
    const char* host;
  } const cases[] = {
      {"QTS", "", true, 0, "unchanged"},
      {"qts", "internal", true, 0, "unchanged"},
      {"OTHER", "", false, 31013, "tenant.example"},
      {"NOSUCHDB", "", false, 0, "unchanged"},
  };
  for (const Case& c : cases) {
    const Answer a = ask(server, c.database, c.networkGroup);
    EXPECT_EQ(a.rc, VELQOR_OK) << c.database << ": " << a.errorText;
    EXPECT_EQ(a.onCorrectDatabase, c.onCorrectDatabase) << c.database;
    EXPECT_EQ(a.port, c.port) << c.database;
    EXPECT_EQ(a.host, c.host) << c.database;
  }
}

TEST(PhysicalConnectionDBConnectInfoTest, Failures) {
  struct Case {
    // Null means no fault on the server; that case depends on the expired budget instead.
    const char* fault;
    unsigned budget;
    bool expire;
    VELQOR_Retcode rc;
    int code;
    // Only the start is compared, because the text that follows "(RTE:" depends on the system's
    // own error.
    const char* textStart;
    int port;
    // A redirect is no failure here: the call succeeds and passes on the new host and port. In the
    // two real failures the port is reset to 0 and the host keeps its old text.
    const char* host;
  } const cases[] = {
      {"redirect at=DBCONNECTINFO host=elsewhere port=4711", 10000, false, VELQOR_OK, 0, "", 4711, "elsewhere"},
      {"close_after_read at=DBCONNECTINFO", 10000, false, VELQOR_NOT_OK, -10709, "Connection failed (RTE:", 0,
       "unchanged"},
      {nullptr, 1, true, VELQOR_NOT_OK, -10709, "Connect failed (connect timeout expired)", 0, "unchanged"},
  };
  for (const Case& c : cases) {
    TestServer::Options options;
    if (c.fault != nullptr) options.faults = {c.fault};
    TestServer server(options);
    const Answer a = ask(server, "QTS", "", c.budget, c.expire);
    // Streaming a null char pointer is not allowed, so the case without a fault gets a name of its
    // own.
    const char* name = c.fault != nullptr ? c.fault : "expired budget";
    EXPECT_EQ(a.rc, c.rc) << name << ": " << a.errorText;
    if (c.code != 0) {
      EXPECT_EQ(a.errorCode, c.code) << name;
    }
    // rfind with position 0 only looks at the beginning, which makes this a "starts with" test. An
    // empty expected text therefore matches whatever was returned.
    EXPECT_EQ(a.errorText.rfind(c.textStart, 0), 0u) << name << ": " << a.errorText;
    EXPECT_EQ(a.port, c.port) << name;
    EXPECT_EQ(a.host, c.host) << name;
  }
}

// Reply parts laid out byte by byte: values are read at their fixed places.
TEST(PhysicalConnectionDBConnectInfoTest, ReplyLayouts) {
  struct Case {
    const char* data;  // hex bytes of the DBCONNECTINFO part
    // The argument count is announced apart from the bytes, so a case can make the two disagree; a
    // count of 0 with data present is still read.
    int argc;
    // For these cases the remaining columns are placeholders, since the loop moves on before
    // comparing them.
    bool protocolError;
    bool onCorrectDatabase;
    int port;
    const char* host;
  } const cases[] = {
      {"041c01", 1, false, true, 0, "unchanged"},
      {"021d03006162630303d2040000041c00", 3, false, false, 1234, "abc"},
      {"021d0000041c01", 2, false, true, 0, ""},
      {"021dffff041c01", 2, false, false, 0, ""},
      {"021d10004142", 1, false, false, 0, ""},
      {"03030102", 1, false, false, 0, "unchanged"},
      {"041c010303393000", 0, false, true, 0, "unchanged"},
      {"041c01041c00", 2, false, false, 0, "unchanged"},
      {"011d0300515453", 1, true, false, 0, ""},
      {"041c01051d0000", 2, true, false, 0, ""},
      {"", 0, true, false, 0, ""},
  };
  for (const Case& c : cases) {
    TestServer::Options options;
    options.faults = {std::string("dbconnectinfo_raw data=") + c.data + " argc=" + std::to_string(c.argc)};
    TestServer server(options);
    Session s(server.host(), server.port());
    ASSERT_EQ(s.open(), VELQOR_OK) << s.error.getErrorText();
    const EncodedString name("QTS", VELQOR_StringEncodingType::Ascii, alloc(), false);
    const EncodedString group(alloc(), false);
    mion::basic_string<char> host("unchanged", alloc());
    // Starts as false, the opposite of the default in Answer, so the cases that expect true prove
    // that the reply set it.
    bool onCorrectDatabase = false;
    int port = -1;
    bool raised = false;
    VELQOR_Retcode rc = VELQOR_NOT_OK;
    // A malformed reply is raised as an exception and not returned as a code, unlike the lost
    // connection above. Catching it here lets the loop check its identity and go on with the next
    // layout.
    try {
      rc = s.connection->getMasterIndexServerByDBName(s.owner, name, group, onCorrectDatabase, port, host,
                                                      StopWatch(10000), alloc(), s.error);
    } catch (const mion::exception& e) {
      raised = true;
      EXPECT_TRUE(e.is_identified_by(VELQOR__ERR_VELQOR_PROTOCOL_ERROR())) << c.data;
    }
    EXPECT_EQ(raised, c.protocolError) << c.data;
    // After an exception the return code and outputs carry no result, so they are not compared.
    if (c.protocolError) continue;
    EXPECT_EQ(rc, VELQOR_OK) << c.data;
    EXPECT_EQ(onCorrectDatabase, c.onCorrectDatabase) << c.data;
    EXPECT_EQ(port, c.port) << c.data;
    EXPECT_STREQ(host.c_str(), c.host) << c.data;
  }
}

}  // namespace
