/*
 * Lets one file be dragged out of the editor and takes in files dropped onto it. DataObject offers
 * the file as CF_HDROP and builds a new global block from its stored path on each GetData.
 * DropSource decides from Escape and the left button whether the drag goes on, drops or cancels.
 * EnumFORMATETC lists the single format. RunFileDragOut joins these in a modal DoDragDrop, and
 * DispatchDroppedFiles turns a WM_DROPFILES handle into UTF-8 paths and a point in editor
 * coordinates.
 */
#include "graphics/win/drag_drop.h"

#include <new>
#include <string>
#include <vector>

#include "graphics/igraphics.h"
#include "graphics/win/win_services.h"

namespace ifx {
namespace igraphics {
namespace DragAndDropHelpers {

// Each call builds a new descriptor. RunFileDragOut hands it to the DataObject, which keeps its
// own copy for the enumerator.
FORMATETC FileFormat() {
  FORMATETC f;
  f.cfFormat = CF_HDROP;
  f.ptd = nullptr;
  f.dwAspect = DVASPECT_CONTENT;
  f.lindex = -1;
  f.tymed = TYMED_HGLOBAL;
  return f;
}

namespace {

// Medium and aspect are tested as bit masks, so a request naming several of them passes as long as
// it includes global memory and content. Only CF_HDROP matches, and a null format gives
// E_INVALIDARG rather than a format error.
HRESULT CheckFormat(const FORMATETC* format) {
  if (!format) return E_INVALIDARG;
  if (!(format->tymed & TYMED_HGLOBAL) || !(format->dwAspect & DVASPECT_CONTENT) ||
      format->cfFormat != CF_HDROP)
    return DV_E_FORMATETC;
  return S_OK;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// DataObject

DataObject::DataObject(const FORMATETC& format, const char* path)
    : mPath(path ? path : ""), mFormat(format) {}

// The pointer is AddRef'd before it is returned, so the caller owns one reference. Any other
// interface leaves out null.
HRESULT DataObject::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
    AddRef();
    *out = static_cast<IDataObject*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG DataObject::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&mRefs));
}
ULONG DataObject::Release() {
  // The result comes from the decrement rather than mRefs, because the object may already be
  // deleted when the value is returned.
  const LONG n = InterlockedDecrement(&mRefs);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT DataObject::QueryGetData(FORMATETC* format) {
  return CheckFormat(format);
}

// The format is checked before the medium, so a bad format reports DV_E_FORMATETC even with a null
// medium. The block goes out with no release object, so the receiver frees it.
HRESULT DataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  const HRESULT check = CheckFormat(format);
  if (check != S_OK) return check;
  if (!medium) return E_INVALIDARG;
  HGLOBAL block = MakeDropFilesBlock(mPath.Get(), false);
  if (!block) return E_OUTOFMEMORY;
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT DataObject::GetDataHere(FORMATETC*, STGMEDIUM*) {
  return E_NOTIMPL;
}

// The output's device pointer is set to null even though the call is refused.
HRESULT DataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  if (out) out->ptd = nullptr;
  return E_NOTIMPL;
}

HRESULT DataObject::SetData(FORMATETC*, STGMEDIUM*, BOOL) {
  return E_NOTIMPL;
}

// Only the get direction is listed. The caller receives a new enumerator at its first element,
// along with the reference it starts with.
HRESULT DataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  if (direction != DATADIR_GET) {
    *out = nullptr;
    return E_NOTIMPL;
  }
  *out = new (std::nothrow) EnumFORMATETC(mFormat);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT DataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
  return E_NOTIMPL;
}
HRESULT DataObject::DUnadvise(DWORD) {
  return E_NOTIMPL;
}
HRESULT DataObject::EnumDAdvise(IEnumSTATDATA**) {
  return E_NOTIMPL;
}

// ---------------------------------------------------------------------------------------------
// DropSource

HRESULT DropSource::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropSource)) {
    AddRef();
    *out = static_cast<IDropSource*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG DropSource::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&mRefs));
}
ULONG DropSource::Release() {
  const LONG n = InterlockedDecrement(&mRefs);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

// Escape wins over the buttons. While the left button stays down the drag goes on, and its release
// drops.
HRESULT DropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
  if (escapePressed) return DRAGDROP_S_CANCEL;
  return (keyState & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
}

// Lets OLE show its standard cursors for every effect.
HRESULT DropSource::GiveFeedback(DWORD) {
  return DRAGDROP_S_USEDEFAULTCURSORS;
}

// ---------------------------------------------------------------------------------------------
// EnumFORMATETC (one element)

EnumFORMATETC::EnumFORMATETC(const FORMATETC& format, int32_t index) : mFormat(format), mIndex(index) {}

HRESULT EnumFORMATETC::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumFORMATETC)) {
    AddRef();
    *out = static_cast<IEnumFORMATETC*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG EnumFORMATETC::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&mRefs));
}
ULONG EnumFORMATETC::Release() {
  const LONG n = InterlockedDecrement(&mRefs);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

// Without a fetched pointer, only a request for exactly one element is accepted. Example: count 3
// with fetched given copies the single format, sets fetched to 1 and returns S_FALSE; a second
// call finds mIndex 1 and returns S_FALSE with fetched 0.
HRESULT EnumFORMATETC::Next(ULONG count, FORMATETC* out, ULONG* fetched) {
  if (fetched)
    *fetched = 0;
  else if (count != 1)
    return S_FALSE;
  if (mIndex != 0 || count == 0 || !out) return S_FALSE;
  out[0] = mFormat;
  if (mFormat.ptd) {
    // The receiver owns the returned device target, so it gets a task-memory copy rather than
    // mFormat's pointer.
    out[0].ptd = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(sizeof(DVTARGETDEVICE)));
    if (!out[0].ptd) return E_OUTOFMEMORY;
    *out[0].ptd = *mFormat.ptd;
  }
  mIndex = 1;
  if (fetched) *fetched = 1;
  // Fewer elements than asked for: S_FALSE, as every enumerator answers.
  return count == 1 ? S_OK : S_FALSE;
}

HRESULT EnumFORMATETC::Skip(ULONG count) {
  // The sum is taken in 64 bits so a huge count cannot wrap mIndex. A skip past the single element
  // leaves the position unchanged.
  if (static_cast<uint64_t>(mIndex) + count > 1) return S_FALSE;
  mIndex += static_cast<int32_t>(count);
  return S_OK;
}

HRESULT EnumFORMATETC::Reset() {
  mIndex = 0;
  return S_OK;
}

// The clone starts at this enumerator's position.
HRESULT EnumFORMATETC::Clone(IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) EnumFORMATETC(mFormat, mIndex);
  return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace DragAndDropHelpers

// ---------------------------------------------------------------------------------------------
// Drag out, drop in

bool RunFileDragOut(const char* path) {
  // Uninitialised at the end only when this call succeeded, which includes S_FALSE when OLE was
  // already set up on the thread, so the calls stay paired.
  const bool oleReady = SUCCEEDED(OleInitialize(nullptr));
  const FORMATETC format = DragAndDropHelpers::FileFormat();
  auto* data = new (std::nothrow) DragAndDropHelpers::DataObject(format, path);
  auto* source = new (std::nothrow) DragAndDropHelpers::DropSource();
  // Stays E_OUTOFMEMORY when either object could not be made; the one that was made is still
  // released below.
  HRESULT hr = E_OUTOFMEMORY;
  if (data && source) {
    DWORD effect = DROPEFFECT_NONE;
    // Modal until the drop or cancel. A cancel returns DRAGDROP_S_CANCEL, a success code, so the
    // function returns true for it too.
    hr = DoDragDrop(data, source, DROPEFFECT_COPY, &effect);
  }
  // Drops the references the objects were created with; each is deleted once nothing else holds
  // it.
  if (data) data->Release();
  if (source) source->Release();
  if (oleReady) OleUninitialize();
  return SUCCEEDED(hr);
}

namespace {

// Cuts to at most maxBytes without splitting a UTF-8 sequence.
void CutToBytes(TextBuffer& text, int32_t maxBytes) {
  if (text.GetLength() <= maxBytes) return;
  const char* s = text.Get();
  // Starts at the first byte past the limit and walks back over continuation bytes (10xxxxxx), so
  // the cut lands before the lead byte of a split character. Example: limit 5 with a three-byte
  // character at bytes 4 to 6: s[5] is a continuation, n falls to 4 and four bytes remain.
  int32_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
    --n;
  text.Set(s, n);
}

} // namespace

void DispatchDroppedFiles(IGraphics& graphics, HDROP drop, float totalScale) {
  if (!drop) return;
  // Index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<TextBuffer> paths(n);
  std::wstring wide;
  for (UINT i = 0; i < n; ++i) {
    // The length excludes the terminating NUL, hence the extra unit in the buffer.
    const UINT len = DragQueryFileW(drop, i, nullptr, 0);
    wide.assign(len + 1, L'\0');
    DragQueryFileW(drop, i, &wide[0], len + 1);
    paths[i].SetFromWide(wide.c_str());
    CutToBytes(paths[i], kMaxDroppedPathBytes);
  }
  POINT pt{0, 0};
  // The point is in client pixels of the window the files were dropped on.
  DragQueryPoint(drop, &pt);
  // The shell leaves the handle to us.
  DragFinish(drop);

  // A scale of zero or below counts as 1. With scale 2, a drop at pixel (300, 120) becomes (150,
  // 60).
  const float s = totalScale > 0.f ? totalScale : 1.f;
  const float x = static_cast<float>(pt.x) / s;
  const float y = static_cast<float>(pt.y) / s;
  // Zero files dispatch nothing, though the handle was still finished above.
  if (n == 1) {
    graphics.OnDrop(paths[0].Get(), x, y);
  } else if (n > 1) {
    // The pointers come from paths, which lives until the call returns.
    std::vector<const char*> list;
    list.reserve(n);
    for (const TextBuffer& p : paths)
      list.push_back(p.Get());
    graphics.OnDropPathList(list, x, y);
  }
}

} // namespace igraphics
} // namespace ifx
