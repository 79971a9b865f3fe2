// Message boxes, file, folder and colour dialogs, clipboard and shell services, each driven
// from a second thread while the test thread sits in the modal call.
#include <gtest/gtest.h>

#include <windows.h>
// after windows.h
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "core/win_text.h"
#include "graphics/win/win_services.h"
#include "tests/graphics/win/win_test_support.h"

using namespace ifx;
using namespace ifx::igraphics;
using qntest::DialogText;
using qntest::ModalDriver;
using qntest::PressButton;
using qntest::TestWindows;
using qntest::WindowText;

namespace {

constexpr int kFileNameField = 0x47C; // cmb13, the file name box of the file dialogs
constexpr int kFileTypeField = 0x470; // cmb1, the file type list
constexpr int kMessageText = 0xFFFF;  // the static text of a message box

// Converts through TextBuffer, the same way the services fill their TextBuffers, so expected
// values compare byte for byte with what they store.
std::string Utf8(const std::wstring& w) {
  TextBuffer t;
  t.SetFromWide(w.c_str());
  return t.Get();
}

// A fresh folder in the temporary folder, with a final backslash.
std::wstring MakeTempFolder(const wchar_t* name) {
  // The return values of GetTempPathW and CreateDirectoryW are ignored, so a folder left by an
  // earlier run is reused as it is.
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring dir = std::wstring(tmp) + name + L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

// Creates or truncates an empty file and closes the handle at once; only the file's existence
// matters, so the Open dialog accepts the name typed into it.
void Touch(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(f);
}

// The red, green and blue fields of the colour dialog.
void SetColorFields(HWND dialog, int r, int g, int b) {
  SetDlgItemInt(dialog, 706, r, FALSE);
  SetDlgItemInt(dialog, 707, g, FALSE);
  SetDlgItemInt(dialog, 708, b, FALSE);
}

// The file name control may be a combo box with an Edit child; the text goes into that child when
// there is one and otherwise into the box itself.
void SetFileName(HWND dialog, const std::wstring& name) {
  HWND box = GetDlgItem(dialog, kFileNameField);
  HWND edit = FindWindowExW(box, nullptr, L"Edit", nullptr);
  SetWindowTextW(edit ? edit : box, name.c_str());
}

} // namespace

// ---- Message box and the main window ------------------------------------------------------

TEST(MessageBox, HangsOnTheTopmostAncestorAndReturnsTheButton) {
  // The inner window is a child of the editor, which TestWindows places under the host, so
  // FindMainWindow has to climb two levels to reach the topmost ancestor.
  TestWindows windows;
  HWND inner = CreateWindowExW(0, L"QnTestEditor", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, windows.editor,
                               nullptr, nullptr, nullptr);
  HWND main = nullptr;
  TextBuffer className;
  DWORD pid = 0;
  EXPECT_EQ(FindMainWindow(main, inner, className, pid), windows.host);
  EXPECT_EQ(main, windows.host);
  EXPECT_STREQ(className.Get(), "QnTestHost");

  // Without a parent the remembered class name finds the window again.
  HWND again = nullptr;
  // With no parent to climb from, the search relies on the class name stored in className by the
  // call above; it also fills pid with the owning process.
  EXPECT_EQ(FindMainWindow(again, nullptr, className, pid), windows.host);
  EXPECT_EQ(pid, GetCurrentProcessId());
  // A main window that went away is looked for afresh.
  HWND dead = inner;
  DestroyWindow(inner);
  // dead holds a destroyed handle, and the call still returns the host, so a stale main window is
  // replaced rather than returned.
  EXPECT_EQ(FindMainWindow(dead, nullptr, className, pid), windows.host);

  std::wstring text, caption;
  HWND owner = nullptr;
  // The driver waits on its own thread for a window of the standard dialog class, because
  // RunMessageBox blocks in its modal loop until a button is pressed.
  ModalDriver driver(L"#32770", [&](HWND box) {
    text = DialogText(box, kMessageText);
    caption = WindowText(box);
    owner = GetWindow(box, GW_OWNER);
    PressButton(box, IDNO);
  });
  // The text and caption go in as UTF-8; the en dash bytes must come out as the single wide
  // character checked below.
  EXPECT_EQ(RunMessageBox(main, "Delete band 3 \xE2\x80\x93 sure?", "Quilloran", MB_YESNO), IDNO);
  // Join before reading text, caption and owner, since the lambda writes them on the driver's
  // thread.
  driver.Join();
  EXPECT_EQ(text, L"Delete band 3 \u2013 sure?");
  EXPECT_EQ(caption, L"Quilloran");
  EXPECT_EQ(owner, windows.host);
}

// ---- File dialog -------------------------------------------------------------------------

TEST(FileDialog, OpenReturnsThePathAndItsFolder) {
  // Mode 0 opens an existing file; the folder name holds a non-ASCII character to exercise the
  // UTF-8 and wide conversions both ways.
  TestWindows windows;
  const std::wstring dir = MakeTempFolder(L"qn dialogs \u00e9");
  Touch(dir + L"y.png");
  TextBuffer fileName("y.png");
  TextBuffer folder(Utf8(dir).c_str());
  std::wstring types;
  ModalDriver driver(L"#32770", [&](HWND dialog) {
    HWND list = GetDlgItem(dialog, kFileTypeField);
    wchar_t buf[256] = {};
    // Index 0 of the type list is the first filter entry, built from the space-separated
    // extensions "png jpg" as "*.png;*.jpg".
    SendMessageW(list, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buf));
    types = buf;
    // A full path is typed, so the result does not depend on the folder the dialog started in.
    SetFileName(dialog, dir + L"y.png");
    PressButton(dialog, IDOK);
  });
  EXPECT_TRUE(RunFileDialog(windows.editor, fileName, folder, 0, "png jpg"));
  driver.Join();
  EXPECT_EQ(types, L"*.png;*.jpg");
  // fileName receives the full path, and folder receives its directory with a final backslash.
  EXPECT_EQ(fileName.Get(), Utf8(dir + L"y.png"));
  EXPECT_EQ(folder.Get(), Utf8(dir));
}

// Mode 1 saves; a typed name without an extension gets the first listed one, so "preset" becomes
// "preset.qnp" and not "preset.txt".
TEST(FileDialog, SaveAddsTheFirstExtension) {
  TestWindows windows;
  const std::wstring dir = MakeTempFolder(L"qn save");
  TextBuffer fileName("");
  TextBuffer folder(Utf8(dir).c_str());
  ModalDriver driver(L"#32770", [&](HWND dialog) {
    SetFileName(dialog, dir + L"preset");
    PressButton(dialog, IDOK);
  });
  EXPECT_TRUE(RunFileDialog(windows.editor, fileName, folder, 1, "qnp txt"));
  driver.Join();
  EXPECT_EQ(fileName.Get(), Utf8(dir + L"preset.qnp"));
  EXPECT_EQ(folder.Get(), Utf8(dir));
}

TEST(FileDialog, CancelledOrRefusedEmptiesTheFileName) {
  TestWindows windows;
  TextBuffer fileName("old.png");
  TextBuffer folder("C:\\keep\\");
  ModalDriver driver(L"#32770", [](HWND dialog) { PressButton(dialog, IDCANCEL); });
  EXPECT_FALSE(RunFileDialog(windows.editor, fileName, folder, 0, "png"));
  driver.Join();
  // Found shows the dialog really appeared, so the false result came from Cancel and not from a
  // refusal before showing.
  EXPECT_TRUE(driver.Found());
  EXPECT_STREQ(fileName.Get(), "");
  // The folder keeps its old value on cancel; only the file name is emptied.
  EXPECT_STREQ(folder.Get(), "C:\\keep\\");

  // Refused without showing anything: no window, a default extension over 15 characters, a
  // filter over 256 units.
  std::string many;
  // Thirty repetitions of "ext " give thirty extensions, enough for the filter built from them to
  // pass the 256-unit limit named above.
  for (int i = 0; i < 30; ++i)
    many += "ext ";
  const struct {
    HWND owner;
    std::string ext;
  } refused[] = {{nullptr, "png"}, {windows.editor, "abcdefghijklmnop"}, {windows.editor, many}};
  for (const auto& r : refused) {
    // The name is reset each time, so the empty name checked below comes from that case's refusal.
    fileName.Set("old.png");
    EXPECT_FALSE(RunFileDialog(r.owner, fileName, folder, 0, r.ext.c_str())) << r.ext;
    EXPECT_STREQ(fileName.Get(), "");
    // No driver runs in this loop, so a shown dialog would stall the test; finding no dialog
    // window confirms nothing appeared.
    EXPECT_EQ(qntest::FindOwnWindow(L"#32770"), nullptr);
  }
}

// ---- Folder dialog -------------------------------------------------------------------------

TEST(FolderDialog, ConfirmedFolderEndsWithABackslash) {
  TestWindows windows;
  // The folder tree does not reach into the (hidden) temporary folder.
  const std::wstring bare = L"C:\\qn folder \u00e9";
  CreateDirectoryW(bare.c_str(), nullptr);
  const std::wstring dir = bare + L"\\";
  TextBuffer folder("C:\\old\\");
  ModalDriver driver(L"#32770", [&](HWND dialog) {
    // With TRUE as wParam the lParam is read as a path string, selecting the folder without
    // clicking through the tree.
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(bare.c_str()));
    PressButton(dialog, IDOK);
  });
  EXPECT_TRUE(RunFolderDialog(windows.editor, folder));
  driver.Join();
  EXPECT_EQ(folder.Get(), Utf8(dir));

  // folder holds the confirmed path at this point, so the empty string after cancelling shows that
  // cancel clears it.
  ModalDriver cancel(L"#32770", [](HWND dialog) { PressButton(dialog, IDCANCEL); });
  EXPECT_FALSE(RunFolderDialog(windows.editor, folder));
  cancel.Join();
  EXPECT_STREQ(folder.Get(), "");
}

// ---- Colour dialog -------------------------------------------------------------------------

TEST(ColorDialog, PromptTitleAndChosenColourKeepingAlpha) {
  TestWindows windows;
  // The first component is the one kept across the dialog: the three fields typed below replace
  // only the other three.
  Color color(128, 200, 100, 50);
  std::wstring title;
  ModalDriver driver(L"#32770", [&](HWND dialog) {
    title = WindowText(dialog);
    SetColorFields(dialog, 10, 20, 30);
    PressButton(dialog, IDOK);
  });
  // The prompt is passed as UTF-8 and becomes the window title, checked below as a wide string.
  EXPECT_TRUE(RunColorDialog(windows.editor, color, "Band colour \xC3\xA9"));
  driver.Join();
  EXPECT_EQ(title, L"Band colour \u00e9");
  EXPECT_EQ(color, Color(128, 10, 20, 30));

  // Confirmed at once: the dialog started on the colour given.
  Color start(255, 1, 2, 3);
  // Pressing OK without touching the fields returns the starting colour, which shows the dialog
  // opened on the colour given.
  ModalDriver ok(L"#32770", [](HWND dialog) { PressButton(dialog, IDOK); });
  EXPECT_TRUE(RunColorDialog(windows.editor, start, ""));
  ok.Join();
  EXPECT_EQ(start, Color(255, 1, 2, 3));

  // Fields changed before Cancel must not reach color, which keeps the value from the first run.
  ModalDriver cancel(L"#32770", [](HWND dialog) {
    SetColorFields(dialog, 90, 90, 90);
    PressButton(dialog, IDCANCEL);
  });
  EXPECT_FALSE(RunColorDialog(windows.editor, color, "x"));
  cancel.Join();
  EXPECT_EQ(color, Color(128, 10, 20, 30));
  // No driver waits here, so a shown dialog would stall the test; the null owner makes it return
  // false without showing one.
  EXPECT_FALSE(RunColorDialog(nullptr, color, "x"));
}

// ---- Clipboard ---------------------------------------------------------------------------

TEST(Clipboard, TextRoundTripAndEmptyText) {
  TestWindows windows;
  // The literal is split because a hex escape takes every following hex digit, so "\x9Fe" would
  // not end at 9F.
  const char* text = "Gr\xC3\xBC\xC3\x9F"
                     "e \xE2\x82\xAC 12.5 dB";
  ASSERT_TRUE(WriteClipboardUtf8(windows.editor, text));
  EXPECT_EQ(GetClipboardOwner(), windows.editor);
  // read starts with "stale" so the check below proves it was overwritten.
  TextBuffer read("stale");
  EXPECT_TRUE(ReadClipboardUtf8(read));
  EXPECT_STREQ(read.Get(), text);

  // Writing empty text succeeds yet leaves no text format, so the following read fails and empties
  // its buffer.
  EXPECT_TRUE(WriteClipboardUtf8(windows.editor, ""));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  read.Set("stale");
  EXPECT_FALSE(ReadClipboardUtf8(read));
  EXPECT_STREQ(read.Get(), "");
}

TEST(Clipboard, FilePathAsDropFiles) {
  TestWindows windows;
  ASSERT_TRUE(WriteClipboardUtf8(windows.editor, "before"));
  // An empty path is refused before the clipboard is touched, so the text written just above
  // survives.
  EXPECT_FALSE(WriteClipboardPath(windows.editor, ""));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << "a refused path leaves the clipboard alone";

  // A path write replaces the clipboard contents, which is why the text format is gone afterwards.
  ASSERT_TRUE(WriteClipboardPath(windows.editor, "C:\\Presets\\T\xC3\xB6ne.qnp"));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_TRUE(OpenClipboard(windows.editor));
  HANDLE data = GetClipboardData(CF_HDROP);
  ASSERT_NE(data, nullptr);
  const auto* header = static_cast<const DROPFILES*>(GlobalLock(data));
  ASSERT_NE(header, nullptr);
  // 20 is the size of DROPFILES (offset DWORD, POINT of two LONGs, two BOOLs), so the path starts
  // right after the header.
  EXPECT_EQ(header->pFiles, 20u);
  EXPECT_TRUE(header->fNC);
  EXPECT_TRUE(header->fWide);
  const auto* path = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(header) + 20);
  EXPECT_EQ(std::wstring(path), L"C:\\Presets\\T\u00f6ne.qnp");
  // The unit after the path's terminator is also zero: the empty entry that ends the file list.
  EXPECT_EQ(path[wcslen(path) + 1], 0);
  GlobalUnlock(data);
  // Index 0xFFFFFFFF asks for the number of files rather than a name; exactly one is listed.
  EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(data), 0xFFFFFFFF, nullptr, 0), 1u);
  CloseClipboard();
}

// ---- Links and the file browser ------------------------------------------------------------

namespace {

// State shared by the two fakes below; each case resets it, sets connected and result, then reads
// checks and calls.
struct ShellLog {
  BOOL connected = TRUE;
  INT_PTR result = 42;
  int checks = 0;
  std::vector<std::wstring> calls; // "hwnd|verb|file|params|dir|show"
} gShell;

// Counts each connection check and reports gShell.connected, clearing the flags when a pointer is
// given.
BOOL WINAPI FakeConnected(LPDWORD flags, DWORD) {
  ++gShell.checks;
  if (flags) *flags = 0;
  return gShell.connected;
}

// Records each call as one line, with the window handle as an integer and null strings as
// "<null>", then returns gShell.result cast to the handle type.
HINSTANCE WINAPI FakeExecute(HWND w, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show) {
  auto s = [](LPCWSTR t) { return t ? std::wstring(t) : std::wstring(L"<null>"); };
  gShell.calls.push_back(std::to_wstring(reinterpret_cast<INT_PTR>(w)) + L"|" + s(verb) + L"|" + s(file) +
                         L"|" + s(params) + L"|" + s(dir) + L"|" + std::to_wstring(show));
  return reinterpret_cast<HINSTANCE>(gShell.result);
}

// Passing this pair to OpenLinkWith and RevealPathWith lets the tests observe shell calls without
// opening anything.
const ShellFunctions kFakeShell{FakeConnected, FakeExecute};

} // namespace

// The cases fix the order: confirm first, then check the connection, then open. "declined" makes
// no check; result 2 counts as failure and shows the error, while 33 and 42 succeed.
TEST(OpenLink, AsksChecksTheConnectionOpensOrReports) {
  TestWindows windows;
  const std::wstring w = std::to_wstring(reinterpret_cast<INT_PTR>(windows.editor));
  const char* url = "https://example.com/help?a=1&b=2";
  struct Case {
    const char* name;
    const char* confirm;
    int answer; // button pressed on the confirmation, 0 none
    BOOL connected;
    INT_PTR result;
    const char* error;
    bool expected;
    int checks;
    bool opened;
    bool errorShown;
  } cases[] = {
      {"declined", "Open the manual?", IDNO, TRUE, 42, "Offline", false, 0, false, false},
      {"confirmed", "Open the manual?", IDYES, TRUE, 42, "Offline", true, 1, true, false},
      {"no confirmation", nullptr, 0, TRUE, 33, nullptr, true, 1, true, false},
      {"offline", nullptr, 0, FALSE, 42, "Offline", false, 1, false, true},
      {"shell failed", nullptr, 0, TRUE, 2, "Offline", false, 1, true, true},
      {"offline, silent", nullptr, 0, FALSE, 42, nullptr, false, 1, false, false},
  };
  for (const Case& c : cases) {
    gShell = ShellLog();
    gShell.connected = c.connected;
    gShell.result = c.result;
    std::vector<std::wstring> boxes; // "caption: text"
    // A confirmation box comes first when c.confirm is set, then an error box when one is
    // expected, so zero, one or two boxes appear.
    const int boxCount = (c.confirm ? 1 : 0) + (c.errorShown ? 1 : 0);
    std::vector<ModalDriver*> drivers;
    // One driver per box, in order; each waits for the box to appear.
    std::thread chain([&] {
      for (int i = 0; i < boxCount; ++i) {
        HWND box = nullptr;
        // Polls up to 1000 times at 10 ms; giving up returns early and leaves boxes short, which
        // fails the comparison below.
        for (int k = 0; k < 1000 && !box; ++k) {
          box = qntest::FindOwnWindow(L"#32770");
          if (!box) Sleep(10);
        }
        if (!box) return;
        Sleep(30);
        boxes.push_back(WindowText(box) + L": " + DialogText(box, kMessageText));
        const bool isConfirm = c.confirm && i == 0;
        // Only the first box of a case with a confirmation gets the chosen answer; any error box
        // is dismissed with OK.
        PressButton(box, isConfirm ? c.answer : IDOK);
        // Waits for the box to close, so the next search cannot find the same box again.
        for (int k = 0; k < 300 && IsWindow(box); ++k)
          Sleep(10);
      }
    });
    EXPECT_EQ(OpenLinkWith(kFakeShell, windows.editor, url, "Help", c.confirm, c.error), c.expected)
        << c.name;
    chain.join();
    EXPECT_EQ(gShell.checks, c.checks) << c.name;
    std::vector<std::wstring> expectedCalls;
    // The URL reaches the shell unchanged, ampersands included, with the editor window as owner,
    // null parameters and folder, and show 1.
    if (c.opened) expectedCalls.push_back(w + L"|open|https://example.com/help?a=1&b=2|<null>|<null>|1");
    EXPECT_EQ(gShell.calls, expectedCalls) << c.name;
    std::vector<std::wstring> expectedBoxes;
    if (c.confirm) expectedBoxes.push_back(L"Help: Open the manual?");
    if (c.errorShown) expectedBoxes.push_back(L"Help: Offline");
    EXPECT_EQ(boxes, expectedBoxes) << c.name;
  }
}

TEST(RevealInFileBrowser, ExplorerGetsTheQuotedPath) {
  wchar_t sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  // The system folder with a final backslash is the working folder expected in every shell call.
  const std::wstring dir = std::wstring(sys) + L"\\";
  struct Case {
    const char* path;
    bool select;
    INT_PTR result;
    bool expected;
    std::wstring params; // empty: no call
  } cases[] = {
      {"C:\\Mixes\\B\xC3\xA4ss.wav", true, 42, true, L"/select,\"C:\\Mixes\\B\u00e4ss.wav\""},
      {"C:\\Mixes", false, 42, true, L"\"C:\\Mixes\""},
      {"C:\\Mixes", false, 32, false, L"\"C:\\Mixes\""},
      {"", true, 42, false, L""},
  };
  for (const Case& c : cases) {
    gShell = ShellLog();
    gShell.result = c.result;
    EXPECT_EQ(RevealPathWith(kFakeShell, c.path, c.select), c.expected) << c.path;
    std::vector<std::wstring> expected;
    // Explorer is started with no owner window; the path is quoted, and selecting prefixes
    // "/select," as in the first case. A result of 32 counts as failure, and an empty path makes
    // no call.
    if (!c.params.empty()) expected.push_back(L"0|open|explorer.exe|" + c.params + L"|" + dir + L"|1");
    EXPECT_EQ(gShell.calls, expected) << c.path;
  }
}

// Six units leave room for five characters and the terminator: "abcdef" needs seven and fails, and
// the emoji's surrogate pair plus "xyz" fills exactly five.
TEST(WideText, FixedBufferGetsAllOrNothing) {
  wchar_t buf[6];
  struct Case {
    const char* text;
    int32_t units;
    bool ok;
    const wchar_t* expected;
  } cases[] = {
      {"abcde", 6, true, L"abcde"},
      {"abcdef", 6, false, L""},
      {"\xC3\xA9t\xC3\xA9", 6, true, L"\u00e9t\u00e9"},
      {"\xF0\x9F\x8E\xB5xyz", 6, true, L"\U0001F3B5xyz"}, // a surrogate pair takes two units
      {"\xF0\x9F\x8E\xB5xyzw", 6, false, L""},
      {"bad \xC3", 6, false, L""},
      {"", 6, true, L""},
  };
  for (const Case& c : cases) {
    // Filling with '#' shows the buffer is always written: each failing case must leave an empty
    // string, not leftovers.
    wmemset(buf, L'#', 6);
    EXPECT_EQ(Utf8ToWideFixed(c.text, buf, c.units), c.ok) << c.text;
    EXPECT_EQ(std::wstring(buf), c.expected) << c.text;
  }
}
