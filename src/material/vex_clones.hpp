// VISCOHYPER_VEX_CLONES: on x86-64 Linux with GCC, a function in two clones,
// one in the three-operand VEX encoding for machines with AVX, which long
// straight-line arithmetic needs about a quarter fewer instructions in (no
// register copies), and the SSE2 one for every other x86-64. The loader
// picks one when the library is loaded (an ifunc), and both give the same
// bits: no FMA, no reassociation. Clang does not combine target_clones with
// noinline, so its builds keep the single SSE2 body; nor do sanitizer builds:
// the loader runs the resolver while it relocates the library, before the
// sanitizer's runtime is up, and an instrumented resolver crashes there.
#pragma once

#if defined(__x86_64__) && defined(__gnu_linux__) && defined(__has_attribute) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#if __has_attribute(target_clones)
#define VISCOHYPER_VEX_CLONES __attribute__((target_clones("avx", "default")))
#endif
#endif
#ifndef VISCOHYPER_VEX_CLONES
#define VISCOHYPER_VEX_CLONES
#endif
