#pragma once
// One parameter bound before that reads from another buffer from now on, all
// else of its binding kept: the moves of a row's parameters go down together.

namespace VELQOR {

struct ParameterBufferMove {
  unsigned index = 0;  // from 1
  const void* address = nullptr;
};

}  // namespace VELQOR
