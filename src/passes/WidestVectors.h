#pragma once

// TARNWELL_WIDEST_VECTORS before a function builds it for each vector width,
// the loader picking one at start-up; each width must give the same bits. The
// sanitizers' runtimes are not up yet when the loader runs the pickers they
// instrument, so sanitized builds keep the default build alone.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARNWELL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(TARNWELL_SANITIZED)
#define TARNWELL_WIDEST_VECTORS
#else
#define TARNWELL_WIDEST_VECTORS __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#endif
