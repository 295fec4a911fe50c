#pragma once

#include <iosfwd>

namespace Crypto {

class Buffer;
class ReferenceBuffer;
class DynamicBuffer;

// Upper-case hex pairs separated by blanks, "- " in front of every eighth byte
// (00 01 02 03 04 05 06 07 - 08 09); how test frameworks print buffers.
void PrintTo(Buffer const& buffer, std::ostream* os);
void PrintTo(ReferenceBuffer const& buffer, std::ostream* os);
void PrintTo(DynamicBuffer const& buffer, std::ostream* os);

}  // namespace Crypto
