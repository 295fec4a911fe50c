// Where a benchmark finds the bench peer: in a process of its own when
// QESA_BENCH_PEER names its address (127.0.0.1:port, as qesa-bench-peer
// prints it; bench/compare_libpq.sh starts one), else BenchPeer::shared() in
// this process. The client's CPU follows: with the peer outside, the whole
// process's time (the peer's threads are not in it, as libpq's server is not
// in libpq's); with the peer inside, the calling thread's only, which leaves
// out the client's own helper threads too.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "BenchPeer.hpp"
#include "BenchRows.hpp"
#include "ThreadCpu.hpp"

namespace qesa::bench {

// The address QESA_BENCH_PEER names, or null for the in-process peer.
inline const char* externalPeer() {
  static const char* const address = [] {
    const char* text = std::getenv("QESA_BENCH_PEER");
    return text != nullptr && *text != 0 ? text : nullptr;
  }();
  return address;
}

inline std::string peerAddress() { return externalPeer() != nullptr ? externalPeer() : BenchPeer::shared().address(); }

// The peer's user, password and rows: a peer of its own process runs with the defaults.
inline const BenchPeer::Options& peerOptions() {
  static const BenchPeer::Options defaults;
  return externalPeer() != nullptr ? defaults : BenchPeer::shared().options();
}

// The row bytes the peer serves, for the floors; made here when the peer is elsewhere.
inline const EncodedRows& peerRows() {
  if (externalPeer() == nullptr) return BenchPeer::shared().rows();
  static const EncodedRows rows(peerOptions().rows);
  return rows;
}

// CPU time (user + system) of the client: the process's or the calling thread's, as above.
inline std::int64_t clientCpuNanoseconds() {
  return cpuNanoseconds(externalPeer() != nullptr ? RUSAGE_SELF : RUSAGE_THREAD);
}

}  // namespace qesa::bench
