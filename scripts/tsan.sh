#!/usr/bin/env bash
# Builds with ThreadSanitizer in build/tsan and runs the concurrency suites of
# the basis, crypto and foundation tests, then the whole velqor, kintar and
# product tests (the library as a program uses it: connections, abort and
# cancel from other threads, the idle thread; CallsFromAnotherThreadTest
# cancels, aborts and reconnects while another thread runs routed inserts and
# ports stop and restart; ConcurrentLogonsTest has four threads connect and
# disconnect their own connections at once, and ProviderTest of the crypto
# suites sets the providers up from four threads at once). A data race or a
# lock-order report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${QESA_TSAN_BUILD_DIR:-build/tsan}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQESA_TSAN=ON
cmake --build "$BUILD" -j"$JOBS" --target basis_tests crypto_tests varbencrypto_tests foundation_tests velqor_tests kintar_tests kintar securestore_tests

SUITES='SystemMutex|SpinLock|TimedSystemMutex|SystemReadWriteLock|SystemUncheckedSharedHandle|SystemTimedSemaphore|SystemSemaphore|Semaphore|SystemEvent|SimpleSystemEvent|SystemCondVariable|BinarySemaphore|Mutex|ReadWriteLock|Barrier|SafePointerHolder|Context|RunOnce|Thread|TraceTopicRegistry|TraceStreamTest|LocaleCatalogMaps'
CRYPTO_SUITES='SHA1PRNG|ProviderTest|DefaultConfiguration|TraceTopics'
FOUNDATION_SUITES='TraceWriterTest|TraceOnlyOnError|TraceManagerTest|ErrorObject'
SECURESTORE_SUITES='RandomGenerator|KernelLocks|KernelThreads'
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# The ctest entries are shards of each executable: the cases are chosen by GTEST_FILTER.
# Death tests fork a multi-threaded process, which ThreadSanitizer does not follow.
filter() { printf '%s.*' "${1//|/.*:}"; }
run() {
  local label=$1 cases=$2
  GTEST_FILTER="${cases}-*DeathTest*" ctest --test-dir "$BUILD" -L "$label" -j"$JOBS" --output-on-failure \
    --timeout 900 --no-tests=error
}
run basis "$(filter "$SUITES")"
run crypto "$(filter "$CRYPTO_SUITES")"
run foundation "$(filter "$FOUNDATION_SUITES")"
run securestore "$(filter "$SECURESTORE_SUITES")"
run velqor '*'
run kintar '*'
ctest --test-dir "$BUILD" -L product -j"$JOBS" --output-on-failure --timeout 900 --no-tests=error
