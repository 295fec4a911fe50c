// Key administration without a server: which texts may change the local key
// store through reply options, identifier quoting, refusal of reply options
// the statement did not ask for, and the plaintext layouts and NULLs of
// encrypted result values.
#include "Interfaces/VELQOR/ClientEncryption/KeyAdministration.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Interfaces/VELQOR/ColumnCiphers/Decrypter.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ColumnCipher.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "api/Communication/Protocol/MultiLineOptionParts.hpp"
#include "common/PacketTestSupport.hpp"

namespace {

using namespace VELQOR::ClientEncryption;
using Communication::Protocol::PI_OK;
using test_support::PartBuffer;
using VELQOR::Conversion::ColumnCipher;

// The kind is decided from the opening words of the statement. Letter case, leading blanks, line
// breaks and repeated blanks do not matter, so the second case still counts as CREATE or ALTER.
// The same phrase inside a string literal of a SELECT gives None, as does a DROP of something
// else. The later tests pass such a kind to handleSQLReplyOptions as the statement's permission.
TEST(KeyAdministration, OnlyEncryptionDdlMayChangeTheKeyStore) {
  struct Case {
    const char* sql;
    KeyAdministrationKind kind;
  };
  const Case cases[] = {{"CREATE CLIENTSIDE ENCRYPTION KEYPAIR K", KeyAdministrationKind::CreateOrAlter},
                        {"  alter\n clientside   encryption COLUMN KEY x", KeyAdministrationKind::CreateOrAlter},
                        {"DROP CLIENTSIDE ENCRYPTION KEYPAIR K", KeyAdministrationKind::Drop},
                        {"SELECT 'DROP CLIENTSIDE ENCRYPTION' FROM DUMMY", KeyAdministrationKind::None},
                        {"DROP TABLE T", KeyAdministrationKind::None},
                        {"", KeyAdministrationKind::None}};
  for (const Case& c : cases) {
    // The length goes along with the text, so the empty statement arrives as length 0 and yields
    // None.
    EXPECT_EQ(keyAdministrationKind(c.sql, std::strlen(c.sql)), c.kind) << c.sql;
  }
  // The quote character is doubled inside the name and added at both ends: a"b has three
  // characters and comes back with six. The empty name becomes a bare pair of quotes, and a blank
  // or other quote character needs no doubling.
  EXPECT_EQ(quoteIdentifier("a\"b", '"'), "\"a\"\"b\"");
  EXPECT_EQ(quoteIdentifier("", '"'), "\"\"");
  EXPECT_EQ(quoteIdentifier("it's", '\''), "'it''s'");
}

// Supplies a connection without any server. The environment must be declared before the
// connection, whose initializer calls it, and TearDown gives the connection back while the
// environment still exists.
class ReplyOptionsTest : public ::testing::Test {
 protected:
  void TearDown() override { environment.releaseConnection(connection); }
  VELQOR::Environment environment{*VELQOR::GetClientRuntime()};
  VELQOR::Connection* connection = environment.getConnection();
};

// Collects the errors of one call. Each check uses a fresh item, so error texts and counts cannot
// come from an earlier call.
struct Item : VELQOR::ConnectionItem {
  explicit Item(VELQOR::Connection* c) : ConnectionItem(c) {}
};

// One reply line is written once and then read twice through separate readers, each time under a
// statement kind that does not permit a drop.
TEST_F(ReplyOptionsTest, LinesTheStatementDidNotAskForAreRefused) {
  const unsigned char pairId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  PartBuffer buffer(256);
  Communication::Protocol::SQLReplyOptionsPart part(buffer.raw());
  // The number announced here must match the options added next: statement type, key pair name and
  // key pair id make 3. The argument count set at the end counts lines, not options, hence 1.
  ASSERT_EQ(part.beginLine(3), PI_OK);
  ASSERT_EQ(part.addSQLStatementType(17), PI_OK);
  ASSERT_EQ(part.addClientKeyPairName("KP", 2), PI_OK);
  ASSERT_EQ(part.addClientKeyPairID(pairId, 16), PI_OK);
  part.setArgumentCount(1);
  {
    // A plain query whose reply asks to drop a key pair: nothing is dropped.
    Communication::Protocol::SQLReplyOptionsPart reader(buffer.raw());
    Item item(connection);
    EXPECT_EQ(handleSQLReplyOptions(*connection, reader, KeyAdministrationKind::None, item), VELQOR_NOT_OK);
    EXPECT_NE(std::string(item.m_error.getErrorText()).find("did not ask for was refused"), std::string::npos);
  }
  {
    Communication::Protocol::SQLReplyOptionsPart reader(buffer.raw());
    Item item(connection);
    // Permission to create or alter does not extend to dropping. The kind has to fit the operation
    // in the reply, not merely differ from None.
    EXPECT_EQ(handleSQLReplyOptions(*connection, reader, KeyAdministrationKind::CreateOrAlter, item), VELQOR_NOT_OK);
  }
  // The id list of the reply is kept for the drop operations.
  ASSERT_EQ(connection->m_cseKeyIDs.size(), 1u);
  // Both refused calls carried the same id, yet the list holds it once. The text form is upper
  // case hex, two digits a byte without separators: byte 10 gives 0A and byte 16 gives 10.
  EXPECT_EQ(connection->m_cseKeyIDs[0]->getHexString(), "0102030405060708090A0B0C0D0E0F10");
}

// Types this client does not know select nothing and end no statement;
// CEK rotation (15) is refused at once.
TEST_F(ReplyOptionsTest, UnknownStatementTypesAreOkAndRotationIsRefused) {
  struct Case {
    int type;
    VELQOR_Retcode rc;
  };
  const Case cases[] = {{0, VELQOR_OK}, {19, VELQOR_OK}, {40, VELQOR_OK}, {15, VELQOR_NOT_OK}};
  for (const Case& c : cases) {
    PartBuffer buffer(64);
    Communication::Protocol::SQLReplyOptionsPart part(buffer.raw());
    ASSERT_EQ(part.beginLine(1), PI_OK);
    ASSERT_EQ(part.addSQLStatementType(c.type), PI_OK);
    part.setArgumentCount(1);
    Communication::Protocol::SQLReplyOptionsPart reader(buffer.raw());
    Item item(connection);
    EXPECT_EQ(handleSQLReplyOptions(*connection, reader, KeyAdministrationKind::None, item), c.rc) << c.type;
    // An ignored type leaves the item empty, while the refused rotation records exactly one error.
    EXPECT_EQ(item.m_error.getErrorCount(), c.rc == VELQOR_OK ? 0u : 1u) << c.type;
  }
}

// A grant to a named key pair without its algorithm, a transformation without
// primary key: refused by the argument check, nothing recorded.
TEST_F(ReplyOptionsTest, LinesWithoutTheirArgumentsAreRefusedQuietly) {
  // Both types get the same six options. They lack the algorithm that 13 needs and the primary key
  // that 6 needs.
  for (const int type : {13, 6}) {
    PartBuffer buffer(256);
    Communication::Protocol::SQLReplyOptionsPart part(buffer.raw());
    ASSERT_EQ(part.beginLine(6), PI_OK);
    ASSERT_EQ(part.addSQLStatementType(type), PI_OK);
    ASSERT_EQ(part.addSchemaName("S", 1), PI_OK);
    ASSERT_EQ(part.addClientKeyPairName("KP", 2), PI_OK);
    ASSERT_EQ(part.addColumnEncryptionKeyName("K", 1), PI_OK);
    ASSERT_EQ(part.addTableName("T", 1), PI_OK);
    ASSERT_EQ(part.addColumnName("C", 1), PI_OK);
    part.setArgumentCount(1);
    Communication::Protocol::SQLReplyOptionsPart reader(buffer.raw());
    Item item(connection);
    // CreateOrAlter is passed so that the line gets past the statement check, which would record
    // an error text; only the argument check is left to refuse it.
    EXPECT_EQ(handleSQLReplyOptions(*connection, reader, KeyAdministrationKind::CreateOrAlter, item), VELQOR_NOT_OK)
        << type;
    // The refusal shows in the return code alone, so a caller that looks only at the error count
    // would miss it.
    EXPECT_EQ(item.m_error.getErrorCount(), 0u) << type;
  }
}

// A column cipher whose cipher text is the plaintext itself.
class ClearCipher : public ColumnCipher {
 public:
  explicit ClearCipher(EncryptionType type) : m_type(type) {}
  EncryptionType getEncryptionType() const noexcept override { return m_type; }
  // Equal lengths follow from encrypt copying byte for byte; the output buffer must hold at least
  // n bytes.
  std::size_t cipherLength(std::size_t n) const noexcept override { return n; }
  bool encrypt(const unsigned char* p, std::size_t n, unsigned char* out) noexcept override {
    std::memcpy(out, p, n);
    return true;
  }
  bool decrypt(const unsigned char* d, std::size_t n, std::vector<unsigned char>& plain, char*,
               std::size_t) noexcept override {
    // Replaces whatever the vector held before. As this cannot fail, the error text buffer stays
    // untouched.
    plain.assign(d, d + n);
    return true;
  }

 private:
  EncryptionType m_type;
};

// A result column's host that hands out the clear cipher.
class Host : public VELQOR::Conversion::TranslatorHost {
 public:
  explicit Host(ColumnCipher::EncryptionType type) : m_type(type) {}
  mion::allocator& getTranslatorAllocator() noexcept override { return mion::allocator::internal_global_allocator(); }
  VELQOR::Conversion::TranslatorSettings getTranslatorSettings() const noexcept override { return {}; }
  void addClientError(VELQOR::ErrorCode, std::int32_t, const char*, const char* message) noexcept override {
    errors.push_back(message);
  }
  // The key id is ignored and each call builds a new cipher, so a column needs no key store to be
  // decrypted.
  std::shared_ptr<ColumnCipher> getColumnCipher(const unsigned char*) override {
    return std::make_shared<ClearCipher>(m_type);
  }
  std::vector<std::string> errors;

 private:
  ColumnCipher::EncryptionType m_type;
};

// Builds an encrypted column's translator from hand-made metadata and owns it. The translator is
// released through the host's allocator in the destructor body, when the host member is still
// alive.
struct EncryptedColumn {
  EncryptedColumn(unsigned char code, ColumnCipher::EncryptionType type) : host(type) {
    VELQOR::Conversion::ResultSetMetaDataView view;
    view.descriptor.typeCode = code;
    view.descriptor.length = 20;
    view.descriptor.columnNameOffset = view.descriptor.tableNameOffset = view.descriptor.schemaNameOffset =
        view.descriptor.columnLabelOffset = Communication::Protocol::NoName;
    // This byte has to agree with the type the host's ciphers report: 3 goes with deterministic, 1
    // with randomized encryption.
    info[0] = static_cast<unsigned char>(type == ColumnCipher::Deterministic ? 3 : 1);
    view.encryptionInfo = info;
    translator = VELQOR::Conversion::Translator::create(1, view, host);
  }
  ~EncryptedColumn() { VELQOR::Conversion::Translator::release(translator, host.getTranslatorAllocator()); }
  // The stored value: length prefix, then the (clear) cipher output.
  static std::vector<unsigned char> value(const std::vector<unsigned char>& plain) {
    // A single byte holds the length, so plaintexts must stay short; 255 there stands for NULL.
    // For example {1, 7, 0, 0, 0} is stored as {5, 1, 7, 0, 0, 0}.
    std::vector<unsigned char> v{static_cast<unsigned char>(plain.size())};
    v.insert(v.end(), plain.begin(), plain.end());
    return v;
  }
  unsigned char info[17] = {};
  Host host;
  VELQOR::Conversion::Translator* translator = nullptr;
  VELQOR::Conversion::ConversionOptions options;
};

// Every block reads one stored value through its own Decrypter. How NULL is marked depends on the
// column type and on the encryption type, and the blocks go through these layouts in turn.
TEST(Decrypter, NullMarkersAndPlainLayouts) {
  EncryptedColumn randomInt(3, ColumnCipher::Randomized);
  ASSERT_NE(randomInt.translator, nullptr);
  ASSERT_TRUE(randomInt.translator->dataIsEncrypted());
  auto& t = *randomInt.translator;
  {
    // A randomized integer starts with a marker byte inside the cipher text; 0 means NULL and no
    // value bytes follow.
    const auto v = EncryptedColumn::value({0});
    VELQOR::Decrypter d(t, v.data(), randomInt.options, randomInt.host);
    EXPECT_TRUE(d.isNull());
  }
  {
    // Marker 1 announces a value, here 7 with its low byte first. The marker stays in front of the
    // data returned, hence five bytes and not four.
    const auto v = EncryptedColumn::value({1, 7, 0, 0, 0});
    VELQOR::Decrypter d(t, v.data(), randomInt.options, randomInt.host);
    EXPECT_FALSE(d.isNull());
    std::size_t length = 99;
    const unsigned char* plain = d.getData(length);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(plain, plain + 5), (std::vector<unsigned char>{1, 7, 0, 0, 0}));
  }
  {
    // A marker other than 0 or 1 is neither NULL nor a value, so isNull throws instead of
    // guessing.
    const auto v = EncryptedColumn::value({2, 7, 0, 0, 0});
    VELQOR::Decrypter d(t, v.data(), randomInt.options, randomInt.host);
    EXPECT_THROW(d.isNull(), VELQOR::Conversion::OutputConversionException);
  }
  EncryptedColumn deterministicInt(3, ColumnCipher::Deterministic);
  {
    // Deterministic values carry no marker. getData puts a 1 in front, so the stored 7, 0, 0, 0
    // comes out in the same five-byte form as the randomized integer.
    const auto v = EncryptedColumn::value({7, 0, 0, 0});
    VELQOR::Decrypter d(*deterministicInt.translator, v.data(), deterministicInt.options, deterministicInt.host);
    EXPECT_FALSE(d.isNull());
    std::size_t length = 0;
    const unsigned char* plain = d.getData(length);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(plain, plain + 5), (std::vector<unsigned char>{1, 7, 0, 0, 0}));
    // NULL is told by the length byte alone, outside the cipher text. The array ends there, so
    // nothing behind it may be read.
    const unsigned char nullValue[] = {255};
    VELQOR::Decrypter n(*deterministicInt.translator, nullValue, deterministicInt.options, deterministicInt.host);
    EXPECT_TRUE(n.isNull());
  }
  EncryptedColumn boolean(28, ColumnCipher::Randomized);
  {
    // A boolean has no separate marker: its one byte is the value itself, where 2 is a value and 1
    // is NULL.
    const auto truth = EncryptedColumn::value({2});
    const auto unknown = EncryptedColumn::value({1});
    VELQOR::Decrypter a(*boolean.translator, truth.data(), boolean.options, boolean.host);
    VELQOR::Decrypter b(*boolean.translator, unknown.data(), boolean.options, boolean.host);
    EXPECT_FALSE(a.isNull());
    EXPECT_TRUE(b.isNull());
  }
  EncryptedColumn real(7, ColumnCipher::Randomized);
  {
    // Seven bytes are one too few for a double. isNull still answers false and only getData
    // returns a null pointer, so its result must be checked even for values that are not NULL.
    const auto shortDouble = EncryptedColumn::value({1, 2, 3, 4, 5, 6, 7});
    VELQOR::Decrypter d(*real.translator, shortDouble.data(), real.options, real.host);
    EXPECT_FALSE(d.isNull());
    std::size_t length = 0;
    EXPECT_EQ(d.getData(length), nullptr);
    // A double has no marker either; eight bytes of 0xFF are its NULL.
    const auto nullDouble = EncryptedColumn::value(std::vector<unsigned char>(8, 0xFF));
    VELQOR::Decrypter n(*real.translator, nullDouble.data(), real.options, real.host);
    EXPECT_TRUE(n.isNull());
  }
  EncryptedColumn text(11, ColumnCipher::Randomized);
  {
    // For text the marker is removed: three plaintext bytes give length 2, and the pointer starts
    // at the a.
    const auto v = EncryptedColumn::value({1, 'a', 'b'});
    VELQOR::Decrypter d(*text.translator, v.data(), text.options, text.host);
    EXPECT_FALSE(d.isNull());
    std::size_t length = 0;
    const unsigned char* plain = d.getData(length);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain), length), "ab");
  }
}

}  // namespace
