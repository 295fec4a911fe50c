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

// Logs the connection on to the bench peer; false with the reason in failure.
inline bool connectToSharedPeer(kintar_connection* connection, std::string& failure) {
  const BenchPeer::Options& o = peerOptions();
  const std::string text = "SERVERNODE=" + peerAddress() + ";UID=" + o.user + ";PWD=" + o.password;
  if (connection == nullptr || kintar_connect(connection, text.c_str()) != 1) {
    failure = "connect: " + (connection != nullptr ? errorOf(connection) : std::string("no connection"));
    return false;
  }
  return true;
}

}  // namespace qesa::bench
