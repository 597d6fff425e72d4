#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

/** Runtime choice of the instruction set for the vector kernels, and the small vector
    toolkit they are written in.

    The kernels are written once over the compiler's generic vectors (GCC and Clang
    vector extensions) and compiled several times, each copy for one instruction set
    (x86-64's baseline SSE2, AVX2, AVX-512 F and VL); the best copy the CPU runs is used unless a
    test picks another. Every copy does the same IEEE single-precision adds, multiplies,
    divides and square roots in the same order as the scalar code, lane by lane, so all
    give the same bits: the build keeps fused multiply-adds and fast-math off for every
    copy. */
namespace simd
{
enum class Target : int
{
    baseline = 0, // SSE2, on every x86-64; plain scalar code elsewhere
    avx2 = 1,
    avx512 = 2
};

inline const char* targetName (Target t)
{
    switch (t)
    {
        case Target::avx512:   return "AVX-512";
        case Target::avx2:     return "AVX2";
        case Target::baseline: return "baseline";
    }

    return "baseline";
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #define SARVOKFX_SIMD_X86 1
 #define SARVOKFX_TARGET_AVX2 __attribute__ ((target ("avx2")))
 #define SARVOKFX_TARGET_AVX512 __attribute__ ((target ("avx512f,avx512vl")))
#else
 #define SARVOKFX_SIMD_X86 0
#endif

#define SARVOKFX_INLINE inline __attribute__ ((always_inline))

/** Whether this CPU (and its operating system) runs code built for target t. */
inline bool cpuRuns (Target t)
{
#if SARVOKFX_SIMD_X86
    __builtin_cpu_init(); // this may run from a static initialiser, before the runtime's own
    switch (t)
    {
        case Target::avx512:   return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
        case Target::avx2:     return __builtin_cpu_supports ("avx2");
        case Target::baseline: return true;
    }

    return false;
#else
    return t == Target::baseline;
#endif
}

/** Every target this binary has a copy for that this CPU runs, baseline first. */
inline std::vector<Target> runnableTargets()
{
    std::vector<Target> targets;

    for (auto t : { Target::baseline, Target::avx2, Target::avx512 })
        if (cpuRuns (t))
            targets.push_back (t);

    return targets;
}

/** The target spelled "baseline", "avx2" or "avx512"; false for any other text. */
inline bool targetFromId (const char* id, Target& t)
{
    if (id == nullptr)
        return false;

    for (auto candidate : { Target::baseline, Target::avx2, Target::avx512 })
    {
        static constexpr const char* ids[] = { "baseline", "avx2", "avx512" };

        if (std::strcmp (id, ids[(int) candidate]) == 0)
        {
            t = candidate;
            return true;
        }
    }

    return false;
}

namespace detail
{
    inline Target bestTarget()
    {
        return cpuRuns (Target::avx512) ? Target::avx512
             : cpuRuns (Target::avx2)   ? Target::avx2
                                        : Target::baseline;
    }

    /** The copy a process starts with: the one requested (by the id in the environment
        variable SARVOKFX_SIMD_TARGET, for tests and measurements) if the CPU runs it,
        else the best. Every copy gives the same bits, so the choice only moves speed. */
    inline Target startTarget (const char* requested)
    {
        Target t;
        return targetFromId (requested, t) && cpuRuns (t) ? t : bestTarget();
    }

    /** Set when the library loads, so the audio thread never meets a first-use guard. */
    inline std::atomic<int> activeTarget { (int) startTarget (std::getenv ("SARVOKFX_SIMD_TARGET")) };
} // namespace detail

/** The target the kernels dispatch to: a relaxed atomic read, safe on the audio thread. */
inline Target activeTarget()
{
    return (Target) detail::activeTarget.load (std::memory_order_relaxed);
}

/** Chooses the copy the kernels use from now on; a target the CPU cannot run is refused
    (returns false, the choice stays). For tests and measurements. */
inline bool setActiveTarget (Target t)
{
    if (! cpuRuns (t))
        return false;

    detail::activeTarget.store ((int) t, std::memory_order_relaxed);
    return true;
}

/** The best target again. */
inline void resetActiveTarget() { detail::activeTarget.store ((int) detail::bestTarget(), std::memory_order_relaxed); }

//==============================================================================
/** Copies of a kernel, one per instruction set: Kernel::run<target> and everything it
    calls are SARVOKFX_INLINE, so each copy below compiles the whole kernel for its
    target (a kernel may also pick a vector width by the target it is given). */
namespace detail
{
    template <typename Kernel, typename... Args>
    inline decltype (auto) runBaseline (Args&&... args)
    {
        return Kernel::template run<Target::baseline> (std::forward<Args> (args)...);
    }

#if SARVOKFX_SIMD_X86
    template <typename Kernel, typename... Args>
    SARVOKFX_TARGET_AVX2 inline decltype (auto) runAvx2 (Args&&... args)
    {
        return Kernel::template run<Target::avx2> (std::forward<Args> (args)...);
    }

    template <typename Kernel, typename... Args>
    SARVOKFX_TARGET_AVX512 inline decltype (auto) runAvx512 (Args&&... args)
    {
        return Kernel::template run<Target::avx512> (std::forward<Args> (args)...);
    }
#endif
} // namespace detail

/** Kernel::run<target> (args...) in the copy for the active target: the one dispatch
    every kernel goes through. */
template <typename Kernel, typename... Args>
inline decltype (auto) dispatch (Args&&... args)
{
#if SARVOKFX_SIMD_X86
    switch (activeTarget())
    {
        case Target::avx512:   return detail::runAvx512<Kernel> (std::forward<Args> (args)...);
        case Target::avx2:     return detail::runAvx2<Kernel> (std::forward<Args> (args)...);
        case Target::baseline: break;
    }
#endif
    return detail::runBaseline<Kernel> (std::forward<Args> (args)...);
}

//==============================================================================
/** Four floats; the kernels put the left and right channels (and, for the EQ, its two
    halves) in lanes. */
typedef float v4f __attribute__ ((vector_size (16)));
typedef int32_t v4i __attribute__ ((vector_size (16)));
typedef double v2d __attribute__ ((vector_size (16)));
/** Eight floats: the reverb's eight combs side by side. */
typedef float v8f __attribute__ ((vector_size (32)));
typedef int32_t v8i __attribute__ ((vector_size (32)));
/** Sixteen floats: sixteen consecutive outputs of the cabinet. */
typedef float v16f __attribute__ ((vector_size (64)));

SARVOKFX_INLINE v4f splat (float x) { return v4f { x, x, x, x }; }

SARVOKFX_INLINE v4i bits (v4f v)
{
    v4i i;
    std::memcpy (&i, &v, sizeof i);
    return i;
}

SARVOKFX_INLINE v4f floats (v4i i)
{
    v4f v;
    std::memcpy (&v, &i, sizeof v);
    return v;
}

/** Lane by lane: mask ? a : b, for a mask from a comparison (all bits set or none); for
    any vector of floats or integers. */
template <typename V, typename M>
SARVOKFX_INLINE V select (M mask, V a, V b)
{
    M ia, ib;
    std::memcpy (&ia, &a, sizeof ia);
    std::memcpy (&ib, &b, sizeof ib);
    const M r = (ia & mask) | (ib & ~mask);
    V v;
    std::memcpy (&v, &r, sizeof v);
    return v;
}

/** True when any lane of a comparison's mask is set. */
template <typename M>
SARVOKFX_INLINE bool any (M mask)
{
    uint64_t halves[sizeof (M) / sizeof (uint64_t)];
    std::memcpy (halves, &mask, sizeof mask);
    uint64_t r = 0;

    for (auto h : halves)
        r |= h;

    return r != 0;
}

/** std::abs of each lane: the sign bit cleared. */
SARVOKFX_INLINE v4f abs (v4f v) { return floats (bits (v) & 0x7fffffff); }

/** std::copysign of each lane. */
SARVOKFX_INLINE v4f copysign (v4f magnitude, v4f sign)
{
    return floats ((bits (magnitude) & 0x7fffffff) | (bits (sign) & (int32_t) 0x80000000));
}

/** std::clamp (v, lo, hi) lane by lane, with its comparisons: a NaN passes through. */
SARVOKFX_INLINE v4f clamp (v4f v, float lo, float hi)
{
    const v4f l = splat (lo);
    const v4f h = splat (hi);
    return select (v < l, l, select (h < v, h, v));
}

//==============================================================================
// The same helpers for one float, so that code written once over a sample type T runs
// on a float (the per-sample reference) and on a vector (the kernels).

SARVOKFX_INLINE float select (bool mask, float a, float b) { return mask ? a : b; }
SARVOKFX_INLINE float abs (float x) { return std::fabs (x); }
SARVOKFX_INLINE float copysign (float magnitude, float sign) { return std::copysign (magnitude, sign); }
SARVOKFX_INLINE float clamp (float x, float lo, float hi) { return x < lo ? lo : (hi < x ? hi : x); }

/** x in every lane of T. */
template <typename T>
SARVOKFX_INLINE T broadcast (float x)
{
    if constexpr (std::is_same_v<T, float>)
        return x;
    else
        return splat (x);
}
} // namespace simd
