// Windows side of the standalone program: single instance, screenshots, and the host object on
// the real DirectSound back end (a null ALSA device under the test runner).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/app_files.h"
#include "app/app_win.h"
#include "app/standalone_runner.h"
#include "tests/app/app_test_support.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"

namespace ifx {
namespace {

std::wstring Unique(const wchar_t* base) { return std::wstring(base) + std::to_wstring(GetCurrentProcessId()); }

HWND MakeTopLevel(const wchar_t* cls, const std::wstring& title) {
  HWND w = CreateWindowExW(0, cls, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  return w;
}

TEST(SingleInstance, SecondAcquireFailsAndRaisesTheFirstDialog) {
  const std::wstring name = Unique(L"QnSingleInstance");
  HWND dialog = MakeTopLevel(L"#32770", name);
  HWND impostor = MakeTopLevel(L"STATIC", name); // same title, not the program's dialog
  ASSERT_TRUE(dialog && impostor);
  SetForegroundWindow(impostor);

  HANDLE first = AcquireSingleInstance(name.c_str(), name.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AcquireSingleInstance(name.c_str(), name.c_str()), nullptr);
  EXPECT_EQ(GetForegroundWindow(), dialog);

  // A minimised first instance is restored as well.
  ShowWindow(dialog, SW_MINIMIZE);
  EXPECT_EQ(AcquireSingleInstance(name.c_str(), name.c_str()), nullptr);
  EXPECT_FALSE(IsIconic(dialog));

  ReleaseSingleInstance(first);
  HANDLE again = AcquireSingleInstance(name.c_str(), name.c_str());
  EXPECT_NE(again, nullptr);
  ReleaseSingleInstance(again);
  DestroyWindow(impostor);
  DestroyWindow(dialog);
}

LRESULT CALLBACK TwoColourProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT || msg == WM_PRINTCLIENT) {
    PAINTSTRUCT ps;
    HDC dc = msg == WM_PAINT ? BeginPaint(w, &ps) : reinterpret_cast<HDC>(wp);
    RECT rc;
    GetClientRect(w, &rc);
    RECT left = rc, right = rc;
    left.right = rc.right / 2;
    right.left = rc.right / 2;
    HBRUSH red = CreateSolidBrush(RGB(220, 20, 10));
    HBRUSH blue = CreateSolidBrush(RGB(10, 30, 200));
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    DeleteObject(red);
    DeleteObject(blue);
    if (msg == WM_PAINT) EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

TEST(Screenshot, ClientAreaBecomesAnOpaqueRgbaPng) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = TwoColourProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QnTwoColour";
  RegisterClassW(&wc);
  RECT r = {0, 0, 1180, 800};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND w = CreateWindowExW(0, L"QnTwoColour", L"shot", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(w, nullptr);
  UpdateWindow(w);

  const std::string folder = test::MakeTempFolder("shot");
  const std::string path = folder + "\\shot \xC3\xA9.png"; // non-ASCII path
  ASSERT_TRUE(CaptureWindowToPng(w, path.c_str()));

  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(path, bytes, 64u << 20));
  int iw = 0, ih = 0, comp = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<int>(bytes.size()), &iw, &ih, &comp, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(iw, 1180);
  EXPECT_EQ(ih, 800);
  EXPECT_EQ(comp, 4);
  bool opaque = true;
  for (int i = 0; i < iw * ih; ++i) opaque = opaque && px[4 * i + 3] == 255;
  EXPECT_TRUE(opaque);
  const unsigned char* left = px + 4 * (400 * iw + 100);
  const unsigned char* right = px + 4 * (400 * iw + 1000);
  EXPECT_EQ(left[0], 220);
  EXPECT_EQ(left[1], 20);
  EXPECT_EQ(left[2], 10);
  EXPECT_EQ(right[0], 10);
  EXPECT_EQ(right[1], 30);
  EXPECT_EQ(right[2], 200);
  stbi_image_free(px);

  // Nothing to capture or nowhere to write: false, no file.
  EXPECT_FALSE(CaptureWindowToPng(nullptr, path.c_str()));
  EXPECT_FALSE(CaptureWindowToPng(w, ""));
  EXPECT_FALSE(CaptureWindowToPng(w, nullptr));
  const std::string missing = folder + "\\no such folder\\x.png";
  EXPECT_FALSE(CaptureWindowToPng(w, missing.c_str()));
  EXPECT_FALSE(FileExists(missing));
  DestroyWindow(w);
}

class Devices : public ::testing::Test {
protected:
  void SetUp() override { folder = test::MakeTempFolder("devices"); }
  void TearDown() override { StandaloneRunner::Destroy(); }

  StandaloneRunner* Start(const DeviceSettings* saved) {
    if (saved) {
      // Write the file the runner will read.
      EnsureFolder(folder + "\\Quilloran");
      WriteFileReplacing(folder + "\\Quilloran\\settings.ini", FormatSettingsIni(*saved));
    }
    StandaloneRunner* r = StandaloneRunner::Create();
    if (!r) return nullptr;
    r->SetSettingsFolder(folder);
    r->SetAlertFunc([this](const char* text, const char*) { alerts.push_back(text); });
    r->Init();
    return r;
  }

  static bool WaitForCallbacks(StandaloneRunner* r, uint64_t n) {
    for (int i = 0; i < 1000 && r->GetCallbackCount() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return r->GetCallbackCount() >= n;
  }

  std::string folder;
  std::vector<std::string> alerts;
};

TEST_F(Devices, AudioRunsOnTheDefaultDevicesAndStopsWithAFade) {
  StandaloneRunner* r = Start(nullptr);
  ASSERT_NE(r, nullptr);
  ASSERT_FALSE(r->GetAudioOutputs().empty()) << "no DirectSound output under this runner";
  ASSERT_TRUE(r->StartAudio());
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(r->IsStreamRunning());
  EXPECT_TRUE(WaitForCallbacks(r, 8));
  EXPECT_GE(r->GetProcessedSamples(), 512u);
  // "Default Device" named nothing: the defaults stand in and are saved.
  EXPECT_NE(r->GetSettings().audioOutput, "Default Device");
  EXPECT_EQ(r->GetStartedSettings(), r->GetSettings());
  std::string text;
  ASSERT_TRUE(ReadFileBytes(r->GetSettingsPath(), text, kMaxSettingsFileBytes));
  EXPECT_NE(text.find("outdev=" + r->GetSettings().audioOutput + "\n"), std::string::npos);

  // A restart (as the Preferences dialog does) fades out, stops and runs again.
  const std::string out = r->GetSettings().audioOutput;
  ASSERT_TRUE(r->StartAudio());
  EXPECT_TRUE(WaitForCallbacks(r, 4));
  r->CloseAudio();
  EXPECT_TRUE(r->IsFadeOutDone());
  EXPECT_FALSE(r->IsStreamRunning());
  EXPECT_EQ(r->GetSettings().audioOutput, out);
}

TEST_F(Devices, UnknownNamesFallBackAndUnusableSettingsFailQuietly) {
  DeviceSettings saved;
  saved.audioInput = "Gone Input";
  saved.audioOutput = "Gone Output";
  saved.midiInput = "Gone Keyboard"; // no MIDI ports here: becomes "off"
  saved.bufferSize = 256;             // not a whole block: runs through the FIFO
  StandaloneRunner* r = Start(&saved);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetSettings().midiInput, "off");
  ASSERT_TRUE(r->StartAudio());
  EXPECT_NE(r->GetSettings().audioOutput, "Gone Output");
  EXPECT_TRUE(WaitForCallbacks(r, 8));
  std::string text;
  ASSERT_TRUE(ReadFileBytes(r->GetSettingsPath(), text, kMaxSettingsFileBytes));
  DeviceSettings back;
  ASSERT_TRUE(ParseSettingsIni(text.data(), text.size(), back));
  EXPECT_EQ(back, r->GetSettings());

  // A rate the device does not list: OpenAudio fails, nothing runs, nothing is shown.
  unsigned int in = 0, out = 0;
  ASSERT_TRUE(r->FindAudioDeviceId(false, r->GetSettings().audioOutput, out));
  r->FindAudioDeviceId(true, r->GetSettings().audioInput, in);
  EXPECT_FALSE(r->OpenAudio(in, out, 12345, 512));
  EXPECT_FALSE(r->IsStreamRunning());
  EXPECT_TRUE(alerts.empty());
}

} // namespace
} // namespace ifx
