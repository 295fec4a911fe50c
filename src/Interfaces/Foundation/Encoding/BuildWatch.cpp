#include "Interfaces/Foundation/Encoding/BuildWatch.hpp"

#include "Interfaces/Foundation/Encoding/CodecCore.hpp"

namespace VELQOR {

constinit thread_local BuildWatch::Scope* t_buildScope __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

std::atomic<BuildWatch::BlockHook> g_blockHook{nullptr};

}  // namespace

bool BuildWatch::stopAfterBlock() noexcept {
  Scope* scope = t_buildScope;
  if (scope == nullptr) return false;
  ++scope->m_blocks;
  if (const BlockHook hook = g_blockHook.load(std::memory_order_acquire)) hook(scope->m_blocks);
  // Relaxed, as the abort's mark: it publishes nothing but itself.
  if (scope->m_state.load(std::memory_order_relaxed) != scope->m_aborted) return false;
  scope->m_abandoned = true;
  return true;
}

std::size_t BuildWatch::blockEnd(const unsigned char* data, std::size_t length, Unit unit) noexcept {
  if (length <= BlockBytes) return length;
  std::size_t end = BlockBytes;
  switch (unit) {
    case Unit::Byte:
      return end;
    case Unit::UTF8:
    case Unit::CESU8:
      // Back over at most three continuation bytes to a sequence's start.
      for (int i = 0; i < 3 && (data[end] & 0xC0) == 0x80; ++i) --end;
      // A CESU-8 pair is two sequences: the high one stays with its partner.
      if (unit == Unit::CESU8 && data[end - 3] == 0xED && (data[end - 2] & 0xF0) == 0xA0) end -= 3;
      return end;
    case Unit::UCS2BE:
    case Unit::UCS2LE:
      if (support::codec::isHighSurrogate(support::codec::load16(data + end - 2, unit == Unit::UCS2LE))) end -= 2;
      return end;
    case Unit::UCS4:
      return end;
  }
  return end;
}

void BuildWatch::setBlockHook(BlockHook hook) noexcept { g_blockHook.store(hook, std::memory_order_release); }

}  // namespace VELQOR
