#!/usr/bin/env bash
# Builds the basis tests with ThreadSanitizer in build/tsan and runs the lock,
# semaphore, context, thread and trace suites (the ones that exercise
# concurrency). A data race or a lock-order report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${QESA_TSAN_BUILD_DIR:-build/tsan}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQESA_TSAN=ON
cmake --build "$BUILD" --target basis_tests crypto_tests foundation_tests securestore_tests

SUITES='SystemMutex|SpinLock|TimedSystemMutex|SystemReadWriteLock|SystemUncheckedSharedHandle|SystemTimedSemaphore|SystemSemaphore|Semaphore|SystemEvent|SimpleSystemEvent|SystemCondVariable|BinarySemaphore|Mutex|ReadWriteLock|Barrier|SafePointerHolder|Context|RunOnce|Thread|TraceTopicRegistry|TraceStreamTest|LocaleCatalogMaps'
CRYPTO_SUITES='SHA1PRNG|ProviderTest|DefaultConfiguration|TraceTopics'
FOUNDATION_SUITES='TraceWriterTest|TraceOnlyOnError|TraceManagerTest|ErrorObject'
SECURESTORE_SUITES='RandomGenerator|KernelLocks'
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# Death tests fork a multi-threaded process, which ThreadSanitizer does not follow.
ctest --test-dir "$BUILD" -L basis -R "^(${SUITES})\\." -E "DeathTest" --output-on-failure --timeout 600
ctest --test-dir "$BUILD" -L crypto -R "^(${CRYPTO_SUITES})\\." -E "DeathTest" --output-on-failure --timeout 600
ctest --test-dir "$BUILD" -L foundation -R "^(${FOUNDATION_SUITES})\\." -E "DeathTest" --output-on-failure --timeout 600
ctest --test-dir "$BUILD" -L securestore -R "^(${SECURESTORE_SUITES})\\." -E "DeathTest" --output-on-failure --timeout 600
