// Windows side of the standalone program: single instance, screenshots, and the host object on
// the real DirectSound back end (a null ALSA device under the test runner).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <string>
#include <thread>

#include "app/app_files.h"
#include "app/app_win.h"
#include "app/win_text.h"
#include "app/standalone_runner.h"
#include "resources/resource.h"
#include "tests/app/app_test_support.h"
#include "tests/app/stalled_device.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"

namespace ifx {
namespace {

std::wstring Unique(const wchar_t* base) {
  return std::wstring(base) + std::to_wstring(GetCurrentProcessId());
}

HWND MakeTopLevel(const wchar_t* cls, const std::wstring& title) {
  HWND w = CreateWindowExW(0, cls, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&msg);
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
  HWND w = CreateWindowExW(0, L"QnTwoColour", L"shot", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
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
  for (int i = 0; i < iw * ih; ++i)
    opaque = opaque && px[4 * i + 3] == 255;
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
    for (int i = 0; i < 1000 && r->GetCallbackCount() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

TEST_F(Devices, UnknownNamesFallBackToTheSystemDefaults) {
  DeviceSettings saved;
  saved.audioInput = "Gone Input";
  saved.audioOutput = "Gone Output";
  saved.midiInput = "Gone Keyboard"; // no MIDI ports here: becomes "off"
  saved.bufferSize = 256;            // not a whole block: runs through the FIFO
  StandaloneRunner* r = Start(&saved);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetSettings().midiInput, "off");
  ASSERT_TRUE(r->StartAudio());
  EXPECT_TRUE(alerts.empty());
  EXPECT_NE(r->GetSettings().audioOutput, "Gone Output");
  EXPECT_TRUE(WaitForCallbacks(r, 8));
  std::string text;
  ASSERT_TRUE(ReadFileBytes(r->GetSettingsPath(), text, kMaxSettingsFileBytes));
  DeviceSettings back;
  ASSERT_TRUE(ParseSettingsIni(text.data(), text.size(), back));
  EXPECT_EQ(back, r->GetSettings());
}

TEST_F(Devices, ASavedRateThatDoesNotOpenIsToldOnceAndAWorkingOneRuns) {
  DeviceSettings saved;
  saved.sampleRate = 12345; // no device offers it
  StandaloneRunner* r = Start(&saved);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->StartAudio());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Please check the audio settings");
  EXPECT_TRUE(r->IsStreamRunning());
  EXPECT_TRUE(WaitForCallbacks(r, 8));
  const std::vector<unsigned int> rates = r->GetSupportedRates();
  EXPECT_NE(std::find(rates.begin(), rates.end(), static_cast<unsigned int>(r->GetSettings().sampleRate)),
            rates.end());
  EXPECT_EQ(r->GetStartedSettings(), r->GetSettings());
  // What the user chose stays in the file until they choose again.
  std::string text;
  ASSERT_TRUE(ReadFileBytes(r->GetSettingsPath(), text, kMaxSettingsFileBytes));
  EXPECT_NE(text.find("sr=12345\n"), std::string::npos);
}

} // namespace
} // namespace ifx

namespace ifx {
namespace {

class Preferences : public Devices {
protected:
  HWND Open() {
    HWND dlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PREFERENCES), nullptr,
                                  PreferencesDlgProc, 0);
    return dlg;
  }
  static void Choose(HWND dlg, int id, int index) {
    SendDlgItemMessageW(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
  }
  static int Selected(HWND dlg, int id) {
    return static_cast<int>(SendDlgItemMessageW(dlg, id, CB_GETCURSEL, 0, 0));
  }
  static void Press(HWND dlg, int id) { SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
};

TEST_F(Preferences, ListsFollowTheSettingsAndChannelPairsMoveTogether) {
  DeviceSettings saved;
  saved.midiInput = "Gone Keyboard";
  saved.bufferSize = 1024;
  StandaloneRunner* r = Start(&saved);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->StartAudio());
  r->GetSettings().midiOutput = "Gone Synth"; // vanished while running
  HWND dlg = Open();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(r->GetSettings().midiOutput, "off");
  EXPECT_EQ(r->GetBackupSettings(), r->GetSettings());
  EXPECT_EQ(Selected(dlg, IDC_BUFFER_SIZE), 7); // "1024"
  EXPECT_EQ(Selected(dlg, IDC_DRIVER), 0);
  EXPECT_GE(Selected(dlg, IDC_AUDIO_OUT_DEV), 0);
  EXPECT_GE(Selected(dlg, IDC_SAMPLE_RATE), 0);

  ASSERT_GE(SendDlgItemMessageW(dlg, IDC_IN_1, CB_GETCOUNT, 0, 0), 2);
  Choose(dlg, IDC_IN_1, 1);
  EXPECT_EQ(r->GetSettings().in1, 2);
  EXPECT_EQ(r->GetSettings().in2, 3);
  Choose(dlg, IDC_IN_2, 0); // the second channel is not chosen on its own
  EXPECT_EQ(r->GetSettings().in2, 3);
  Choose(dlg, IDC_BUFFER_SIZE, 6);
  EXPECT_EQ(r->GetSettings().bufferSize, 512);
  Choose(dlg, IDC_MIDI_IN_CHAN, 16);
  EXPECT_EQ(r->GetSettings().midiInChannel, 16);

  // Applying a rate the devices do not offer: told once, and the lists show what runs instead.
  r->GetSettings().sampleRate = 12345;
  Press(dlg, IDC_APPLY);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Please check the audio settings");
  EXPECT_TRUE(r->IsStreamRunning());
  EXPECT_NE(r->GetSettings().sampleRate, 12345);
  EXPECT_GE(Selected(dlg, IDC_SAMPLE_RATE), 0);
  DestroyWindow(dlg);
}

TEST_F(Preferences, OkRestartsOnlyOnChangeAndCancelRestores) {
  StandaloneRunner* r = Start(nullptr);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->StartAudio());
  const int starts = r->GetStreamStarts();

  HWND dlg = Open();
  Press(dlg, IDOK); // nothing changed: the stream keeps running as it is
  EXPECT_EQ(r->GetStreamStarts(), starts);
  DestroyWindow(dlg);

  dlg = Open();
  const DeviceSettings before = r->GetSettings();
  Choose(dlg, IDC_MIDI_OUT_CHAN, 5);
  EXPECT_EQ(r->GetSettings().midiOutChannel, 5);
  Press(dlg, IDCANCEL);
  EXPECT_EQ(r->GetSettings(), before);
  EXPECT_EQ(r->GetStreamStarts(), starts + 1);
  DestroyWindow(dlg);

  dlg = Open();
  Choose(dlg, IDC_BUFFER_SIZE, 8); // 2048
  Press(dlg, IDC_APPLY);
  EXPECT_EQ(r->GetStreamStarts(), starts + 2);
  EXPECT_EQ(r->GetStartedSettings().bufferSize, 2048);
  Press(dlg, IDOK); // applied already: no second restart
  EXPECT_EQ(r->GetStreamStarts(), starts + 2);
  EXPECT_TRUE(WaitForCallbacks(r, 2));
  DestroyWindow(dlg);
}

// DirectSound's capture caps name four rates, 48000 not among them, though capture opens at it:
// the list holds what the devices run at, and the stream runs at the rate chosen there.
TEST_F(Preferences, TheRateListOffersWhatBothDevicesRunAt) {
  StandaloneRunner* r = Start(nullptr);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->StartAudio());
  ASSERT_FALSE(r->GetAudioInputs().empty()) << "no DirectSound capture device under this runner";
  HWND dlg = Open();
  ASSERT_NE(dlg, nullptr);
  const int n = static_cast<int>(SendDlgItemMessageW(dlg, IDC_SAMPLE_RATE, CB_GETCOUNT, 0, 0));
  int at48k = -1;
  for (int i = 0; i < n; ++i)
    if (SendDlgItemMessageW(dlg, IDC_SAMPLE_RATE, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 48000)
      at48k = i;
  ASSERT_GE(at48k, 0) << n << " rates offered, 48000 not among them";
  wchar_t text[16] = {};
  SendDlgItemMessageW(dlg, IDC_SAMPLE_RATE, CB_GETLBTEXT, static_cast<WPARAM>(at48k),
                      reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"48000");

  Choose(dlg, IDC_SAMPLE_RATE, at48k);
  Press(dlg, IDC_APPLY);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(r->GetStartedSettings().sampleRate, 48000);
  EXPECT_EQ(r->GetStreamSampleRate(), 48000.0);
  EXPECT_EQ(r->GetStartedSettings().audioInput, r->GetSettings().audioInput);
  EXPECT_TRUE(WaitForCallbacks(r, 8));
  DestroyWindow(dlg);
}

// A device that stops moving (see stalled_device.h; only under that device's runner): RtAudio
// then waits for ever in its stop and close, so each step that ends a stream runs under a
// deadline of its own.
class StalledDevice : public Preferences {
protected:
  void SetUp() override {
    fifo = test::DeviceFifo::Get();
    if (!fifo) GTEST_SKIP() << "needs the WINE_RUN_ALSA_FIFO device of tools/wine-run";
    // Streams given up by an earlier test finish now, but for one whose retry never started:
    // that can stay given up for good.
    fifo->Flow(true);
    closingBefore = StandaloneRunner::GetClosingStreams();
    Preferences::SetUp();
  }

  // Starts audio, lets it run, then stops the device: with the FIFO full and nobody reading, the
  // stream plays out what the device has already taken and stops calling back.
  void StartAndStall(StandaloneRunner*& r) {
    r = Start(nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->StartAudio());
    ASSERT_TRUE(WaitForCallbacks(r, 8)) << "the device does not run";
    ASSERT_TRUE(fifo->Fill(0));
    uint64_t last = r->GetCallbackCount();
    for (int still = 0, i = 0; still < 200; ++i) {
      ASSERT_LT(i, 3000) << "the device did not stall: " << last << " callbacks";
      Sleep(10);
      const uint64_t now = r->GetCallbackCount();
      still = now == last ? still + 1 : 0;
      last = now;
    }
  }

  // Lets the stalled device move again and waits until the streams this test gave up on it
  // have drained and closed on their own. On a busy machine a stream opened by the test may
  // never start moving (Wine's capture start loses its race, or the first callbacks are late):
  // it is given up at once and may stay given up for good, so `mayStay` of them are let be.
  bool ResumeUntilClosed(int32_t mayStay = 0) {
    fifo->Flow(true);
    for (int i = 0; i < 6000 && StandaloneRunner::GetClosingStreams() > closingBefore + mayStay; ++i)
      Sleep(10);
    return StandaloneRunner::GetClosingStreams() <= closingBefore + mayStay;
  }
  // Given up and not closed yet: the stalled stream, and perhaps streams that never moved.
  void ExpectClosing(int32_t neverMoved) {
    EXPECT_GE(StandaloneRunner::GetClosingStreams(), closingBefore + 1);
    EXPECT_LE(StandaloneRunner::GetClosingStreams(), closingBefore + 1 + neverMoved);
  }

  // Waits until nothing plays to the device any more: the program has let it go.
  bool Released() {
    uint64_t last = fifo->BytesRead();
    for (int still = 0, i = 0; i < 3000; ++i) {
      Sleep(10);
      const uint64_t now = fifo->BytesRead();
      still = now == last ? still + 1 : 0;
      last = now;
      if (still == 100) return true;
    }
    return false;
  }

  test::DeviceFifo* fifo = nullptr;
  int32_t closingBefore = 0;
};

TEST_F(StalledDevice, PreferencesOkComesBackTellsOnceAndOtherSettingsRun) {
  StandaloneRunner* r = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartAndStall(r));
  EXPECT_TRUE(r->IsStreamRunning());
  HWND dlg = nullptr;
  {
    // The user picks the output that still works, and OK restarts audio.
    test::Deadline deadline("Preferences OK on a stalled device", 60000);
    dlg = Open();
    ASSERT_NE(dlg, nullptr);
    const int other =
        static_cast<int>(SendDlgItemMessageW(dlg, IDC_AUDIO_OUT_DEV, CB_FINDSTRINGEXACT,
                                             static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"null")));
    ASSERT_GE(other, 0) << "no second output";
    Choose(dlg, IDC_AUDIO_OUT_DEV, other);
    Press(dlg, IDOK);
  }
  // One stream stalled; any other given up never moved and was opened once more, without a box.
  const int32_t neverMoved = r->GetNeverMovedStreams();
  EXPECT_EQ(r->GetAbandonedStreams(), 1 + neverMoved);
  ExpectClosing(neverMoved);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Please check the audio settings");
  EXPECT_EQ(r->GetStartedSettings().audioOutput, "null");
  EXPECT_TRUE(WaitForCallbacks(r, r->GetCallbackCount() + 8));

  // The stalled device moves again: the stream given up drains and closes on its own, and once
  // the program plays no more, it lets the device go.
  EXPECT_TRUE(ResumeUntilClosed(neverMoved));
  {
    test::Deadline deadline("closing the new stream", 60000);
    r->CloseAudio();
  }
  EXPECT_FALSE(r->IsStreamRunning());
  // A stream given up for good keeps its devices held.
  if (StandaloneRunner::GetClosingStreams() == 0) {
    EXPECT_TRUE(Released());
  }
  EXPECT_EQ(r->GetAbandonedStreams(), 1 + neverMoved);
  EXPECT_EQ(alerts.size(), 1u);
  DestroyWindow(dlg);
}

// A device that cannot move from the start: RtAudio calls back once and waits for it for ever.
// Once the runner gives that stream up, the device is let go: the same settings run again
// without a box. A retry that never moves either (Wine's capture start can lose its race again)
// is given up too: the user is told once and another configuration that works runs (the
// device's own rate, 512 frames).
TEST_F(StalledDevice, AStreamThatNeverStartsIsOpenedAgainWithoutABox) {
  DeviceSettings saved;
  saved.bufferSize = 256;
  StandaloneRunner* r = nullptr;
  // Whether the device stalls between the open and the first move is the machine's to say (see
  // StallArming): a start that did not stall is no test of this, and the device is armed again.
  test::StallArming arming;
  for (int run = 0; run < 8; ++run) {
    alerts.clear();
    r = Start(&saved);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(fifo->Fill(arming.room));
    // Lets the device go once the stream is given up (or the open has waited for it).
    struct Release {
      std::atomic<bool> done{false}, openWaited{false};
      std::thread watch;
      void Stop() {
        done.store(true);
        if (watch.joinable()) watch.join();
      }
      ~Release() { Stop(); }
    } release;
    release.watch = std::thread([&] {
      const ULONGLONG armed = GetTickCount64();
      while (!release.done.load() && r->GetAbandonedStreams() == 0) {
        if (GetTickCount64() - armed > test::kOpenWaitMs) {
          release.openWaited.store(true);
          break;
        }
        Sleep(1);
      }
      fifo->Flow(true);
    });
    {
      test::Deadline deadline("starting audio on a device that does not start", 120000);
      ASSERT_TRUE(r->StartAudio());
    }
    const bool stalled = r->GetAbandonedStreams() > 0;
    release.Stop();
    arming.After(stalled, release.openWaited.load());
    if (stalled) break;
    fifo->Flow(true);
  }
  ASSERT_GT(r->GetAbandonedStreams(), 0) << "the device moved at every start";
  EXPECT_TRUE(WaitForCallbacks(r, 8));
  EXPECT_EQ(r->GetStartedSettings(), r->GetSettings());
  EXPECT_NE(r->GetStartedSettings().audioOutput, "null");
  EXPECT_EQ(r->GetStreamStarts(), 1);
  if (r->GetAbandonedStreams() == 1) {
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(r->GetStartedSettings().sampleRate, 44100);
    EXPECT_EQ(r->GetStartedSettings().bufferSize, 256);
  } else {
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Please check the audio settings");
    const DeviceSettings& runs = r->GetStartedSettings();
    EXPECT_FALSE(runs.sampleRate == 44100 && runs.bufferSize == 256) << "the configuration that never moved";
  }
  {
    test::Deadline deadline("closing the stream that runs", 60000);
    r->CloseAudio();
  }
}

TEST_F(StalledDevice, QuitComesBackWithoutABox) {
  StandaloneRunner* r = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartAndStall(r));
  const int32_t neverMoved = r->GetNeverMovedStreams(); // before the stall: opened once more
  {
    test::Deadline deadline("quitting on a stalled device", 60000);
    StandaloneRunner::Destroy();
  }
  EXPECT_TRUE(alerts.empty());
  // The stream given up outlives the runner: once the device moves, it drains and closes
  // without touching what was freed.
  ExpectClosing(neverMoved);
  EXPECT_TRUE(ResumeUntilClosed(neverMoved));
}

} // namespace
} // namespace ifx

namespace ifx {
namespace {

struct Box {
  std::string text, caption;
};
std::vector<Box> gBoxes;
int RecordBox(HWND, const char* text, const char* caption, UINT type) {
  gBoxes.push_back({text, caption});
  return (type & MB_YESNO) ? IDNO : IDOK;
}

class MainDialog : public ::testing::Test {
protected:
  void SetUp() override {
    gBoxes.clear();
    SetMessageBoxFunc(RecordBox);
    folder = test::MakeTempFolder("dialog");
  }
  void TearDown() override {
    if (gMainDialog) DestroyWindow(gMainDialog);
    StandaloneRunner::Destroy();
    SetMessageBoxFunc(nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  std::string folder;
};

TEST_F(MainDialog, PlacesItselfAroundTheEditorAndFollowsDpi) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  HWND dlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), GetDesktopWindow(),
                                MainDlgProc, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(gMainDialog, dlg);
  RECT wr, cr;
  GetClientRect(dlg, &cr);
  EXPECT_EQ(cr.right, 1180);
  EXPECT_EQ(cr.bottom, 800);
  GetWindowRect(dlg, &wr);
  const int fw = (wr.right - wr.left) - cr.right, fh = (wr.bottom - wr.top) - cr.bottom;

  // The frame tracks the editor's scales, 0.85 to 1.5.
  MINMAXINFO mmi = {};
  SendMessageW(dlg, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  EXPECT_EQ(mmi.ptMinTrackSize.x, 1003 + fw);
  EXPECT_EQ(mmi.ptMinTrackSize.y, 680 + fh);
  EXPECT_EQ(mmi.ptMaxTrackSize.x, 1770 + fw);
  EXPECT_EQ(mmi.ptMaxTrackSize.y, 1200 + fh);

  RECT suggested = {40, 30, 400, 300};
  SendMessageW(dlg, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  GetWindowRect(dlg, &wr);
  EXPECT_EQ(wr.left, 40);
  EXPECT_EQ(wr.top, 30);
  EXPECT_EQ(wr.right - wr.left, 1770 + fw);
  EXPECT_EQ(wr.bottom - wr.top, 1200 + fh);
}

TEST_F(MainDialog, DraggingTheFrameKeepsTheEditorsShape) {
  ASSERT_NE(test::MakeRunner(folder), nullptr);
  HWND dlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), GetDesktopWindow(),
                                MainDlgProc, 0);
  ASSERT_NE(dlg, nullptr);
  RECT wr, cr;
  GetWindowRect(dlg, &wr);
  GetClientRect(dlg, &cr);
  const int fw = (wr.right - wr.left) - cr.right, fh = (wr.bottom - wr.top) - cr.bottom;
  // The edge dragged decides the size and the other side follows; the far side stays put.
  const struct {
    WPARAM edge;
    int dw, dh;     // what the drag asks for, client pixels
    int w, h;       // the client it gets
    bool left, top; // the side that moved
  } cases[] = {
      {WMSZ_RIGHT, 236, 0, 1416, 960, false, false},
      {WMSZ_LEFT, 236, 0, 1416, 960, true, false},
      {WMSZ_BOTTOM, 0, 160, 1417, 960, false, false},
      {WMSZ_TOPLEFT, 500, 90, 1314, 890, true, true},
      {WMSZ_BOTTOMRIGHT, 2000, 2000, 1770, 1200, false, false},
      {WMSZ_RIGHT, -900, 0, 1003, 680, false, false},
  };
  for (const auto& c : cases) {
    RECT r{100, 50, 100 + 1180 + fw + c.dw, 50 + 800 + fh + c.dh};
    if (c.left) r.left = r.right - (1180 + fw + c.dw);
    if (c.top) r.top = r.bottom - (800 + fh + c.dh);
    const RECT asked = r;
    EXPECT_TRUE(SendMessageW(dlg, WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&r))) << c.edge;
    EXPECT_EQ(r.right - r.left - fw, c.w) << c.edge;
    EXPECT_EQ(r.bottom - r.top - fh, c.h) << c.edge;
    EXPECT_EQ(c.left ? r.right : r.left, c.left ? asked.right : asked.left) << c.edge;
    EXPECT_EQ(c.top ? r.bottom : r.top, c.top ? asked.bottom : asked.top) << c.edge;
  }
}

TEST_F(MainDialog, CommandsAndAccelerators) {
  ASSERT_NE(test::MakeRunner(folder), nullptr);
  HWND dlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), GetDesktopWindow(),
                                MainDlgProc, 0);
  ASSERT_NE(dlg, nullptr);

  // The Debug entries stay reachable by key only: Ctrl+Shift+S saves, Ctrl+E does nothing.
  HACCEL accel = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_ACCELERATORS));
  ACCEL table[16];
  const int n = CopyAcceleratorTableW(accel, table, 16);
  bool saveKey = false, prefsKey = false;
  for (int i = 0; i < n; ++i) {
    saveKey =
        saveKey || (table[i].cmd == ID_SAVE_SCREENSHOT && table[i].key == 'S' &&
                    (table[i].fVirt & (FCONTROL | FSHIFT | FVIRTKEY)) == (FCONTROL | FSHIFT | FVIRTKEY));
    prefsKey = prefsKey || (table[i].cmd == ID_PREFERENCES && table[i].key == VK_OEM_COMMA);
  }
  EXPECT_TRUE(saveKey);
  EXPECT_TRUE(prefsKey);

  SendMessageW(dlg, WM_COMMAND, ID_LIVE_EDIT, 0);
  EXPECT_TRUE(gBoxes.empty());

  SendMessageW(dlg, WM_COMMAND, ID_SAVE_SCREENSHOT, 0);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].caption, "Screenshot Saved");
  const std::string& text = gBoxes[0].text;
  ASSERT_EQ(text.rfind("Screenshot saved to:\n", 0), 0u);
  const std::string path = text.substr(21, text.find("\n\nOpen it?") - 21);
  EXPECT_NE(path.find("Quilloran_screenshot_"), std::string::npos);
  EXPECT_TRUE(FileExists(path));
  DeleteFileW(Utf8ToWide(path).c_str());

  SendMessageW(dlg, WM_COMMAND, ID_ABOUT, 0);
  SendMessageW(dlg, WM_COMMAND, ID_SHOW_MANUAL, 0);
  ASSERT_EQ(gBoxes.size(), 3u);
  EXPECT_EQ(gBoxes[1].caption, "Quilloran");
  EXPECT_NE(gBoxes[1].text.find("DAVRELKIN"), std::string::npos);
  EXPECT_EQ(gBoxes[2].text, "See the manual");

  // Quit ends everything: dialog, host object, message loop.
  SendMessageW(dlg, WM_COMMAND, ID_QUIT, 0);
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_EQ(gMainDialog, nullptr);
  EXPECT_EQ(StandaloneRunner::Get(), nullptr);
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

} // namespace
} // namespace ifx

namespace ifx {
namespace {

int gFetches = 0;
int gDelivered = 0;
HWND gTarget = nullptr;

LRESULT CALLBACK CountingProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APP + 7) ++gDelivered;
  return DefWindowProcW(w, msg, wp, lp);
}

// Fails twice, then hands out one message, then quits.
BOOL WINAPI FlakyFetch(LPMSG msg, HWND, UINT, UINT) {
  ++gFetches;
  if (gFetches <= 2) return -1;
  if (gFetches == 3) {
    *msg = MSG{};
    msg->hwnd = gTarget;
    msg->message = WM_APP + 7;
    return TRUE;
  }
  return 0;
}

TEST(MessageLoop, FailedFetchesAreRetriedUntilQuit) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QnCounting";
  RegisterClassW(&wc);
  gTarget = CreateWindowExW(0, L"QnCounting", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                            wc.hInstance, nullptr);
  ASSERT_NE(gTarget, nullptr);
  RunMessageLoop(nullptr, FlakyFetch);
  EXPECT_EQ(gFetches, 4);
  EXPECT_EQ(gDelivered, 1);
  DestroyWindow(gTarget);
}

} // namespace
} // namespace ifx
