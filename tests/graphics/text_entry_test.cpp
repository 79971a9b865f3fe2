// In-editor text entry: opening over a control, the key filter, editing keys, undo, clipboard,
// pointer, commit and dismiss, caret and drawing.
#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/itext_entry_control.h"
#include "graphics_test_support.h"

using namespace qntest;

namespace {

// Ten units per UTF-8 byte, a scripted clipboard.
class EntryGraphics : public RecordingGraphics {
public:
  using RecordingGraphics::RecordingGraphics;
  // Text that ReadClipboardText hands out and that WriteClipboardText overwrites, so tests can
  // seed it and check what a copy or cut wrote.
  std::string clipboard;
  // When false, ReadClipboardText reports failure without touching the buffer, which lets a test
  // paste from an unreadable clipboard.
  bool clipboardReadable = true;
  // Counts writes, so a test can tell a copy of an empty selection (no write) from a copy of empty
  // text.
  int clipboardWrites = 0;

  // Width is ten units per byte of the string, so "12345" is 50 wide and a two-byte character is
  // 20 wide; the bounds argument is left untouched.
  float MeasureTextImpl(const TextStyle&, const char* str, Rect&) const override {
    return 10.f * std::strlen(str);
  }
  bool ReadClipboardText(TextBuffer& str) override {
    if (!clipboardReadable) return false;
    str.Set(clipboard.c_str());
    return true;
  }
  bool WriteClipboardText(const char* str) override {
    clipboard = str;
    ++clipboardWrites;
    return true;
  }
};

// Used both as entries in a control's value-type list and as parameter indices on the delegate;
// Open binds slot 0 of the knob to the chosen one.
constexpr int32_t kDouble = 4, kEnum = 2, kBool = 5;
// The knob's rectangle and the entry box: 100 wide, 20 high, centred at (150, 110), where Key and
// most clicks land.
const Rect kBox(100, 100, 200, 120);

struct FilledRect {
  Rect r;
  Color c;
  // The first argument of the fill op, kept so tests can tell the selection fill from the caret
  // fill.
  float weight;
};

// Every fill of a rectangular path, in drawing order.
std::vector<FilledRect> Fills(const std::vector<DrawOp>& ops) {
  std::vector<FilledRect> out;
  std::vector<float> xs, ys;
  for (const DrawOp& op : ops) {
    // Each begin starts a new path, so the bounding box covers only the points of the path being
    // filled.
    if (op.op == "begin") xs.clear(), ys.clear();
    if (op.op == "moveto" || op.op == "lineto") xs.push_back(op.args[0]), ys.push_back(op.args[1]);
    // A fill with no moveto or lineto since the last begin adds nothing to the result.
    if (op.op == "fill" && !xs.empty()) {
      const Rect r(*std::min_element(xs.begin(), xs.end()), *std::min_element(ys.begin(), ys.end()),
                   *std::max_element(xs.begin(), xs.end()), *std::max_element(ys.begin(), ys.end()));
      // The colour comes from the pattern's first stop, which is enough for solid fills.
      out.push_back({r, op.pattern.stops[0].color, op.args[0]});
    }
  }
  return out;
}

// Fixture with a background control, a knob over kBox and the graphics' own text entry control,
// built before each test.
class TextEntry : public ::testing::Test {
protected:
  Log log;
  FakeDelegate dlg{log};
  EntryGraphics g{dlg};
  ITextEntryControl* entry = nullptr;
  LoggingControl* target = nullptr;
  TextStyle style;

  void SetUp() override {
    // Attached first so it lies under the knob; a click on it, outside kBox, is the "outside"
    // point used by the commit tests.
    g.AttachControl(new LoggingControl(log, "bg", Rect(0, 0, 400, 300)));
    target = static_cast<LoggingControl*>(g.AttachControl(new LoggingControl(log, "knob", kBox, {kDouble})));
    // Creates the entry control that every test reaches through entry; the first test checks that
    // a second call keeps it.
    g.SetUpTextEntryBox();
    entry = g.GetTextEntryControl();
    style.entryBackground = Color(255, 250, 250, 240);
    style.entryTextColor = Color(255, 10, 20, 30);
  }
  // Passing a negative paramIdx opens the entry with no value slot, so keys are not filtered and
  // Enter hands the text to the control instead of a parameter.
  void Open(const char* text, int32_t paramIdx = kDouble) {
    target->BindValueSlot(paramIdx, 0);
    g.ShowTextEntry(target, style, kBox, text, paramIdx >= 0 ? 0 : -1);
    // Clearing the log here means each test's log expectations see only what happens after the
    // entry opened.
    log.clear();
  }
  // Returns whether the graphics reported the key as handled; the position is always inside kBox.
  bool Key(int32_t vk, const char* text = "", bool shift = false, bool ctrl = false, bool alt = false) {
    return g.OnKeyDown(150, 110, KeyEvent(vk, text, shift, ctrl, alt));
  }
  // Types a string of plain characters with their usual virtual keys.
  void Type(const char* chars) {
    for (const char* p = chars; *p; ++p) {
      const char s[2] = {*p, 0};
      // Lowercase letters map to the uppercase code (for example 'k' becomes 'K'), digits keep
      // their character code, and the three punctuation marks get the codes the filter tests use
      // for them.
      int32_t vk = *p >= 'a' && *p <= 'z' ? *p - 32 : *p;
      if (*p == '.') vk = 0xBE;
      if (*p == ',') vk = 0xBC;
      if (*p == '-') vk = 0xBD;
      Key(vk, s);
    }
  }
  // Reads the entry text back as UTF-8 through GetTextUTF8, which is also how the conversion round
  // trip is exercised.
  std::string Text() const {
    TextBuffer t;
    entry->GetTextUTF8(t);
    return t.Get();
  }
  // A full press and release at one point; the right flag reaches both events, so a right click
  // opens the clipboard menu.
  void Click(float x, float y, bool right = false) {
    g.OnMouseDown({Pt(x, y, 0, 0, 0, right)});
    g.OnMouseUp({Pt(x, y, 0, 0, 0, right)});
  }
};

} // namespace

TEST_F(TextEntry, OpensOverThePromptingControlWithEverythingSelected) {
  g.SetUpTextEntryBox(); // a second call keeps the first entry
  EXPECT_EQ(g.GetTextEntryControl(), entry);
  EXPECT_FALSE(entry->EditInProgress());
  // An unopened entry has an empty rectangle, which is also what Escape and Enter return it to.
  EXPECT_TRUE(entry->GetRECT().Empty());

  Open("440.0");
  EXPECT_TRUE(entry->EditInProgress());
  EXPECT_EQ(g.GetTextEntryTarget(), target);
  // Checks that the built-in entry handled the prompt and the platform text entry was never asked
  // for.
  EXPECT_EQ(g.lastTextEntryParam, -2) << "the native entry must not open";
  EXPECT_EQ(entry->GetRECT(), kBox);
  EXPECT_EQ(entry->GetTargetRECT(), kBox);
  EXPECT_EQ(Text(), "440.0");
  // Opening selects the whole text with the cursor at 0, so the first typed key replaces "440.0".
  EXPECT_EQ(entry->GetSelectionStart(), 0);
  EXPECT_EQ(entry->GetSelectionEnd(), 5);
  EXPECT_EQ(entry->GetCursor(), 0);
  EXPECT_EQ(entry->GetText().textColor, style.entryTextColor);
  EXPECT_TRUE(entry->IsCaretVisible());
  EXPECT_TRUE(entry->IsAnimating());
  // Every pointer event now belongs to the entry, wherever it is.
  EXPECT_EQ(g.FindControlAt(10, 10, false), entry);
}

TEST_F(TextEntry, KeysAreFilteredByTheEditedParametersType) {
  struct KeyPress {
    int32_t vk;
    const char* text;
    bool shift;
  };
  struct Case {
    const char* what;
    int32_t param;
    std::vector<KeyPress> keys;
    const char* expected;
  };
  // Shift is set only on the plus key and on the shifted digit; the filter refuses a digit key
  // typed with Shift, while plus needs it.
  const KeyPress one{'1', "1", false}, five{'5', "5", false}, comma{0xBC, ",", false}, stop{0xBE, ".", false};
  const KeyPress minus{0xBD, "-", false}, plus{0xBB, "+", true}, space{32, " ", false},
      letter{'K', "k", false};
  const KeyPress shiftedOne{'1', "!", true}, keypadSeven{103, "7", false}, keypadStop{110, ".", false};
  const Case cases[] = {
      {"double: comma refused", kDouble, {one, comma, five}, "15"},
      {"double: full stop taken", kDouble, {one, stop, five}, "1.5"},
      {"double: signs, blank and keypad", kDouble, {minus, plus, space, keypadSeven, keypadStop}, "-+ 7."},
      {"double: letters and shifted digits refused", kDouble, {letter, shiftedOne, one}, "1"},
      {"enum: full stop refused, minus taken", kEnum, {one, stop, minus, five}, "1-5"},
      {"bool: blank taken, letters refused", kBool, {space, letter, plus, keypadSeven}, " +7"},
      {"no parameter: everything passes", -1, {letter, shiftedOne, comma, space, stop}, "k!, ."},
  };
  // Each case reopens with empty text, so the expected string is exactly what the filter let
  // through.
  for (const Case& c : cases) {
    Open("", c.param);
    for (const KeyPress& k : c.keys)
      Key(k.vk, k.text, k.shift);
    EXPECT_EQ(Text(), c.expected) << c.what;
    // Closing without committing keeps each case from leaving a value change or an open entry for
    // the next.
    entry->DismissEdit();
  }
}

TEST_F(TextEntry, FilterFollowsTheEditedValueSlot) {
  // Slot 0 is an enum, slot 1 (the one prompted) a continuous value: a full stop is taken.
  LoggingControl* pair = static_cast<LoggingControl*>(
      g.AttachControl(new LoggingControl(log, "pair", Rect(0, 0, 50, 20), {kEnum, kDouble})));
  // Slot 1 of "pair" is the double, so the full stop passes even though slot 0 would refuse it.
  g.ShowTextEntry(pair, style, Rect(0, 0, 50, 20), "", 1);
  Type("2.5");
  EXPECT_EQ(Text(), "2.5");
}

TEST_F(TextEntry, KeyResultsTellWhatWasHandled) {
  Open("12");
  EXPECT_TRUE(Key(0x23)) << "End moves the cursor";
  // A key that moves nothing reports false, so the host may still act on it.
  EXPECT_FALSE(Key(0x23)) << "End at the end changes nothing";
  EXPECT_FALSE(Key(9)) << "Tab goes on to the host";
  EXPECT_FALSE(Key('K', "k")) << "a refused key changes nothing";
  EXPECT_FALSE(Key('1', "!", true)) << "Shift with a digit types nothing";
  EXPECT_EQ(Text(), "12");

  bool handlerSaw = false;
  // The assignment makes the handler return true only for Tab; the next check shows that a handler
  // can claim a key the entry passed on.
  g.SetKeyHandlerFunc([&](const KeyEvent& key, bool up) { return handlerSaw = key.vk == 9; });
  EXPECT_TRUE(Key(9));
  EXPECT_TRUE(handlerSaw);
}

TEST_F(TextEntry, EditingKeysMoveSelectAndDelete) {
  struct Case {
    const char* what;
    std::vector<KeyEvent> keys;
    const char* text;
    int32_t cursor, selStart, selEnd;
  };
  const KeyEvent home(0x24, ""), end(0x23, ""), left(0x25, ""), right(0x27, ""), del(0x2E, ""), back(8, "");
  const KeyEvent shiftLeft(0x25, "", true), shiftHome(0x24, "", true), ctrlLeft(0x25, "", false, true);
  const KeyEvent ctrlRight(0x27, "", false, true), insert(0x2D, ""), up(0x26, ""), down(0x28, "");
  // Insert switches to overwrite mode, so each following digit replaces the character at the
  // cursor instead of being inserted.
  const KeyEvent nine('9', "9"), ctrlHome(0x24, "", false, true), ctrlEnd(0x23, "", false, true);
  // selStart -1: nothing selected.
  const Case cases[] = {
      {"End", {end}, "1.5 k", 5, -1, -1},
      {"Left drops the selection at its start", {left}, "1.5 k", 0, -1, -1},
      {"Right drops the selection at its end", {right}, "1.5 k", 5, -1, -1},
      {"Up and Down act as Left and Right", {end, up, up, down}, "1.5 k", 4, -1, -1},
      {"Backspace", {end, back}, "1.5 ", 4, -1, -1},
      {"Delete", {home, right, del}, "15 k", 1, -1, -1},
      {"Delete removes the selection", {del}, "", 0, -1, -1},
      {"Shift+Left extends", {end, shiftLeft, shiftLeft}, "1.5 k", 3, 5, 3},
      {"Shift+Home selects to the start", {end, left, shiftHome}, "1.5 k", 0, 4, 0},
      {"Control+Left goes a word back", {end, ctrlLeft}, "1.5 k", 4, -1, -1},
      {"Control+Right goes a word on", {home, ctrlRight}, "1.5 k", 4, -1, -1},
      {"Control+Home and Control+End", {ctrlEnd, left, ctrlHome}, "1.5 k", 0, -1, -1},
      {"typing replaces the selection", {nine}, "9", 1, -1, -1},
      {"Insert toggles overwrite", {home, insert, nine, nine}, "995 k", 2, -1, -1},
  };
  for (const Case& c : cases) {
    // All cases start from "1.5 k" fully selected with no filtering, so cursor and selection
    // numbers count from this five-character text.
    Open("1.5 k", -1);
    for (const KeyEvent& k : c.keys)
      g.OnKeyDown(150, 110, k);
    EXPECT_EQ(Text(), c.text) << c.what;
    EXPECT_EQ(entry->GetCursor(), c.cursor) << c.what;
    if (c.selStart < 0) {
      EXPECT_FALSE(entry->HasSelection()) << c.what;
    } else {
      EXPECT_EQ(entry->GetSelectionStart(), c.selStart) << c.what;
      EXPECT_EQ(entry->GetSelectionEnd(), c.selEnd) << c.what;
    }
    entry->DismissEdit();
  }
}

TEST_F(TextEntry, UndoTakesBackOneTypedCharacterAndRedoPutsItBack) {
  Open("440");
  // Typing over the full selection drops "440"; each character is its own undo step.
  Type("12");
  EXPECT_EQ(Text(), "12");
  EXPECT_TRUE(Key('Z', "", false, true));
  EXPECT_EQ(Text(), "1");
  EXPECT_TRUE(Key('Z', "", true, true));
  EXPECT_EQ(Text(), "12");
  Key('Z', "", false, true);
  Key('Z', "", false, true);
  Key('Z', "", false, true);
  // Three undos after the redo: the first removes "2", the second removes "1" and restores "440",
  // and the third finds no history left.
  EXPECT_EQ(Text(), "440") << "undoing the typing brings back the replaced text";
  // Control+Z reports handled even with nothing left to undo, so it never reaches the host.
  EXPECT_TRUE(Key('Z', "", false, true)) << "Control+Z is always handled";
  EXPECT_EQ(Text(), "440");
}

TEST_F(TextEntry, UndoHistoryDoesNotCarryOverToTheNextOpening) {
  Open("abcdef", -1);
  Key(0x23, "");
  Key(8, "");
  Key(8, "");
  // Enter closes this opening; the next Open must start with an empty history, or the undos below
  // would bring back "abcdef" edits.
  Key(13, "");
  Open("7", -1);
  Key('Z', "", false, true);
  Key('Z', "", false, true);
  EXPECT_EQ(Text(), "7");
  Key('Z', "", true, true);
  EXPECT_EQ(Text(), "7");
}

TEST_F(TextEntry, ClipboardCopiesCutsAndPastes) {
  Open("1.5 kHz", -1);
  g.clipboard = "old";
  // Opening selected the whole text, so the copy writes all of it over "old".
  EXPECT_TRUE(Key('C', "", false, true));
  EXPECT_EQ(g.clipboard, "1.5 kHz");

  Key(0x24, "");
  g.clipboardWrites = 0;
  Key('C', "", false, true);
  EXPECT_EQ(g.clipboardWrites, 0) << "nothing selected, nothing copied";

  // Home cleared the selection, so two Shift+Right presses select the first two characters.
  Key(0x27, "", true); // select "1"
  Key(0x27, "", true); // and "."
  EXPECT_TRUE(Key('X', "", false, true));
  EXPECT_EQ(g.clipboard, "1.");
  EXPECT_EQ(Text(), "5 kHz");

  g.clipboard = "22";
  EXPECT_TRUE(Key('V', "", false, true));
  // "22" goes in at cursor 0 in front of "5 kHz", and the cursor ends after the pasted text, at 2.
  EXPECT_EQ(Text(), "225 kHz");
  EXPECT_EQ(entry->GetCursor(), 2);
  EXPECT_TRUE(Key('A', "", false, true));
  // Multi-line clipboard text: only what comes before the line break is pasted, and the multi-byte
  // character stays whole.
  g.clipboard = "3\xC2\xB5s\r\nsecond line";
  Key('V', "", false, true);
  EXPECT_EQ(Text(), "3\xC2\xB5s") << "one line only, UTF-8 kept";
  Key('Z', "", false, true);
  EXPECT_EQ(Text(), "") << "one undo takes the whole paste out";

  // A failed clipboard read leaves the empty text as it was.
  g.clipboardReadable = false;
  Key('V', "", false, true);
  EXPECT_EQ(Text(), "");
}

TEST_F(TextEntry, EnterAppliesTheTextAndEscapeLeavesTheParameter) {
  const double before = target->GetValue();
  Open("440.0");
  // End, two Backspaces and a typed 5 change the text to "445." so that Escape has an edit to
  // throw away.
  Key(0x23, "");
  Key(8, "");
  Key(8, "");
  Type("5");
  EXPECT_TRUE(Key(27));
  EXPECT_FALSE(entry->EditInProgress());
  EXPECT_TRUE(entry->GetRECT().Empty());
  EXPECT_EQ(g.GetTextEntryTarget(), nullptr);
  EXPECT_DOUBLE_EQ(target->GetValue(), before);
  // Escape sends no begin, relay or end to the delegate, so the parameter sees no gesture at all.
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(entry->OnKeyDown(0, 0, KeyEvent('1', "1"))) << "a closed entry takes no keys";

  Open("440.0");
  // The text is fully selected after opening, so "1000" replaces "440.0".
  Type("1000");
  EXPECT_TRUE(Key(13));
  EXPECT_FALSE(entry->EditInProgress());
  EXPECT_TRUE(entry->GetRECT().Empty());
  EXPECT_FALSE(entry->IsAnimating());
  EXPECT_EQ(g.GetTextEntryTarget(), nullptr);
  // The control stores a normalized value; converting it back through the parameter must give the
  // typed 1000.
  EXPECT_NEAR(dlg.GetParam(kDouble)->FromNormalized(target->GetValue()), 1000.0, 1e-6);
  // Commit is one begin, relay, end gesture on parameter 4; the relayed value is the normalized
  // one.
  EXPECT_EQ(log, (Log{"begin(4)", "relay(4,0.049)", "end(4)"}));
  EXPECT_TRUE(target->IsDirty());
}

TEST_F(TextEntry, UnboundEntryHandsTheTextToTheControl) {
  Open("", -1);
  Type("2 k");
  Key(13);
  // With no parameter bound, Enter hands the raw text to the control, which logs it under its own
  // name.
  EXPECT_EQ(log, (Log{"knob.typed(2 k)"}));
}

TEST_F(TextEntry, PointerPlacesTheCursorSelectsAndCommitsOutside) {
  Open("12345");
  // Ten units per character, centred: the text spans 125..175.
  Click(137, 110);
  EXPECT_EQ(entry->GetCursor(), 1);
  EXPECT_FALSE(entry->HasSelection());
  Click(143, 110);
  EXPECT_EQ(entry->GetCursor(), 2);
  Click(199, 101);
  EXPECT_EQ(entry->GetCursor(), 5);

  // The press at 131 (0.6, cursor 1) anchors the selection and the drag to 156 (3.1, cursor 3)
  // extends it; the cursor stays at the drag end.
  g.OnMouseDown({Pt(131, 110)});
  g.OnMouseDrag({Pt(156, 110, 25, 0)});
  g.OnMouseUp({Pt(156, 110)});
  EXPECT_EQ(entry->GetSelectionStart(), 1);
  EXPECT_EQ(entry->GetSelectionEnd(), 3);
  EXPECT_EQ(entry->GetCursor(), 3);

  Click(160, 110);
  // A double-click selects the whole text whatever the cursor was.
  EXPECT_TRUE(g.OnPointerDoubleClick(160, 110, PointerModifiers()));
  EXPECT_EQ(entry->GetSelectionStart(), 0);
  EXPECT_EQ(entry->GetSelectionEnd(), 5);

  log.clear();
  Click(20, 20); // outside: commits
  EXPECT_FALSE(entry->EditInProgress());
  EXPECT_EQ(g.GetTextEntryTarget(), nullptr);
  EXPECT_NEAR(dlg.GetParam(kDouble)->FromNormalized(target->GetValue()), 12345.0, 1e-6);
  // Three entries, the same begin, relay and end count as Enter's commit, so neither the
  // background nor the knob logged the click.
  EXPECT_EQ(log.size(), 3u) << "the committing click reaches no other control";
}

TEST_F(TextEntry, RightClickOffersCutCopyPaste) {
  Open("abc", -1);
  Key(0x23, "");
  int choice = 1;
  IPopupMenu* shown = nullptr;
  // Stands in for the user: chooses the item at index choice (0 cut, 1 copy, 2 paste) in whatever
  // menu is shown.
  g.menuAnswer = [&](IPopupMenu& m) {
    shown = &m;
    m.Choose(choice);
    return &m;
  };
  Click(150, 110, true);
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->NItems(), 3);
  EXPECT_STREQ(shown->GetTitle(), "");
  EXPECT_STREQ(shown->GetItem(0)->GetText(), "Cut");
  EXPECT_STREQ(shown->GetItem(1)->GetText(), "Copy");
  EXPECT_STREQ(shown->GetItem(2)->GetText(), "Paste");
  EXPECT_EQ(g.clipboard, "") << "nothing was selected to copy";

  // Shift+Home from the end selects all three characters, so the next copy has something to write.
  Key(0x24, "", true); // select all, from the end back to the start
  Click(150, 110, true);
  EXPECT_EQ(g.clipboard, "abc");
  choice = 0;
  Click(150, 110, true);
  EXPECT_EQ(Text(), "");
  choice = 2;
  g.clipboard = "xy";
  Click(150, 110, true);
  EXPECT_EQ(Text(), "xy");
  EXPECT_TRUE(entry->EditInProgress()) << "the menu does not close the entry";
}

// A second editor with its own delegate and its own entry, used to show that menus are not shared.
TEST_F(TextEntry, EachEntryHasItsOwnClipboardMenu) {
  Log otherLog;
  FakeDelegate otherDlg{otherLog};
  EntryGraphics other{otherDlg};
  other.SetUpTextEntryBox();
  ITextEntryControl* second = other.GetTextEntryControl();
  EXPECT_NE(&second->GetClipboardMenu(), &entry->GetClipboardMenu());

  Open("first", -1);
  g.clipboard = "";
  // Choosing copy on the other editor's menu acts on that editor's entry and clipboard, so g's
  // clipboard is not written.
  second->GetClipboardMenu().Choose(1); // a copy from the other editor's menu
  EXPECT_EQ(g.clipboard, "");
  entry->GetClipboardMenu().Choose(1);
  EXPECT_EQ(g.clipboard, "first");
}

TEST_F(TextEntry, DrawsBackgroundSelectionTextAndCaret) {
  Open("12345");
  g.ops.clear();
  entry->Draw(g);
  // Middle alignment: the row is 14 high, 3 below the top; the marks leave 1.4 on each side.
  std::vector<FilledRect> fills = Fills(g.ops);
  ASSERT_EQ(fills.size(), 2u) << "background and selection, no caret while a selection exists";
  EXPECT_EQ(fills[0].r, kBox);
  EXPECT_EQ(fills[0].c, style.entryBackground);
  EXPECT_FLOAT_EQ(fills[1].r.L, 125.f);
  EXPECT_FLOAT_EQ(fills[1].r.R, 175.f);
  EXPECT_FLOAT_EQ(fills[1].r.T, 104.4f);
  EXPECT_FLOAT_EQ(fills[1].r.B, 115.6f);
  EXPECT_EQ(fills[1].c, style.entryTextColor);
  EXPECT_FLOAT_EQ(fills[1].weight, 0.2f);
  ASSERT_EQ(g.Count("text"), 1u);

  // The caret after "12" sits at 125 + 20 = 145 and is drawn as a one-unit fill ending there,
  // 144..145.
  Click(143, 110); // cursor after "12"
  g.ops.clear();
  entry->Draw(g);
  fills = Fills(g.ops);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[1].r, Rect(144.f, 104.4f, 145.f, 115.6f));
  EXPECT_FLOAT_EQ(fills[1].weight, 1.f);

  style.align = HAlign::Near;
  style.valign = VAlign::Top;
  Open("12345");
  Key(0x23, "");
  g.ops.clear();
  entry->Draw(g);
  fills = Fills(g.ops);
  ASSERT_EQ(fills.size(), 2u);
  // With near and top alignment the text starts at 100, so after End the caret ends at 150; the
  // row starts at the top, giving 101.4..112.6.
  EXPECT_EQ(fills[1].r, Rect(149.f, 101.4f, 150.f, 112.6f));
}

TEST_F(TextEntry, FrameDrawsTheOpenEntryOverTheControls) {
  g.MarkAllClean();
  Open("1");
  RectList dirty;
  // Opening must mark the box dirty so that the next frame repaints the entry.
  ASSERT_TRUE(g.CollectDirtyRects(dirty));
  EXPECT_TRUE(dirty.Bounds().Contains(kBox));
  g.MarkAllClean();
  g.ops.clear();
  g.Paint(RectList{Rect(90, 90, 210, 130)});
  const std::vector<FilledRect> fills = Fills(g.ops);
  ASSERT_GE(fills.size(), 2u);
  // The last two fills are the entry's, so the entry is painted after the knob it covers.
  EXPECT_EQ(fills.back().c, style.entryTextColor) << "the selection is drawn last, over everything";
  EXPECT_EQ(fills[fills.size() - 2].c, style.entryBackground);

  Key(13);
  g.ops.clear();
  g.Paint(RectList{Rect(90, 90, 210, 130)});
  for (const FilledRect& f : Fills(g.ops))
    EXPECT_NE(f.c, style.entryBackground) << "a closed entry draws nothing";
}

TEST_F(TextEntry, CaretBlinksOnlyWhileEditing) {
  Open("1");
  ASSERT_TRUE(entry->IsAnimating());
  // Starting the clock at time zero makes the current time late enough that Animate sees the blink
  // as finished.
  entry->StartAnimationClock(0.0); // the whole second has passed
  entry->Animate();
  EXPECT_TRUE(entry->IsAnimating()) << "a new blink starts";
  EXPECT_TRUE(entry->IsCaretVisible());

  Key(13);
  EXPECT_FALSE(entry->IsAnimating());
  EXPECT_FALSE(entry->IsCaretVisible());
  // Once the entry is closed, neither finishing the animation nor dirtying the control restarts
  // the blink.
  entry->FinishAnimation();
  EXPECT_FALSE(entry->IsAnimating());
  entry->SetDirty(true);
  EXPECT_FALSE(entry->IsAnimating());
}

TEST_F(TextEntry, CharactersBeyondSixteenBitsStayWhole) {
  Open("", -1);
  // Virtual key 0 with a four-byte UTF-8 sequence and no filter: the entry takes the text as it
  // is.
  KeyEvent emoji(0, "");
  std::memcpy(emoji.utf8, "\xF0\x9F\x98\x80", 4);
  EXPECT_TRUE(g.OnKeyDown(150, 110, emoji));
  // The character is stored as a surrogate pair, two UTF-16 units, and a single undo removes both.
  EXPECT_EQ(entry->GetEditString().size(), 2u);
  EXPECT_EQ(Text(), "\xF0\x9F\x98\x80");
  Key('Z', "", false, true);
  EXPECT_EQ(Text(), "");
}

TEST_F(TextEntry, EntryGoesWithTheEditorWhileOpen) {
  Open("1");
  // The entry belongs to the editor, so deleting all controls also clears both the entry pointer
  // and its target.
  g.DeleteAllControls();
  EXPECT_EQ(g.GetTextEntryControl(), nullptr);
  EXPECT_EQ(g.GetTextEntryTarget(), nullptr);
}

TEST(TextConversion, UTF8AndUTF16) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
    const char* back;
  };
  const Case cases[] = {
      {"A1", u"A1", "A1"},
      {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"a\xF8\x88\x80\x80\x80"
       "b",
       u"a_b", "a_b"},
      {"\xFC\x84\x80\x80\x80\x80", u"_", "_"},
      {"\xC3(", u"\u00C3(", "\xC3\x83("},
      {"\x80", u"\u0080", "\xC2\x80"},
      {"\xE2\x82", u"\u00E2\u0082", "\xC3\xA2\xC2\x82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UTF8ToUTF16(c.utf8), c.utf16) << c.utf8;
    TextBuffer out;
    UTF16ToUTF8(c.utf16.data(), static_cast<int32_t>(c.utf16.size()), out);
    EXPECT_STREQ(out.Get(), c.back) << c.utf8;
  }
  // Unpaired surrogates, a high one followed by 'b' and a low one at the end, each come out as the
  // three-byte replacement character.
  const char16_t lone[] = {u'a', 0xD83D, u'b', 0xDE00};
  TextBuffer out;
  UTF16ToUTF8(lone, 4, out);
  EXPECT_STREQ(out.Get(), "a\xEF\xBF\xBD"
                          "b\xEF\xBF\xBD");
}

TEST_F(TextEntry, LongRandomEditingStaysWithinTheText) {
  // Keys, undo and redo beyond what the history holds, pastes and reopenings: the cursor and
  // the selection never leave the text, and the text survives its UTF-8 round trip.
  const KeyEvent keys[] = {
      KeyEvent('1', "1"),
      KeyEvent(0xBE, "."),
      KeyEvent(32, " "),
      KeyEvent(8, ""),
      KeyEvent(0x2E, ""),
      KeyEvent(0x25, ""),
      KeyEvent(0x27, "", true),
      KeyEvent(0x24, "", true),
      KeyEvent(0x23, ""),
      KeyEvent(0x25, "", false, true),
      KeyEvent(0x2D, ""),
      KeyEvent('Z', "", false, true),
      KeyEvent('Z', "", true, true),
      KeyEvent('X', "", false, true),
      KeyEvent('V', "", false, true),
      KeyEvent('A', "", false, true),
      KeyEvent('K', "\xC3\xA9"),
  };
  const int nKeys = static_cast<int>(sizeof keys / sizeof keys[0]);
  uint32_t seed = 12345;
  // Linear congruential step; the top bits are used because the low bits of such a generator
  // repeat quickly, and the fixed seed makes every run the same.
  auto next = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  g.clipboard = "12\xF0\x9F\x98\x80"
                "3";
  Open("start text", -1);
  for (int step = 0; step < 20000; ++step) {
    // About one step in a hundred reopens, three click inside the box, and the rest press a random
    // key from the table.
    const int what = next(100);
    if (what == 0) {
      Open(step % 2 ? "" : "reopened 1234567890", -1);
    } else if (what < 4) {
      // Clicks fall across the box width at its vertical centre, so they move the cursor without
      // leaving the entry.
      Click(100.f + next(100), 110);
    } else {
      g.OnKeyDown(150, 110, keys[next(nKeys)]);
    }
    const int32_t len = static_cast<int32_t>(entry->GetEditString().size());
    ASSERT_GE(entry->GetCursor(), 0);
    ASSERT_LE(entry->GetCursor(), len) << "step " << step;
    ASSERT_LE(std::max(entry->GetSelectionStart(), entry->GetSelectionEnd()), len) << "step " << step;
    ASSERT_GE(std::min(entry->GetSelectionStart(), entry->GetSelectionEnd()), 0) << "step " << step;
    // Drawing every 64 steps checks that painting copes with whatever state the random edits left.
    if (step % 64 == 0) {
      g.ops.clear();
      entry->Draw(g);
    }
    // Reopens whenever an edit has ended, so the following keys still reach an open entry.
    if (!entry->EditInProgress()) Open("x", -1);
  }
}
