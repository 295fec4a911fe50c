// What the call-interface benchmarks share: the error text of a connection
// and the logon to the bench peer (PeerLocation.hpp: its own process or this one).
#pragma once

#include <string>

#include "PeerLocation.hpp"
#include "kintar.h"

namespace qesa::bench {

inline std::string errorOf(kintar_connection* connection) {
  char text[512];
  const int code = kintar_error(connection, text, sizeof text);
  return std::to_string(code) + " " + text;
}

// Logs the connection on to the peer at address; false with the reason in failure.
inline bool connectToPeer(kintar_connection* connection, const std::string& address, const BenchPeer::Options& o,
                          std::string& failure) {
  const std::string text = "SERVERNODE=" + address + ";UID=" + o.user + ";PWD=" + o.password;
  if (connection == nullptr || kintar_connect(connection, text.c_str()) != 1) {
    failure = "connect: " + (connection != nullptr ? errorOf(connection) : std::string("no connection"));
    return false;
  }
  return true;
}

// The same to the bench peer.
inline bool connectToSharedPeer(kintar_connection* connection, std::string& failure) {
  return connectToPeer(connection, peerAddress(), peerOptions(), failure);
}

}  // namespace qesa::bench
