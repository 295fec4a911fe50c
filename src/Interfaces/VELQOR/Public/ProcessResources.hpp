#pragma once
// What the library keeps for the whole process and gives back when its last
// user is gone (the call interface's last fini): the grown request buffers
// the process keeps, the GSS provider and the GSS library it loaded. A later
// use builds them again.

namespace VELQOR {

void releaseProcessResources() noexcept;

}  // namespace VELQOR
