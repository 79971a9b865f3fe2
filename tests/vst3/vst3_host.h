// A small VST3 host for tests: loads a module with LoadLibraryW and drives it only through
// the VST3 interfaces, in the order a host does (factory, create, initialize, buses,
// arrangements, parameters, units, state, setupProcessing, setActive, setProcessing,
// process, and back down). Host-side objects here live on the stack or in the fixture;
// their reference counts are not used for lifetime.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "tests/vst3/host_objects.h"

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Host objects whose lifetime the test owns.
#define VST3HOST_UNCOUNTED                                                                                   \
  uint32 PLUGIN_API addRef() override {                                                                      \
    return 1;                                                                                                \
  }                                                                                                          \
  uint32 PLUGIN_API release() override {                                                                     \
    return 1;                                                                                                \
  }

// Path of the module under test, from a Unix path given at build time.
std::wstring WindowsPath(const char* unixPath);

// The loaded module file: its three functions and its PE tables.
class Module {
public:
  explicit Module(const std::wstring& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool Loaded() const { return mHandle != nullptr; }
  bool InitDll() const { return mInit && mInit(); }
  bool ExitDll() const { return mExit && mExit(); }
  // A new reference to the module's factory (null when missing).
  IPluginFactory* GetFactory() const { return mGetFactory ? mGetFactory() : nullptr; }
  std::vector<std::string> ExportNames() const;
  std::vector<std::string> ImportedDlls() const;

private:
  HMODULE mHandle = nullptr;
  bool(__cdecl* mInit)() = nullptr;
  bool(__cdecl* mExit)() = nullptr;
  IPluginFactory*(PLUGIN_API* mGetFactory)() = nullptr;
};

class HostApplication : public IHostApplication {
public:
  explicit HostApplication(const char16_t* name = u"Quilloran Test Host") : mName(name) {}
  tresult PLUGIN_API getName(String128 name) override;
  tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
    *obj = nullptr;
    return kResultFalse;
  }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
  VST3HOST_UNCOUNTED

private:
  std::u16string mName;
};

// Records what the plug-in tells the host.
class ComponentHandler : public IComponentHandler {
public:
  struct Edit {
    char kind; // 'b' begin, 'p' perform, 'e' end
    ParamID id;
    ParamValue value;
  };
  tresult PLUGIN_API beginEdit(ParamID id) override;
  tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override;
  tresult PLUGIN_API endEdit(ParamID id) override;
  tresult PLUGIN_API restartComponent(int32 flags) override;
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
  VST3HOST_UNCOUNTED

  std::vector<Edit> edits;
  std::vector<int32> restarts;
};

// The host's frame around a plug view, answering the view's resize requests as the hosts that
// exist do. Each first compares the asked size with the view's getSize and, when they are equal,
// returns at once: there is nothing to do. Otherwise, by behaviour:
//   kResizeNow   resizes its window and calls onSize from inside resizeView (the format's
//                example hosts);
//   kResizeLater accepts, and resizes its window and calls onSize when its message loop next
//                runs (a message posted to a window of its own), after resizeView returned;
//   kGiveAtMost  gives at most maxWidth x maxHeight, as the view's constraint fits it, at once;
//   kRefuse      answers kResultFalse and changes nothing.
// The window it resizes is `window` (its client area takes the size given), when set. Every
// request is recorded, and every size given through onSize.
class PlugFrame : public IPlugFrame {
public:
  enum Behaviour { kResizeNow, kResizeLater, kGiveAtMost, kRefuse };

  PlugFrame() = default;
  ~PlugFrame();
  PlugFrame(const PlugFrame&) = delete;
  PlugFrame& operator=(const PlugFrame&) = delete;

  tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override;
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
  VST3HOST_UNCOUNTED

  // kResizeLater: the sizes accepted and not yet given.
  size_t Pending() const { return mPending.size(); }

  Behaviour behaviour = kResizeNow;
  HWND window = nullptr;
  int32 maxWidth = 0, maxHeight = 0; // kGiveAtMost
  std::vector<std::pair<IPlugView*, ViewRect>> requests;
  std::vector<ViewRect> given;

private:
  static LRESULT CALLBACK LoopProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  tresult Give(IPlugView* view, ViewRect size);
  void GivePending();

  HWND mLoopWindow = nullptr; // message-only: where kResizeLater posts to itself
  std::vector<std::pair<IPlugView*, ViewRect>> mPending;
};

// A host context menu: records the items added and where it popped up.
class ContextMenu : public IContextMenu {
public:
  struct Entry {
    Item item;
    IContextMenuTarget* target;
  };
  int32 PLUGIN_API getItemCount() override { return static_cast<int32>(entries.size()); }
  tresult PLUGIN_API getItem(int32 index, Item& item, IContextMenuTarget** target) override;
  tresult PLUGIN_API addItem(const Item& item, IContextMenuTarget* target) override;
  tresult PLUGIN_API removeItem(const Item&, IContextMenuTarget*) override { return kResultFalse; }
  tresult PLUGIN_API popup(UCoord x, UCoord y) override;
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
  VST3HOST_UNCOUNTED

  std::vector<Entry> entries;
  int32 popups = 0;
  UCoord popupX = 0, popupY = 0;
};

// A component handler that also offers host context menus (IComponentHandler3).
class MenuComponentHandler : public ComponentHandler, public IComponentHandler3 {
public:
  IContextMenu* PLUGIN_API createContextMenu(IPlugView* view, const ParamID* paramID) override;
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
  VST3HOST_UNCOUNTED

  ContextMenu menu;
  int32 menusCreated = 0;
  IPlugView* menuView = nullptr;
  int64 menuParam = -2; // -1 for a null parameter pointer
};

// Integer and text attributes, as hosts hand over channel context.
class AttributeList : public IAttributeList {
public:
  tresult PLUGIN_API setInt(AttrID id, int64 value) override;
  tresult PLUGIN_API getInt(AttrID id, int64& value) override;
  tresult PLUGIN_API setFloat(AttrID, double) override { return kResultFalse; }
  tresult PLUGIN_API getFloat(AttrID, double&) override { return kResultFalse; }
  tresult PLUGIN_API setString(AttrID id, const TChar* text) override;
  tresult PLUGIN_API getString(AttrID id, TChar* text, uint32 sizeInBytes) override;
  tresult PLUGIN_API setBinary(AttrID, const void*, uint32) override { return kResultFalse; }
  tresult PLUGIN_API getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
  VST3HOST_UNCOUNTED

private:
  std::map<std::string, int64> mInts;
  std::map<std::string, std::u16string> mTexts;
};

class ParamValueQueue : public IParamValueQueue {
public:
  ParamValueQueue(ParamID id, std::vector<std::pair<int32, ParamValue>> points)
      : mId(id), mPoints(std::move(points)) {}
  ParamID PLUGIN_API getParameterId() override { return mId; }
  int32 PLUGIN_API getPointCount() override { return static_cast<int32>(mPoints.size()); }
  tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override;
  tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
  VST3HOST_UNCOUNTED

private:
  ParamID mId;
  std::vector<std::pair<int32, ParamValue>> mPoints;
};

class ParameterChanges : public IParameterChanges {
public:
  void Add(ParamID id, std::vector<std::pair<int32, ParamValue>> points) {
    mQueues.emplace_back(id, std::move(points));
  }
  int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(mQueues.size()); }
  IParamValueQueue* PLUGIN_API getParameterData(int32 index) override;
  IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
  VST3HOST_UNCOUNTED

private:
  std::vector<ParamValueQueue> mQueues;
};

// Events of one process call, in the order they were added.
class EventList : public IEventList {
public:
  int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }
  tresult PLUGIN_API getEvent(int32 index, Event& e) override;
  tresult PLUGIN_API addEvent(Event& e) override;
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
  VST3HOST_UNCOUNTED

  std::vector<Event> events;
};

// Audio buffers of one process call: buses of channels, 32- or 64-bit.
class AudioBlock {
public:
  AudioBlock(int32 sampleSize, int32 frames, std::vector<int32> inChannels, std::vector<int32> outChannels);
  float* In32(int bus, int ch) { return mIn32[bus][ch].data(); }
  double* In64(int bus, int ch) { return mIn64[bus][ch].data(); }
  float* Out32(int bus, int ch) { return mOut32[bus][ch].data(); }
  double* Out64(int bus, int ch) { return mOut64[bus][ch].data(); }
  double OutSample(int bus, int ch, int i) const;
  void SetIn(int bus, int ch, int i, double v);
  // The ProcessData the plug-in receives; inputs/outputs point into this object.
  ProcessData& Data();

  std::vector<AudioBusBuffers> inputs, outputs;

private:
  int32 mSampleSize, mFrames;
  std::vector<std::vector<std::vector<float>>> mIn32, mOut32;
  std::vector<std::vector<std::vector<double>>> mIn64, mOut64;
  std::vector<std::vector<float*>> mInPtr32, mOutPtr32;
  std::vector<std::vector<double*>> mInPtr64, mOutPtr64;
  ProcessData mData;
};

// One plug-in instance created through the factory, seen through its interfaces.
class Instance {
public:
  Instance() = default;
  ~Instance() { Release(); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Creates the class with the given ID asking for IComponent; false on failure.
  bool Create(IPluginFactory* factory, const TUID cid);
  // initialize(host), setComponentHandler, activate the main audio buses.
  bool Initialize(FUnknown* host, IComponentHandler* handler);
  // setupProcessing, setActive(true), setProcessing(true).
  bool Start(double sampleRate, int32 maxBlock, int32 sampleSize = kSample32);
  void Stop();      // setProcessing(false), setActive(false)
  void Terminate(); // terminate
  void Release();   // releases every interface held

  std::vector<uint8_t> GetState(); // empty on failure
  tresult SetState(const std::vector<uint8_t>& bytes, int32 readChunk = 1 << 30);

  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  IEditController* controller = nullptr;
  IUnitInfo* units = nullptr;
  bool initialized = false;
};

// A module loaded, its first class created and initialised, as a host has it before use.
class LoadedPlugin {
public:
  explicit LoadedPlugin(const std::wstring& path) : module(path) {}
  // Empty when it worked, otherwise the step that failed. Creates the class at classIndex.
  std::string Open(int32 classIndex = 0);
  void Close();

  Module module;
  IPluginFactory* factory = nullptr;
  TUID cid{};
  HostApplication host;
  ComponentHandler handler;
  Instance plug;
};

} // namespace vst3host
