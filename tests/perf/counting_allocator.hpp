// Counting replacements of malloc, calloc, realloc, the aligned allocators
// and every operator new and delete: they count while a window is open and
// forward to glibc; the shared libraries' calls resolve to these definitions
// like any other module's. Include in exactly one file of a test program
// (glibc only, not under a sanitizer, whose own allocator owns malloc).
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* ptr, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* ptr);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> heap_calls{0};     // malloc family, frees included
std::atomic<long> new_or_delete{0};  // the C++ operators

void note_heap() {
  if (counting.load(std::memory_order_relaxed)) heap_calls.fetch_add(1, std::memory_order_relaxed);
}
void note_new() {
  if (counting.load(std::memory_order_relaxed)) new_or_delete.fetch_add(1, std::memory_order_relaxed);
}

struct Counts {
  long heap;
  long cxx;
};

// Runs `work` with the counters open and returns what it allocated or freed.
template <typename Work>
Counts count_during(Work work) {
  heap_calls = 0;
  new_or_delete = 0;
  counting = true;
  work();
  counting = false;
  return {heap_calls.load(), new_or_delete.load()};
}

void* checked(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// Exported whatever the build's default visibility, so that the shared
// libraries' calls (umat_'s among them) resolve here and not in libc.
#define COUNTING __attribute__((visibility("default")))

extern "C" {
COUNTING void* malloc(std::size_t size) {
  note_heap();
  return __libc_malloc(size);
}
COUNTING void* calloc(std::size_t count, std::size_t size) {
  note_heap();
  return __libc_calloc(count, size);
}
COUNTING void* realloc(void* ptr, std::size_t size) {
  note_heap();
  return __libc_realloc(ptr, size);
}
COUNTING void* memalign(std::size_t alignment, std::size_t size) {
  note_heap();
  return __libc_memalign(alignment, size);
}
COUNTING void* aligned_alloc(std::size_t alignment, std::size_t size) {
  note_heap();
  return __libc_memalign(alignment, size);
}
COUNTING int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  note_heap();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
COUNTING void free(void* ptr) {
  if (ptr != nullptr) note_heap();
  __libc_free(ptr);
}
}

COUNTING void* operator new(std::size_t size) {
  note_new();
  return checked(__libc_malloc(size));
}
COUNTING void* operator new[](std::size_t size) {
  note_new();
  return checked(__libc_malloc(size));
}
COUNTING void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  note_new();
  return __libc_malloc(size);
}
COUNTING void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  note_new();
  return __libc_malloc(size);
}
COUNTING void* operator new(std::size_t size, std::align_val_t alignment) {
  note_new();
  return checked(__libc_memalign(static_cast<std::size_t>(alignment), size));
}
COUNTING void* operator new[](std::size_t size, std::align_val_t alignment) {
  note_new();
  return checked(__libc_memalign(static_cast<std::size_t>(alignment), size));
}
COUNTING void operator delete(void* ptr) noexcept {
  if (ptr != nullptr) note_new();
  __libc_free(ptr);
}
COUNTING void operator delete[](void* ptr) noexcept {
  if (ptr != nullptr) note_new();
  __libc_free(ptr);
}
COUNTING void operator delete(void* ptr, std::size_t) noexcept { operator delete(ptr); }
COUNTING void operator delete[](void* ptr, std::size_t) noexcept { operator delete[](ptr); }
COUNTING void operator delete(void* ptr, std::align_val_t) noexcept { operator delete(ptr); }
COUNTING void operator delete[](void* ptr, std::align_val_t) noexcept { operator delete[](ptr); }
COUNTING void operator delete(void* ptr, std::size_t, std::align_val_t) noexcept { operator delete(ptr); }
COUNTING void operator delete[](void* ptr, std::size_t, std::align_val_t) noexcept { operator delete[](ptr); }

