/*
 * Reads the channel context a host reports into the controller base's fields. ReadChannelContext
 * takes each known key from the attribute list, using ReadText for the text keys and storing an
 * integer only when the list actually holds that key. ReadText sizes its buffer from the matching
 * length key, so a large reported length cannot lead to an unbounded allocation.
 */
#include "vst3/plugin_vst3_controller.h"

#include <vector>

#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "vst3/vst3_text.h"

using namespace Steinberg;
namespace sv = Steinberg::Vst;
namespace cc = Steinberg::Vst::ChannelContext;

namespace ifx {

namespace {

// A text key with its optional length key; lengths are bounded so a bad host value cannot
// make us allocate without limit.
bool ReadText(sv::IAttributeList* list, sv::IAttributeList::AttrID lengthKey, sv::IAttributeList::AttrID key,
              TextBuffer& out) {
  // Without a length key, or when the host lacks it, 127 characters plus a terminator are read; a
  // reported length is clamped to 0..4096, so the buffer is 1 to 4097 TChars.
  int64 length = 127;
  if (lengthKey && list->getInt(lengthKey, length) == kResultTrue) {
    if (length < 0) length = 0;
    if (length > 4096) length = 4096;
  }
  std::vector<sv::TChar> text(static_cast<size_t>(length) + 1, 0);
  if (list->getString(key, text.data(), static_cast<uint32>(text.size() * sizeof(sv::TChar))) != kResultTrue)
    return false;
  // Forces termination even when the host filled every slot of the buffer.
  text.back() = 0;
  Utf16ToUtf8(text.data(), out, static_cast<int32_t>(text.size()));
  return true;
}

} // namespace

bool IPluginVST3ControllerBase::ReadChannelContext(sv::IAttributeList* list) {
  if (!list) return false;
  ReadText(list, cc::kChannelNameLengthKey, cc::kChannelNameKey, mChannelName);
  ReadText(list, cc::kChannelUIDLengthKey, cc::kChannelUIDKey, mChannelUID);
  int64 value = 0;
  if (list->getInt(cc::kChannelIndexKey, value) == kResultTrue) mChannelIndex = value;
  if (list->getInt(cc::kChannelColorKey, value) == kResultTrue) mChannelColor = static_cast<uint32_t>(value);
  if (list->getInt(cc::kChannelIndexNamespaceOrderKey, value) == kResultTrue) mChannelNamespaceOrder = value;
  ReadText(list, cc::kChannelIndexNamespaceLengthKey, cc::kChannelIndexNamespaceKey, mChannelNamespace);
  // Values 0..2 get names; any other integer is stored as the "unknown!" text.
  if (list->getInt(cc::kChannelPluginLocationKey, value) == kResultTrue) {
    switch (value) {
    case 0: mPluginLocation.Set("PreVolFader"); break;
    case 1: mPluginLocation.Set("PostVolFader"); break;
    case 2: mPluginLocation.Set("UsedAsPanner"); break;
    default: mPluginLocation.Set("unknown!"); break;
    }
  }
  // The results of the text reads are ignored, so any non-null list gives true even if it held
  // none of the keys.
  return true;
}

} // namespace ifx
