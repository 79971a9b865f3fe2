/*
 * Gives the program UTF-8 path versions of the few file-system calls it uses. On Windows each path
 * is turned into wide text for the W functions; elsewhere it goes to the C and POSIX calls as is.
 * Reads stop at a caller's size limit. Writes land in a sibling ".tmp" file, which is moved over
 * the target only after every byte was written and the file closed.
 */
#include "app/app_files.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>

#include "app/win_text.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ifx {

namespace {
void RemoveFile(const std::string& path) {
#ifdef _WIN32
  DeleteFileW(Utf8ToWide(path).c_str());
#else
  std::remove(path.c_str());
#endif
}
} // namespace

std::FILE* OpenFileUtf8(const std::string& path, const char* mode) {
#ifdef _WIN32
  return _wfopen(Utf8ToWide(path).c_str(), Utf8ToWide(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

bool ReadFileBytes(const std::string& path, std::string& out, size_t limit) {
  std::FILE* f = OpenFileUtf8(path, "rb");
  if (!f) return false;
  std::string data;
  char buf[4096];
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof(buf), f);
    data.append(buf, n);
    // This is checked after each append, so a file of exactly limit bytes is accepted and one byte
    // more fails; on any failure out keeps its old contents.
    if (data.size() > limit) {
      ok = false;
      break;
    }
    // A short read means end of file or an error, and ferror tells the two apart. A file whose
    // size is a multiple of 4096 ends on a later zero-byte read.
    if (n < sizeof(buf)) {
      ok = !std::ferror(f);
      break;
    }
  }
  std::fclose(f);
  if (ok) out.swap(data);
  return ok;
}

bool WriteFileReplacing(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = OpenFileUtf8(tmp, "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    RemoveFile(tmp);
    return false;
  }
#ifdef _WIN32
  const bool moved = MoveFileExW(Utf8ToWide(tmp).c_str(), Utf8ToWide(path).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) RemoveFile(tmp);
#else
  const bool moved = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!moved) RemoveFile(tmp);
#endif
  return moved;
}

bool FileExists(const std::string& path) {
#ifdef _WIN32
  const DWORD a = GetFileAttributesW(Utf8ToWide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
#else
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

bool IsReadOnlyFile(const std::string& path) {
#ifdef _WIN32
  const DWORD a = GetFileAttributesW(Utf8ToWide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) && (a & FILE_ATTRIBUTE_READONLY);
#else
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
#endif
}

bool EnsureFolder(const std::string& path) {
#ifdef _WIN32
  const std::wstring w = Utf8ToWide(path);
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return CreateDirectoryW(w.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
#else
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  return mkdir(path.c_str(), 0755) == 0;
#endif
}

bool GetLocalAppDataFolder(std::string& out) {
#ifdef _WIN32
  wchar_t buf[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf))) return false;
  out = WideToUtf8(buf);
  return !out.empty();
#else
  const char* home = std::getenv("HOME");
  if (!home || !*home) return false;
  out = std::string(home) + "/.local/share";
  return EnsureFolder(std::string(home) + "/.local") && EnsureFolder(out);
#endif
}

bool GetTempFolder(std::string& out) {
#ifdef _WIN32
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // GetTempPathW returns the length without its terminator, or the size it needs when the buffer
  // is too small, so a value over MAX_PATH + 1 means nothing usable was written.
  if (n == 0 || n > MAX_PATH + 1) return false;
  out = WideToUtf8(buf);
#else
  const char* t = std::getenv("TMPDIR");
  out = (t && *t) ? t : "/tmp";
  // This matches the Windows result, which already ends in a separator. out cannot be empty here,
  // because "/tmp" is used when TMPDIR is unset or empty.
  if (out.back() != '/') out += '/';
#endif
  return !out.empty();
}

} // namespace ifx
