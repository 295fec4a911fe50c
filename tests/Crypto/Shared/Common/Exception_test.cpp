// The crypto exception tree: numbers, catching by family, rethrowing and texts.
#include "Crypto/Shared/Common/Exception.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/exception_types.hpp"
#include "mio/base/impl/mio_error_codes.hpp"
#include "mio/base/impl/sstream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

using namespace Crypto;

TEST(Exception, FamiliesCatchTheirMembers) {
  bool caught = false;
  try {
    throw CertificateDefinitionInvalidException("bad certificate", __FILE__, __LINE__);
  } catch (CertificateAdministrationException const& e) {
    caught = true;
    EXPECT_EQ(e.error_no(), 301116);
    EXPECT_EQ(CryptoTest::message(e), "bad certificate");
    e.mark_processed();
  }
  EXPECT_TRUE(caught);

  // The set-own-certificate classes are siblings, not children.
  caught = false;
  try {
    throw SetOwnCertificateInvalidChainException("chain", __FILE__, __LINE__);
  } catch (SetOwnCertificateException const&) {
    FAIL() << "caught as SetOwnCertificateException";
  } catch (CertificateAdministrationException const& e) {
    caught = true;
    EXPECT_EQ(e.error_no(), 301122);
    e.mark_processed();
  }
  EXPECT_TRUE(caught);
}

TEST(Exception, RethrowYieldsTheNearestOverridingClass) {
  CertificateDefinitionInvalidException original("bad", __FILE__, __LINE__);
  try {
    static_cast<mion::exception&>(original).do_throw();
  } catch (CertificateDefinitionInvalidException const&) {
    FAIL() << "rethrown as its own class";
  } catch (Exception const& e) {
    EXPECT_EQ(e.error_no(), 301116);
    e.mark_processed();
  }
  original.mark_processed();

  RootKeyStoreRecordNotFoundException notFound("missing", __FILE__, __LINE__, nullptr, 7);
  try {
    static_cast<mion::exception&>(notFound).do_throw();
  } catch (RootKeyStoreRecordNotFoundException const& e) {
    EXPECT_EQ(e.getVkstErrorCode(), 7);
    EXPECT_EQ(e.error_no(), 301103);
    e.mark_processed();
  }
  notFound.mark_processed();

  RootKeyStoreRecordExistsException exists("exists", __FILE__, __LINE__);
  EXPECT_EQ(exists.getVkstErrorCode(), -1);
  try {
    static_cast<mion::exception&>(exists).do_throw();
  } catch (RootKeyStoreRecordExistsException const&) {
    FAIL() << "rethrown as its own class";
  } catch (RootKeyStoreException const& e) {
    EXPECT_EQ(e.error_no(), 301152);
    e.mark_processed();
  }
  exists.mark_processed();
}

TEST(Exception, SslServerErrors) {
  struct Case {
    std::int32_t libraryError;
    bool serverError;
  } const cases[] = {
      {0x2000030D, true},  {0x20000300, false}, {0x20000503, true},  {0x20000504, false},
      {0x20000512, false}, {0x2000051E, false}, {0x2000051F, true},  {0x20001049, false},
      {0x20001110, true},  {0x20001116, false}, {0x20000100, false}, {0, true},
  };
  for (auto const& c : cases) {
    SSLException e("tls", 301141, __FILE__, __LINE__, c.libraryError);
    EXPECT_EQ(e.isServerError(), c.serverError) << std::hex << c.libraryError;
    e.mark_processed();
  }
}

TEST(Exception, MessagesWithArguments) {
  PSEStoreDoesNotExistException byName("abc", __FILE__, __LINE__);
  EXPECT_EQ(CryptoTest::message(byName), "No PSE store entry with name abc found");
  EXPECT_EQ(byName.error_no(), 301125);
  PSEStoreDoesNotExistException byId(42ULL, __FILE__, __LINE__);
  EXPECT_EQ(CryptoTest::message(byId), "No PSE store entry with ID 42 found");
  CertificateDoesNotExistException certificate(9ULL, __FILE__, __LINE__);
  EXPECT_EQ(CryptoTest::message(certificate), "Certificate with ID 9 does not exist");
  CryptoLibInvalidException lib("no library", __FILE__, __LINE__);
  EXPECT_EQ(lib.error_no(), 300005);
  for (mion::exception const* e :
       {static_cast<mion::exception const*>(&byName), static_cast<mion::exception const*>(&byId),
        static_cast<mion::exception const*>(&certificate), static_cast<mion::exception const*>(&lib)})
    e->mark_processed();
}

TEST(Exception, ErrorDefinitions) {
  EXPECT_EQ(Crypto__ErrorSSLCreateEngine().value(), 300012);
  EXPECT_STREQ(Crypto__ErrorSSLCreateEngine().message(), "Cannot create SSL engine: $ErrorText$");
  EXPECT_EQ(&Crypto__ErrorSSLHandshake(), &Crypto__ErrorSSLHandshake());  // built once
  EXPECT_EQ(Crypto__ErrorOnlyValidForVKST().value(), 301184);

  mion::runtime_error e(__FILE__, __LINE__, Crypto__ErrorSSLHandshake());
  e << mion::msgarg_text("ErrorText", "peer closed");
  EXPECT_EQ(CryptoTest::message(e), "SSL handshake failed: peer closed");
  e.mark_processed();
}

namespace {

std::string storedBytes(mion::exception const& e) {
  mion::stringstream ss(mion::allocator::global_allocator());
  e.store_type(ss);
  auto const text = ss.str();
  return std::string(text.c_str(), text.size());
}

// Reads what store_type wrote back through the registry, as a receiver does.
mion::auto_ptr<mion::exception, mion::default_deleter> roundTrip(mion::exception const& e) {
  mion::stringstream ss(mion::allocator::global_allocator());
  e.store_type(ss);
  std::uint32_t const word = mion::exception::read_int(ss);
  EXPECT_EQ(word & 0xFFFF0000u, mion::EXCEPTION_TYPE_WORD);
  mion::exception_creator creator = mion::exception_by_type(static_cast<unsigned short>(word & 0xFFFFu));
  EXPECT_NE(creator, nullptr) << std::hex << word;
  if (creator == nullptr) return {};
  return creator(ss, mion::allocator::global_allocator());
}

}  // namespace

TEST(Exception, SerialisedTypesRoundTrip) {
  struct Case {
    mion::exception const& object;
    unsigned short id;
    std::type_info const& created;
  };
  Exception const base("base", 301101, __FILE__, __LINE__);
  RootKeyStoreException const store("store", 301103, __FILE__, __LINE__, nullptr, 5);
  RootKeyStoreRecordNotFoundException const notFound("nf", __FILE__, __LINE__, nullptr, 5);
  RootKeyStoreInvalidFormatException const format("fmt", __FILE__, __LINE__, nullptr, 5);
  RootKeyStoreInvalidMasterKeyException const masterKey("mk", __FILE__, __LINE__, nullptr, 5);
  // Classes without their own type travel as their nearest serialised base.
  CryptoLibInvalidException const lib("lib", __FILE__, __LINE__);
  RootKeyStoreRecordExistsException const exists("exists", __FILE__, __LINE__);
  SSLException const ssl("tls", 301141, __FILE__, __LINE__, 0x20000300);
  Case const cases[] = {
      {base, 200, typeid(Exception)},
      {store, 201, typeid(RootKeyStoreException)},
      {notFound, 202, typeid(RootKeyStoreRecordNotFoundException)},
      {format, 203, typeid(RootKeyStoreInvalidFormatException)},
      {masterKey, 204, typeid(RootKeyStoreInvalidMasterKeyException)},
      {lib, 200, typeid(Exception)},
      {exists, 201, typeid(RootKeyStoreException)},
      {ssl, 200, typeid(Exception)},
  };
  for (Case const& c : cases) {
    std::string const expected = std::string("\xFA\xCE\x00", 3) + static_cast<char>(c.id) + "\xFA\xCA\xDE\x01";
    EXPECT_EQ(storedBytes(c.object), expected) << c.id;
    auto created = roundTrip(c.object);
    ASSERT_NE(created.get(), nullptr) << c.id;
    EXPECT_EQ(typeid(*created.get()), c.created) << c.id;
    EXPECT_FALSE(created->has_chain());  // only the type travels
    if (auto const* rk = dynamic_cast<RootKeyStoreException const*>(created.get())) {
      EXPECT_EQ(rk->getVkstErrorCode(), 0);
    }
    c.object.mark_processed();
  }
}

TEST(Exception, CreatorRefusesAWrongEndMark) {
  for (unsigned short id = 200; id <= 204; ++id) {
    mion::exception_creator creator = mion::exception_by_type(id);
    ASSERT_NE(creator, nullptr) << id;
    mion::stringstream bad(mion::allocator::global_allocator());
    mion::exception::write_int(bad, 0x12345678u);
    bool caught = false;
    try {
      creator(bad, mion::allocator::global_allocator());
    } catch (mion::runtime_error const& e) {
      caught = true;
      EXPECT_EQ(e.error_no(), mio__ERR_MIO_MEM_ERROR().value());
      EXPECT_STREQ(e.get_msgarg_by_name("EXPECT"), "4207599105");  // 0xFACADE01
      e.mark_processed();
    }
    EXPECT_TRUE(caught) << id;
  }
  // Registering the same creator again is harmless.
  mion::register_exception_type(Exception::type_id, &Exception::creator);
  Exception::type_registrator();
  EXPECT_EQ(mion::exception_by_type(200), &Exception::creator);
}
