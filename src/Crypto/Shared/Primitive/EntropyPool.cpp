/*
 * Keeps one generator for the process, seeded from kernel randomness mixed through SHA-1, and
 * serves bytes from it under a single mutex. getInstance builds the pool on the first call and
 * tries to seed it; read tries again if that failed, then draws from the generator. Both reach
 * seedLocked with the mutex held, since it takes no lock itself.
 */
#include "Crypto/Shared/Primitive/EntropyPool.hpp"

#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Primitive/SysRNG.hpp"

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/Mutex.hpp"

#include <unistd.h>
#include <ctime>
#include <new>

namespace Crypto {
namespace Primitive {

namespace {
constexpr unsigned int POOL_MUTEX_COMPONENT = 27;

// The pool and its mutex live in static storage and are never destroyed, so
// generators may still seed while the process ends.
alignas(EntropyPool) unsigned char SystemEntropyPoolBuffer[sizeof(EntropyPool)];
alignas(Synchronization::Mutex) unsigned char s_poolMutexSpace[sizeof(Synchronization::Mutex)];
Synchronization::Mutex* s_poolMutex = nullptr;
bool s_poolMutexMade = false;

void create__initPoolMutex(void*) {
  s_poolMutex = new (s_poolMutexSpace)
      Synchronization::Mutex("Crypto/Shared/Primitive/EntropyPool", mion::qesa_component(POOL_MUTEX_COMPONENT));
}

Synchronization::Mutex& get__initPoolMutex() {
  // The mutex must exist before anything can lock it, so its own creation is guarded by the
  // run-once flag instead.
  Execution::runOnceUnchecked(&create__initPoolMutex, nullptr, s_poolMutexMade);
  return *s_poolMutex;
}

// Set only under the pool mutex.
bool s_poolConstructed = false;

using PoolLock = Synchronization::LockedScope<Synchronization::Mutex, false>;
}  // namespace

EntropyPool::EntropyPool() : m_Initialized(false), m_Seeded(false) {}

EntropyPool* EntropyPool::getInstance() {
  PoolLock guard(get__initPoolMutex());
  if (!s_poolConstructed) {
    new (SystemEntropyPoolBuffer) EntropyPool;
    s_poolConstructed = true;
  }
  EntropyPool* pool = reinterpret_cast<EntropyPool*>(SystemEntropyPoolBuffer);
  pool->initialize();
  return pool;
}

bool EntropyPool::initialize() {
  if (m_Initialized) return true;
  // Set before seeding, whose result is ignored: a failed first attempt still returns true here,
  // and m_Seeded stays false so that read retries.
  m_Initialized = true;
  seedLocked();
  return true;
}

// The five words receive the 20-byte SHA-1 digest. m_Seeded is set only after the generator has
// taken the seed, and the stack copy is wiped.
bool EntropyPool::seedLocked() {
  unsigned int seed[5];
  if (!gatherEntropy(seed)) return false;
  m_Generator.setSeed(seed, sizeof seed);
  CryptoUtil::secureZero(seed, sizeof seed);
  m_Seeded = true;
  return true;
}

bool EntropyPool::gatherEntropy(unsigned int* out) {
  unsigned char kernel[20];
  // Leaves before the hash is touched, so on failure the caller's output is unchanged.
  if (!SysRNG::readKernel(kernel, sizeof kernel)) return false;
  m_Sha1.initialize();
  m_Sha1.update(kernel, sizeof kernel);
  CryptoUtil::secureZero(kernel, sizeof kernel);
  std::int32_t const pid = static_cast<std::int32_t>(::getpid());
  std::uint32_t const uid = static_cast<std::uint32_t>(::getuid());
  std::int64_t const now = static_cast<std::int64_t>(std::time(nullptr));
  m_Sha1.update(&pid, sizeof pid);
  m_Sha1.update(&uid, sizeof uid);
  m_Sha1.update(&now, sizeof now);
  m_Sha1.final(out, 20);
  return true;
}

bool EntropyPool::read(void* out, std::size_t length) {
  // One generator serves every thread: its K and V change under the mutex only.
  PoolLock guard(get__initPoolMutex());
  if (!m_Seeded && !seedLocked()) return false;
  return m_Generator.read(out, length);
}

}  // namespace Primitive
}  // namespace Crypto
