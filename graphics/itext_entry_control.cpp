/*
 * A one-line text entry built on the stb_textedit engine. The engine keeps cursor, selection and
 * undo records in EditState, and reads and edits the control's UTF-16 string through the callbacks
 * LayoutRow, GetCharWidth, GetChar, DeleteChars and InsertChars. Both edit callbacks rebuild
 * mCharWidths, so widths always match the text. Every state change passes through Edit, which
 * clamps the engine state and marks the control dirty only on a real change. CreateTextEntry opens
 * an edit, pointer and key handlers turn events into engine calls, and CommitEntry or DismissEdit
 * close it and report to the IGraphics context.
 */
#include "graphics/itext_entry_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/editor_delegate.h"
#include "core/param.h"
#include "core/utf8.h"
#include "graphics/igraphics.h"
#include "graphics/key_codes.h"

// ---- Editing engine configuration ---------------------------------------------------------------
//
// Key codes: a character is its code point; any other key is kKeyDown + its virtual-key code.
// Shift, Control and Alt add their bits. Only codes without kKeyDown and kControl insert text.

namespace {
constexpr uint32_t kKeyDown = 0x80000000u;
constexpr uint32_t kShiftBit = 0x40000000u;
constexpr uint32_t kControlBit = 0x20000000u;
constexpr uint32_t kAltBit = 0x10000000u;
constexpr uint32_t kCodeMask = 0x0FFFFFFFu;

// Returns -1 for any code the engine must not insert: a non-character key, a Control chord, or
// code 0.
int KeyToText(uint32_t key) {
  if (key & (kKeyDown | kControlBit)) return -1;
  const uint32_t c = key & kCodeMask;
  return c ? static_cast<int>(c) : -1;
}
} // namespace

#define STB_TEXTEDIT_CHARTYPE char16_t
#define STB_TEXTEDIT_POSITIONTYPE int
#define STB_TEXTEDIT_KEYTYPE uint32_t
// The engine's undo history holds at most this many records and this many stored characters.
#define STB_TEXTEDIT_UNDOSTATECOUNT 99
#define STB_TEXTEDIT_UNDOCHARCOUNT 999
#define STB_TEXTEDIT_STRING ::ifx::igraphics::ITextEntryControl

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include "stb_textedit.h" // the state and row records

namespace {
// Translates the control's Row into the engine's row record; the engine calls it through
// STB_TEXTEDIT_LAYOUTROW to place clicks and vertical moves.
void LayoutRowFor(StbTexteditRow* row, ifx::igraphics::ITextEntryControl* c, int start) {
  const ifx::igraphics::ITextEntryControl::Row r = c->LayoutRow(start);
  row->x0 = r.x0;
  row->x1 = r.x1;
  row->baseline_y_delta = r.baselineStep;
  row->ymin = r.ymin;
  row->ymax = r.ymax;
  row->num_chars = r.numChars;
}
bool IsBlank(char16_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
} // namespace

#define STB_TEXTEDIT_STRINGLEN(obj) static_cast<int>((obj)->GetEditString().size())
#define STB_TEXTEDIT_LAYOUTROW(r, obj, n) LayoutRowFor((r), (obj), (n))
// The engine asks for the i-th character of the row that starts at n, so the absolute index is n +
// i.
#define STB_TEXTEDIT_GETWIDTH(obj, n, i) (obj)->GetCharWidth((n) + (i))
#define STB_TEXTEDIT_KEYTOTEXT(k) KeyToText(k)
#define STB_TEXTEDIT_GETCHAR(obj, i) (obj)->GetChar(i)
#define STB_TEXTEDIT_NEWLINE u'\n'
#define STB_TEXTEDIT_IS_SPACE(ch) IsBlank(ch)
#define STB_TEXTEDIT_DELETECHARS(obj, i, n) (obj)->DeleteChars((i), (n))
// The comma expression reports success to the engine every time, because InsertChars clamps
// instead of failing.
#define STB_TEXTEDIT_INSERTCHARS(obj, i, c, n) ((obj)->InsertChars((i), (c), (n)), 1)

// Each key is kKeyDown plus a virtual-key code, with kControlBit added for text start/end and word
// moves. For example, Shift+Left arrives from OnKeyDown as K_LEFT | K_SHIFT, and Control+Left
// arrives as K_WORDLEFT.
#define STB_TEXTEDIT_K_SHIFT 0x40000000u
#define STB_TEXTEDIT_K_LEFT 0x80000025u
#define STB_TEXTEDIT_K_RIGHT 0x80000027u
#define STB_TEXTEDIT_K_UP 0x80000026u
#define STB_TEXTEDIT_K_DOWN 0x80000028u
#define STB_TEXTEDIT_K_LINESTART 0x80000024u
#define STB_TEXTEDIT_K_LINEEND 0x80000023u
#define STB_TEXTEDIT_K_TEXTSTART 0xA0000024u
#define STB_TEXTEDIT_K_TEXTEND 0xA0000023u
#define STB_TEXTEDIT_K_WORDLEFT 0xA0000025u
#define STB_TEXTEDIT_K_WORDRIGHT 0xA0000027u
#define STB_TEXTEDIT_K_DELETE 0x8000002Eu
#define STB_TEXTEDIT_K_BACKSPACE 0x80000008u
#define STB_TEXTEDIT_K_INSERT 0x8000002Du
#define STB_TEXTEDIT_K_UNDO 0x2000007Au
#define STB_TEXTEDIT_K_REDO 0x6000007Au
// No page keys in a one-line entry: codes that no key produces.
#define STB_TEXTEDIT_K_PGUP 0x8FFFFF01u
#define STB_TEXTEDIT_K_PGDOWN 0x8FFFFF02u

#define STB_TEXTEDIT_IMPLEMENTATION
#include "stb_textedit.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace ifx {
namespace igraphics {

// Wraps the engine state so that the header does not need the stb types.
struct ITextEntryControl::EditState {
  STB_TexteditState stb;
};

// ---- Text conversion ------------------------------------------------------------------------------

namespace {
// The old 5- and 6-byte forms (lead 0xF8..0xFD and all its continuation bytes): their length,
// or 0.
int32_t LongFormLength(const unsigned char* s) {
  // Lead 0xF8..0xFB means 5 bytes, 0xFC..0xFD means 6, and anything else means 0.
  const int32_t n = s[0] >= 0xF8 && s[0] < 0xFC ? 5 : (s[0] >= 0xFC && s[0] < 0xFE ? 6 : 0);
  for (int32_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0u) != 0x80u) return 0; // also stops at the terminating NUL
  return n;
}
} // namespace

// Returns the byte length of the next character and sets cp to its code point. It returns 0 at the
// end or on null. Malformed long forms become '_' and consume all their bytes, e.g. F8 88 80 80 80
// gives 5 and '_'.
int32_t DecodeUTF8(const char* str, uint32_t& cp) {
  cp = 0;
  if (!str || !*str) return 0;
  const Utf8Step step = DecodeUtf8(str);
  if (step.status == Utf8Status::kOk) {
    cp = step.cp;
    return step.length;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(str);
  if (const int32_t n = LongFormLength(s)) {
    cp = '_';
    return n;
  }
  cp = s[0]; // a byte that starts no character stands for itself
  return 1;
}

std::u16string UTF8ToUTF16(const char* str) {
  std::u16string out;
  if (!str) return out;
  uint32_t cp = 0;
  // The loop stops at the terminating NUL, where DecodeUTF8 returns 0.
  for (int32_t n = DecodeUTF8(str, cp); n > 0; str += n, n = DecodeUTF8(str, cp))
    AppendUtf16(out, cp);
  return out;
}

void UTF16ToUTF8(const char16_t* str, int32_t n, TextBuffer& out) {
  // A count of zero or below converts nothing and gives an empty string.
  out.Set(Utf8FromUtf16(str, n > 0 ? static_cast<size_t>(n) : 0).c_str());
}

// ---- Construction ----------------------------------------------------------------------------------

ITextEntryControl::ITextEntryControl()
    : IControl(Rect(), -1, [](IControl* c) { static_cast<ITextEntryControl*>(c)->StartBlink(); }),
      mState(new EditState()),
      // One menu per entry: its completion acts on this entry only.
      mClipboardMenu("", {"Cut", "Copy", "Paste"}, [this](IPopupMenu* menu) {
        // The item indices follow the order Cut, Copy, Paste given above.
        switch (menu->GetChosenItemIdx()) {
        case 0: CutSelection(); break;
        case 1: CopySelection(); break;
        case 2: Paste(); break;
        default: break;
        }
      }) {
  // The second argument puts the engine into single-line mode.
  stb_textedit_initialize_state(&mState->stb, 1);
}

ITextEntryControl::~ITextEntryControl() = default;

// ---- Engine callbacks -------------------------------------------------------------------------------
// Positions from the engine's undo records may predate the current text: every access is
// bounded by the string.

ITextEntryControl::Row ITextEntryControl::LayoutRow(int32_t start) const {
  // Lays every character from start onwards on one row. x0 and x1 are absolute, while ymin and
  // ymax are measured from the rect's top. Example with Center alignment: L = 10, R = 110 and a
  // text width of 40 give x0 = 60 - 20 = 40 and x1 = 80.
  Row r;
  const int32_t n = static_cast<int32_t>(mString.size());
  start = std::max(0, std::min(start, n));
  float w = 0.f;
  for (int32_t i = start; i < n; ++i)
    w += GetCharWidth(i);
  switch (mText.align) {
  case HAlign::Near: r.x0 = mRECT.L; break;
  case HAlign::Center: r.x0 = mRECT.MW() - w / 2.f; break;
  case HAlign::Far: r.x0 = mRECT.R - w; break;
  }
  r.x1 = r.x0 + w;
  switch (mText.valign) {
  case VAlign::Top: r.ymin = 0.f; break;
  case VAlign::Middle: r.ymin = (mRECT.H() - mText.size) / 2.f; break;
  case VAlign::Bottom: r.ymin = mRECT.H() - mText.size; break;
  }
  r.ymax = r.ymin + mText.size;
  r.baselineStep = 1.25f;
  r.numChars = n - start;
  return r;
}

float ITextEntryControl::GetCharWidth(int32_t idx) const {
  // mCharWidths is a byte buffer of floats, so the count is its size divided by sizeof(float).
  const int32_t count = mCharWidths.Size() / static_cast<int32_t>(sizeof(float));
  if (idx < 0 || idx >= count) return 0.f;
  return static_cast<const float*>(mCharWidths.Data())[idx];
}

char16_t ITextEntryControl::GetChar(int32_t idx) const {
  return (idx >= 0 && idx < static_cast<int32_t>(mString.size())) ? mString[static_cast<size_t>(idx)] : u'\0';
}

void ITextEntryControl::DeleteChars(int32_t idx, int32_t n) {
  const int32_t len = static_cast<int32_t>(mString.size());
  // Example: with len 5, idx 3 and n 10, the count is cut to 2.
  idx = std::max(0, std::min(idx, len));
  n = std::max(0, std::min(n, len - idx));
  if (n == 0) return;
  mString.erase(static_cast<size_t>(idx), static_cast<size_t>(n));
  RebuildCharWidths();
}

void ITextEntryControl::InsertChars(int32_t idx, const char16_t* chars, int32_t n) {
  if (!chars || n <= 0) return;
  const int32_t len = static_cast<int32_t>(mString.size());
  idx = std::max(0, std::min(idx, len));
  mString.insert(static_cast<size_t>(idx), chars, static_cast<size_t>(n));
  RebuildCharWidths();
}

// Each width comes from the character together with the one before it, so kerning counts.
void ITextEntryControl::RebuildCharWidths() {
  const int32_t n = static_cast<int32_t>(mString.size());
  mCharWidths.Resize(n * static_cast<int32_t>(sizeof(float)));
  const int32_t count = mCharWidths.Size() / static_cast<int32_t>(sizeof(float));
  auto* widths = static_cast<float*>(mCharWidths.Data());
  const IGraphics* g = GetUI();
  TextBuffer pair, single;
  Rect bounds;
  for (int32_t i = 0; i < count; ++i) {
    float w = 0.f;
    if (g) {
      if (i > 0) {
        UTF16ToUTF8(&mString[static_cast<size_t>(i - 1)], 2, pair);
        UTF16ToUTF8(&mString[static_cast<size_t>(i - 1)], 1, single);
        w = g->MeasureText(mText, pair.Get(), bounds) - g->MeasureText(mText, single.Get(), bounds);
      } else {
        UTF16ToUTF8(&mString[0], 1, single);
        w = g->MeasureText(mText, single.Get(), bounds);
      }
    }
    widths[i] = std::isfinite(w) ? w : 0.f;
  }
}

// Indices past the width buffer add 0, so an index beyond the text gives the width of the whole
// text.
float ITextEntryControl::TextWidthBefore(int32_t idx) const {
  float w = 0.f;
  for (int32_t i = 0; i < idx; ++i)
    w += GetCharWidth(i);
  return w;
}

// ---- State ------------------------------------------------------------------------------------------------

int32_t ITextEntryControl::GetCursor() const {
  return mState->stb.cursor;
}
int32_t ITextEntryControl::GetSelectionStart() const {
  return mState->stb.select_start;
}
int32_t ITextEntryControl::GetSelectionEnd() const {
  return mState->stb.select_end;
}
bool ITextEntryControl::IsOverwriteMode() const {
  return mState->stb.insert_mode != 0;
}

void ITextEntryControl::GetTextUTF8(TextBuffer& out) const {
  UTF16ToUTF8(mString.data(), static_cast<int32_t>(mString.size()), out);
}

// Snapshots the state and text, runs op, then clamps. It marks the control dirty (and triggers its
// action when asked) only if the text or any state field changed, and returns whether anything
// changed.
template <class F> bool ITextEntryControl::Edit(F&& op, bool triggerAction) {
  STB_TexteditState before;
  std::memcpy(&before, &mState->stb, sizeof before);
  const std::u16string text = mString;
  op(mState->stb);
  STB_TexteditState& s = mState->stb;
  stb_textedit_clamp(this, &s);
  // An empty selection sits at the cursor, never at a stale position past the text.
  if (s.select_start == s.select_end) s.select_start = s.select_end = s.cursor;
  const bool changed = text != mString || std::memcmp(&before, &s, sizeof before) != 0;
  if (changed) SetDirty(triggerAction, -1);
  return changed;
}

void ITextEntryControl::SetText(const char* str) {
  mString = UTF8ToUTF16(str);
  // Records of an earlier text would replay edits the user never made on this one.
  const unsigned char insertMode = mState->stb.insert_mode;
  stb_textedit_initialize_state(&mState->stb, 1);
  mState->stb.insert_mode = insertMode;
  RebuildCharWidths();
  SetDirty(false, -1);
}

void ITextEntryControl::SelectAll() {
  Edit([this](STB_TexteditState& s) {
    s.select_start = 0;
    s.select_end = static_cast<int>(mString.size());
  });
}

void ITextEntryControl::CopySelection() {
  const STB_TexteditState& s = mState->stb;
  const int32_t len = static_cast<int32_t>(mString.size());
  // The selection may run in either direction; the bounds are ordered and clamped to the text
  // before slicing.
  const int32_t a = std::min(len, std::max(0, std::min(s.select_start, s.select_end)));
  const int32_t b = std::min(len, std::max(s.select_start, s.select_end));
  IGraphics* g = GetUI();
  if (b <= a || !g) return;
  TextBuffer text;
  UTF16ToUTF8(mString.data() + a, b - a, text);
  g->WriteClipboardText(text.Get());
}

void ITextEntryControl::CutSelection() {
  // The copy must happen before the cut, which removes the selected text.
  CopySelection();
  Edit([this](STB_TexteditState& s) { stb_textedit_cut(this, &s); });
}

void ITextEntryControl::Paste() {
  IGraphics* g = GetUI();
  TextBuffer text;
  if (!g || !g->ReadClipboardText(text)) return;
  std::u16string chars = UTF8ToUTF16(text.Get());
  // One line: what follows a line break is not taken.
  const size_t lineEnd = chars.find_first_of(u"\r\n");
  if (lineEnd != std::u16string::npos) chars.resize(lineEnd);
  Edit([&](STB_TexteditState& s) {
    stb_textedit_paste(this, &s, chars.data(), static_cast<int>(chars.size()));
  });
}

// ---- Opening and closing ---------------------------------------------------------------------------------

void ITextEntryControl::CreateTextEntry(int32_t paramIdx, const TextStyle& style, const Rect& bounds,
                                        int32_t length, const char* str) {
  mParamIdx = paramIdx;
  mMouseIsOver = false;
  SetTargetAndDrawRECTs(bounds);
  OnResize();
  SetTextStyle(style);
  mText.textColor = style.entryTextColor;
  SetText(str);
  SelectAll();
  // SelectAll runs first, selecting the whole text; the cursor is then put at the start.
  mState->stb.cursor = 0;
  mEditing = true;
  SetDirty(true, -1); // starts the blink
}

void ITextEntryControl::Close() {
  mEditing = false;
  mCaretVisible = false;
  SetAnimation(nullptr);
  SetTargetAndDrawRECTs(Rect());
  mMouseIsOver = false;
  OnResize();
}

void ITextEntryControl::CommitEntry() {
  // The guard makes a second commit or a commit after dismissal do nothing.
  if (!mEditing) return;
  TextBuffer text;
  GetTextUTF8(text);
  // The text is read before Close, and Close clears mEditing before the result is applied.
  Close();
  // Applying the value may rebuild the editor: only the context is used afterwards.
  IGraphics* g = GetUI();
  if (!g) return;
  g->ApplyTextEntryResult(text.Get());
  g->MarkAllDirty();
}

void ITextEntryControl::DismissEdit() {
  if (!mEditing) return;
  Close();
  IGraphics* g = GetUI();
  if (!g) return;
  g->ClearTextEntryTarget();
  g->MarkAllDirty();
}

// ---- Caret
// --------------------------------------------------------------------------------------------------

void ITextEntryControl::StartBlink() {
  // Runs as the control's action, so each SetDirty(true, ...) restarts a full cycle: the caret
  // shows for the first half and is hidden in the second.
  if (!mEditing) return;
  mCaretVisible = true;
  SetAnimation(
      [](IControl* c) {
        auto* entry = static_cast<ITextEntryControl*>(c);
        const double elapsed = c->GetAnimationElapsedFraction();
        if (elapsed >= 1.0) {
          // Ending the cycle goes through FinishAnimation below, which triggers the action again
          // and so loops the blink.
          entry->FinishAnimation();
        } else if (elapsed > 0.5 && entry->mCaretVisible) {
          entry->mCaretVisible = false;
          entry->SetDirty(false, -1);
        }
      },
      1000.0);
}

void ITextEntryControl::FinishAnimation() {
  IControl::FinishAnimation();
  if (mEditing) SetDirty(true, -1);
}

// ---- Pointer
// ------------------------------------------------------------------------------------------------

void ITextEntryControl::OnMouseDown(float x, float y, const PointerModifiers& mod) {
  if (!mEditing) return;
  // A click outside the entry, or on an entry with no area, commits the text.
  if (mRECT.Empty() || !mRECT.Contains(x, y)) {
    CommitEntry();
    return;
  }
  if (mod.L) {
    Edit([&](STB_TexteditState& s) { stb_textedit_click(this, &s, x, y); });
  } else if (mod.R) {
    // The right button opens this entry's own clipboard menu at the click point.
    if (IGraphics* g = GetUI()) g->ShowPopupMenu(this, mClipboardMenu, Rect(x, y, x, y), 0);
  }
}

void ITextEntryControl::OnMouseDrag(float x, float y, float dX, float dY, const PointerModifiers& mod) {
  if (!mEditing || !mod.L) return;
  Edit([&](STB_TexteditState& s) { stb_textedit_drag(this, &s, x, y); });
}

void ITextEntryControl::OnMouseUp(float x, float y, const PointerModifiers& mod) {
  if (!mEditing || !mod.L) return;
  Edit([&](STB_TexteditState& s) { stb_textedit_drag(this, &s, x, y); });
  // Triggering the action restarts the blink, so the caret shows right after a click.
  SetDirty(true, -1);
}

void ITextEntryControl::OnPointerDoubleClick(float x, float y, const PointerModifiers& mod) {
  if (mEditing) SelectAll();
}

// ---- Keys
// ---------------------------------------------------------------------------------------------------

namespace {

// Whether a key may type its character into a value of the given parameter.
bool KeyPassesFilter(const IParam* p, const KeyEvent& key, uint32_t cp) {
  // With no parameter, every character passes. Bool, int and enum take digits and signs, double
  // also takes '.', and a shifted top-row digit does not count as a digit key.
  if (!p) return true;
  const bool digitKey =
      (key.vk >= '0' && key.vk <= '9' && !key.S) || (key.vk >= kVkNumpad0 && key.vk <= kVkNumpad0 + 9);
  switch (p->Type()) {
  case IParam::kTypeBool:
  case IParam::kTypeInt:
  case IParam::kTypeEnum: return digitKey || cp == '+' || cp == '-';
  case IParam::kTypeDouble: return digitKey || cp == '+' || cp == '-' || cp == '.';
  default: return true;
  }
}
} // namespace

// Beyond one 16-bit unit the engine would cut the character: it goes in as a surrogate pair.
bool ITextEntryControl::TypeSurrogatePair(uint32_t cp) {
  std::u16string pair;
  AppendUtf16(pair, cp);
  return Edit([&](STB_TexteditState& s) { stb_textedit_paste(this, &s, pair.data(), 2); });
}

bool ITextEntryControl::OnKeyDown(float x, float y, const KeyEvent& key) {
  if (!mEditing) return false;

  // Control chords are handled before any key translation and always report the key as used.
  if (key.C) {
    switch (key.vk) {
    case 'A': SelectAll(); return true;
    case 'C': CopySelection(); return true;
    case 'X': CutSelection(); return true;
    case 'V': Paste(); return true;
    case 'Z': {
      const uint32_t code = key.S ? STB_TEXTEDIT_K_REDO : STB_TEXTEDIT_K_UNDO;
      Edit([&](STB_TexteditState& s) { stb_textedit_key(this, &s, code); });
      return true;
    }
    default: break;
    }
  }

  uint32_t cp = 0;
  DecodeUTF8(key.utf8, cp);

  uint32_t code = 0;
  switch (key.vk) {
  case kVkBack: code = kKeyDown | kVkBack; break;
  case kVkTab: return false; // focus moves on in the host
  // Return and Escape close the entry, so nothing reaches the engine.
  case kVkReturn: CommitEntry(); return true;
  case kVkEscape: DismissEdit(); return true;
  case kVkSpace: code = ' '; break;
  default:
    // Navigation and Delete map to kKeyDown plus their virtual-key code, which the engine's K_
    // constants match.
    if ((key.vk >= kVkPrior && key.vk <= kVkDown) || key.vk == kVkDelete) {
      code = kKeyDown | static_cast<uint32_t>(key.vk);
    } else {
      IGraphics* g = GetUI();
      // Without an active text-entry target the key is left to the host.
      if (!g || !g->GetTextEntryTarget()) return false;
      const IParam* p = (mDelegate && mParamIdx >= 0) ? mDelegate->GetParam(mParamIdx) : nullptr;
      if (cp != 0 && KeyPassesFilter(p, key, cp))
        code = cp;
      else
        code = kKeyDown | (static_cast<uint32_t>(key.vk) & kCodeMask);
    }
    break;
  }

  // Modifier bits are added only after this test, so a Control chord never inserts a pair.
  if (!(code & kKeyDown) && code > 0xFFFF && !key.C) return TypeSurrogatePair(code);
  // Control makes KeyToText refuse any character, and Shift turns moves into selection extension.
  if (key.C) code |= kControlBit;
  if (key.A) code |= kAltBit;
  if (key.S) code |= kShiftBit;
  return Edit([&](STB_TexteditState& s) { stb_textedit_key(this, &s, code); });
}

// ---- Drawing
// ------------------------------------------------------------------------------------------------

void ITextEntryControl::Draw(IGraphics& g) {
  if (!mEditing) return;
  g.FillRect(mText.entryBackground, mRECT);

  // Row 0 covers the whole text, so its x0 is where the first character is drawn.
  const Row row = LayoutRow(0);
  // The selection and caret are inset by a tenth of the font size from the top and bottom of the
  // row.
  const float inset = 0.1f * mText.size;
  const float top = mRECT.T + row.ymin + inset;
  const float bottom = mRECT.T + row.ymax - inset;
  const STB_TexteditState& s = mState->stb;
  const int32_t len = static_cast<int32_t>(mString.size());
  const bool selection = s.select_start != s.select_end;
  if (selection) {
    const int32_t a = std::min(len, std::max(0, std::min(s.select_start, s.select_end)));
    const int32_t b = std::min(len, std::max(s.select_start, s.select_end));
    const Blend faint(0, 0.2f);
    g.FillRect(mText.entryTextColor,
               Rect(row.x0 + TextWidthBefore(a), top, row.x0 + TextWidthBefore(b), bottom), &faint);
  }

  TextBuffer text;
  GetTextUTF8(text);
  g.DrawText(mText, text.Get(), mRECT);

  if (mCaretVisible && !selection) {
    const float x = row.x0 + TextWidthBefore(std::min(s.cursor, len));
    // The caret is a one-unit bar ending at the rounded caret x, drawn only when nothing is
    // selected.
    g.FillRect(mText.entryTextColor, Rect(std::round(x - 1.f), top, std::round(x), bottom));
  }
}

} // namespace igraphics
} // namespace ifx
