// Building blocks of the vectorised pixel loops.
//
// A loop Highway expresses is written once against its ops and dispatched
// with HWY_DYNAMIC_DISPATCH. A plain loop the compiler vectorises well is
// marked KS_CLONES: the compiler emits it for the baseline, AVX2 and
// AVX-512 and the loader picks one. With the build's vector paths off
// (KS_PLAIN_ONLY) both collapse to the plain form, so every result can be
// checked against it. Under ThreadSanitizer the loader would run the
// clones' resolver before the sanitizer's runtime is up and crash, so that
// build keeps the plain form too.
#pragma once

#if defined(KS_PLAIN_ONLY) || defined(__SANITIZE_THREAD__)
#define KS_CLONES
#else
#define KS_CLONES __attribute__((target_clones("default", "avx2", "arch=x86-64-v4")))
#endif
