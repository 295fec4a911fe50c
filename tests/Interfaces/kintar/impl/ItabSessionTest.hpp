#pragma once

// What the fast table exchange tests share: the parameter blocks of a chunk
// area, and the fixture (a test server, its test user logged on with one table
// created, statements made with kintar_prepare whose prepared statement handle
// reaches the table exchange).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace qesa::test {

// The read and the write block of one table: both name the same row layout and
// chunk area. Not copyable: the blocks point into the object.
struct ItabBlocks {
  ItabBlocks(std::uint32_t lineSize, VELQOR_ItabFieldDescriptor* fields, std::uint16_t fieldCount) {
    descriptor.lsize = lineSize;
    descriptor.fields = fields;
    descriptor.fcnt = fieldCount;
  }
  ItabBlocks(const ItabBlocks&) = delete;
  ItabBlocks& operator=(const ItabBlocks&) = delete;

  // The chunk area: size bytes at offset from base, in the segment shmId.
  void placeArea(void* base, std::uint64_t offset, std::uint64_t size, std::int32_t shmId = 0) {
    shm.shmId = shmId;
    shm.shmPtr = base;
    shm.shmOffset = offset;
    shm.shmSize = size;
  }

  VELQOR_ShmDescriptor shm{};
  PlxItabDescriptor_v0_0 descriptor{};
  ExecuteReadParamData_v0_0 read{0, 0, &descriptor, &shm};
  ExecuteModifyParamData_v0_0 write{0, 0, &descriptor, &shm};
};

class ItabSessionTest : public ::testing::Test {
 protected:
  explicit ItabSessionTest(std::string createTable) : m_createTable(std::move(createTable)) {}

  void SetUp() override {
    connectTestUser(connection, server.port());
    run(m_createTable);
  }
  void TearDown() override {
    for (kintar_stmt* s : statements) kintar_free_stmt(s);
    disconnectTestUser(connection);
  }
  void run(const std::string& sql) { runSql(connection, sql.c_str()); }

  VELQOR::VELQOR_PreparedStatement* prepare(const char* sql) {
    kintar_stmt* s = kintar_prepare(connection, sql);
    EXPECT_NE(s, nullptr) << sql << ": " << errorText(connection);
    if (s == nullptr) return nullptr;
    statements.push_back(s);
    return s->preparedStatement;
  }

  TestServer server;
  kintar_connection* connection = nullptr;
  std::vector<kintar_stmt*> statements;

 private:
  std::string m_createTable;
};

}  // namespace qesa::test
