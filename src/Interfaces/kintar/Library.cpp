// The shared library's own object: everything else comes from the static
// layers linked in whole around it.
namespace kintar {
const char* libraryName() { return "libkintar"; }
}  // namespace kintar
