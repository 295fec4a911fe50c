#pragma once
// A fixture for the public handles: a connection of the client runtime's
// environment to a fresh test server.

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"

class PublicConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection = environment.createConnection();
    ASSERT_NE(connection, nullptr);
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(
        connection->connect(address.c_str(), nullptr, qesa::test::TestServer::kUser, qesa::test::TestServer::kPassword),
        VELQOR_OK)
        << connection->error().getErrorText();
  }

  qesa::test::TestServer server;
  VELQOR::VELQOR_Environment environment{*VELQOR::GetClientRuntime()};
  VELQOR::VELQOR_Connection* connection = nullptr;
};
