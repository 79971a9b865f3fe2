// The built program itself: command line, screenshot run, single instance, its settings file
// and what it tells the user (standard error, exit code, message boxes).
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "stb_image.h"

#include "app/app_files.h"
#include "app/win_text.h"
#include "tests/app/app_test_support.h"

namespace ifx {
namespace {

std::wstring ProgramPath() {
  std::wstring p = Utf8ToWide(QN_APP_PATH);
  if (!p.empty() && p[0] == L'/') {
    for (wchar_t& c : p)
      if (c == L'/') c = L'\\';
    p = L"Z:" + p;
  }
  return p;
}

// The program, started with a wide command line; its standard error goes to a file.
struct Process {
  PROCESS_INFORMATION pi = {};
  std::wstring errPath;
  bool Start(const std::wstring& args) {
    std::wstring cmd = L"\"" + ProgramPath() + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    errPath = std::wstring(temp) + L"qn_program_err_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = err;
    const bool ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0;
    CloseHandle(err);
    return ok;
  }
  // Exit code, or -1 when it has not ended within the wait.
  long Wait(DWORD ms) {
    if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<long>(code);
  }
  std::string StandardError() const {
    std::string text;
    ReadFileBytes(WideToUtf8(errPath), text, 1u << 20);
    return text;
  }
  ~Process() {
    if (pi.hProcess) {
      if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
    if (!errPath.empty()) DeleteFileW(errPath.c_str());
  }
};

struct BoxSearch {
  DWORD pid;
  const wchar_t* caption;
  HWND found;
};

BOOL CALLBACK FindBox(HWND w, LPARAM lp) {
  BoxSearch* s = reinterpret_cast<BoxSearch*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  wchar_t cls[16] = {}, title[64] = {};
  GetClassNameW(w, cls, 16);
  GetWindowTextW(w, title, 64);
  if (owner == s->pid && lstrcmpW(cls, L"#32770") == 0 && lstrcmpW(title, s->caption) == 0 && IsWindowVisible(w) &&
      !GetMenu(w)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

// A message box of the program, seen as a window: its text, after which it is closed with OK
// (nothing modal may be left to block the run). Empty when none appeared.
std::string TakeMessageBox(DWORD pid, const wchar_t* caption, DWORD ms = 60000) {
  for (DWORD waited = 0; waited < ms; waited += 20) {
    BoxSearch s{pid, caption, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&s));
    if (s.found) {
      wchar_t text[2048] = {};
      GetDlgItemTextW(s.found, 0xFFFF, text, 2048); // the box's text control
      PostMessageW(s.found, WM_COMMAND, IDOK, 0);
      return WideToUtf8(text);
    }
    Sleep(20);
  }
  return std::string();
}

// The main dialog carries the menu; a message box with the same caption has none.
HWND WaitForMainDialog(DWORD pid) {
  for (int i = 0; i < 3000; ++i) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", L"Quilloran"); w;
         w = FindWindowExW(nullptr, w, L"#32770", L"Quilloran")) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (owner == pid && IsWindowVisible(w) && GetMenu(w)) return w;
    }
    Sleep(10);
  }
  return nullptr;
}

uint32_t BigEndian32(const std::string& bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) | static_cast<uint8_t>(bytes[at + 3]);
}

TEST(Program, ScreenshotRunWritesThePngAndEnds) {
  // A name outside every code page, reached only through the wide command line.
  const std::wstring folder = Utf8ToWide(test::MakeTempFolder("program"));
  const std::wstring path = folder + L"\\Jos\u00E9 \u65E5\u672C.png";
  Process p;
  ASSERT_TRUE(p.Start(L"--screenshot \"" + path + L"\""));
  EXPECT_EQ(p.Wait(60000), 0);
  EXPECT_EQ(p.StandardError(), "");
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(WideToUtf8(path), bytes, 64u << 20)) << "no file under the wide name";
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.compare(1, 3, "PNG"), 0);
  // Width and height of the editor area, big-endian in the header.
  EXPECT_EQ(BigEndian32(bytes, 16), 1180u);
  EXPECT_EQ(BigEndian32(bytes, 20), 800u);
}

TEST(Program, FailuresAreReportedOnStandardErrorAndInTheExitCode) {
  const std::wstring folder = Utf8ToWide(test::MakeTempFolder("program"));
  const struct {
    std::wstring args;
    long code;
    const char* said;
  } cases[] = {
      {L"--screenshot \"" + folder + L"\\no such folder\\shot.png\"", 1, "its folder does not exist"},
      {L"--screenshot \"" + folder + L"\"", 1, "it is a folder"},
      {L"--no-io --screenshot", 2, "--screenshot needs the path"},
      // Unknown options are named, and the program still does its work.
      {L"--bogus --screenshot \"" + folder + L"\\ok.png\"", 0, "unknown option \"--bogus\""},
  };
  for (const auto& c : cases) {
    Process p;
    ASSERT_TRUE(p.Start(c.args));
    EXPECT_EQ(p.Wait(60000), c.code) << WideToUtf8(c.args);
    EXPECT_NE(p.StandardError().find(c.said), std::string::npos) << WideToUtf8(c.args) << ": " << p.StandardError();
  }
  EXPECT_TRUE(FileExists(WideToUtf8(folder + L"\\ok.png")));
}

// The editor draws its first frames and then rests, so the screenshot timer fires on time and
// the file shows the drawn editor. The delay is printed; its bound is a sanity check only.
TEST(Program, ScreenshotShowsTheDrawnEditorSoonAfterTheWindowAppears) {
  const std::string folder = test::MakeTempFolder("program");
  const std::string path = folder + "\\soon.png";
  const std::wstring widePath = Utf8ToWide(path);
  Process p;
  ASSERT_TRUE(p.Start(L"--screenshot " + widePath));
  ULONGLONG shown = 0, written = 0;
  for (const ULONGLONG start = GetTickCount64(); !written && GetTickCount64() - start < 60000; Sleep(1)) {
    if (!shown) {
      for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", L"Quilloran"); w && !shown;
           w = FindWindowExW(nullptr, w, L"#32770", L"Quilloran")) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == p.pi.dwProcessId && IsWindowVisible(w) && GetMenu(w)) shown = GetTickCount64();
      }
    } else if (GetFileAttributesW(widePath.c_str()) != INVALID_FILE_ATTRIBUTES) {
      written = GetTickCount64();
    }
  }
  EXPECT_EQ(p.Wait(60000), 0);
  ASSERT_NE(shown, 0u);
  ASSERT_NE(written, 0u);
  std::printf("screenshot written %llu ms after the window appeared\n", written - shown);
  EXPECT_LT(written - shown, 5000u);

  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(path, bytes, 64u << 20));
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<int>(bytes.size()), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 1180);
  auto about = [&](int x, int y, int r, int g, int b) {
    const unsigned char* p = px + (static_cast<size_t>(y) * w + x) * 3;
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
  };
  EXPECT_TRUE(about(5, 2, 35, 44, 49));       // the background's gradient at the top
  EXPECT_TRUE(about(1040, 265, 17, 26, 31));  // the graph panel beside the plot
  EXPECT_TRUE(about(1076, 250, 16, 25, 29));  // the IN meter's empty track
  stbi_image_free(px);
}

TEST(Program, SecondInstanceRaisesTheFirstAndExits) {
  Process first;
  ASSERT_TRUE(first.Start(L"--no-io"));
  HWND dialog = WaitForMainDialog(first.pi.dwProcessId);
  ASSERT_NE(dialog, nullptr);
  RECT rc;
  GetClientRect(dialog, &rc);
  EXPECT_EQ(rc.right - rc.left, 1180);
  EXPECT_EQ(rc.bottom - rc.top, 800);

  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  SetForegroundWindow(other);
  Process second;
  ASSERT_TRUE(second.Start(L"--no-io"));
  EXPECT_EQ(second.Wait(60000), 0);
  // Activation reaches the dialog through its GL editor child; give it a moment to settle.
  for (int i = 0; i < 300 && GetForegroundWindow() != dialog; ++i) Sleep(10);
  EXPECT_EQ(GetForegroundWindow(), dialog);
  EXPECT_EQ(first.Wait(0), -1); // still running
  DestroyWindow(other);

  PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(60000), 0);
  // Once it has gone, a new instance may start.
  Process third;
  ASSERT_TRUE(third.Start(L"--no-io"));
  HWND again = WaitForMainDialog(third.pi.dwProcessId);
  ASSERT_NE(again, nullptr);
  PostMessageW(again, WM_COMMAND, 40007, 0); // File > Quit
  EXPECT_EQ(third.Wait(60000), 0);
}

// The program's own settings file (in this prefix's local application data), set up before a
// start and read after the program has ended.
class ProgramSettings : public ::testing::Test {
protected:
  void SetUp() override {
    std::string base;
    ASSERT_TRUE(GetLocalAppDataFolder(base));
    folder = base + "\\Quilloran";
    Clear();
    EnsureFolder(folder);
  }
  void TearDown() override { Clear(); }
  void Clear() {
    for (const char* name : {"\\settings.ini", "\\settings.ini.bad"}) {
      SetFileAttributesW(Utf8ToWide(folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(Utf8ToWide(folder + name).c_str());
    }
  }
  std::string Read(const char* name = "\\settings.ini") {
    std::string text;
    ReadFileBytes(folder + name, text, kMaxSettingsFileBytes);
    return text;
  }
  DeviceSettings ReadSettings() {
    const std::string text = Read();
    DeviceSettings s;
    EXPECT_TRUE(ParseSettingsIni(text.data(), text.size(), s)) << text;
    return s;
  }
  void Write(const std::string& text) { ASSERT_TRUE(WriteFileReplacing(folder + "\\settings.ini", text)); }
  // Quits through the menu once the main dialog shows; the exit code.
  static long Quit(Process& p) {
    HWND dialog = WaitForMainDialog(p.pi.dwProcessId);
    if (!dialog) return -2;
    PostMessageW(dialog, WM_COMMAND, 40007, 0); // File > Quit
    return p.Wait(60000);
  }
  std::string folder;
};

TEST_F(ProgramSettings, AnUnusableLineCostsItsKeyAloneAndTheUserIsTold) {
  const std::string user = "[audio]\nbuffer=256\nsr=48000\nindev=" + std::string(101, 'm') +
                           "\n[midi]\nindev=Keyboard A\ninchan=3\n";
  Write(user);
  Process p;
  ASSERT_TRUE(p.Start(L"--no-io"));
  const std::string told = TakeMessageBox(p.pi.dwProcessId, L"Quilloran");
  EXPECT_NE(told.find("audio indev"), std::string::npos) << told;
  EXPECT_NE(told.find("settings.ini.bad"), std::string::npos) << told;
  EXPECT_EQ(Quit(p), 0);
  const DeviceSettings s = ReadSettings();
  EXPECT_EQ(s.bufferSize, 256);
  EXPECT_EQ(s.sampleRate, 48000);
  EXPECT_EQ(s.midiInput, "Keyboard A");
  EXPECT_EQ(s.midiInChannel, 3);
  EXPECT_EQ(Read("\\settings.ini.bad"), user);

  // Read-only: read, never written.
  Clear();
  const std::string locked = "[audio]\nsr=96000\n";
  Write(locked);
  SetFileAttributesW(Utf8ToWide(folder + "\\settings.ini").c_str(), FILE_ATTRIBUTE_READONLY);
  Process q;
  ASSERT_TRUE(q.Start(L"--no-io"));
  EXPECT_EQ(Quit(q), 0);
  EXPECT_EQ(Read(), locked);
  EXPECT_NE(q.StandardError().find("read-only"), std::string::npos) << q.StandardError();
}

TEST_F(ProgramSettings, AudioThatDoesNotOpenIsToldOnceAndTheChoiceIsKept) {
  Write("[audio]\nindev=Default Device\noutdev=Default Device\nsr=12345\nbuffer=512\n");
  Process p;
  ASSERT_TRUE(p.Start(L""));
  EXPECT_EQ(TakeMessageBox(p.pi.dwProcessId, L"Error"), "Please check the audio settings");
  EXPECT_EQ(Quit(p), 0);
  EXPECT_EQ(ReadSettings().sampleRate, 12345);
  // Once: the stream that ran instead raised no second box.
  EXPECT_EQ(p.StandardError().find("Please check the audio settings"),
            p.StandardError().rfind("Please check the audio settings"));
}

// What DirectSound itself calls its default device of a direction (wide enumeration).
std::string DirectSoundDefault(bool input) {
  GUID want;
  if (FAILED(GetDeviceID(input ? &DSDEVID_DefaultCapture : &DSDEVID_DefaultPlayback, &want))) return "";
  struct Search {
    GUID want;
    std::wstring name;
  } s{want, L""};
  auto cb = [](LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID context) -> BOOL {
    Search* p = static_cast<Search*>(context);
    if (guid && IsEqualGUID(*guid, p->want)) p->name = description;
    return TRUE;
  };
  if (input)
    DirectSoundCaptureEnumerateW(cb, &s);
  else
    DirectSoundEnumerateW(cb, &s);
  return WideToUtf8(s.name);
}

TEST_F(ProgramSettings, DefaultDeviceIsTheSystemsOwnInEachDirection) {
  // A second capture device beside the default ("In: null"), as a loopback monitor would be.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers\\winealsa.drv", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t devices[] = L"null\0";
  RegSetValueExW(key, L"ALSAInputDevices", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(devices), sizeof(devices));
  const std::string in = DirectSoundDefault(true), out = DirectSoundDefault(false);
  Process p;
  const bool started = p.Start(L"");
  const long code = started ? Quit(p) : -3;
  RegDeleteValueW(key, L"ALSAInputDevices");
  RegCloseKey(key);
  ASSERT_FALSE(in.empty());
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(code, 0) << p.StandardError();
  const DeviceSettings s = ReadSettings();
  auto shortName = [](const std::string& n) {
    const size_t colon = n.find(':');
    return colon == std::string::npos ? n : n.substr(n.find_first_not_of(' ', colon + 1));
  };
  EXPECT_EQ(s.audioInput, shortName(in));
  EXPECT_EQ(s.audioOutput, shortName(out));
}

} // namespace
} // namespace ifx
