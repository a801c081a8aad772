// Which instruction sets the processor and the system let the add-ons' forms
// and the hosts' rows (RgbRows.h) use,
// as the C library found them when the process started (glibc 2.33 and
// later on x86). Its findings are read rather than the processor asked
// again: in a virtual machine each cpuid instruction may trap into the host,
// 6 µs apiece on the machine of docs/performance.md, and libgcc's own
// detection (behind __builtin_cpu_supports and target_clones) makes a dozen
// of them in a constructor of every file that links it, whether or not the
// file's vector code ever runs. Without the C library's answers, libgcc's.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#if __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
// The header declares its functions with C's _Bool, which GCC's C++ takes
// and clang's does not; it is the same type as bool.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define TRANSLATOR_CPU_FROM_LIBC 1
#endif

namespace cpu {

inline bool HasSsse3()
{
#ifdef TRANSLATOR_CPU_FROM_LIBC
	return CPU_FEATURE_ACTIVE(SSSE3);
#else
	__builtin_cpu_init();
	return __builtin_cpu_supports("ssse3");
#endif
}

inline bool HasAvx2()
{
#ifdef TRANSLATOR_CPU_FROM_LIBC
	return CPU_FEATURE_ACTIVE(AVX2);
#else
	__builtin_cpu_init();
	return __builtin_cpu_supports("avx2");
#endif
}

// AVX-512 with byte and word lanes and the byte permutes (VBMI).
inline bool HasAvx512Vbmi()
{
#ifdef TRANSLATOR_CPU_FROM_LIBC
	return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW)
		&& CPU_FEATURE_ACTIVE(AVX512_VBMI);
#else
	__builtin_cpu_init();
	return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
		&& __builtin_cpu_supports("avx512vbmi");
#endif
}

// The Galois field instructions (a bit matrix transposition in one step),
// on 512-bit vectors with AVX-512.
inline bool HasGfni()
{
#ifdef TRANSLATOR_CPU_FROM_LIBC
	return CPU_FEATURE_ACTIVE(GFNI);
#else
	__builtin_cpu_init();
	return __builtin_cpu_supports("gfni");
#endif
}

}  // namespace cpu

#endif  // __x86_64__ || __i386__
