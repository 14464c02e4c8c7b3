// Counts heap allocations while `AllocCounter::On` is set: Dear ImGui's through its allocator hook (install
// AllocCounter::ImGuiAlloc and AllocCounter::ImGuiFree with ImGui::SetAllocatorFunctions) and the standard
// library's through the global operator new this header defines. Include it in one source file of a program.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace AllocCounter {

inline std::atomic<bool> On{false};
inline std::atomic<long> Allocations{0};
inline std::atomic<long> Bytes{0};

inline void Count(std::size_t size) {
  if (!On.load(std::memory_order_relaxed)) return;
  Allocations.fetch_add(1, std::memory_order_relaxed);
  Bytes.fetch_add((long)size, std::memory_order_relaxed);
}

// Both take their memory from malloc like Dear ImGui's own allocator, so a block may be freed by either.
inline void* ImGuiAlloc(std::size_t size, void*) {
  Count(size);
  return std::malloc(size);
}
inline void ImGuiFree(void* ptr, void*) {
  std::free(ptr);
}

}  // namespace AllocCounter

// Inlined into a caller, GCC takes the pair for operator new and free and warns of a mismatch that is not
// there: this operator new takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  AllocCounter::Count(size);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* ptr) noexcept {
  std::free(ptr);
}
void operator delete(void* ptr, std::size_t) noexcept {
  std::free(ptr);
}
#pragma GCC diagnostic pop
