// IPluginVST3ControllerBase: what the edit-controller side keeps besides the SDK's
// parameter container: the host-side parameter objects by index, the bypass parameter, the
// group names behind the units and the channel context the host last reported.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffers.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "vst3/vst3_parameter.h"

namespace ifx {

class IPluginVST3ControllerBase {
public:
  // Stores the keys the list provides; others keep their values. False for a null list.
  bool ReadChannelContext(Steinberg::Vst::IAttributeList* list);

  const char* GetChannelName() const { return mChannelName.Get(); }
  const char* GetChannelUID() const { return mChannelUID.Get(); }
  const char* GetChannelNamespace() const { return mChannelNamespace.Get(); }
  const char* GetPluginLocation() const { return mPluginLocation.Get(); }
  int64_t GetChannelIndex() const { return mChannelIndex; }
  int64_t GetChannelNamespaceOrder() const { return mChannelNamespaceOrder; }
  uint32_t GetChannelColor() const { return mChannelColor; }

protected:
  void ClearControllerLists() {
    mParamObjects.clear();
    mBypassParam = nullptr;
    mGroupNames.clear();
  }

  // Owned by the SDK's parameter container; index = parameter index.
  std::vector<IPluginVST3Parameter*> mParamObjects;
  IPluginVST3BypassParameter* mBypassParam = nullptr;
  std::vector<const char*> mGroupNames;

private:
  TextBuffer mChannelName;
  TextBuffer mChannelUID;
  TextBuffer mChannelNamespace;
  TextBuffer mPluginLocation;
  int64_t mChannelIndex = 0;
  int64_t mChannelNamespaceOrder = 0;
  uint32_t mChannelColor = 0;
};

} // namespace ifx
