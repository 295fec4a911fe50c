// How a text (and the function code a prepare gave) is read before it is
// sent: COMMIT and ROLLBACK [WORK | TRANSACTION] end the transaction, ROLLBACK
// TO a savepoint (or any other ROLLBACK form) does not (an unknown COMMIT form
// counts as one: refused after a loss), and the words read the same under a
// locale whose case rules differ from ASCII.

#include "Interfaces/VELQOR/Statement/SqlFirstWord.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Interfaces/VELQOR/Connection/ParseInfoCache.hpp"
#include "Interfaces/VELQOR/Statement/KeyAdministrationKind.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"
#include "common/GlobalAllocator.hpp"
#include "common/PeerRequirement.hpp"
#include "common/ScopedLocale.hpp"

namespace VELQOR {
namespace {

constexpr const char* TurkishLocaleName = "tr_TR.UTF-8";

FirstWordKind firstWordKindOfText(const std::string& sql) {
  const EncodedString text(sql.c_str(), std::int64_t(sql.size()), VELQOR_StringEncodingType::UTF8, qesa::test::alloc(),
                           false);
  return firstWordKindOf(text);
}

struct SqlWordCase {
  const char* sql;
  FirstWordKind kind;
};

constexpr SqlWordCase SqlWordCases[] = {
    {"COMMIT", FirstWordKind::Commit},
    {"commit", FirstWordKind::Commit},
    {"  Commit Work ;", FirstWordKind::Commit},
    {"/* end */ COMMIT -- done\n", FirstWordKind::Commit},
    {"ROLLBACK", FirstWordKind::Rollback},
    {"rollback work", FirstWordKind::Rollback},
    // A savepoint keeps the transaction going.
    {"ROLLBACK TO SAVEPOINT S1", FirstWordKind::Other},
    {"rollback to s1", FirstWordKind::Other},
    {"ROLLBACK WORK TO SAVEPOINT S1", FirstWordKind::Other},
    {"SAVEPOINT S1", FirstWordKind::Other},
    {"COMMITTED", FirstWordKind::Other},
    {"COMMIT\xC3\xA9", FirstWordKind::Other},
    {"COMMIT /* open", FirstWordKind::Commit},
    {"COMMIT WORK RELEASE", FirstWordKind::Commit},
    {"ROLLBACK TRANSACTION", FirstWordKind::Rollback},
    {"Rollback Work ; -- done", FirstWordKind::Rollback},
    // Other ROLLBACK forms are not read as the end: a transaction lost with them stays lost.
    {"ROLLBACK TRANSACTION TO SAVEPOINT S1", FirstWordKind::Other},
    {"rollback transaction s1", FirstWordKind::Other},
    {"ROLLBACK WORK RELEASE", FirstWordKind::Other},
    {"ROLLBACK /* open", FirstWordKind::Other},
    {"rollback /* to */ to s1", FirstWordKind::Other},
    {"select 1 from dummy", FirstWordKind::ReadOnlyQuery},
    {"(with x as (select 1 from dummy) select * from x)", FirstWordKind::ReadOnlyQuery},
    {"create table t (i integer)", FirstWordKind::Ddl},
    {"drop table t", FirstWordKind::Ddl},
    {"insert into t values (1)", FirstWordKind::Other},
};

void expectSqlWordKinds() {
  for (const SqlWordCase& c : SqlWordCases) {
    EXPECT_EQ(firstWordKindOfText(c.sql), c.kind) << c.sql;
  }
}

TEST(SqlFirstWord, OnlyCommitOrRollbackWorkEndTheTransaction) { expectSqlWordKinds(); }

// Under tr_TR the library's old reading (toupper) missed the 'i' of "commit"
// and "clientside": the commit of a lost transaction was sent.
TEST(SqlFirstWord, ReadTheSameUnderATurkishLocale) {
  const qesa::test::ScopedLocale locale(TurkishLocaleName);
  QESA_SKIP_WITHOUT_PEER(locale.missing(TurkishLocaleName));
  expectSqlWordKinds();
  const char* create = "create clientside encryption keypair k";
  EXPECT_EQ(ClientEncryption::keyAdministrationKind(create, std::strlen(create)),
            ClientEncryption::KeyAdministrationKind::CreateOrAlter);
}

// The prepare's function code, where it says, before the words.
TEST(SqlFirstWord, TheFunctionCodeOfAPrepareDecides) {
  struct Case {
    const char* sql;
    std::int16_t functionCode;
    TransactionEnd ends;
  };
  const Case cases[] = {
      {"ROLLBACK", 13, TransactionEnd::None},  // SAVEPOINT: the transaction goes on
      {"ROLLBACK TO SAVEPOINT S1", 13, TransactionEnd::None},
      {"ROLLBACK TO SAVEPOINT S1", 0, TransactionEnd::None},
      {"ROLLBACK", 0, TransactionEnd::Rollback},
      {"COMMIT WORK", 11, TransactionEnd::Commit},
      {"END", 12, TransactionEnd::Rollback},
  };
  for (const Case& c : cases) {
    const EncodedString text(c.sql, std::int64_t(std::strlen(c.sql)), VELQOR_StringEncodingType::UTF8,
                             qesa::test::alloc(), false);
    ParseInfoCache::Entry parseInfo;
    new (mion::smartptr_mem_ref(parseInfo), qesa::test::alloc())
        ParseInfo(nullptr, qesa::test::alloc(), text, c.functionCode);
    EXPECT_EQ(parseInfo->transactionEnd(false), c.ends) << c.sql << " " << c.functionCode;
  }
}

}  // namespace
}  // namespace VELQOR
