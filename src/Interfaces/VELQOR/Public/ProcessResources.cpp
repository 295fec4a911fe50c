#include "Interfaces/VELQOR/Public/ProcessResources.hpp"

#include "Authentication/Shared/GSS/Manager.hpp"
#include "Interfaces/VELQOR/Transport/LargePacketStore.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

void releaseProcessResources() noexcept {
  // No connection is left to lend them to.
  LargePacketStore::freeProcessStores();
  try {
    Authentication::GSS::Manager::release();
  } catch (mion::exception& e) {
    e.dump();
  }
}

}  // namespace VELQOR
