// The fuzzers' invariant check: a broken one aborts, so libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace qn_fuzz {

inline void Check(bool ok, const char* what = nullptr) {
  if (ok) return;
  if (what) std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

} // namespace qn_fuzz
