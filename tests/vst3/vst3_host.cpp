/*
 * Implements the host side the tests drive a VST3 plug-in with: loading its DLL and reading the PE
 * export and import tables of the loaded image, plus small host objects that record what the
 * plug-in calls on them. PlugFrame answers resize requests in one of four ways chosen by the test,
 * and can postpone onSize through a hidden message window until the test dispatches messages.
 * AudioBlock owns 32- and 64-bit channel buffers and builds the ProcessData that points at them.
 * Instance follows the required order of create, initialize, setupProcessing, setActive and
 * setProcessing, and undoes it in reverse, while LoadedPlugin chains module loading, InitDll and
 * the factory in front of it and names the first step that fails.
 */
#include "tests/vst3/vst3_host.h"

#include <algorithm>
#include <cstring>

namespace vst3host {

namespace {

// Compares all 16 bytes of the two interface IDs.
bool Is(const TUID a, const TUID b) {
  return std::memcmp(a, b, sizeof(TUID)) == 0;
}

// Nulling the pointer after release makes a second call a no-op, which Release relies on.
template <class I> void Drop(I*& p) {
  if (p) p->release();
  p = nullptr;
}

} // namespace

// Wine maps drive Z: to the Unix root, so "/tmp/a.vst3" becomes "Z:\tmp\a.vst3"; each byte is
// widened alone, so only ASCII paths come through intact.
std::wstring WindowsPath(const char* unixPath) {
  std::wstring out = L"Z:";
  for (const char* c = unixPath; *c; ++c)
    out += (*c == '/') ? L'\\' : static_cast<wchar_t>(*c);
  return out;
}

// ---- Module ------------------------------------------------------------------------------

Module::Module(const std::wstring& path) {
  mHandle = LoadLibraryW(path.c_str());
  // On failure the handle stays null and the entry points are not looked up; ExportNames and
  // ImportedDlls return empty lists in that case.
  if (!mHandle) return;
  // GetProcAddress returns a generic function pointer, so each is cast through void* to its real
  // signature.
  mInit = reinterpret_cast<bool(__cdecl*)()>(reinterpret_cast<void*>(GetProcAddress(mHandle, "InitDll")));
  mExit = reinterpret_cast<bool(__cdecl*)()>(reinterpret_cast<void*>(GetProcAddress(mHandle, "ExitDll")));
  mGetFactory = reinterpret_cast<IPluginFactory*(PLUGIN_API*)()>(
      reinterpret_cast<void*>(GetProcAddress(mHandle, "GetPluginFactory")));
}

Module::~Module() {
  if (mHandle) FreeLibrary(mHandle);
}

// Follows e_lfanew from the DOS header to the NT headers of the image mapped in memory; the
// directory's addresses are offsets from the module base.
static const IMAGE_DATA_DIRECTORY* Directory(HMODULE module, int which) {
  auto* base = reinterpret_cast<const uint8_t*>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return &nt->OptionalHeader.DataDirectory[which];
}

std::vector<std::string> Module::ExportNames() const {
  std::vector<std::string> names;
  if (!mHandle) return names;
  auto* base = reinterpret_cast<const uint8_t*>(mHandle);
  const IMAGE_DATA_DIRECTORY* dir = Directory(mHandle, IMAGE_DIRECTORY_ENTRY_EXPORT);
  // An image with no export directory gives an empty list.
  if (!dir->VirtualAddress) return names;
  auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir->VirtualAddress);
  auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
  // Sorted so a test can compare against a fixed list whatever order the table holds.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Module::ImportedDlls() const {
  std::vector<std::string> names;
  if (!mHandle) return names;
  auto* base = reinterpret_cast<const uint8_t*>(mHandle);
  const IMAGE_DATA_DIRECTORY* dir = Directory(mHandle, IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (!dir->VirtualAddress) return names;
  // The descriptor array ends with an entry whose Name is zero; names are lowercased because the
  // letter case of DLL names varies, and table order is kept.
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir->VirtualAddress); d->Name; ++d) {
    std::string name(reinterpret_cast<const char*>(base + d->Name));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(tolower(c)); });
    names.push_back(name);
  }
  return names;
}

// ---- Host objects ------------------------------------------------------------------------

tresult PLUGIN_API HostApplication::getName(String128 name) {
  // String128 holds 128 units, so at most 127 are copied and the last is the terminator: a
  // 200-unit name comes back cut to 127.
  size_t n = std::min<size_t>(mName.size(), 127);
  std::memcpy(name, mName.data(), n * sizeof(char16_t));
  name[n] = 0;
  return kResultOk;
}

tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj) {
  return Answer(this, iid, obj);
}

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id) {
  // Each edit is logged in call order, with 'b', 'p' or 'e' for begin, perform and end; only
  // performEdit carries a value.
  edits.push_back({'b', id, 0});
  return kResultOk;
}
tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue value) {
  edits.push_back({'p', id, value});
  return kResultOk;
}
tresult PLUGIN_API ComponentHandler::endEdit(ParamID id) {
  edits.push_back({'e', id, 0});
  return kResultOk;
}
tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags) {
  restarts.push_back(flags);
  return kResultOk;
}
tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj) {
  return Answer(this, iid, obj);
}

PlugFrame::~PlugFrame() {
  if (mLoopWindow) DestroyWindow(mLoopWindow);
}

tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
  if (!view || !newSize) return kInvalidArgument;
  // Every valid call is recorded before anything else, including ones that change nothing.
  requests.emplace_back(view, *newSize);
  ViewRect current;
  // A request for the size the view already has returns kResultTrue without any onSize, so
  // whichever behaviour is set, a repeated request gives nothing back to the view.
  if (view->getSize(&current) == kResultOk && current.getWidth() == newSize->getWidth() &&
      current.getHeight() == newSize->getHeight())
    return kResultTrue;
  switch (behaviour) {
  case kResizeNow: return Give(view, *newSize);
  case kGiveAtMost: {
    // Cut to the frame's limits, then passed through the view's own constraint, and that result is
    // what is given.
    ViewRect r(0, 0, std::min(newSize->getWidth(), maxWidth), std::min(newSize->getHeight(), maxHeight));
    view->checkSizeConstraint(&r);
    return Give(view, r);
  }
  case kResizeLater: {
    // The message-only window is made on first use only; its user data points back at this frame
    // so LoopProc can find it.
    if (!mLoopWindow) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = LoopProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"QnTestHostLoop";
      RegisterClassW(&wc); // fails harmlessly once registered
      mLoopWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    wc.hInstance, nullptr);
      if (!mLoopWindow) return kResultFalse;
      SetWindowLongPtrW(mLoopWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // The size is only queued, and onSize follows when the posted WM_APP is dispatched; returning
    // kResultTrue tells the view its request was accepted.
    mPending.emplace_back(view, *newSize);
    PostMessageW(mLoopWindow, WM_APP, 0, 0);
    return kResultTrue;
  }
  case kRefuse: break;
  }
  // kRefuse, or any behaviour not listed, answers kResultFalse without calling onSize.
  return kResultFalse;
}

tresult PlugFrame::Give(IPlugView* view, ViewRect size) {
  // When a host window is set, its outer size is computed from its own style so that its client
  // area equals the given size.
  if (window) {
    RECT r{0, 0, size.getWidth(), size.getHeight()};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  given.push_back(size);
  // The result is the view's own answer to onSize.
  return view->onSize(&size);
}

void PlugFrame::GivePending() {
  std::vector<std::pair<IPlugView*, ViewRect>> sizes;
  // Swapping the queue out first means a Give that leads to a new resizeView queues into a fresh
  // list instead of the one being walked.
  sizes.swap(mPending);
  for (auto& s : sizes)
    Give(s.first, s.second);
}

LRESULT CALLBACK PlugFrame::LoopProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<PlugFrame*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  // User data is zero until it is set after creation, so messages sent during CreateWindowExW fall
  // through to DefWindowProcW.
  if (msg == WM_APP && self) {
    self->GivePending();
    return 0;
  }
  return DefWindowProcW(wnd, msg, wParam, lParam);
}

tresult PLUGIN_API PlugFrame::queryInterface(const TUID iid, void** obj) {
  return Answer(this, iid, obj);
}

tresult PLUGIN_API ContextMenu::getItem(int32 index, Item& item, IContextMenuTarget** target) {
  if (index < 0 || index >= getItemCount()) return kInvalidArgument;
  item = entries[index].item;
  // The target is optional; a null pointer asks for the item only.
  if (target) *target = entries[index].target;
  return kResultOk;
}
tresult PLUGIN_API ContextMenu::addItem(const Item& item, IContextMenuTarget* target) {
  entries.push_back({item, target});
  return kResultOk;
}
// Only counts and records the position; no menu is shown.
tresult PLUGIN_API ContextMenu::popup(UCoord x, UCoord y) {
  ++popups;
  popupX = x;
  popupY = y;
  return kResultOk;
}
tresult PLUGIN_API ContextMenu::queryInterface(const TUID iid, void** obj) {
  return Answer(this, iid, obj);
}

// Each call clears and hands back the same member menu; a null parameter ID is recorded as -1.
IContextMenu* PLUGIN_API MenuComponentHandler::createContextMenu(IPlugView* view, const ParamID* paramID) {
  ++menusCreated;
  menuView = view;
  menuParam = paramID ? static_cast<int64>(*paramID) : -1;
  menu.entries.clear();
  return &menu;
}
tresult PLUGIN_API MenuComponentHandler::queryInterface(const TUID iid, void** obj) {
  // IComponentHandler3 is answered here and every other ID goes to the base, which is what sets
  // this handler apart from a plain ComponentHandler.
  if (Is(iid, IComponentHandler3::iid)) {
    *obj = static_cast<IComponentHandler3*>(this);
    return kResultOk;
  }
  return ComponentHandler::queryInterface(iid, obj);
}

tresult PLUGIN_API AttributeList::setInt(AttrID id, int64 value) {
  // Setting an existing ID again overwrites the value.
  mInts[id] = value;
  return kResultTrue;
}
tresult PLUGIN_API AttributeList::getInt(AttrID id, int64& value) {
  auto it = mInts.find(id);
  if (it == mInts.end()) return kResultFalse;
  value = it->second;
  return kResultTrue;
}
tresult PLUGIN_API AttributeList::setString(AttrID id, const TChar* text) {
  mTexts[id] = reinterpret_cast<const char16_t*>(text);
  return kResultTrue;
}
tresult PLUGIN_API AttributeList::getString(AttrID id, TChar* text, uint32 sizeInBytes) {
  auto it = mTexts.find(id);
  // A buffer too small for even the terminator is refused.
  if (it == mTexts.end() || sizeInBytes < sizeof(TChar)) return kResultFalse;
  // One unit is kept for the terminator: a 10-byte buffer takes at most 4 units of text followed
  // by 0.
  const size_t units = std::min<size_t>(it->second.size(), sizeInBytes / sizeof(TChar) - 1);
  std::memcpy(text, it->second.data(), units * sizeof(TChar));
  text[units] = 0;
  return kResultTrue;
}
tresult PLUGIN_API AttributeList::queryInterface(const TUID iid, void** obj) {
  return Answer(this, iid, obj);
}

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& offset, ParamValue& value) {
  if (index < 0 || index >= static_cast<int32>(mPoints.size())) return kInvalidArgument;
  offset = mPoints[static_cast<size_t>(index)].first;
  value = mPoints[static_cast<size_t>(index)].second;
  return kResultOk;
}
tresult PLUGIN_API ParamValueQueue::queryInterface(const TUID iid, void** obj) {
  return Answer(this, iid, obj);
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
  if (index < 0 || index >= static_cast<int32>(mQueues.size())) return nullptr;
  // The pointer is into mQueues, so it is valid only until the vector grows.
  return &mQueues[static_cast<size_t>(index)];
}
tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj) {
  return Answer(this, iid, obj);
}

// ---- Audio -------------------------------------------------------------------------------

AudioBlock::AudioBlock(int32 sampleSize, int32 frames, std::vector<int32> inChannels,
                       std::vector<int32> outChannels)
    : mSampleSize(sampleSize), mFrames(frames) {
  // Builds both widths of buffers for every bus, plus per-bus arrays of channel pointers; each
  // channel holds at least one frame, so data() points at real memory even when frames is 0.
  auto make = [&](const std::vector<int32>& counts, auto& v32, auto& v64, auto& p32, auto& p64,
                  std::vector<AudioBusBuffers>& buses) {
    const size_t n = counts.size();
    v32.resize(n), v64.resize(n), p32.resize(n), p64.resize(n), buses.resize(n);
    for (size_t b = 0; b < n; ++b) {
      v32[b].assign(static_cast<size_t>(counts[b]),
                    std::vector<float>(static_cast<size_t>(std::max(frames, 1)), 0.f));
      v64[b].assign(static_cast<size_t>(counts[b]),
                    std::vector<double>(static_cast<size_t>(std::max(frames, 1)), 0.0));
      for (auto& ch : v32[b])
        p32[b].push_back(ch.data());
      for (auto& ch : v64[b])
        p64[b].push_back(ch.data());
      buses[b] = AudioBusBuffers();
      buses[b].numChannels = counts[b];
      buses[b].silenceFlags = 0;
      // Only the pointer array matching the sample size is given to the bus, so the plug-in sees
      // one width.
      if (sampleSize == kSample64)
        buses[b].channelBuffers64 = p64[b].data();
      else
        buses[b].channelBuffers32 = p32[b].data();
    }
  };
  make(inChannels, mIn32, mIn64, mInPtr32, mInPtr64, inputs);
  make(outChannels, mOut32, mOut64, mOutPtr32, mOutPtr64, outputs);
}

// Reads from whichever width the block was built for; indices are not checked.
double AudioBlock::OutSample(int bus, int ch, int i) const {
  return mSampleSize == kSample64 ? mOut64[bus][ch][i] : mOut32[bus][ch][i];
}

// In 32-bit blocks the value is narrowed to float.
void AudioBlock::SetIn(int bus, int ch, int i, double v) {
  if (mSampleSize == kSample64)
    mIn64[bus][ch][i] = v;
  else
    mIn32[bus][ch][i] = static_cast<float>(v);
}

ProcessData& AudioBlock::Data() {
  // The struct is rebuilt from scratch each call, so anything a test set on the previous one, such
  // as parameter changes or events, has to be set again after Data.
  mData = ProcessData();
  mData.processMode = kRealtime;
  mData.symbolicSampleSize = mSampleSize;
  mData.numSamples = mFrames;
  mData.numInputs = static_cast<int32>(inputs.size());
  mData.numOutputs = static_cast<int32>(outputs.size());
  // Empty bus lists give null pointers rather than pointers into empty vectors.
  mData.inputs = inputs.empty() ? nullptr : inputs.data();
  mData.outputs = outputs.empty() ? nullptr : outputs.data();
  return mData;
}

// ---- Instance ----------------------------------------------------------------------------

bool Instance::Create(IPluginFactory* factory, const TUID cid) {
  // Release first, so a reused Instance terminates and drops whatever it held.
  Release();
  void* obj = nullptr;
  if (!factory || factory->createInstance(cid, IComponent::iid, &obj) != kResultOk || !obj) return false;
  component = static_cast<IComponent*>(obj);
  processor = Query<IAudioProcessor>(component);
  controller = Query<IEditController>(component);
  units = Query<IUnitInfo>(component);
  // The processor and controller are both asked of the component object itself; the result is
  // false if either is missing, and whatever was got stays held until Release.
  return processor && controller;
}

bool Instance::Initialize(FUnknown* host, IComponentHandler* handler) {
  if (!component || component->initialize(host) != kResultOk) return false;
  initialized = true;
  // The handler is set only when one is given; the first audio bus in each direction that has any
  // is then turned on.
  if (handler) controller->setComponentHandler(handler);
  for (BusDirection dir : {kInput, kOutput})
    if (component->getBusCount(kAudio, dir) > 0) component->activateBus(kAudio, dir, 0, true);
  return true;
}

// setupProcessing must succeed before setActive, and setActive before setProcessing; Stop undoes
// the last two in reverse order.
bool Instance::Start(double sampleRate, int32 maxBlock, int32 sampleSize) {
  ProcessSetup setup{kRealtime, sampleSize, maxBlock, sampleRate};
  if (processor->setupProcessing(setup) != kResultOk) return false;
  if (component->setActive(true) != kResultOk) return false;
  return processor->setProcessing(true) == kResultOk;
}

void Instance::Stop() {
  processor->setProcessing(false);
  component->setActive(false);
}

void Instance::Terminate() {
  // The flag makes a second Terminate, or one before Initialize, do nothing.
  if (component && initialized) component->terminate();
  initialized = false;
}

// Interfaces are dropped after terminate, the component last.
void Instance::Release() {
  Terminate();
  Drop(units);
  Drop(controller);
  Drop(processor);
  Drop(component);
}

std::vector<uint8_t> Instance::GetState() {
  MemoryStream stream;
  // A failed getState gives the same empty vector as an empty state.
  if (component->getState(&stream) != kResultOk) return {};
  return stream.data;
}

tresult Instance::SetState(const std::vector<uint8_t>& bytes, int32 readChunk) {
  MemoryStream stream(bytes);
  stream.readChunk = readChunk;
  return component->setState(&stream);
}

tresult PLUGIN_API EventList::getEvent(int32 index, Event& e) {
  if (index < 0 || index >= getEventCount()) return kInvalidArgument;
  e = events[static_cast<size_t>(index)];
  return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Event& e) {
  events.push_back(e);
  return kResultOk;
}

tresult PLUGIN_API EventList::queryInterface(const TUID iid, void** obj) {
  return Answer(this, iid, obj);
}

std::string LoadedPlugin::Open(int32 classIndex) {
  // Returns an empty string on success, otherwise a text naming the first step that failed; the
  // steps must run in this order.
  if (!module.Loaded()) return "module not loaded";
  if (!module.InitDll()) return "InitDll failed";
  factory = module.GetFactory();
  if (!factory) return "no factory";
  PClassInfo info;
  if (factory->getClassInfo(classIndex, &info) != kResultOk) return "no class information";
  // The class ID is kept so the same class can be created again.
  std::memcpy(cid, info.cid, sizeof cid);
  if (!plug.Create(factory, cid)) return "class not created";
  if (!plug.Initialize(&host, &handler)) return "not initialised";
  return {};
}

// Undoes Open in reverse: the instance, then the factory reference, then ExitDll.
void LoadedPlugin::Close() {
  plug.Release();
  if (factory) factory->release();
  factory = nullptr;
  module.ExitDll();
}

} // namespace vst3host
