// Uncontended lock/unlock pairs of the system's mutexes beside a bare
// pthread_mutex_t in the same run: the call interface takes SystemMutex a
// dozen times per call, so its pair should cost little more than the bare one.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/TimedSystemMutex.hpp"

namespace {

void BM_PthreadMutexPair(benchmark::State& state) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  for (auto _ : state) {
    pthread_mutex_lock(&mutex);
    benchmark::ClobberMemory();
    pthread_mutex_unlock(&mutex);
  }
  pthread_mutex_destroy(&mutex);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PthreadMutexPair);

template <class Mutex>
void lockPairs(benchmark::State& state, Mutex& mutex) {
  for (auto _ : state) {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SystemMutexPair(benchmark::State& state) {
  Synchronization::SystemMutex mutex;
  lockPairs(state, mutex);
}
BENCHMARK(BM_SystemMutexPair);

// A second level taken and given back by the owner (no system call).
void BM_SystemMutexRecursivePair(benchmark::State& state) {
  Synchronization::SystemMutex mutex;
  mutex.lock();
  lockPairs(state, mutex);
  mutex.unlock();
}
BENCHMARK(BM_SystemMutexRecursivePair);

void BM_TimedSystemMutexPair(benchmark::State& state) {
  Synchronization::TimedSystemMutex mutex;
  lockPairs(state, mutex);
}
BENCHMARK(BM_TimedSystemMutexPair);

}  // namespace
