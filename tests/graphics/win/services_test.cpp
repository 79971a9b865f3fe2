// The native services as members of the editor window: text entry life, popup menu placement,
// message box owner, clipboard owner, dropped files and dialogs without a window.
#include <gtest/gtest.h>

#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/platform_font.h"
#include "graphics/win/igraphics_win.h"
#include "tests/graphics/graphics_test_support.h"
#include "tests/graphics/win/win_test_support.h"

using namespace ifx;
using namespace ifx::igraphics;

namespace {

// Control that logs what reaches it, so a typed text or a drop can be told apart from the relay
// entries that also land in the log.
class Field : public IControl {
public:
  Field(qntest::Log& log, const Rect& r, int32_t param) : IControl(r, param), mLog(log) {}
  void Draw(IGraphics&) override {}
  void OnUserTypedText(const char* text, int32_t) override {
    mLog.push_back(std::string("typed(") + text + ")");
  }
  void OnDrop(const char* path) override { mLog.push_back(std::string("drop(") + path + ")"); }
  qntest::Log& mLog;
};

class Delegate : public qntest::FakeDelegate {
public:
  explicit Delegate(qntest::Log& log) : FakeDelegate(log) {}
  // gain is bound to parameter 0 and free to -1, which the tests treat as no parameter. The drop
  // test relies on free covering editor point (100, 50).
  void PopulateEditor(IGraphics* g) override {
    gain = g->AttachControl(new Field(mLog, Rect(10, 20, 60, 35), 0));
    free = g->AttachControl(new Field(mLog, Rect(90, 40, 190, 60), -1));
  }
  IControl* gain = nullptr;
  IControl* free = nullptr;
};

class TestWin : public IGraphicsWin {
public:
  // A 200 × 150 editor. The scale is the factor from editor units to window pixels in the tests
  // below: at 2, every bound doubles.
  TestWin(IGEditorDelegate& dlg, float scale) : IGraphicsWin(dlg, 200, 150, 60, scale) { mVSync = false; }
};

class ServicesTest : public ::testing::Test {
public:
  // Replaces the standing editor window with a fresh context at the given scale. The pump lets the
  // opening messages run, and clearing the log leaves each test only what it causes.
  void Open(float scale) {
    // The editor window is the host's only child.
    DestroyWindow(windows.editor);
    g = std::make_unique<TestWin>(dlg, scale);
    wnd = static_cast<HWND>(g->OpenWindow(windows.host));
    ASSERT_NE(wnd, nullptr);
    Pump();
    log.clear();
  }
  // CloseWindow runs only when Open got as far as creating the context.
  void TearDown() override {
    if (g) g->CloseWindow();
    g.reset();
  }
  void Pump() { qntest::PumpMessages(); }
  HWND Entry() const { return g->GetTextEntryWindow(); }
  // Sends each UTF-16 unit as its own WM_CHAR with a repeat count of 1, so the entry's character
  // filter sees every unit separately.
  void Type(const std::wstring& chars) {
    for (wchar_t c : chars)
      SendMessageW(Entry(), WM_CHAR, c, 1);
  }
  // Reads at most 299 units of the entry's text, plus the terminator.
  std::wstring EntryText() const {
    wchar_t buf[300] = {};
    SendMessageW(Entry(), WM_GETTEXT, 300, reinterpret_cast<LPARAM>(buf));
    return buf;
  }
  // The tick that acts on Commit and Cancel.
  void Tick() { g->OnDisplayTimer(0); }

  qntest::TestWindows windows;
  qntest::Log log;
  Delegate dlg{log};
  std::unique_ptr<TestWin> g;
  HWND wnd = nullptr;
};

} // namespace

TEST_F(ServicesTest, TextEntryWindowTakesTheStyleAndBounds) {
  Open(2.f);
  struct Case {
    HAlign align;
    LONG style;
  } cases[] = {{HAlign::Near, 0x56000084}, {HAlign::Center, 0x56000085}, {HAlign::Far, 0x56000086}};
  for (const Case& c : cases) {
    TextStyle style;
    style.size = 14.f;
    style.align = c.align;
    g->CreateNativeTextEntry(0, style, Rect(10, 20, 60, 35), 9, "0.5");
    HWND edit = Entry();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetParent(edit), wnd);
    // The three expected styles differ only in their lowest bits, one step per alignment. The mask
    // clears bits 8 to 15, so only the remaining bits are compared.
    EXPECT_EQ(GetWindowLongW(edit, GWL_STYLE) & 0xFFFF00FF, c.style);
    EXPECT_EQ(GetDlgCtrlID(edit), 99);
    EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_USERDATA), LONG_PTR(0xDEADF00B));
    RECT r;
    GetWindowRect(edit, &r);
    MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&r), 2);
    // At scale 2, Rect(10, 20, 60, 35) maps to left 20 and top 40, with width 50 × 2 + 1 = 101 and
    // height 15 × 2 + 1 = 31 window pixels.
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right - r.left, 101);
    EXPECT_EQ(r.bottom - r.top, 31);
    // The length limit of 9 passes through unscaled, while the font height is the style size times
    // the scale: 14 × 2 = 28.
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 9);
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), sizeof(lf), &lf);
    EXPECT_EQ(lf.lfHeight, 28);
    DWORD from = 9, to = 9;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    // The initial text "0.5" starts fully selected, from 0 to its length 3.
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 3u);
    RECT fr{};
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&fr));
    EXPECT_EQ(fr.top, 1) << "middle: ((35 - 20) x 2 - 2 x 14) / 2";
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(g->GetTextEntryState(), TextEntryState::Editing);

    // One entry at a time.
    g->CreateNativeTextEntry(0, style, Rect(0, 0, 10, 10), 9, "x");
    // A second request while an entry is open keeps the first window, so the same handle must come
    // back.
    EXPECT_EQ(Entry(), edit);
    // Cancel only marks the entry; the window itself is destroyed by the following tick.
    g->CancelNativeTextEntry();
    Tick();
    EXPECT_EQ(Entry(), nullptr);
    EXPECT_FALSE(IsWindow(edit));
  }
}

TEST_F(ServicesTest, TextEntryUsesTheCachedFontOfTheStyle) {
  Open(2.f);
  std::unique_ptr<PlatformFont> font(g->LoadSystemFont("EntryFace", "DejaVu Sans", 0));
  ASSERT_NE(font, nullptr);
  g->CacheNativeFont("EntryFace", font.get());
  TextStyle style;
  style.SetFont("EntryFace");
  style.size = 11.f;
  // With a font cached under the style's name, the entry uses that cached face. Its height is
  // still size times scale, 11 × 2 = 22.
  g->CreateNativeTextEntry(0, style, Rect(10, 20, 60, 35), 9, "1");
  ASSERT_NE(Entry(), nullptr);
  LOGFONTW lf{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Entry(), WM_GETFONT, 0, 0)), sizeof(lf), &lf);
  EXPECT_STREQ(lf.lfFaceName, L"DejaVu Sans");
  EXPECT_EQ(lf.lfHeight, 22);
  g->CancelNativeTextEntry();
  Tick();
}

TEST_F(ServicesTest, EntryPassesOnlyCharactersTheParameterTakes) {
  Open(1.f);
  // 0x431 is a letter whose low byte is the digit 1; the 7 is rubbed out again.
  const std::wstring typed = L"a-1.5+\u0431x7\b";
  struct Case {
    int32_t param;
    const wchar_t* expected;
  } cases[] = {
      {0, L"-1.5+"},          // double
      {2, L"-15+"},           // enum
      {5, L"-15+"},           // bool
      {-1, L"a-1.5+\u0431x"}, // no parameter: everything
  };
  // No numeric parameter keeps the 0x431 unit, so the filter judges whole characters. Only the
  // double keeps the dot, and in every case the backspace still reaches the edit and removes the
  // 7.
  for (const Case& c : cases) {
    g->CreateNativeTextEntry(c.param, TextStyle(), Rect(10, 10, 100, 30), 50, "");
    ASSERT_NE(Entry(), nullptr);
    Type(typed);
    EXPECT_EQ(EntryText(), c.expected) << c.param;
    g->CancelNativeTextEntry();
    Tick();
  }
}

TEST_F(ServicesTest, ReturnAppliesEscapeDropsClickCancelsFocusLossApplies) {
  Open(1.f);
  const TextStyle style;
  struct Case {
    const char* name;
    std::function<void(ServicesTest&)> end;
    bool applied;
  } cases[] = {
      // each case types its own value, so that an applied one always changes the parameter
      {"return", [](ServicesTest& t) { SendMessageW(t.Entry(), WM_KEYDOWN, VK_RETURN, 0); }, true},
      {"enter command", [](ServicesTest& t) { SendMessageW(t.Entry(), WM_COMMAND, MAKEWPARAM(0, 1), 0); },
       true},
      {"escape", [](ServicesTest& t) { SendMessageW(t.Entry(), WM_KEYDOWN, VK_ESCAPE, 0); }, false},
      {"click in the editor",
       [](ServicesTest& t) { SendMessageW(t.wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 100)); }, false},
      {"focus elsewhere", [](ServicesTest& t) { SetFocus(t.windows.host); }, true},
      {"escape, then focus elsewhere",
       [](ServicesTest& t) {
         SendMessageW(t.Entry(), WM_KEYDOWN, VK_ESCAPE, 0);
         SetFocus(t.windows.host);
       },
       false},
  };
  int n = 0;
  // Each case opens an entry on gain, types its value and ends it one way. The entry must outlive
  // the ending event until Tick, which applies or drops the value and resets the state and target.
  // The last case shows that a cancel is not undone by a later focus loss.
  for (const Case& c : cases) {
    log.clear();
    const std::string value = "0." + std::to_string(++n) + "5"; // 0.15, 0.25, ...
    g->ShowTextEntry(dlg.gain, style, dlg.gain->GetRECT(), "0.5", 0);
    ASSERT_NE(Entry(), nullptr) << c.name;
    EXPECT_EQ(g->GetTextEntryState(), TextEntryState::Editing) << c.name;
    Type(std::wstring(value.begin(), value.end()));
    c.end(*this);

    EXPECT_NE(Entry(), nullptr) << c.name << ": the next tick closes it";
    Tick();
    EXPECT_EQ(Entry(), nullptr) << c.name;
    EXPECT_EQ(g->GetTextEntryState(), TextEntryState::None) << c.name;
    EXPECT_EQ(g->GetTextEntryTarget(), nullptr) << c.name;
    // The relayed form carries one digit more than was typed, so 0.15 is expected as
    // "relay(0,0.150)".
    const bool relayed = std::find(log.begin(), log.end(), "relay(0," + value + "0)") != log.end();
    EXPECT_EQ(relayed, c.applied) << c.name;
  }

  // Free text goes to the control as typed.
  log.clear();
  // For a control without a parameter, Return hands the text to OnUserTypedText as UTF-8, and the
  // log must then hold that entry alone, with no relay.
  g->ShowTextEntry(dlg.free, style, dlg.free->GetRECT(), "", 0);
  Type(L"B\u00e4ss");
  SendMessageW(Entry(), WM_KEYDOWN, VK_RETURN, 0);
  Tick();
  EXPECT_EQ(log, qntest::Log{"typed(B\xC3\xA4ss)"});
}

TEST_F(ServicesTest, PopupMenuOpensBelowTheBoundsAndReturnsTheChoice) {
  Open(2.f);
  IPopupMenu menu;
  menu.AddItem("One");
  menu.AddItem("Two");
  POINT origin{0, 0};
  ClientToScreen(wnd, &origin);
  RECT where{};
  qntest::ModalDriver driver(L"#32768", [&](HWND m) {
    GetWindowRect(m, &where);
    for (WORD vk : {VK_DOWN, VK_DOWN, VK_RETURN})
      qntest::MenuKey(m, vk);
  });
  bool isAsync = true;
  // ShowNativePopupMenu runs the menu modally, sets isAsync to false and returns the menu that
  // holds the choice.
  EXPECT_EQ(g->ShowNativePopupMenu(menu, Rect(10, 20, 50, 40), isAsync), &menu);
  driver.Join();
  EXPECT_FALSE(isAsync);
  EXPECT_EQ(menu.GetChosenItemIdx(), 1);
  // The menu opens at the bottom-left of the bounds in window pixels: (10 × 2, 40 × 2) = (20, 80)
  // from the client origin.
  EXPECT_EQ(where.left, origin.x + 20);
  EXPECT_EQ(where.top, origin.y + 80);
}

TEST_F(ServicesTest, MessageBoxHangsOnTheHostAndClipboardOnAWindow) {
  Open(1.f);
  EXPECT_STREQ(g->GetPlatformName(), "win32");
  // Before any message box: the editor window owns what is written.
  ASSERT_TRUE(g->WriteClipboardText("12 dB"));
  EXPECT_EQ(GetClipboardOwner(), wnd);
  TextBuffer read;
  EXPECT_TRUE(g->ReadClipboardText(read));
  EXPECT_STREQ(read.Get(), "12 dB");

  HWND owner = nullptr;
  qntest::ModalDriver driver(L"#32770", [&](HWND box) {
    owner = GetWindow(box, GW_OWNER);
    qntest::PressButton(box, IDCANCEL);
  });
  std::vector<int32_t> results;
  // ShowMessageDialog returns the pressed button and also passes it once to the completion. The
  // box's owner is the host window, not the editor.
  EXPECT_EQ(g->ShowMessageDialog("Reset all bands?", "Quilloran", MB_OKCANCEL,
                                 [&](int32_t r) { results.push_back(r); }),
            IDCANCEL);
  driver.Join();
  EXPECT_EQ(owner, windows.host);
  EXPECT_EQ(results, std::vector<int32_t>{IDCANCEL});

  ASSERT_TRUE(g->WriteClipboardFilePath("C:\\x.qnp"));
  EXPECT_EQ(GetClipboardOwner(), windows.host);
}

TEST_F(ServicesTest, DroppedFilesArriveInEditorUnits) {
  Open(2.f);
  const wchar_t path[] = L"C:\\Mixes\\kick.wav\0";
  // Builds a DROPFILES block by hand. The wide names start right after the header, and the zeroed
  // extra bytes end the name list with an empty name.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + sizeof(path) + 2);
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  header->pFiles = sizeof(DROPFILES);
  // The drop point is in window pixels: at scale 2 it is editor point (100, 50), inside free,
  // which logs the path.
  header->pt = POINT{200, 100};
  header->fWide = TRUE;
  memcpy(header + 1, path, sizeof(path));
  GlobalUnlock(block);
  EXPECT_EQ(SendMessageW(wnd, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0), 0);
  EXPECT_EQ(log, qntest::Log{"drop(C:\\Mixes\\kick.wav)"});
}

TEST_F(ServicesTest, DialogsReportThroughTheirCompletionOnce) {
  Open(1.f);
  TextBuffer file("a.png"), folder("C:\\");
  int fileCalls = 0;
  // Cancelling the file dialog still calls the completion exactly once, with an empty file and the
  // folder as given.
  qntest::ModalDriver cancelFile(L"#32770", [](HWND d) { qntest::PressButton(d, IDCANCEL); });
  g->ShowFileDialog(file, folder, 0, "png", [&](const TextBuffer& f, const TextBuffer& d) {
    ++fileCalls;
    EXPECT_STREQ(f.Get(), "");
    EXPECT_STREQ(d.Get(), "C:\\");
  });
  cancelFile.Join();
  EXPECT_EQ(fileCalls, 1);

  std::vector<Color> colors;
  Color c(200, 1, 2, 3);
  qntest::ModalDriver okColor(L"#32770", [](HWND d) {
    // The 40 put in field 706 comes back as the second colour component, while the first, 200, is
    // kept from c along with the other two.
    SetDlgItemInt(d, 706, 40, FALSE);
    qntest::PressButton(d, IDOK);
  });
  EXPECT_TRUE(g->ShowColorDialog(c, "Colour", [&](const Color& x) { colors.push_back(x); }));
  okColor.Join();
  EXPECT_EQ(colors, std::vector<Color>{Color(200, 40, 2, 3)});

  // Without a window nothing is shown.
  g->CloseWindow();
  // Without a window, the file dialog still empties the file buffer but never calls the
  // completion, and the colour dialog returns false without calling it.
  file.Set("b.png");
  g->ShowFileDialog(file, folder, 0, "png", [&](const TextBuffer&, const TextBuffer&) { ++fileCalls; });
  EXPECT_STREQ(file.Get(), "");
  EXPECT_EQ(fileCalls, 1);
  EXPECT_FALSE(g->ShowColorDialog(c, "x", [&](const Color& x) { colors.push_back(x); }));
  EXPECT_EQ(colors.size(), 1u);
}
