// The bench peer in a process of its own: serves BenchPeer's rows with the
// default options on a free loopback port, prints its address (127.0.0.1:port)
// as the first line of its output and runs until SIGTERM or SIGINT. The
// benchmarks log on to it when QESA_BENCH_PEER holds that address, so that
// the client's process contains the client only (bench/compare_libpq.sh).

#include <signal.h>

#include <cstdio>
#include <exception>

#include "BenchPeer.hpp"

int main() {
  // Blocked before the peer's threads start, so that they inherit the mask and sigwait receives the signal.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    qesa::bench::BenchPeer& peer = qesa::bench::BenchPeer::shared();
    std::printf("%s\n", peer.address().c_str());
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qesa-bench-peer: %s\n", e.what());
    return 1;
  }
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
