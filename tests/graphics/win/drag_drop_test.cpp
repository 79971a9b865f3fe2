/*
 * Tests the Windows drag-and-drop helpers. DataObject offers one file path as CF_HDROP,
 * EnumFORMATETC lists that one format, and DropSource decides between continuing, dropping and
 * cancelling. RunFileDragOut ties them into a real OLE drag onto a test window, and
 * DispatchDroppedFiles routes shell drop blocks to controls by position. The COM objects are made
 * with new and start with one reference, so each test releases down to zero. The drag-out tests
 * need OleInitialize, a registered target window under the pointer, and a left-button state set
 * before the drag starts.
 */
#include <gtest/gtest.h>

#include <shlobj.h>
#include <string>
#include <thread>
#include <vector>

#include "graphics/win/drag_drop.h"
// windows.h maps these names to its own W functions; here they are IGraphics operations.
#undef LoadBitmap
#undef DrawText
#include "tests/graphics/graphics_test_support.h"

using namespace ifx;
using namespace ifx::igraphics;
using namespace ifx::igraphics::DragAndDropHelpers;

namespace {

// The spaces, ampersand and accented letters check that the path survives the UTF-8 to UTF-16
// conversion unquoted and unescaped.
const char* const kPath = "C:\\Mixes\\B\xC3\xA4sse & H\xC3\xB6hen.wav"; // "Bässe & Höhen"
const wchar_t* const kWidePath = L"C:\\Mixes\\B\u00e4sse & H\u00f6hen.wav";

// lindex -1 asks for all of the data; ptd stays null from the zero initialisation.
FORMATETC Format(CLIPFORMAT cf, DWORD aspect, DWORD tymed) {
  FORMATETC f{};
  f.cfFormat = cf;
  f.dwAspect = aspect;
  f.lindex = -1;
  f.tymed = tymed;
  return f;
}

// The paths listed by a CF_HDROP block.
std::vector<std::wstring> DroppedPaths(HGLOBAL block) {
  std::vector<std::wstring> out;
  HDROP drop = static_cast<HDROP>(block);
  // Index 0xFFFFFFFF returns the file count instead of copying a name.
  const UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < n; ++i) {
    wchar_t buf[1024] = {};
    DragQueryFileW(drop, i, buf, 1024);
    out.push_back(buf);
  }
  return out;
}

// What the shell hands to WM_DROPFILES.
HDROP MakeDrop(const std::vector<std::wstring>& paths, POINT pt) {
  // One unit for the final empty entry, plus each path and its terminator: {L"C:\\z.wav"} needs 1
  // + 8 + 1 = 10 units.
  size_t units = 1;
  for (const std::wstring& p : paths)
    units += p.size() + 1;
  // Zero-filling supplies every terminator and leaves fNC false, so only the header fields below
  // need setting.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + units * sizeof(wchar_t));
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  header->pFiles = sizeof(DROPFILES);
  header->pt = pt;
  header->fWide = TRUE;
  // header + 1 points sizeof(DROPFILES) bytes in, matching pFiles.
  auto* w = reinterpret_cast<wchar_t*>(header + 1);
  for (const std::wstring& p : paths) {
    wcscpy(w, p.c_str());
    w += p.size() + 1;
  }
  GlobalUnlock(block);
  return static_cast<HDROP>(block);
}

// Logs each delivery as "name drop path" or "name list paths", so one vector shows which control
// got which call; the log must outlive the control.
class DropControl : public IControl {
public:
  DropControl(const Rect& r, std::vector<std::string>& log, const char* name)
      : IControl(r), mLog(log), mName(name) {}
  void Draw(IGraphics&) override {}
  void OnDrop(const char* path) override { mLog.push_back(mName + " drop " + path); }
  void OnDropPathList(const std::vector<const char*>& paths) override {
    std::string s = mName + " list";
    for (const char* p : paths)
      s += std::string(" ") + p;
    mLog.push_back(s);
  }
  std::vector<std::string>& mLog;
  std::string mName;
};

} // namespace

// A format passes only with CF_HDROP, the content aspect and a tymed that includes HGLOBAL, so an
// extra ISTREAM bit is accepted but ISTREAM alone is not. GetData gives the same answer case by
// case.
TEST(DataObject, QueryGetDataAcceptsOnlyTheFileFormat) {
  const FORMATETC fmt = FileFormat();
  DataObject* data = new DataObject(fmt, kPath);
  struct Case {
    FORMATETC f;
    HRESULT expected;
  } cases[] = {
      {Format(CF_HDROP, DVASPECT_CONTENT, TYMED_HGLOBAL), S_OK},
      {Format(CF_HDROP, DVASPECT_CONTENT, TYMED_HGLOBAL | TYMED_ISTREAM), S_OK},
      {Format(CF_UNICODETEXT, DVASPECT_CONTENT, TYMED_HGLOBAL), DV_E_FORMATETC},
      {Format(CF_HDROP, DVASPECT_CONTENT, TYMED_ISTREAM), DV_E_FORMATETC},
      {Format(CF_HDROP, DVASPECT_THUMBNAIL, TYMED_HGLOBAL), DV_E_FORMATETC},
  };
  for (Case& c : cases) {
    EXPECT_EQ(data->QueryGetData(&c.f), c.expected)
        << c.f.cfFormat << " " << c.f.tymed << " " << c.f.dwAspect;
    STGMEDIUM medium{};
    const HRESULT got = data->GetData(&c.f, &medium);
    EXPECT_EQ(got, c.expected);
    // Only a successful GetData fills the medium; releasing the empty one would hand
    // ReleaseStgMedium nothing valid.
    if (got == S_OK) ReleaseStgMedium(&medium);
  }
  EXPECT_EQ(data->QueryGetData(nullptr), E_INVALIDARG);
  STGMEDIUM medium{};
  EXPECT_EQ(data->GetData(nullptr, &medium), E_INVALIDARG);
  // A new DataObject holds one reference, so the single Release returns 0.
  EXPECT_EQ(data->Release(), 0u);
}

TEST(DataObject, GetDataHandsOutTheWidePathAsDropFiles) {
  FORMATETC fmt = FileFormat();
  DataObject* data = new DataObject(fmt, kPath);
  STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&fmt, &medium), S_OK);
  EXPECT_EQ(medium.tymed, DWORD(TYMED_HGLOBAL));
  EXPECT_EQ(medium.pUnkForRelease, nullptr);
  const auto* header = static_cast<const DROPFILES*>(GlobalLock(medium.hGlobal));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->pFiles, 20u);
  EXPECT_EQ(header->pt.x, 0);
  EXPECT_EQ(header->pt.y, 0);
  // fNC is false here, whereas the clipboard path block checked in the dialogs tests has it set.
  EXPECT_FALSE(header->fNC);
  EXPECT_TRUE(header->fWide);
  const auto* w = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(header) + 20);
  EXPECT_EQ(std::wstring(w), kWidePath);
  EXPECT_EQ(w[wcslen(kWidePath) + 1], 0) << "the list ends with an empty entry";
  GlobalUnlock(medium.hGlobal);
  EXPECT_EQ(DroppedPaths(medium.hGlobal), std::vector<std::wstring>{kWidePath});
  ReleaseStgMedium(&medium);
  // every call hands out a fresh block
  STGMEDIUM again{};
  ASSERT_EQ(data->GetData(&fmt, &again), S_OK);
  EXPECT_EQ(DroppedPaths(again.hGlobal), std::vector<std::wstring>{kWidePath});
  ReleaseStgMedium(&again);
  data->Release();
}

TEST(DataObject, InterfacesCountsAndUnsupportedOperations) {
  FORMATETC fmt = FileFormat();
  DataObject* data = new DataObject(fmt, kPath);
  // out starts non-null so the failed query below can show that it writes null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(data->QueryInterface(IID_IDataObject, &out), S_OK);
  EXPECT_EQ(out, static_cast<IDataObject*>(data));
  EXPECT_EQ(data->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(data->QueryInterface(IID_IDropSource, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The two successful queries each added a reference, 1 + 2 = 3, so AddRef gives 4.
  EXPECT_EQ(data->AddRef(), 4u);
  EXPECT_EQ(data->Release(), 3u);

  STGMEDIUM medium{};
  FORMATETC canonical = fmt;
  // ptd is made non-null to show GetCanonicalFormatEtc clears it even while returning E_NOTIMPL.
  canonical.ptd = reinterpret_cast<DVTARGETDEVICE*>(8);
  EXPECT_EQ(data->GetDataHere(&fmt, &medium), E_NOTIMPL);
  EXPECT_EQ(data->GetCanonicalFormatEtc(&fmt, &canonical), E_NOTIMPL);
  EXPECT_EQ(canonical.ptd, nullptr);
  EXPECT_EQ(data->SetData(&fmt, &medium, FALSE), E_NOTIMPL);
  DWORD connection = 0;
  EXPECT_EQ(data->DAdvise(&fmt, 0, nullptr, &connection), E_NOTIMPL);
  EXPECT_EQ(data->DUnadvise(0), E_NOTIMPL);
  EXPECT_EQ(data->EnumDAdvise(nullptr), E_NOTIMPL);

  // e starts non-null so the refused direction can show that it writes null.
  IEnumFORMATETC* e = reinterpret_cast<IEnumFORMATETC*>(1);
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &e), E_NOTIMPL);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_GET, nullptr), E_POINTER);
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &e), S_OK);
  FORMATETC got{};
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(1, &got, &fetched), S_OK);
  EXPECT_EQ(got.cfFormat, CF_HDROP);
  // The enumerator carries its own count, released here apart from the data object's three.
  EXPECT_EQ(e->Release(), 0u);
  EXPECT_EQ(data->Release(), 2u);
  EXPECT_EQ(data->Release(), 1u);
  EXPECT_EQ(data->Release(), 0u);
}

TEST(EnumFormats, EnumeratesTheOneFormat) {
  const FORMATETC fmt = FileFormat();
  EnumFORMATETC* e = new EnumFORMATETC(fmt);
  FORMATETC out[2] = {};
  // fetched starts at 7 so the calls below can show they write 0.
  ULONG fetched = 7;

  // without a fetched count only one element may be asked for
  EXPECT_EQ(e->Next(2, out, nullptr), S_FALSE);
  EXPECT_EQ(out[0].cfFormat, 0);
  EXPECT_EQ(e->Next(0, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Next(1, nullptr, &fetched), S_FALSE);

  ASSERT_EQ(e->Next(1, out, nullptr), S_OK);
  EXPECT_EQ(out[0].cfFormat, CF_HDROP);
  EXPECT_EQ(out[0].dwAspect, DWORD(DVASPECT_CONTENT));
  EXPECT_EQ(out[0].lindex, -1);
  EXPECT_EQ(out[0].tymed, DWORD(TYMED_HGLOBAL));
  EXPECT_EQ(out[0].ptd, nullptr);
  // After the single element has been taken, Next has nothing left and reports 0 fetched.
  EXPECT_EQ(e->Next(1, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  // asking for more than there is: the one element, S_FALSE
  EXPECT_EQ(e->Reset(), S_OK);
  // Asking for two from the start yields the one there is, fetched 1, and S_FALSE because fewer
  // came than asked.
  EXPECT_EQ(e->Next(2, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);

  // skipping
  e->Reset();
  // Skipping past the end fails without moving, so the element is still at position 0 for the Next
  // below.
  EXPECT_EQ(e->Skip(2), S_FALSE);
  EXPECT_EQ(e->Next(1, out, &fetched), S_OK) << "an over-long skip leaves the position";
  e->Reset();
  EXPECT_EQ(e->Skip(0), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(e->Next(1, out, &fetched), S_FALSE);
  // From position 1, 1 + 0xFFFFFFFF would wrap to 0 in 32 bits; S_FALSE shows the skip is not
  // judged on a wrapped sum.
  EXPECT_EQ(e->Skip(0xFFFFFFFFu), S_FALSE);

  // a clone starts where its source is
  IEnumFORMATETC* clone = nullptr;
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);
  ASSERT_EQ(e->Clone(&clone), S_OK);
  // The source is at its end, so the clone is too until it is reset.
  EXPECT_EQ(clone->Next(1, out, &fetched), S_FALSE);
  clone->Reset();
  EXPECT_EQ(clone->Next(1, out, &fetched), S_OK);
  EXPECT_EQ(clone->Release(), 0u);

  void* itf = nullptr;
  EXPECT_EQ(e->QueryInterface(IID_IEnumFORMATETC, &itf), S_OK);
  EXPECT_EQ(e->QueryInterface(IID_IDataObject, &itf), E_NOINTERFACE);
  EXPECT_EQ(itf, nullptr);
  // The successful query above added a reference to the initial one, so two Releases bring it to
  // 0.
  EXPECT_EQ(e->Release(), 1u);
  EXPECT_EQ(e->Release(), 0u);
}

// Escape cancels whatever the buttons are; while the left button is held the drag goes on, and
// once it is up the drag drops, even with the right button down.
TEST(DropSource, EscapeCancelsReleasingTheButtonDrops) {
  DropSource* source = new DropSource();
  struct Case {
    BOOL escape;
    DWORD keys;
    HRESULT expected;
  } cases[] = {
      {FALSE, MK_LBUTTON, S_OK},
      {FALSE, MK_LBUTTON | MK_SHIFT, S_OK},
      {FALSE, 0, DRAGDROP_S_DROP},
      {FALSE, MK_RBUTTON, DRAGDROP_S_DROP},
      {TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
      {TRUE, 0, DRAGDROP_S_CANCEL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.expected) << c.keys;
  EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
  void* itf = nullptr;
  EXPECT_EQ(source->QueryInterface(IID_IDropSource, &itf), S_OK);
  EXPECT_EQ(source->QueryInterface(IID_IDataObject, &itf), E_NOINTERFACE);
  EXPECT_EQ(itf, nullptr);
  EXPECT_EQ(source->Release(), 1u);
  EXPECT_EQ(source->Release(), 0u);
}

namespace {

// A shell-like drop target: takes what a drag offers as CF_HDROP.
class TestDropTarget : public IDropTarget {
public:
  // The target lives on the stack, so Release only counts and never deletes; refs starts at 1 for
  // the test's own reference.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Offers a copy only when the data has the file format, so a drag without CF_HDROP would end
  // with no drop.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    ++enters;
    FORMATETC f = FileFormat();
    *effect = data->QueryGetData(&f) == S_OK ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  // Collects the dropped paths through the same reading as the other tests, then releases the
  // medium it was given.
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    FORMATETC f = FileFormat();
    STGMEDIUM medium{};
    if (data->GetData(&f, &medium) == S_OK) {
      dropped = DroppedPaths(medium.hGlobal);
      ReleaseStgMedium(&medium);
    }
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  LONG refs = 1;
  int enters = 0;
  std::vector<std::wstring> dropped;
};

} // namespace

TEST(FileDragOut, TheFileArrivesAtTheTargetUnderThePointer) {
  // OLE must be initialised on this thread before RegisterDragDrop and the drag loop can run.
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QnDropTarget";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, L"QnDropTarget", L"Target", WS_POPUP | WS_VISIBLE, 100, 100,
                                300, 200, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  TestDropTarget target;
  ASSERT_EQ(RegisterDragDrop(window, &target), S_OK);
  // The window spans 100..400 by 100..300 on screen, so the pointer at (250, 200) lies inside it.
  SetCursorPos(250, 200);
  // Pumping messages lets the new window show and settle before the drag looks for a target under
  // the pointer.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&msg);

  // The left button is up: the drag drops where the pointer is.
  EXPECT_TRUE(RunFileDragOut(kPath));
  EXPECT_GE(target.enters, 1);
  EXPECT_EQ(target.dropped, std::vector<std::wstring>{kWidePath});

  RevokeDragDrop(window);
  DestroyWindow(window);
  OleUninitialize();
  // Every reference OLE took by AddRef must have been given back, leaving the test's own one.
  EXPECT_EQ(target.refs, 1) << "OLE gave back every reference it took";
}

namespace {

// Sends a real mouse button event, so the button state the drag loop reads changes as it would for
// a user.
void LeftButton(bool down) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &in, sizeof(in));
}

} // namespace

TEST(FileDragOut, EscapeCancelsAndReleasingTheButtonDrops) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QnDropTarget2";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, L"QnDropTarget2", L"Target", WS_POPUP | WS_VISIBLE, 100, 100,
                                300, 200, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  TestDropTarget target;
  ASSERT_EQ(RegisterDragDrop(window, &target), S_OK);
  SetCursorPos(250, 200);
  // The drag loop runs on this thread, so the Escape key is posted to its message queue by thread
  // id.
  const DWORD ui = GetCurrentThreadId();

  struct Case {
    const char* name;
    bool escape; // else the button goes up
    size_t drops;
  } cases[] = {{"escape", true, 0}, {"button up", false, 1}};
  for (const Case& c : cases) {
    target.enters = 0;
    target.dropped.clear();
    LeftButton(true);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&msg);
    // Once the drag has reached the target, end it the way the user would.
    std::thread user([&] {
      for (int i = 0; i < 500 && target.enters == 0; ++i)
        Sleep(10);
      if (c.escape)
        PostThreadMessageW(ui, WM_KEYDOWN, VK_ESCAPE, 0);
      else
        LeftButton(false);
    });
    // RunFileDragOut returns true for a cancelled drag as well; the drop count below tells the
    // cases apart.
    EXPECT_TRUE(RunFileDragOut(kPath)) << c.name;
    user.join();
    // Releasing the button again after each case keeps a held button from leaking into the next
    // case or later tests.
    LeftButton(false);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&msg);
    EXPECT_GE(target.enters, 1) << c.name;
    EXPECT_EQ(target.dropped.size(), c.drops) << c.name;
  }
  RevokeDragDrop(window);
  DestroyWindow(window);
  OleUninitialize();
}

// Control A covers 0..50 and B covers 90..110 by 40..60, in graphics coordinates.
TEST(DroppedFiles, OneFileToOnDropSeveralToOnePathList) {
  qntest::Log log;
  qntest::FakeDelegate dlg(log);
  qntest::RecordingGraphics g(dlg, 400, 300, 1.f);
  std::vector<std::string> drops;
  g.AttachControl(new DropControl(Rect(0, 0, 50, 50), drops, "A"));
  g.AttachControl(new DropControl(Rect(90, 40, 110, 60), drops, "B"));

  // total scale 2: client pixel (200, 100) is (100, 50)
  DispatchDroppedFiles(g, MakeDrop({L"C:\\a\\one.wav"}, POINT{200, 100}), 2.f);
  // Three paths at (20, 20) fall in A and arrive as one list call in their original order, the
  // accented one as UTF-8.
  DispatchDroppedFiles(g, MakeDrop({L"C:\\z.wav", L"C:\\y\u00e9.wav", L"C:\\x.wav"}, POINT{20, 20}), 1.f);
  // (300, 300) lies in no control, so nothing is logged for this drop.
  DispatchDroppedFiles(g, MakeDrop({L"C:\\nowhere.wav"}, POINT{300, 300}), 1.f);
  EXPECT_EQ(drops, (std::vector<std::string>{"B drop C:\\a\\one.wav",
                                             "A list C:\\z.wav C:\\y\xC3\xA9.wav C:\\x.wav"}));
}

TEST(DroppedFiles, LongPathsAreCutTo1024BytesBetweenCharacters) {
  qntest::Log log;
  qntest::FakeDelegate dlg(log);
  qntest::RecordingGraphics g(dlg, 400, 300, 1.f);
  std::vector<std::string> drops;
  g.AttachControl(new DropControl(Rect(0, 0, 400, 300), drops, "A"));

  // 1103 ASCII characters, each one byte, so the 1024-byte cut lands between characters.
  const std::wstring ascii = L"C:\\" + std::wstring(1100, L'a');
  // 3 + 510 x 2 bytes, then a two-byte character that would end at byte 1025
  const std::wstring accented = L"C:\\" + std::wstring(510, L'\u00e9') + L"\u00e9tail";
  DispatchDroppedFiles(g, MakeDrop({ascii}, POINT{1, 1}), 1.f);
  DispatchDroppedFiles(g, MakeDrop({accented}, POINT{1, 1}), 1.f);
  ASSERT_EQ(drops.size(), 2u);
  const std::string prefix = "A drop ";
  EXPECT_EQ(drops[0].size() - prefix.size(), 1024u);
  EXPECT_EQ(drops[0].substr(prefix.size(), 5), "C:\\aa");
  std::string expected = "C:\\";
  for (int i = 0; i < 510; ++i)
    expected += "\xC3\xA9";
  // 3 + 1020 = 1023 bytes: the next é would end at byte 1025, so it is left out whole rather than
  // split.
  EXPECT_EQ(drops[1].substr(prefix.size()), expected);
}
