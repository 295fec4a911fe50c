#pragma once
// The application's host list ("host:port" entries separated by "," or ";")
// turned into candidate locations. There is no default port.

#include "Interfaces/VELQOR/Connection/Location.hpp"

namespace VELQOR {

// Appends a Location for one "host:port" entry; false (nothing appended) for an
// empty entry, one the address split refuses, one starting with '/', or one
// without a port. The reason goes to `errors` when given.
[[nodiscard]] bool addLocationToList(const char* entry, std::size_t length, LocationList& list, Ostream* errors);

// Parses the whole list into `list`. A refused entry of blanks only is ignored;
// any other refused entry stops the scan (earlier entries stay). True when at
// least one location was added.
[[nodiscard]] bool parseLocations(const char* text, std::size_t length, LocationList& list, Ostream* errors);

// Why parseLocations refuses the list, for the application: the first entry it
// refuses and what is wrong with it, and how to write it instead.
[[nodiscard]] Location::String describeRefusedLocations(const char* text, std::size_t length,
                                                        mion::allocator& allocator);

}  // namespace VELQOR
