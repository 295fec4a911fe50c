// Anchor of the shared library until the call interface lands: the static
// layers are linked in whole around it.
namespace kintar_impl {
const char* libraryName() { return "libkintar"; }
}  // namespace kintar_impl
