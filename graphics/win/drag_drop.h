// Files across the editor window (Windows only, UI thread).
//
//   DragAndDropHelpers::DataObject      offers one file as CF_HDROP (IDataObject)
//   DragAndDropHelpers::DropSource      left button held: go on; released: drop; Escape: cancel
//   DragAndDropHelpers::EnumFORMATETC   lists the one format
//   RunFileDragOut(path)                OLE drag of the file; true unless the drag failed
//   DispatchDroppedFiles(g, drop, s)    WM_DROPFILES: the paths to IGraphics::OnDrop or
//                                       OnDropPathList at the drop point / s; frees the drop
//
// The COM objects start with a count of 1 and delete themselves when it reaches 0.
#pragma once

#include <cstdint>
#include <windows.h>
// after windows.h
#include <ole2.h>
#include <shellapi.h>

#include "core/buffers.h"

namespace ifx {
namespace igraphics {

class IGraphics;

namespace DragAndDropHelpers {

// The one format offered: CF_HDROP, content, lindex -1, in a global memory block.
FORMATETC FileFormat();

class DataObject : public IDataObject {
public:
  DataObject(const FORMATETC& format, const char* path);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                    DWORD* connection) override;
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** out) override;

private:
  virtual ~DataObject() = default;
  LONG mRefs = 1;
  TextBuffer mPath;
  // A copy, so that a consumer holding on to us never reads a format that went away.
  FORMATETC mFormat;
};

class DropSource : public IDropSource {
public:
  DropSource() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;

private:
  virtual ~DropSource() = default;
  LONG mRefs = 1;
};

class EnumFORMATETC : public IEnumFORMATETC {
public:
  EnumFORMATETC(const FORMATETC& format, int32_t index = 0);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) override;

private:
  virtual ~EnumFORMATETC() = default;
  LONG mRefs = 1;
  FORMATETC mFormat;
  int32_t mIndex = 0;
};

} // namespace DragAndDropHelpers

// Runs the modal OLE drag of one file; pointer capture is the caller's business.
bool RunFileDragOut(const char* path);

// Longest dropped path handed on, in UTF-8 bytes.
constexpr int32_t kMaxDroppedPathBytes = 1024;

// Reads the dropped files (paths cut to kMaxDroppedPathBytes at a character boundary) and the
// drop point, hands them to the graphics context and releases the drop handle.
void DispatchDroppedFiles(IGraphics& graphics, HDROP drop, float totalScale);

} // namespace igraphics
} // namespace ifx
