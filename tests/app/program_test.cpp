// The built program itself: command line, screenshot run and single instance.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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

struct Process {
  PROCESS_INFORMATION pi = {};
  bool Start(const std::wstring& args) {
    std::wstring cmd = L"\"" + ProgramPath() + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    return CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
  }
  // Exit code, or -1 when it has not ended within the wait.
  long Wait(DWORD ms) {
    if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<long>(code);
  }
  ~Process() {
    if (pi.hProcess) {
      if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

HWND WaitForMainDialog(DWORD pid) {
  for (int i = 0; i < 3000; ++i) {
    HWND w = FindWindowW(L"#32770", L"Quilloran");
    DWORD owner = 0;
    if (w) GetWindowThreadProcessId(w, &owner);
    if (w && owner == pid && IsWindowVisible(w)) return w;
    Sleep(10);
  }
  return nullptr;
}

TEST(Program, ScreenshotRunWritesThePngAndEnds) {
  const std::string folder = test::MakeTempFolder("program");
  const std::string path = folder + "\\shot.png";
  Process p;
  ASSERT_TRUE(p.Start(L"--screenshot " + Utf8ToWide(path)));
  EXPECT_EQ(p.Wait(60000), 0);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(path, bytes, 64u << 20));
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.compare(1, 3, "PNG"), 0);
  // Width and height of the editor area, big-endian in the header.
  auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) | static_cast<uint8_t>(bytes[at + 3]);
  };
  EXPECT_EQ(be32(16), 1180u);
  EXPECT_EQ(be32(20), 800u);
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

} // namespace
} // namespace ifx
