/*
 * Tests the UTF-8 layer over the Windows wide-character API. It covers UTF-8 and UTF-16
 * conversion, temporary wide buffers with an optional long-path prefix, and file, folder and
 * profile-string calls taking UTF-8 names. It also covers module loading, special folders, time
 * formatting, and combo and list boxes subclassed to accept UTF-8. File tests use the WinTextFiles
 * fixture, which makes a uniquely named non-ASCII folder under the temporary folder. Each test
 * appends what it creates to made, and TearDown deletes those entries newest first before removing
 * the folder.
 */
#include "core/win_text.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using namespace ifx;

namespace {

// GetTempPathW gives the folder with its trailing backslash, so names can be appended directly; an
// empty string signals failure.
std::string TempFolder() {
  wchar_t temp[MAX_PATH];
  if (GetTempPathW(MAX_PATH, temp) == 0) return "";
  TextBuffer t;
  t.SetFromWide(temp);
  return t.Get();
}

// A private folder with a non-ASCII name under the temporary folder, removed afterwards.
class WinTextFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // Holds a two-byte and a three-byte UTF-8 sequence to exercise conversion, plus the process id
    // to stay distinct per process.
    leaf = "quilloran-t\xC3\xABst-\xE9\x9F\xB3-" + std::to_string(GetCurrentProcessId());
    base = TempFolder() + leaf;
    ASSERT_TRUE(MakeDirectoryUtf8(base.c_str()));
  }
  void TearDown() override {
    // Newest first, so each file or folder goes before the folder that contains it. Entries ending
    // in '/' are folders and the rest are files.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
      Remove(*it, it->back() != '/');
    Remove(base, false);
  }
  static void Remove(const std::string& path, bool file) {
    wchar_t stack[1024];
    // The long-path flag lets removal reach the paths past MAX_PATH made by the long-path test; a
    // failed conversion skips the entry.
    wchar_t* w = Utf8ToWideTemp(path.c_str(), stack, 1024, kWideTempLongPath);
    if (!w) return;
    if (file)
      DeleteFileW(w);
    else
      RemoveDirectoryW(w);
    FreeWideTemp(w, stack);
  }

  // leaf is the folder's own name; base is its full UTF-8 path with no trailing separator.
  std::string leaf, base;
  std::vector<std::string> made; // folders end in '/'
};

} // namespace

TEST(WinText, WideTextAndBack) {
  const struct {
    const char* utf8;
    const wchar_t* wide;
  } cases[] = {
      {"", L""},
      {"abc", L"abc"},
      {"Ger\xC3\xA4t \xE9\x9F\xB3", L"Ger\u00E4t \u97F3"},
      {"\xF0\x9F\x8E\xB5", L"\xD83C\xDFB5"}, // a surrogate pair
  };
  // The last case, U+1F3B5, lies outside the BMP, so its wide form is two UTF-16 units and must
  // convert back to the same four bytes.
  for (const auto& c : cases) {
    WideText w(c.utf8);
    EXPECT_STREQ(w.Get(), c.wide) << c.utf8;
    TextBuffer back;
    back.SetFromWide(w.Get());
    EXPECT_STREQ(back.Get(), c.utf8);
  }
  EXPECT_STREQ(WideText(nullptr).Get(), L"");
  EXPECT_STREQ(WideText("\xE9").Get(), L"\uFFFD"); // invalid input is replaced, not dropped
  TextBuffer t("old");
  t.SetFromWide(nullptr);
  EXPECT_STREQ(t.Get(), "");
}

TEST(WinText, Utf8ToWideTempUsesTheStackWhenItFits) {
  wchar_t stack[16];
  // Five units plus the terminator fit in 16, so the stack buffer itself is returned.
  wchar_t* w = Utf8ToWideTemp("short", stack, 16, 0);
  EXPECT_EQ(w, stack);
  EXPECT_STREQ(w, L"short");
  FreeWideTemp(w, stack);

  const std::string longText(2000, 'x');
  // 2000 units cannot fit in 16, so a separate buffer comes back, still released through
  // FreeWideTemp with the same stack pointer.
  w = Utf8ToWideTemp(longText.c_str(), stack, 16, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(w, stack);
  EXPECT_EQ(std::wcslen(w), 2000u);
  FreeWideTemp(w, stack);

  // Room for the prefix is reserved with the flag.
  std::string path = "C:";
  while (path.size() < 300)
    path += "/abc";
  w = Utf8ToWideTemp(path.c_str(), stack, 16, kWideTempLongPath);
  ASSERT_NE(w, nullptr);
  // The prefix is added and every '/' becomes a backslash; 14 units cover the prefix, drive and
  // two segments.
  EXPECT_EQ(std::wcsncmp(w, L"\\\\?\\C:\\abc\\abc", 14), 0);
  // Four units longer than the input: the prefix adds them, and swapping separators keeps the
  // length.
  EXPECT_EQ(std::wcslen(w), path.size() + 4);
  FreeWideTemp(w, stack);

  EXPECT_EQ(Utf8ToWideTemp(nullptr, stack, 16, 0), nullptr);
}

TEST(WinText, AddLongPathPrefix) {
  // Appends part until head is at least length units, giving paths beyond MAX_PATH where needed.
  auto repeat = [](std::wstring head, const wchar_t* part, size_t length) {
    while (head.size() < length)
      head += part;
    return head;
  };
  auto backslashes = [](std::wstring p) {
    for (wchar_t& ch : p)
      if (ch == L'/') ch = L'\\';
    return p;
  };
  wchar_t cwd[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, cwd), 0u);
  std::wstring here = cwd;
  // GetCurrentDirectoryW omits the trailing backslash except at a drive root, so one is added
  // before joining the relative path.
  if (here.back() != L'\\') here += L'\\';
  const std::wstring drive = repeat(L"C:", L"/a/b", 300);
  const std::wstring unc = repeat(L"\\\\server\\share", L"\\dir", 300);
  const std::wstring prefixed = repeat(L"\\\\?\\C:", L"\\abc", 300);
  const std::wstring shortPath = repeat(L"C:", L"/a", 100);
  const std::wstring relativeShort = L"folder/a";
  const std::wstring relative = repeat(L"folder", L"/a", 300);
  // "x\.." cancels out, as do ".\" and "y\..". Here 7 + 4 * 74 = 303 units gives 74 "\abc"
  // segments, and repeating to 300 - 7 = 293 also yields 74, followed by "\z".
  const std::wstring dots = repeat(L"C:\\x\\..", L"\\abc", 300) + L"\\.\\y\\..\\z";
  const struct {
    std::wstring in, out;
  } cases[] = {
      {drive, L"\\\\?\\" + backslashes(drive)},
      {unc, L"\\\\?\\UNC\\" + unc.substr(2)},
      {prefixed, prefixed},
      {shortPath, shortPath},
      {relativeShort, relativeShort},                        // short once absolute: as it was
      {relative, L"\\\\?\\" + here + backslashes(relative)}, // made absolute first
      {dots, L"\\\\?\\C:" + repeat(L"", L"\\abc", 300 - 7) + L"\\z"},
  };
  // Each buffer is sized by LongPathCapacity so the rewrite happens in place. Short results, even
  // after being made absolute, come back as given.
  for (const auto& c : cases) {
    std::vector<wchar_t> buf(c.in.begin(), c.in.end());
    buf.resize(LongPathCapacity(c.in.c_str()), 0);
    EXPECT_TRUE(AddLongPathPrefix(buf.data(), buf.size()));
    EXPECT_EQ(std::wstring(buf.data()), c.out) << c.in.size();
  }
  // No room: false and untouched.
  std::vector<wchar_t> tight(relative.begin(), relative.end());
  // The buffer holds exactly the text and its terminator, so the longer prefixed form cannot be
  // written.
  tight.push_back(0);
  EXPECT_FALSE(AddLongPathPrefix(tight.data(), tight.size()));
  EXPECT_EQ(std::wstring(tight.data()), relative);
}

TEST_F(WinTextFiles, NonAsciiNamesReachTheDisk) {
  // Found by a wide search of the temporary folder under its real name.
  WIN32_FIND_DATAW found;
  // A wide search compared with leaf's wide form shows the folder was created under its converted
  // Unicode name.
  const std::wstring pattern = std::wstring(WideText(TempFolder().c_str()).Get()) + L"quilloran-t*";
  HANDLE h = FindFirstFileW(pattern.c_str(), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  bool seen = false;
  do {
    seen = seen || std::wcscmp(found.cFileName, WideText(leaf.c_str()).Get()) == 0;
  } while (FindNextFileW(h, &found));
  FindClose(h);
  EXPECT_TRUE(seen);

  const std::string file = base + "/donn\xC3\xA9"
                                  "es.txt";
  made.push_back(file);
  FILE* f = OpenFileUtf8(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("hello", f);
  std::fclose(f);
  // StatFileUtf8 must report the five bytes written, and a missing file must give a non-zero
  // result.
  struct _stat64 st;
  ASSERT_EQ(StatFileUtf8(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_NE(GetFileAttributesW(WideText(file.c_str())), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(StatFileUtf8((base + "/missing").c_str(), &st), 0);
  // A file under a folder that does not exist cannot be opened, so a null FILE* is expected.
  EXPECT_EQ(OpenFileUtf8((base + "/missing/x").c_str(), "rb"), nullptr);
}

TEST_F(WinTextFiles, LongPathsReachTheDisk) {
  std::string path = base + "/";
  // Each segment is 48 bytes, so seven folders are made (1 + 7 * 48 = 337 bytes past base). Each
  // parent is made before its child, and every one is recorded for TearDown.
  while (path.size() - base.size() < 300) {
    path += "segment-\xC3\xA9-0123456789abcdefghijklmnopqrstuvwxyz/";
    made.push_back(path);
    ASSERT_TRUE(MakeDirectoryUtf8(path.c_str())) << path.size() << " " << GetLastError();
  }
  const std::string file = path + "long.txt";
  made.push_back(file);
  ASSERT_GT(file.size(), 300u);
  FILE* f = OpenFileUtf8(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("far away", f);
  std::fclose(f);

  struct _stat64 st;
  ASSERT_EQ(StatFileUtf8(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 8);

  // Checked independently with the prefix written out by hand.
  std::wstring literal = L"\\\\?\\" + std::wstring(WideText(file.c_str()).Get());
  for (wchar_t& ch : literal)
    if (ch == L'/') ch = L'\\';
  // The prefixed name is built here by hand, so this check does not rely on the conversion under
  // test.
  EXPECT_NE(GetFileAttributesW(literal.c_str()), INVALID_FILE_ATTRIBUTES);

  // The same file through "..", and relative to the current folder.
  const std::string first = made.front();
  const std::string dots = first + "../" + first.substr(base.size() + 1) + file.substr(first.size());
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  ASSERT_TRUE(SetCurrentDirectoryW(WideText(base.c_str())));
  const std::string relative = file.substr(base.size() + 1);
  // Even the relative name is at least 256 bytes, so it needs long-path handling after being made
  // absolute against the folder set just above.
  ASSERT_GE(relative.size(), 256u);
  for (const std::string& name : {file, dots, relative}) {
    f = OpenFileUtf8(name.c_str(), "rb");
    EXPECT_NE(f, nullptr) << name.size() << " " << name;
    if (!f) continue;
    char text[16] = {0};
    EXPECT_EQ(std::fread(text, 1, sizeof(text), f), 8u);
    std::fclose(f);
    EXPECT_STREQ(text, "far away");
  }
  // A current folder inside base would keep TearDown from removing it.
  SetCurrentDirectoryW(cwd);
}

TEST_F(WinTextFiles, ProfileStringsKeepUnicode) {
  const std::string ini = base + "/r\xC3\xA9glages.ini";
  made.push_back(ini);
  const char* value = "Lautsprecher \xE9\x9F\xB3 \xF0\x9F\x8E\xB5";
  ASSERT_TRUE(WriteIniStringUtf8("Audio", "Ger\xC3\xA4t", value, ini.c_str()));
  ASSERT_TRUE(WriteIniStringUtf8("Audio", "rate", "48000", ini.c_str()));

  char out[256];
  // The count is in UTF-8 bytes, strlen(value), not in characters.
  EXPECT_EQ(ReadIniStringUtf8("Audio", "Ger\xC3\xA4t", "", out, sizeof(out), ini.c_str()),
            std::strlen(value));
  EXPECT_STREQ(out, value);
  EXPECT_EQ(ReadIniIntUtf8("Audio", "rate", 0, ini.c_str()), 48000u);
  EXPECT_EQ(ReadIniIntUtf8("Audio", "missing", 7, ini.c_str()), 7u);
  ReadIniStringUtf8("Audio", "missing",
                    "d\xC3\xA9"
                    "faut",
                    out, sizeof(out), ini.c_str());
  EXPECT_STREQ(out, "d\xC3\xA9"
                    "faut");

  // A short buffer cuts at a character boundary.
  ASSERT_TRUE(WriteIniStringUtf8("Audio", "short", "\xE9\x9F\xB3\xE9\x9F\xB3", ini.c_str()));
  // Five bytes hold one three-byte character and the terminator but not a second character, so the
  // read stops at 3 rather than splitting one.
  EXPECT_EQ(ReadIniStringUtf8("Audio", "short", "", out, 5, ini.c_str()), 3u);
  EXPECT_STREQ(out, "\xE9\x9F\xB3");

  // The file was made Unicode before the first write.
  FILE* f = OpenFileUtf8(ini.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char bom[2] = {0, 0};
  EXPECT_EQ(std::fread(bom, 1, 2, f), 2u);
  std::fclose(f);
  // FF FE is the UTF-16 little-endian byte order mark, which makes the profile API keep the file's
  // text as Unicode.
  EXPECT_EQ(bom[0], 0xFF);
  EXPECT_EQ(bom[1], 0xFE);

  // Deleting from a file that does not exist makes no file.
  const std::string none = base + "/none.ini";
  WriteIniStringUtf8("Audio", "rate", nullptr, none.c_str());
  EXPECT_EQ(GetFileAttributesW(WideText(none.c_str())), INVALID_FILE_ATTRIBUTES);
}

TEST(WinText, ModulesFoldersAndTime) {
  EXPECT_NE(LoadModuleUtf8("kernel32.dll"), nullptr);
  EXPECT_EQ(LoadModuleUtf8("quilloran-missing-\xC3\xA9.dll"), nullptr);
  EXPECT_EQ(LoadModuleUtf8(nullptr), nullptr);

  char folder[1024];
  // The local application data folder is expected under AppData; a zero-size buffer must fail.
  ASSERT_TRUE(GetSpecialFolderUtf8(nullptr, folder, sizeof(folder), CSIDL_LOCAL_APPDATA, false));
  EXPECT_NE(std::strstr(folder, "AppData"), nullptr) << folder;
  EXPECT_FALSE(GetSpecialFolderUtf8(nullptr, folder, 0, CSIDL_LOCAL_APPDATA, false));

  struct tm t = {};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 12;
  t.tm_hour = 14;
  char out[64];
  // 22 UTF-8 bytes: 16 for "2026-12-12 14 h ", 3 for the dash, 1 for the space and 2 for é.
  EXPECT_EQ(FormatTimeUtf8(out, sizeof(out), "%Y-%m-%d %H h \xE2\x80\x94 \xC3\xA9", &t), 22u);
  EXPECT_STREQ(out, "2026-12-12 14 h \xE2\x80\x94 \xC3\xA9");
  // "2026-12-12" needs 11 bytes with its terminator, more than 8.
  EXPECT_EQ(FormatTimeUtf8(out, 8, "%Y-%m-%d", &t), 0u); // does not fit
  EXPECT_STREQ(out, "");
  // %#d drops the leading zero and %% gives one percent sign, while the lone trailing % stays as
  // text. That makes 8 for December, 2 for 12, 4 for 100%, 1 for the last % and 4 separators: 19.
  EXPECT_EQ(FormatTimeUtf8(out, sizeof(out), "%B %#d, 100%% %", &t), 19u);
  EXPECT_STREQ(out, "December 12, 100% %");
}

TEST(WinText, ComboAndListBoxesTakeUtf8) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_POPUP | CBS_DROPDOWN | CBS_HASSTRINGS, 0, 0, 200, 200,
                               nullptr, nullptr, instance, nullptr);
  ASSERT_NE(combo, nullptr);
  HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr);
  ASSERT_NE(edit, nullptr);
  // The procedures from before subclassing let the checks read the stored wide text without going
  // through the UTF-8 layer.
  const WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(combo, GWLP_WNDPROC));
  const WNDPROC editOriginal = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC));
  SubclassWindowForUtf8(combo);
  SubclassWindowForUtf8(combo); // a second call changes nothing

  const char* item = "Ger\xC3\xA4t \xE9\x9F\xB3";
  // ANSI messages go through the subclass, which converts the UTF-8. The insert at 0 then moves
  // item from index 1 to 2.
  EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("plain")), 0);
  EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item)), 1);
  EXPECT_EQ(SendMessageA(combo, CB_INSERTSTRING, 0,
                         reinterpret_cast<LPARAM>("\xC3\x9C"
                                                  "ber")),
            0);

  // Stored in full Unicode...
  wchar_t wide[64] = {0};
  CallWindowProcW(original, combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(wide));
  EXPECT_STREQ(wide, L"Ger\u00E4t \u97F3");
  // ...found and read back as UTF-8.
  EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(item)),
            2);
  EXPECT_EQ(SendMessageA(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("\xC3\x9C")),
            0);
  const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, 2, 0);
  // The reported length is 7 * 4 + 32 = 60 for a 7-unit item, not its 10-byte UTF-8 length, so a
  // buffer sized from it holds the full text.
  EXPECT_EQ(length, 7 * 4 + 32);
  std::vector<char> text(static_cast<size_t>(length) + 1, 'x');
  EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text.data())),
            static_cast<LRESULT>(std::strlen(item)));
  EXPECT_STREQ(text.data(), item);
  // Index 9 is past the three items, so the box's error code comes back.
  EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(text.data())), CB_ERR);

  // The edit field holds the selected item in full (read past the subclass).
  SendMessageA(combo, CB_SETCURSEL, 2, 0);
  // Reading through editOriginal skips the subclass, showing the edit control itself holds wide
  // text.
  CallWindowProcW(editOriginal, edit, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(wide));
  EXPECT_STREQ(wide, L"Ger\u00E4t \u97F3");
  SetWindowTextA(edit, "caf\xC3\xA9");
  CallWindowProcW(editOriginal, edit, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(wide));
  EXPECT_STREQ(wide, L"caf\u00E9");
  DestroyWindow(combo);

  HWND list = CreateWindowExW(0, L"LISTBOX", L"", WS_POPUP | LBS_HASSTRINGS, 0, 0, 200, 200, nullptr, nullptr,
                              instance, nullptr);
  ASSERT_NE(list, nullptr);
  SubclassWindowForUtf8(list);
  EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item)), 0);
  // With 0x8000 ORed into the message, the subclass reports the UTF-8-sized length; the plain
  // message returns the 7 wide units.
  EXPECT_EQ(SendMessageA(list, LB_GETTEXTLEN | 0x8000, 0, 0), 7 * 4 + 32);
  EXPECT_EQ(SendMessageA(list, LB_GETTEXTLEN, 0, 0), 7); // plain messages pass unchanged
  std::vector<char> listText(64, 'x');
  EXPECT_EQ(SendMessageA(list, LB_GETTEXT | 0x8000, 0, reinterpret_cast<LPARAM>(listText.data())),
            static_cast<LRESULT>(std::strlen(item)));
  EXPECT_STREQ(listText.data(), item);
  DestroyWindow(list);

  // Owner-drawn boxes without strings carry item data where the text would be.
  HWND owner = CreateWindowExW(0, L"LISTBOX", L"", WS_POPUP | LBS_OWNERDRAWFIXED, 0, 0, 200, 200, nullptr,
                               nullptr, instance, nullptr);
  ASSERT_NE(owner, nullptr);
  SubclassWindowForUtf8(owner);
  // Without LBS_HASSTRINGS, 0x1234 is stored as item data, so the subclass must pass lParam on
  // instead of reading it as text.
  EXPECT_EQ(SendMessageA(owner, LB_ADDSTRING, 0, 0x1234), 0);
  EXPECT_EQ(SendMessageA(owner, LB_GETITEMDATA, 0, 0), 0x1234);
  DestroyWindow(owner);
}
