#include "Interfaces/VELQOR/Public/ProcessResources.hpp"

#include "Authentication/Shared/GSS/Manager.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

void releaseProcessResources() noexcept {
  try {
    Authentication::GSS::Manager::release();
  } catch (mion::exception& e) {
    e.dump();
  }
}

}  // namespace VELQOR
