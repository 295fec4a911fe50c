// Exported life cycle and version functions: thin wrappers, nothing of their
// own. They take no connection, so there is no error state to fill.

#include "Interfaces/VELQOR/Transport/BuildInfo.hpp"
#include "Interfaces/kintar/impl/Handles.hpp"
#include "Interfaces/kintar/impl/InterfaceContext.hpp"

extern "C" {

KINTAR_API int kintar_init(const char* application_name) {
  return kintar::initialize(application_name) != nullptr ? 1 : 0;
}

KINTAR_API kintar_interface_context* kintar_init_ex(const char* application_name) {
  return kintar::initialize(application_name);
}

KINTAR_API void kintar_fini(void) { kintar::finalize(); }

// Always the one global context, whatever the caller passes.
KINTAR_API void kintar_fini_ex(kintar_interface_context*) { kintar::finalize(); }

KINTAR_API int kintar_client_version(char* buffer, size_t buffer_size) {
  if (kintar::globalContext() == nullptr) return 0;
  return kintar::copyClientVersion(buffer, buffer_size) ? 1 : 0;
}

KINTAR_API int kintar_client_version_ex(kintar_interface_context* context, char* buffer, size_t buffer_size) {
  if (context == nullptr) return 0;
  return kintar::copyClientVersion(buffer, buffer_size) ? 1 : 0;
}

KINTAR_API const char* kintar_get_library_version(void) { return VELQOR::BuildInfo::LIBRARY_VERSION; }

}  // extern "C"
