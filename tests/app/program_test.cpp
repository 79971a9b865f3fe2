// The built program itself: command line, screenshot run, single instance, its settings file
// and what it tells the user (standard error, exit code, message boxes).
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_files.h"
#include "app/win_text.h"
#include "resources/resource.h"
#include "tests/app/app_test_support.h"
#include "tests/app/program_process.h"
#include "tests/app/stall_cycle.h"
#include "tests/app/stalled_device.h"
#include "tests/graphics/win/win_test_support.h"
#include "tests/screen/x_screen.h"

#include "stb_image.h" // the renderer holds its implementation

namespace ifx {
namespace {

using test::FindMainDialog;
using test::Process;
using test::TakeMessageBox;
using test::WaitForBox;
using test::WaitForMainDialog;

uint32_t BigEndian32(const std::string& bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) |
         static_cast<uint8_t>(bytes[at + 3]);
}

// Points of the editor (editor units) with the colour they show: a black, cut or half-drawn
// frame misses them.
const struct Probe {
  const char* what;
  float x, y;
  int r, g, b;
} kProbes[] = {
    {"backdrop, top left", 5, 5, 35, 44, 49},
    {"backdrop, right margin low down", 1165, 740, 19, 26, 31},
    {"graph plot", 560, 200, 17, 26, 31},
    {"control panel between columns", 777, 600, 27, 35, 40},
    {"corner handle, bottom right", 1177, 797, 54, 67, 73},
};

// pixel(x, y) answers 0xRRGGBB, or -1 where the picture has no such point.
template <class Pixel> bool ProbesShown(float scale, POINT origin, Pixel pixel) {
  for (const Probe& probe : kProbes) {
    const int64_t c =
        pixel(origin.x + static_cast<int>(probe.x * scale), origin.y + static_cast<int>(probe.y * scale));
    if (c >= 0 && (std::abs(static_cast<int>((c >> 16) & 0xFF) - probe.r) > 8 ||
                   std::abs(static_cast<int>((c >> 8) & 0xFF) - probe.g) > 8 ||
                   std::abs(static_cast<int>(c & 0xFF) - probe.b) > 8))
      return false;
  }
  return true;
}

template <class Pixel> void ExpectProbes(float scale, POINT origin, Pixel pixel) {
  for (const Probe& probe : kProbes) {
    const int x = origin.x + static_cast<int>(probe.x * scale),
              y = origin.y + static_cast<int>(probe.y * scale);
    const int64_t c = pixel(x, y);
    if (c < 0) continue;
    EXPECT_NEAR((c >> 16) & 0xFF, probe.r, 8) << probe.what;
    EXPECT_NEAR((c >> 8) & 0xFF, probe.g, 8) << probe.what;
    EXPECT_NEAR(c & 0xFF, probe.b, 8) << probe.what;
  }
}

// A screenshot's picture must be the whole editor at the display's scale, drawn to its edges.
void ExpectWholeEditor(const std::string& png, float scale) {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                            static_cast<int>(png.size()), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, static_cast<int>(1180 * scale));
  EXPECT_EQ(h, static_cast<int>(800 * scale));
  ExpectProbes(scale, POINT{0, 0}, [&](int x, int y) -> int64_t {
    if (x >= w || y >= h) {
      ADD_FAILURE() << "(" << x << ", " << y << ") is outside the picture";
      return -1;
    }
    const unsigned char* c = px + (static_cast<size_t>(y) * w + x) * 4;
    return (int64_t(c[0]) << 16) | (int64_t(c[1]) << 8) | c[2];
  });
  stbi_image_free(px);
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
  ExpectWholeEditor(bytes, 1.f);
}

SIZE ClientSize(HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  return SIZE{r.right, r.bottom};
}

TEST(Program, AtADisplayOf144DpiTheWholeEditorIsShown) {
  qntest::DisplayDpi dpi(144);
  const std::wstring path = Utf8ToWide(test::MakeTempFolder("program")) + L"\\shot.png";
  Process shot;
  ASSERT_TRUE(shot.Start(L"--screenshot \"" + path + L"\""));
  EXPECT_EQ(shot.Wait(60000), 0);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(WideToUtf8(path), bytes, 64u << 20));
  ExpectWholeEditor(bytes, 1.5f);

  // And on the X screen, what a person sees (the part of the dialog the screen holds).
  Process p;
  ASSERT_TRUE(p.Start(L"--no-io"));
  HWND dialog = WaitForMainDialog(p.pi.dwProcessId);
  ASSERT_NE(dialog, nullptr);
  for (int i = 0; i < 2000 && ClientSize(dialog).cx != 1770; ++i)
    Sleep(10);
  EXPECT_EQ(ClientSize(dialog).cx, 1770);
  EXPECT_EQ(ClientSize(dialog).cy, 1200);
  qntest::Picture screen;
  const RECT client = qntest::ScreenRect(dialog);
  auto pixel = [&](int x, int y) -> int64_t {
    if (x < 0 || y < 0 || x >= screen.w || y >= screen.h) return -1;
    return screen.At(x, y);
  };
  // As a person looks again until the frames drawn at the new size have reached the screen
  // (later on a busy machine).
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(qntest::CaptureXScreen(screen), "");
    if (ProbesShown(1.5f, POINT{client.left, client.top}, pixel)) break;
    Sleep(200);
  }
  ExpectProbes(1.5f, POINT{client.left, client.top}, pixel);
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.Wait(60000), 0);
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
      {L"--screenshot \"\"", 2, "--screenshot needs the path"},
      // Unknown options are named, and the program still does its work.
      {L"--bogus --screenshot \"" + folder + L"\\ok.png\"", 0, "unknown option \"--bogus\""},
  };
  for (const auto& c : cases) {
    Process p;
    ASSERT_TRUE(p.Start(c.args));
    EXPECT_EQ(p.Wait(60000), c.code) << WideToUtf8(c.args);
    EXPECT_NE(p.StandardError().find(c.said), std::string::npos)
        << WideToUtf8(c.args) << ": " << p.StandardError();
  }
  EXPECT_TRUE(FileExists(WideToUtf8(folder + L"\\ok.png")));
}

// Presses the left button at a, moves to b in steps and releases it, as a person's mouse does
// (screen pixels). A person waits for the window to take the pointer; so does this: moves
// queued before the press has been handled would go to whatever lies under them.
void MouseInput(POINT p, DWORD flags) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = MulDiv(p.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
  in.mi.dy = MulDiv(p.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
  SendInput(1, &in, sizeof(INPUT));
  Sleep(30);
}

void MouseDrag(HWND window, POINT a, POINT b) {
  const auto input = MouseInput;
  input(a, 0);
  input(a, MOUSEEVENTF_LEFTDOWN);
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  for (int i = 0; i < 500 && !(GetGUIThreadInfo(thread, &info) && info.hwndCapture == window); ++i)
    Sleep(10);
  for (int i = 1; i <= 5; ++i)
    input(POINT{a.x + (b.x - a.x) * i / 5, a.y + (b.y - a.y) * i / 5}, 0);
  input(b, MOUSEEVENTF_LEFTUP);
}

// The client sizes of the editor and of the dialog once the editor shows the size wanted (give
// or take `slack` pixels) and the dialog has followed it, as a person waits for a window to
// settle: a resize goes through several sizes on its way, more slowly on a busy machine. What
// they are after ten seconds otherwise.
struct Sizes {
  SIZE editor, dialog;
};
Sizes SettledSizes(HWND editor, HWND dialog, SIZE want, int slack) {
  Sizes s{};
  for (int i = 0; i < 1000; ++i) {
    s = {ClientSize(editor), ClientSize(dialog)};
    if (std::abs(s.editor.cx - want.cx) <= slack && std::abs(s.editor.cy - want.cy) <= slack &&
        s.dialog.cx == s.editor.cx && s.dialog.cy == s.editor.cy)
      break;
    Sleep(10);
  }
  return s;
}

TEST(Program, TheCornerHandleScalesTheEditorAndTheWindowFollows) {
  Process p;
  ASSERT_TRUE(p.Start(L"--no-io"));
  HWND dialog = WaitForMainDialog(p.pi.dwProcessId);
  ASSERT_NE(dialog, nullptr);
  HWND editor = FindWindowExW(dialog, nullptr, L"IPluginWndClass", nullptr);
  ASSERT_NE(editor, nullptr);
  WaitForInputIdle(p.pi.hProcess, 10000);
  Sleep(300); // the first frames
  // From the middle of the 20-pixel handle, 1.2 times as far from the editor's corner.
  POINT press{1170, 790};
  ClientToScreen(editor, &press);
  POINT origin{0, 0};
  ClientToScreen(editor, &origin);
  const POINT to{origin.x + 1404, origin.y + 948};
  MouseDrag(editor, press, to);
  // Scale 1.2, give or take the pixel the pointer's screen position rounds to.
  const Sizes sizes = SettledSizes(editor, dialog, SIZE{1416, 960}, 2);
  EXPECT_NEAR(sizes.editor.cx, 1416, 2);
  EXPECT_NEAR(sizes.editor.cy, 960, 2);
  EXPECT_EQ(sizes.dialog.cx, sizes.editor.cx);
  EXPECT_EQ(sizes.dialog.cy, sizes.editor.cy);
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.Wait(60000), 0);
}

TEST(Program, ResizedFromOutsideTheWindowKeepsTheEditorsShape) {
  Process p;
  ASSERT_TRUE(p.Start(L"--no-io"));
  HWND dialog = WaitForMainDialog(p.pi.dwProcessId);
  ASSERT_NE(dialog, nullptr);
  HWND editor = FindWindowExW(dialog, nullptr, L"IPluginWndClass", nullptr);
  ASSERT_NE(editor, nullptr);
  // As a window manager or another program would size it: wider than the editor's shape.
  RECT wr{};
  GetWindowRect(dialog, &wr);
  SetWindowPos(dialog, nullptr, 0, 0, (wr.right - wr.left) + 400, (wr.bottom - wr.top) + 100,
               SWP_NOMOVE | SWP_NOZORDER);
  const Sizes sizes = SettledSizes(editor, dialog, SIZE{1328, 900}, 0);
  EXPECT_EQ(sizes.dialog.cx, sizes.editor.cx);
  EXPECT_EQ(sizes.dialog.cy, sizes.editor.cy);
  EXPECT_EQ(sizes.editor.cx, 1328);
  EXPECT_EQ(sizes.editor.cy, 900);
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.Wait(60000), 0);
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
  EXPECT_TRUE(about(5, 2, 35, 44, 49));      // the background's gradient at the top
  EXPECT_TRUE(about(1040, 265, 17, 26, 31)); // the graph panel beside the plot
  EXPECT_TRUE(about(1076, 250, 16, 25, 29)); // the IN meter's empty track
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

  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                               nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(other);
  Process second;
  ASSERT_TRUE(second.Start(L"--no-io"));
  EXPECT_EQ(second.Wait(60000), 0);
  // Activation reaches the dialog through its GL editor child; give it a moment to settle.
  for (int i = 0; i < 300 && GetForegroundWindow() != dialog; ++i)
    Sleep(10);
  EXPECT_EQ(GetForegroundWindow(), dialog);
  EXPECT_EQ(first.Wait(0), -1); // still running
  DestroyWindow(other);

  // A screenshot asked of a second start is not taken, and it says so.
  const std::wstring shot = Utf8ToWide(test::MakeTempFolder("program")) + L"\\second.png";
  Process screenshot;
  ASSERT_TRUE(screenshot.Start(L"--screenshot \"" + shot + L"\""));
  EXPECT_EQ(screenshot.Wait(60000), 1);
  EXPECT_NE(screenshot.StandardError().find("another instance is running"), std::string::npos)
      << screenshot.StandardError();
  EXPECT_FALSE(FileExists(WideToUtf8(shot)));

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
    ReadFileBytes(folder + name, text, StandaloneRunner::kMaxKeptSettingsBytes);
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

  // Too large to use: kept beside, and the user told, before anything is written over it (with
  // devices on, the unknown device names fall back and are saved).
  Clear();
  std::string large = "[audio]\nbuffer=1024\nsr=48000\n";
  while (large.size() <= kMaxSettingsFileBytes)
    large += "; a comment line that makes the file grow\n";
  Write(large);
  Process r;
  ASSERT_TRUE(r.Start(L""));
  const std::string toldLarge = TakeMessageBox(r.pi.dwProcessId, L"Quilloran");
  EXPECT_NE(toldLarge.find("larger than 64 KiB"), std::string::npos) << toldLarge;
  EXPECT_EQ(Quit(r), 0);
  EXPECT_TRUE(Read("\\settings.ini.bad") == large) << "the file as it was is not kept";

  // Read in part with no room for its copy (a folder in its place): never written over, though
  // the unknown device names fall back and would be saved.
  Clear();
  const std::string part = "[audio]\nindev=Gone Input\noutdev=Gone Output\nsr=1\nbuffer=256\n";
  Write(part);
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(folder + "\\settings.ini.bad").c_str(), nullptr));
  Process t;
  ASSERT_TRUE(t.Start(L""));
  EXPECT_EQ(Quit(t), 0);
  EXPECT_EQ(Read(), part);
  EXPECT_NE(t.StandardError().find("not saved over it"), std::string::npos) << t.StandardError();
  RemoveDirectoryW(Utf8ToWide(folder + "\\settings.ini.bad").c_str());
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
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers\\winealsa.drv", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t devices[] = L"null\0";
  RegSetValueExW(key, L"ALSAInputDevices", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(devices),
                 sizeof(devices));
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

// RtMidi has something to say on every start here (Wine has no MIDI ports): nothing of it when
// no port is chosen; a chosen port that is not there is said once, in plain words.
TEST_F(ProgramSettings, MidiSaysNothingWithoutAPortAndAMissingPortOnce) {
  const struct {
    const char* midi;
    const char* said; // the one MIDI line expected on standard error, or null for none
    const char* savedInput;
  } cases[] = {
      {"[midi]\nindev=off\noutdev=off\n", nullptr, "off"},
      {"", nullptr, "off"}, // no MIDI keys at all
      {"[midi]\nindev=Keyboard A\noutdev=off\n",
       "midi: MIDI input \"Keyboard A\": not found, so MIDI input is off", "off"},
  };
  for (const auto& c : cases) {
    Clear();
    Write(std::string("[audio]\nsr=44100\n") + c.midi);
    Process p;
    ASSERT_TRUE(p.Start(L""));
    EXPECT_EQ(Quit(p), 0);
    const std::string err = p.StandardError();
    EXPECT_EQ(err.find("Midi"), std::string::npos) << c.midi << err; // RtMidi's own words
    if (!c.said) {
      EXPECT_EQ(err.find("MIDI"), std::string::npos) << c.midi << err;
    } else {
      EXPECT_NE(err.find(c.said), std::string::npos) << c.midi << err;
      EXPECT_EQ(err.find(c.said), err.rfind(c.said)) << c.midi << err;
    }
    EXPECT_EQ(ReadSettings().midiInput, c.savedInput) << c.midi;
  }
}

void KeyInput(WORD vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof(INPUT));
  Sleep(30);
}

void PressKey(WORD vk) {
  KeyInput(vk, true);
  KeyInput(vk, false);
}

void ClickCentre(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  const POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  MouseInput(c, 0);
  MouseInput(c, MOUSEEVENTF_LEFTDOWN);
  MouseInput(c, MOUSEEVENTF_LEFTUP);
}

// A combo box's entries, read from the other process.
std::vector<std::string> ComboEntries(HWND combo) {
  std::vector<std::string> entries;
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    wchar_t text[64] = {};
    if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 64)
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    entries.push_back(WideToUtf8(text));
  }
  return entries;
}

// Opens Preferences as a person does (Ctrl+, in the main dialog); null when it did not show.
HWND OpenPreferences(DWORD pid, HWND dialog) {
  SetForegroundWindow(dialog);
  for (int i = 0; i < 300 && GetForegroundWindow() != dialog; ++i)
    Sleep(10);
  KeyInput(VK_CONTROL, true);
  PressKey(VK_OEM_COMMA);
  KeyInput(VK_CONTROL, false);
  return WaitForBox(pid, L"Preferences");
}

// The latency line ("4352 smp / ... ms") as the X screen shows it, once two captures in a row
// agree and it holds text. Empty when it never settled.
qntest::Picture LatencyLineOnScreen(HWND dialog) {
  const RECT client = qntest::ScreenRect(dialog);
  qntest::Picture last;
  for (int i = 0; i < 100; ++i) {
    qntest::Picture screen, line;
    if (qntest::CaptureXScreen(screen) != "") return qntest::Picture();
    line.w = 369;
    line.h = 18;
    int ink = 0;
    for (int y = 0; y < line.h; ++y)
      for (int x = 0; x < line.w; ++x) {
        const int sx = client.left + 322 + x, sy = client.top + 776 + y;
        const uint32_t c = sx < screen.w && sy < screen.h ? screen.At(sx, sy) : 0;
        line.px.push_back(c);
        ink += (c & 0xFF) > 0x60; // the muted text is lighter than the backdrop
      }
    if (ink > 20 && last.w && qntest::Compare(line, POINT{0, 0}, last).matching == 1.0) return line;
    last = line;
  }
  return qntest::Picture();
}

bool SameLine(const qntest::Picture& a, const qntest::Picture& b) {
  return a.w && b.w && qntest::Compare(a, POINT{0, 0}, b).matching == 1.0;
}

// 48 kHz, the rate most used in production, is offered although DirectSound's capture caps do
// not name it; chosen in Preferences with mouse and keys, the stream runs at it (the latency line
// reads as at 48000 Hz) and it is kept across a restart.
TEST_F(ProgramSettings, FortyEightKilohertzIsOfferedRunsAndIsKept) {
  // The latency line at 48000 Hz, the engine's rate before any stream.
  Process reference;
  ASSERT_TRUE(reference.Start(L"--no-io"));
  HWND dialog = WaitForMainDialog(reference.pi.dwProcessId);
  ASSERT_NE(dialog, nullptr);
  const qntest::Picture at48k = LatencyLineOnScreen(dialog);
  ASSERT_GT(at48k.w, 0) << "the latency line never settled";
  EXPECT_EQ(Quit(reference), 0);

  Write("[audio]\nsr=44100\nbuffer=512\n");
  Process p;
  ASSERT_TRUE(p.Start(L""));
  dialog = WaitForMainDialog(p.pi.dwProcessId);
  ASSERT_NE(dialog, nullptr);
  const qntest::Picture at44k = LatencyLineOnScreen(dialog);
  ASSERT_GT(at44k.w, 0);
  EXPECT_FALSE(SameLine(at44k, at48k)) << "the latency line does not show the rate";

  HWND prefs = OpenPreferences(p.pi.dwProcessId, dialog);
  ASSERT_NE(prefs, nullptr);
  HWND rates = GetDlgItem(prefs, IDC_SAMPLE_RATE);
  const std::vector<std::string> offered = ComboEntries(rates);
  std::string list;
  for (const std::string& r : offered)
    list += r + " ";
  const auto found = std::find(offered.begin(), offered.end(), "48000");
  ASSERT_NE(found, offered.end()) << "offered: " << list;
  EXPECT_NE(std::find(offered.begin(), offered.end(), "44100"), offered.end()) << "offered: " << list;
  const int want = static_cast<int>(found - offered.begin());
  const int now = static_cast<int>(SendMessageW(rates, CB_GETCURSEL, 0, 0));
  ASSERT_GE(now, 0);
  EXPECT_EQ(offered[static_cast<size_t>(now)], "44100");

  // Dropped open with a click, moved to 48000 with the arrow keys, taken with Enter.
  ClickCentre(rates);
  for (int i = 0; i < 300 && !SendMessageW(rates, CB_GETDROPPEDSTATE, 0, 0); ++i)
    Sleep(10);
  ASSERT_TRUE(SendMessageW(rates, CB_GETDROPPEDSTATE, 0, 0)) << "the list did not drop";
  for (int i = now; i != want; i += want > now ? 1 : -1)
    PressKey(want > now ? VK_DOWN : VK_UP);
  PressKey(VK_RETURN);
  for (int i = 0; i < 300 && SendMessageW(rates, CB_GETDROPPEDSTATE, 0, 0); ++i)
    Sleep(10);
  EXPECT_EQ(SendMessageW(rates, CB_GETCURSEL, 0, 0), want);
  ClickCentre(GetDlgItem(prefs, IDOK));
  for (int i = 0; i < 6000 && IsWindow(prefs); ++i)
    Sleep(10);
  ASSERT_FALSE(IsWindow(prefs)) << "Preferences did not close";

  qntest::Picture after;
  for (int i = 0; i < 20 && !SameLine(after, at48k); ++i)
    after = LatencyLineOnScreen(dialog);
  EXPECT_TRUE(SameLine(after, at48k)) << "the latency line does not read as at 48000 Hz";
  EXPECT_EQ(Quit(p), 0);
  EXPECT_EQ(ReadSettings().sampleRate, 48000);
  EXPECT_EQ(p.StandardError().find("Please check the audio settings"), std::string::npos)
      << p.StandardError();

  // Started again: the saved rate runs, and Preferences shows it chosen.
  Process again;
  ASSERT_TRUE(again.Start(L""));
  dialog = WaitForMainDialog(again.pi.dwProcessId);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(SameLine(LatencyLineOnScreen(dialog), at48k));
  prefs = OpenPreferences(again.pi.dwProcessId, dialog);
  ASSERT_NE(prefs, nullptr);
  rates = GetDlgItem(prefs, IDC_SAMPLE_RATE);
  const std::vector<std::string> shown = ComboEntries(rates);
  const LRESULT chosen = SendMessageW(rates, CB_GETCURSEL, 0, 0);
  ASSERT_GE(chosen, 0);
  EXPECT_EQ(shown[static_cast<size_t>(chosen)], "48000");
  PressKey(VK_ESCAPE);
  for (int i = 0; i < 6000 && IsWindow(prefs); ++i)
    Sleep(10);
  EXPECT_EQ(Quit(again), 0);
  EXPECT_EQ(ReadSettings().sampleRate, 48000);
}

// Sound devices named beyond ASCII (a German system's "Primärer Soundtreiber"). Wine lists the
// ALSA devices its registry names; the run's own HOME (tools/wine-run WINE_RUN_HOME=auto, with a
// prefix of its own) defines one. Only under that runner.
class ProgramOnNamedDevice : public ProgramSettings {
protected:
  void SetUp() override {
    // The run's HOME, as a Unix path (tools/wine-run replaces "auto" with it).
    const char* home = std::getenv("WINE_RUN_HOME");
    if (!home) GTEST_SKIP() << "needs a HOME of its own (WINE_RUN_HOME=auto of tools/wine-run)";
    ASSERT_EQ(home[0], '/') << home;
    std::string asoundrc = std::string("Z:") + home + "/.asoundrc";
    std::replace(asoundrc.begin(), asoundrc.end(), '/', '\\');
    std::string config;
    ASSERT_TRUE(ReadFileBytes(asoundrc, config, 1 << 16)) << asoundrc;
    ASSERT_TRUE(WriteFileReplacing(asoundrc, config + "pcm.\"" + kName + "\" {\n  type null\n}\n"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers\\winealsa.drv", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring list = Utf8ToWide(kName) + L'\0'; // REG_MULTI_SZ: one name
    for (const wchar_t* value : {L"ALSAOutputDevices", L"ALSAInputDevices"})
      EXPECT_EQ(RegSetValueExW(key, value, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                               static_cast<DWORD>((list.size() + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
    RegCloseKey(key);
    ProgramSettings::SetUp();
  }
  static constexpr const char* kName = "Lautsprecher Prim\xC3\xA4r";
};

// Chosen in the file, the devices are found, shown under their names and run: nothing to tell
// the user, and the file keeps them.
TEST_F(ProgramOnNamedDevice, IsFoundShownAndKeptUnderItsName) {
  Write(std::string("[audio]\nindev=") + kName + "\noutdev=" + kName + "\nsr=44100\nbuffer=512\n");
  Process p;
  ASSERT_TRUE(p.Start(L""));
  HWND dialog = WaitForMainDialog(p.pi.dwProcessId);
  ASSERT_NE(dialog, nullptr);
  // Keys reach the dialog once it runs its loop: as a person waits, for the drawn editor.
  ASSERT_GT(LatencyLineOnScreen(dialog).w, 0) << "the latency line never settled";
  HWND prefs = OpenPreferences(p.pi.dwProcessId, dialog);
  ASSERT_NE(prefs, nullptr);
  for (int id : {IDC_AUDIO_IN_DEV, IDC_AUDIO_OUT_DEV}) {
    HWND combo = GetDlgItem(prefs, id);
    const std::vector<std::string> entries = ComboEntries(combo);
    std::string list;
    for (const std::string& e : entries)
      list += "\"" + e + "\" ";
    const LRESULT chosen = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    ASSERT_GE(chosen, 0) << list;
    EXPECT_EQ(entries[static_cast<size_t>(chosen)], kName) << list;
  }
  PostMessageW(prefs, WM_COMMAND, IDCANCEL, 0);
  for (int i = 0; i < 6000 && IsWindow(prefs); ++i)
    Sleep(10);
  EXPECT_EQ(Quit(p), 0);
  EXPECT_EQ(p.StandardError().find("Please check the audio settings"), std::string::npos)
      << p.StandardError();
  const DeviceSettings s = ReadSettings();
  EXPECT_EQ(s.audioInput, kName);
  EXPECT_EQ(s.audioOutput, kName);
}

// A sound device that cannot move at first (see stalled_device.h; only under that device's
// runner).
class ProgramOnStalledDevice : public ProgramSettings {
protected:
  void SetUp() override {
    fifo = test::DeviceFifo::Get();
    if (!fifo) GTEST_SKIP() << "needs the WINE_RUN_ALSA_FIFO device of tools/wine-run";
    fifo->Flow(true);
    ProgramSettings::SetUp();
  }
  void TearDown() override {
    if (fifo) fifo->Flow(true);
    ProgramSettings::TearDown();
  }
  test::DeviceFifo* fifo = nullptr;
};

// The first stream opens and starts but never moves (as when Wine's DirectSound capture thread
// dies): the program gives it up, opens the user's settings once more without a word and plays;
// quitting comes back. The cycle is run several times, each time on a device armed afresh, with
// the stream given up closing while the program opens the next (bench/stalled_device_bench.cpp
// runs it hundreds of times). A retry that never moves either (Wine's capture start can lose
// its race again) is given up too: the user is told once and a configuration that works runs.
TEST_F(ProgramOnStalledDevice, AStreamThatNeverStartsIsOpenedAgainAndPlays) {
  constexpr int kCycles = 3;
  int stalled = 0;
  // Whether the device stalls between the open and the first move is the machine's to say (see
  // stall_cycle.h): a start that did not stall is no cycle, and the device is armed again.
  test::StallArming arming;
  for (int run = 0; run < 4 * kCycles && stalled < kCycles; ++run) {
    Write("[audio]\nsr=44100\nbuffer=256\n");
    Process p;
    const test::StallCycle c = test::RunStallCycle(*fifo, p, arming.room);
    arming.After(c.stalled, c.openWaited);
    ASSERT_TRUE(c.armed) << "the FIFO could not be filled";
    ASSERT_TRUE(c.started);
    SCOPED_TRACE("run " + std::to_string(run) + "\n" + c.err);
    EXPECT_EQ(c.exitCode, 0);
    ASSERT_TRUE(c.window);
    EXPECT_TRUE(c.played) << "the device gets no sound";
    const DeviceSettings s = ReadSettings();
    EXPECT_EQ(s.sampleRate, 44100);
    EXPECT_EQ(s.bufferSize, 256);
    if (!c.stalled) {
      EXPECT_TRUE(c.boxes.empty());
      continue;
    }
    ++stalled;
    if (c.givenUp == 1) {
      EXPECT_TRUE(c.boxes.empty()) << c.boxes.front();
    } else {
      ASSERT_EQ(c.boxes.size(), 1u);
      EXPECT_EQ(c.boxes[0], test::kCheckAudio);
    }
    EXPECT_EQ(test::CountOf(c.err, test::kCheckAudio), static_cast<int>(c.boxes.size()));
  }
  EXPECT_EQ(stalled, kCycles) << "the device moved at the start of too many runs";
}

// The device stops while the program plays (a hung card, a DirectSound thread that died):
// quitting still comes back, and the stream is left to the audio back end.
TEST_F(ProgramOnStalledDevice, ADeviceThatStopsWhilePlayingLetsTheProgramQuit) {
  Write("[audio]\nsr=44100\nbuffer=256\n");
  Process p;
  ASSERT_TRUE(p.Start(L""));
  HWND dialog = nullptr;
  for (int i = 0; i < 3000 && !dialog && p.Wait(0) == -1; ++i) {
    EXPECT_EQ(TakeMessageBox(p.pi.dwProcessId, L"Error", 10), "");
    dialog = FindMainDialog(p.pi.dwProcessId);
  }
  ASSERT_NE(dialog, nullptr) << p.StandardError();
  uint64_t before = fifo->BytesRead();
  for (int i = 0; i < 500 && fifo->BytesRead() - before < 44100u * 2 * 2; ++i)
    Sleep(10);
  ASSERT_GE(fifo->BytesRead() - before, 44100u * 2 * 2) << "the device gets no sound";

  // The FIFO full and nobody reading: once it has played out what it holds (well under this
  // wait), the device takes no more.
  ASSERT_TRUE(fifo->Fill(0));
  Sleep(2000);
  {
    test::Deadline deadline("quitting", 90000);
    EXPECT_EQ(Quit(p), 0);
  }
  EXPECT_NE(p.StandardError().find("audio: the stream stopped moving"), std::string::npos)
      << p.StandardError();
}

} // namespace
} // namespace ifx
