#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"

#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "mio/base/impl/allocator.hpp"

#include <mutex>
#include <new>
#include <shared_mutex>

namespace Crypto {

namespace {
// Made once and never destroyed, like the instance itself.
std::shared_mutex& initLock()
{
    static std::shared_mutex* const lock = new std::shared_mutex;
    return *lock;
}

DefaultConfiguration* g_instance = nullptr;
} // namespace

DefaultConfiguration* DefaultConfiguration::getConfigurationHndl()
{
    std::shared_lock<std::shared_mutex> shared(initLock());
    return g_instance;
}

DefaultConfiguration& DefaultConfiguration::getInstance(bool fips)
{
    {
        std::shared_lock<std::shared_mutex> shared(initLock());
        if (g_instance != nullptr && g_instance->getProviderType() != Provider::NONE)
            return *g_instance;
    }
    std::unique_lock<std::shared_mutex> exclusive(initLock());
    if (g_instance != nullptr && g_instance->getProviderType() != Provider::NONE)
        return *g_instance;
    return initialize(fips);
}

DefaultConfiguration& DefaultConfiguration::initialize(bool fips)
{
    if (g_instance == nullptr) {
        mion::allocator& allocator = Crypto::getAllocator();
        void* memory = allocator.allocate(sizeof(DefaultConfiguration));
        g_instance = new (memory) DefaultConfiguration(allocator); // lives for the process
        g_instance->setAklFipsEnabled(fips);
    }
    g_instance->setAKLDefaults();
    return *g_instance;
}

} // namespace Crypto
