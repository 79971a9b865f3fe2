// Sets the process's number locale to one whose decimal point is a comma, as a host may do
// (a German-language DAW calls setlocale(LC_NUMERIC, "German")). Natively the build makes a
// de_DE locale under QN_LOCALE_DIR when the system has none.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qntest {

// True when the locale was set and printf now writes "1,5"; Restore() goes back to "C".
inline bool SetCommaLocale() {
#if defined(QN_LOCALE_DIR) && !defined(_WIN32)
  setenv("LOCPATH", QN_LOCALE_DIR, 0);
#endif
  for (const char* name : {"German", "de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
    if (!std::setlocale(LC_NUMERIC, name)) continue;
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    if (std::strcmp(text, "1,5") == 0) return true;
  }
  std::setlocale(LC_NUMERIC, "C");
  return false;
}

inline void RestoreLocale() {
  std::setlocale(LC_NUMERIC, "C");
}

// Scope guard for a test body.
struct CommaLocale {
  bool active = SetCommaLocale();
  ~CommaLocale() { RestoreLocale(); }
};

} // namespace qntest
