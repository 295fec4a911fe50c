#pragma once
// What nearly every object of the library holds and hands to what it creates:
// the runtime, the tracer to trace into (may be null) and the allocator.

namespace mion {
class allocator;
}

namespace VELQOR {

class Runtime;
class Tracer;

struct RuntimeItem {
  RuntimeItem() noexcept = default;
  RuntimeItem(Runtime* r, Tracer* t, mion::allocator* a) noexcept : runtime(r), tracer(t), allocator(a) {}

  Runtime* runtime = nullptr;
  Tracer* tracer = nullptr;
  mion::allocator* allocator = nullptr;
};

}  // namespace VELQOR
