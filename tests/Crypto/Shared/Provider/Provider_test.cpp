// Provider lookup, the base hash operations and the PBKDF2 choice, with a test
// back-end installed where the real ones are not.
#include "Crypto/Shared/Provider/Provider.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"
#include "Crypto/Shared/Primitive/Pbkdf2HmacSha256.hpp"
#include "Crypto/VarbenCrypto/Provider/VarbenCryptoProvider.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

using Crypto::Buffer;
using Crypto::DynamicBuffer;
using Crypto::ReferenceBuffer;
using ProviderBase = Crypto::Provider::Provider;
using CryptoTest::hex;

namespace {

// A back-end for tests: only the operations the lookups reach do anything.
class TestBackend : public ProviderBase {
 public:
  explicit TestBackend(mion::allocator& a) : ProviderBase(a) {}
  // Reports the back-end as usable or not by a switch the tests set. A false here makes callers
  // treat the back-end as missing, even one already constructed.
  bool setUp() override { return usable; }
  Crypto::Provider::Type getType() const override { return Crypto::Provider::VARBENCRYPTO; }
  char const* getLibraryName() const override { return "TestLib"; }
  char const* getSecudirName() const override { return nullptr; }
  char const* getLibraryVersion() const override { return "1.0"; }
  Crypto::X509::CertificateHandle X509FromDER(void const*, std::size_t) override { return {}; }
  Crypto::X509::CertificateHandle X509FromPEM(char const*, std::size_t) override { return {}; }
  mion::smartptr_handle<Crypto::X509::CertificateStore> getFileBasedTrustStore() override { return {}; }
  mion::auto_ptr<Crypto::Ciphers::AsymmetricCipher> createRsaCipher() override { return {}; }
  void initCipher(void*&) override {}
  void cleanupCipher(void*&) override {}
  void setEncryptionIv(void*&, unsigned char const*) override {}
  void setDecryptionIv(void*&, unsigned char const*) override {}
  void encryptAll(void*, void const*, std::uint32_t, void*, std::uint32_t&) override {}
  void encryptInit(void*&, char const*, unsigned char const*, unsigned char const*, bool) override {}
  void encryptReInit(void*&, unsigned char const*, unsigned char const*) override {}
  void encryptUpdate(void*, void const*, std::uint32_t, void*, std::uint32_t&) override {}
  void encryptFinal(void*&, void*, std::uint32_t&) override {}
  void decryptAll(void*, void const*, std::uint32_t, void*, std::uint32_t&) override {}
  void decryptInit(void*&, char const*, unsigned char const*, unsigned char const*, bool) override {}
  void decryptReInit(void*&, unsigned char const*, unsigned char const*) override {}
  void decryptUpdate(void*, void const*, std::uint32_t, void*, std::uint32_t&) override {}
  void decryptFinal(void*&, void*, std::uint32_t&) override {}
  void ARIA256_initCipher(void*&) override {}
  void ARIA256_cleanupCipher(void*&) override {}
  void ARIA256_setEncryptionIv(void*&, unsigned char const*) override {}
  void ARIA256_setDecryptionIv(void*&, unsigned char const*) override {}
  void ARIA256_encryptAll(void*&, void const*, std::uint64_t, void*, std::uint64_t&) override {}
  void ARIA256_encryptInit(void*&, char const*, unsigned char const*, unsigned char const*, bool) override {}
  void ARIA256_encryptReInit(void*&, unsigned char const*, unsigned char const*) override {}
  void ARIA256_encryptUpdate(void*&, void const*, std::uint64_t, void*, std::uint64_t&) override {}
  void ARIA256_encryptFinal(void*&, void*, std::uint64_t&) override {}
  void ARIA256_decryptAll(void*&, void const*, std::uint64_t, void*, std::uint64_t&) override {}
  void ARIA256_decryptInit(void*&, char const*, unsigned char const*, unsigned char const*, bool) override {}
  void ARIA256_decryptReInit(void*&, unsigned char const*, unsigned char const*) override {}
  void ARIA256_decryptUpdate(void*&, void const*, std::uint64_t, void*, std::uint64_t&) override {}
  void ARIA256_decryptFinal(void*&, void*, std::uint64_t&) override {}
  void createKeyUsingKdf(char const*, Crypto::Provider::KDFTYPE, std::size_t, unsigned char const*, std::uint32_t,
                         Buffer&) override {}
  bool supportsPBKDF2() override { return pbkdf2; }
  void hashKeyUsingPBKDF2WithHmacSHA256(mion::basic_string<char> const& password, Buffer const& salt,
                                        std::size_t keyLength, std::size_t iterations, Buffer& out) override {
    // Counted before the possible throw, so a failed attempt counts as a call too.
    ++pbkdf2Calls;
    if (pbkdf2Throws) {
      mion::runtime_error e(__FILE__, __LINE__, "back-end PBKDF2 failed");
      mion::tThrow(e);
    }
    // Derives with the own implementation, so both paths give the same key. Tests therefore tell
    // them apart by the call count and the trace, not by the result.
    Crypto::Primitive::Pbkdf2HmacSha256::getDerivedKey(password, salt, keyLength, iterations, out);
  }
  void getRandomBytes(unsigned char* out, std::size_t size) override {
    // A constant byte makes results that depend on random numbers exact.
    for (std::size_t i = 0; i < size; ++i) out[i] = randomByte;
  }

  // Static, because the tests do not construct the object themselves: the switches have to be
  // settable before a lookup creates it, and they outlive a shutdown. Values left by one test
  // would reach the next, which is why SetUp resets the first four.
  static inline bool usable = true;
  static inline bool pbkdf2 = true;
  static inline bool pbkdf2Throws = false;
  static inline int pbkdf2Calls = 0;
  static inline unsigned char randomByte = 0xAB;
};

// Counts constructions. Atomic because the factory can run on a lookup thread.
std::atomic<int> g_created{0};

ProviderBase* makeTestBackend(mion::allocator& a) {
  ++g_created;
  // Placement new on memory from the given allocator, so the object has to be destroyed and given
  // back to that allocator, not deleted.
  return new (a.allocate(sizeof(TestBackend))) TestBackend(a);
}

class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestBackend::usable = true;
    TestBackend::pbkdf2 = true;
    TestBackend::pbkdf2Throws = false;
    TestBackend::pbkdf2Calls = 0;
    m_capture =
        std::make_unique<CryptoTest::TraceCapture>(Diagnose::Debug, std::vector<Diagnose::TraceTopic*>{&TRACE_CRYPTO});
    // Earlier tests of the process may have made the real back-end.
    ProviderBase::shutdown();
    // Set after the shutdown, so the next lookup cannot find an older instance and has to call
    // this factory.
    Crypto::Provider::impl::setBackendFactory(Crypto::Provider::VARBENCRYPTO, &makeTestBackend);
  }
  void TearDown() override {
    // The capture goes first, so it records nothing of the shutdown. The instance is dropped
    // before the real factory returns; otherwise later tests of the process would still find the
    // test object.
    m_capture.reset();
    ProviderBase::shutdown();
    Crypto::Provider::impl::setBackendFactory(Crypto::Provider::VARBENCRYPTO,
                                              &Crypto::Provider::VarbenCryptoProvider::create);
  }

  std::string derive() {
    DynamicBuffer out;
    ProviderBase::getHashedKeyUsingPBKDF2HmacSHA256(mion::basic_string<char>("passwd", Crypto::getAllocator()),
                                                    ReferenceBuffer("salt"), 32, 1, out);
    return hex(out.get(), out.size_used());
  }

  std::vector<std::string> records() const { return m_capture->texts(); }
  void clearRecords() { m_capture->clear(); }

  std::unique_ptr<CryptoTest::TraceCapture> m_capture;
};

// First 32 bytes of the 64-byte RFC 7914 result. PBKDF2 computes its 32-byte blocks independently,
// so a shorter key is a prefix of the longer one.
char const* const kRfcBlock = "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc";

}  // namespace

TEST_F(ProviderTest, TypesAndNames) {
  using namespace Crypto::Provider;
  EXPECT_STREQ(Type_tostring(NONE), "<none>");
  EXPECT_STREQ(Type_tostring(OPENSSL), "openssl");
  // A value outside the enumeration still gives a printable name, not a null pointer.
  EXPECT_STREQ(Type_tostring(static_cast<Type>(-1)), "<unknown>");
  EXPECT_EQ(Type_fromstring("OpenSSL"), OPENSSL);
  EXPECT_EQ(Type_fromstring("VARBENCRYPTO"), VARBENCRYPTO);
  EXPECT_EQ(Type_fromstring(""), NONE);
}

TEST_F(ProviderTest, LookupGivesOneInstancePerTypeAndNullOtherwise) {
  // Values without a back-end give null and one trace record each, with no exception.
  for (int type : {0, 3, 7})
    EXPECT_EQ(ProviderBase::getInstance(static_cast<Crypto::Provider::Type>(type)), nullptr) << type;
  EXPECT_EQ(records(), (std::vector<std::string>{"Wrong Provider", "Wrong Provider", "Wrong Provider"}));
  // The OpenSSL back-end is built in.
  ProviderBase* openssl = ProviderBase::getInstance(Crypto::Provider::OPENSSL);
  ASSERT_NE(openssl, nullptr);
  EXPECT_EQ(openssl->getType(), Crypto::Provider::OPENSSL);
  EXPECT_EQ(ProviderBase::getInstance(Crypto::Provider::OPENSSL), openssl);

  // Drops what the OpenSSL lookup may have traced, so that the exact comparison below covers only
  // the VARBENCRYPTO lookups.
  clearRecords();
  ProviderBase* first = ProviderBase::getInstance(Crypto::Provider::VARBENCRYPTO);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ProviderBase::getInstance(Crypto::Provider::VARBENCRYPTO), first);
  // One record for two lookups: the library name is traced when the instance is made, not when it
  // is found again.
  EXPECT_EQ(records(), (std::vector<std::string>{"Using crypto lib TestLib:1.0"}));
  // The default configuration always names the maker's library.
  EXPECT_EQ(ProviderBase::getInstance(), first);
}

TEST_F(ProviderTest, BaseHashOperations) {
  ProviderBase* p = ProviderBase::getInstance(Crypto::Provider::VARBENCRYPTO);
  ASSERT_NE(p, nullptr);
  void* context = nullptr;
  // The context is opaque and held by the caller. initHash fills it, freeHash releases it and sets
  // the pointer back to null; the release is still due after finalHash.
  p->initHash(context, Crypto::Provider::HASH_SHA256);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(p->getHashLength(context), 32u);
  p->updateHash(context, "abc", 3);
  unsigned char digest[32];
  p->finalHash(context, digest, sizeof digest);
  EXPECT_EQ(hex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  p->freeHash(context);
  EXPECT_EQ(context, nullptr);

  clearRecords();
  // 5 is no known hash type: initHash leaves the context null, and the later calls must cope with
  // that. Five calls bring three records, so two of them stay silent.
  p->initHash(context, static_cast<Crypto::Provider::HashType>(5));
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(p->getHashLength(context), 0u);
  p->freeHash(context);
  p->updateHash(nullptr, "x", 1);
  p->finalHash(nullptr, digest, 32);
  EXPECT_EQ(records(),
            (std::vector<std::string>{"Unknown Hash Type", "Wrong Parameters: Context is NULL", "Wrong Parameters"}));
}

TEST_F(ProviderTest, RandomNumbers) {
  ProviderBase* p = ProviderBase::getInstance(Crypto::Provider::VARBENCRYPTO);
  double value = 0;
  p->getRandomNumber<double>(value, 2.5, 2.5);
  EXPECT_EQ(value, 2.5);
  TestBackend::randomByte = 0xFF;  // the low 52 bits all set: the maximum
  // The upper bound is included: the largest fraction counts as 1, so -1 + 1 * 4 = 3.
  p->getRandomNumber<double>(value, -1.0, 3.0);
  EXPECT_EQ(value, 3.0);
  // Restored here because SetUp does not touch this byte; the fill below expects 0xAB.
  TestBackend::randomByte = 0xAB;

  Crypto::DynamicBuffer b(8);
  b.secureRandomFill();
  EXPECT_EQ(hex(b.get(), 8), "abababababababab");
}

TEST_F(ProviderTest, Pbkdf2PrefersTheBackEndAndFallsBack) {
  EXPECT_EQ(derive(), kRfcBlock);
  EXPECT_EQ(TestBackend::pbkdf2Calls, 1);
  EXPECT_EQ(records().back(), "Using Provider PBKDF2 implementation");

  // With no PBKDF2 support reported the back-end is not called, and the count stays at 1.
  TestBackend::pbkdf2 = false;
  EXPECT_EQ(derive(), kRfcBlock);
  EXPECT_EQ(TestBackend::pbkdf2Calls, 1);
  EXPECT_EQ(records().back(), "Using own PBKDF2 implementation");

  TestBackend::pbkdf2 = true;
  TestBackend::pbkdf2Throws = true;
  // Cleared so that the full order can be compared: try the back-end, report its exception, use
  // the own implementation. The exception does not reach the caller.
  clearRecords();
  EXPECT_EQ(derive(), kRfcBlock);
  EXPECT_EQ(records(), (std::vector<std::string>{"Using Provider PBKDF2 implementation", "PBKDF2 not available",
                                                 "Using own PBKDF2 implementation"}));

  // The instance still exists, yet the count stays at 2, reached by the throwing attempt above:
  // setUp is asked again for this derivation, and its false sends the work to the own code.
  TestBackend::usable = false;
  TestBackend::pbkdf2Throws = false;
  EXPECT_EQ(derive(), kRfcBlock);
  EXPECT_EQ(TestBackend::pbkdf2Calls, 2);
}

TEST_F(ProviderTest, WithoutBackEndsTheOwnPbkdf2IsUsed) {
  // A null factory means a type without a back-end; the derivation then works without this
  // provider.
  Crypto::Provider::impl::setBackendFactory(Crypto::Provider::VARBENCRYPTO, nullptr);
  EXPECT_EQ(derive(), kRfcBlock);
  EXPECT_EQ(records().back(), "Using own PBKDF2 implementation");
}

TEST_F(ProviderTest, ConcurrentFirstLookupsCreateOneBackEnd) {
  // Other tests raise the counter too, so it starts from zero here. SetUp has shut the providers
  // down, so all eight threads race for the first lookup.
  g_created = 0;
  std::vector<ProviderBase*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = ProviderBase::getInstance(Crypto::Provider::VARBENCRYPTO); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_created.load(), 1);
  for (ProviderBase* p : seen) EXPECT_EQ(p, seen[0]);
}

namespace {
// Number of constructions that still have to fail before the factory succeeds.
int g_failuresLeft = 0;
ProviderBase* makeFailingThenTestBackend(mion::allocator& a) {
  // Throws before any memory is taken, so a failed attempt leaves nothing to release.
  if (g_failuresLeft > 0) {
    --g_failuresLeft;
    mion::runtime_error e(__FILE__, __LINE__, "back-end construction failed");
    mion::tThrow(e);
  }
  return makeTestBackend(a);
}
}  // namespace

TEST_F(ProviderTest, FailedConstructionStoresNothingAndReleasesTheLock) {
  Crypto::Provider::impl::setBackendFactory(Crypto::Provider::VARBENCRYPTO, &makeFailingThenTestBackend);
  g_failuresLeft = 1;
  EXPECT_CRYPTO_THROW(ProviderBase::getInstance(Crypto::Provider::VARBENCRYPTO), mion::runtime_error,
                      "back-end construction failed");
  // Another thread can still look up (a held lock would block it), and the next call tries again.
  ProviderBase* fromThread = nullptr;
  // Joined before the pointer is read. A lock left behind by the failed attempt would make this
  // join hang rather than an assertion fail.
  std::thread([&fromThread] { fromThread = ProviderBase::getInstance(Crypto::Provider::VARBENCRYPTO); }).join();
  ASSERT_NE(fromThread, nullptr);
  EXPECT_EQ(ProviderBase::getInstance(Crypto::Provider::VARBENCRYPTO), fromThread);
}

// Both hash helpers against the FIPS 180 vectors; the buffer form goes through
// the configured back-end and refuses one that does not initialise.
TEST_F(ProviderTest, CryptoUtilHashesKnownVectors) {
  struct Case {
    char const* input;
    Crypto::Provider::HashType type;
    char const* digest;
  } const cases[] = {
      {"abc", Crypto::Provider::HASH_SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", Crypto::Provider::HASH_SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", Crypto::Provider::HASH_SHA256,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abc", Crypto::Provider::HASH_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
  };
  for (auto const& c : cases) {
    // The text helper takes no hash type and writes SHA-256 as hex, so the SHA-1 case uses the
    // buffer helper alone.
    if (c.type == Crypto::Provider::HASH_SHA256) {
      mion::basic_string<char> text(Crypto::getAllocator());
      Crypto::CryptoUtil::computeHash(mion::basic_string<char>(c.input, Crypto::getAllocator()), text);
      EXPECT_EQ(std::string(text.c_str()), c.digest) << c.input;
    }
    DynamicBuffer out;
    // 50 bytes of old content, longer than a 32-byte digest, would show up if the helper appended
    // or kept the old size.
    out.assign("stale content that is longer than any digest here", 50);
    Crypto::CryptoUtil::computeHash(ReferenceBuffer(c.input), out, c.type);
    EXPECT_EQ(hex(out.get(), out.size_used()), c.digest) << c.input << " type " << c.type;
  }
  // After the shutdown the next lookup needs a new instance, whose setUp now returns false. The
  // helper must then throw instead of falling back to the own SHA-256.
  ProviderBase::shutdown();
  TestBackend::usable = false;
  DynamicBuffer out;
  EXPECT_CRYPTO_THROW(Crypto::CryptoUtil::computeHash(ReferenceBuffer("abc"), out, Crypto::Provider::HASH_SHA256),
                      mion::runtime_error, "Cannot initialize crypto provider");
}
