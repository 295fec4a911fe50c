// Logs a connection of the connectivity library on to the bench peer
// (header only: for the benchmarks that link the library and see its headers).
#pragma once

#include <string>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "PeerLocation.hpp"

namespace qesa::bench {

// False with failure set when the logon fails.
inline bool connectToSharedPeer(VELQOR::Connection& connection, std::string& failure) {
  VELQOR::ConnectProperties properties(*connection.allocator);
  int id = 0;
  const BenchPeer::Options& o = peerOptions();
  if (connection.connect(peerAddress().c_str(), -3, o.user.c_str(), -3, o.password.c_str(), -3,
                         VELQOR_StringEncodingType::Ascii, properties, false, &id) != VELQOR_OK) {
    failure = std::string("connect: ") + connection.m_error.getErrorText();
    return false;
  }
  return true;
}

}  // namespace qesa::bench
