// umat_ allocates no memory. malloc, calloc, realloc, the aligned
// allocators and every operator new and delete of this binary count while a
// window is open and forward to glibc; the shared library's calls resolve to
// these definitions like any other module's.
#include "viscohyper/umat.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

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

namespace {

constexpr int CALLS = 10000;
constexpr int POINTS = 64;
constexpr int NSTATE = 24;

// w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk
constexpr std::array<double, 11> RUBBER{0.5, 0.1, 0.01, 0.05, 0.3, 0.2, 0.1, 0.1, 1.0, 10.0, 100.0};

// One element block of POINTS integration points as a host holds it, every
// array allocated before the counters open.
struct Block {
  std::vector<double> emec = std::vector<double>(6 * POINTS);
  std::vector<double> vj = std::vector<double>(POINTS);
  std::vector<double> dtime = std::vector<double>(POINTS);
  std::vector<double> xstateini = std::vector<double>(NSTATE * POINTS);
  std::vector<double> xstate = std::vector<double>(NSTATE * POINTS);
  std::vector<double> stre = std::vector<double>(6 * POINTS);
  std::vector<double> stiff = std::vector<double>(21 * POINTS);
};

// Finite strains with their J, a viscous history in the state, and the
// special paths a call can take: a collapsed element (vj <= 1e-30), an
// instantaneous step (dtime = 0) and an inconsistent J.
Block deformed_block() {
  Block b;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-0.25, 0.25);
  for (int p = 0; p < POINTS; ++p) {
    double f[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) f[i][j] = (i == j ? 1.0 : 0.0) + u(rng);
    auto c = [&](int i, int j) { return f[0][i] * f[0][j] + f[1][i] * f[1][j] + f[2][i] * f[2][j]; };
    const double e[6] = {(c(0, 0) - 1) / 2, (c(1, 1) - 1) / 2, (c(2, 2) - 1) / 2, c(0, 1) / 2, c(0, 2) / 2, c(1, 2) / 2};
    std::memcpy(&b.emec[6 * p], e, sizeof e);
    b.vj[p] = f[0][0] * (f[1][1] * f[2][2] - f[1][2] * f[2][1]) - f[0][1] * (f[1][0] * f[2][2] - f[1][2] * f[2][0]) +
              f[0][2] * (f[1][0] * f[2][1] - f[1][1] * f[2][0]);
    b.dtime[p] = 0.05 + 0.01 * p;
    for (int s = 0; s < NSTATE; ++s) b.xstateini[NSTATE * p + s] = u(rng);
  }
  b.vj[1] = 0.0;
  b.vj[2] *= 1.1;
  b.dtime[3] = 0.0;
  return b;
}

void call_block(Block& b, int calls) {
  const int kode = -1, ithermal = 0, ielas = 0, mi1 = 1, nstate = NSTATE, iint = 1;
  for (int n = 0; n < calls; ++n) {
    const int p = n % POINTS;
    const int iel = p + 1;
    const int icmd = n % 3 == 0 ? 3 : 0;
    umat_(nullptr, &iel, &iint, &kode, RUBBER.data(), &b.emec[6 * p], nullptr, nullptr, nullptr, nullptr, nullptr,
          &b.vj[p], &ithermal, nullptr, &b.dtime[p], nullptr, nullptr, &icmd, &ielas, &mi1, &nstate,
          b.xstateini.data(), b.xstate.data(), &b.stre[6 * p], &b.stiff[21 * p]);
  }
}

// Called through volatile pointers: a compiler may drop an allocation whose
// memory is never used, and this check must see each one happen.
void* (*volatile opaque_malloc)(std::size_t) = std::malloc;
void (*volatile opaque_free)(void*) = std::free;
char* (*volatile opaque_strdup)(const char*) = strdup;
void* (*volatile opaque_new)(std::size_t) = [](std::size_t size) { return ::operator new(size); };
void (*volatile opaque_delete)(void*) = [](void* ptr) { ::operator delete(ptr); };

// The counters see allocations of this binary and of the shared libraries it
// loads (strdup allocates inside libc), so a zero below is not vacuous.
TEST(ZeroAllocation, CountersSeeEveryAllocator) {
  const Counts counts = count_during([] {
    opaque_free(opaque_malloc(16));
    opaque_free(opaque_strdup("host"));
    opaque_delete(opaque_new(sizeof(int)));
  });
  EXPECT_EQ(counts.heap, 4);
  EXPECT_EQ(counts.cxx, 2);
}

TEST(ZeroAllocation, TenThousandCallsAllocateNothing) {
  Block b = deformed_block();
  call_block(b, POINTS);  // anything lazy in the loader or libm happens here, outside the window
  const Counts counts = count_during([&] { call_block(b, CALLS); });
  EXPECT_EQ(counts.heap, 0) << "malloc-family calls during " << CALLS << " calls of umat_";
  EXPECT_EQ(counts.cxx, 0) << "operator new/delete calls during " << CALLS << " calls of umat_";
  for (double s : b.stre) ASSERT_TRUE(std::isfinite(s));
}

}  // namespace
