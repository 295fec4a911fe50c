#pragma once
// Runs call() on this thread while another thread runs poke() again and again
// until call() returned: for a wait that only a poke during the wait ends (an
// abort from before the wait began is discarded), however late the wait begins.

#include <atomic>
#include <chrono>
#include <thread>

namespace qesa::test {

template <class Call, class Poke>
void pokeUntilReturned(Call&& call, Poke&& poke) {
  std::atomic<bool> returned{false};
  std::thread poker([&] {
    while (!returned) {
      poke();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  try {
    call();
  } catch (...) {
    returned = true;
    poker.join();
    throw;
  }
  returned = true;
  poker.join();
}

}  // namespace qesa::test
