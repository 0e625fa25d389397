// What vector units the processor offers the filters' per-pixel steps,
// asked once per program.
#pragma once

namespace zcam {

inline bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

inline bool HaveAvx512() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have;
}

// AVX-512 with the permutes of bytes across a register.
inline bool HaveAvx512Vbmi() {
    static const bool have = HaveAvx512() && __builtin_cpu_supports("avx512vbmi");
    return have;
}

}  // namespace zcam
