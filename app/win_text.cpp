#include "app/win_text.h"

#ifdef _WIN32
#include "core/buffers.h"
#include "core/win_text.h"

namespace ifx {

// std::string forms of the core conversions, for the standalone's dialogs and files.
std::wstring Utf8ToWide(const std::string& s) {
  return s.empty() ? std::wstring() : std::wstring(WideText(s.c_str()).Get());
}

std::string WideToUtf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  TextBuffer text;
  text.SetFromWide(w.c_str());
  return text.Get();
}

} // namespace ifx
#endif
