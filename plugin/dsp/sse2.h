// Whether the SSE2 paths are compiled: every x86-64 target has SSE2, and the engine's chains
// need it (engine_process.cpp); the other scalar fallbacks are for other processors.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#include <emmintrin.h>
#define QN_HAVE_SSE2 1
#endif
