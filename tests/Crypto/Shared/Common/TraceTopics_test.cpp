// The crypto trace topics: registered under their keys, and records reach the
// trace output only at the levels the topic admits.
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/CryptoTraceCapture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct TopicCase {
  Diagnose::TraceTopic* topic;
  char const* key;
  char const* description;  // null: not fixed
};

TopicCase const kTopics[] = {
    {&TRACE_CRYPTO, "Crypto", "Detailed information about cryptographic processes"},
    {&TRACE_CRYPTO_VKST, "CryptoVKST", nullptr},
    {&TRACE_CRYPTO_SSL_PACKET, "CryptoSSLPacket", "Detailed information about SSL packets"},
    {&TRACE_AKL, "VarbenCrypto", nullptr},
};

}  // namespace

TEST(TraceTopics, RegisteredUnderTheirKeys) {
  for (TopicCase const& c : kTopics) {
    EXPECT_STREQ(c.topic->getKey(), c.key);
    if (c.description != nullptr) {
      EXPECT_STREQ(c.topic->m_description, c.description);
    }
    EXPECT_EQ(Diagnose::DiagTopic::findByKey(c.key), c.topic) << c.key;
    EXPECT_EQ(&Diagnose::TraceTopic::getTraceTopicByName(c.key), c.topic) << c.key;
  }
}

TEST(TraceTopics, RecordsFollowTheTopicLevel) {
  for (TopicCase const& c : kTopics) {
    CryptoTest::TraceCapture capture(Diagnose::Info, {c.topic});
    CRYPTO_TRACE(*c.topic, Diagnose::Info, "admitted " << 42);
    CRYPTO_TRACE(*c.topic, Diagnose::Debug, "too detailed");
    auto const records = capture.records();
    ASSERT_EQ(records.size(), 1u) << c.key;
    EXPECT_EQ(records[0].topic, c.key);
    EXPECT_EQ(records[0].level, Diagnose::Info);
    EXPECT_EQ(records[0].text, "admitted 42");
  }
}

TEST(TraceTopics, SwitchedOffTopicBuildsNoText) {
  CryptoTest::TraceCapture capture(Diagnose::None, {&TRACE_CRYPTO});
  int built = 0;
  auto count = [&built] { return ++built; };
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Fatal, "never " << count());
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(capture.records().empty());
}
