// UTF-8 <-> UTF-16 for the standalone program's Win32 calls. Invalid input becomes U+FFFD.
#pragma once

#ifdef _WIN32
#include <string>

namespace ifx {

std::wstring Utf8ToWide(const std::string& s);
std::string WideToUtf8(const std::wstring& s);

} // namespace ifx
#endif
