// File helpers of the standalone program; paths are UTF-8 (wide Win32 calls underneath).
//
//   ReadFileBytes(path, out, limit)   false when the file cannot be opened or exceeds limit
//   WriteFileReplacing(path, bytes)   writes a sibling temporary file and moves it over path,
//                                     so a failed write never leaves a half-written file
//   FileExists(path), EnsureFolder(path)
//   IsReadOnlyFile(path)              the file exists and is marked read-only (no write permission
//                                     for anyone elsewhere)
//   GetLocalAppDataFolder(out)        the user's local application-data folder (no trailing
//                                     separator); elsewhere $HOME/.local/share
//   GetTempFolder(out)                the user's temporary folder, ending in a separator
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace ifx {

bool ReadFileBytes(const std::string& path, std::string& out, size_t limit);
bool WriteFileReplacing(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
bool IsReadOnlyFile(const std::string& path);
bool EnsureFolder(const std::string& path);
bool GetLocalAppDataFolder(std::string& out);
bool GetTempFolder(std::string& out);
// fopen with a UTF-8 path.
std::FILE* OpenFileUtf8(const std::string& path, const char* mode);

} // namespace ifx
