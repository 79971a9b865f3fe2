// The one place the standalone program names its plug-in class.
#include "plugin/quilloran.h"

namespace ifx {

IPluginAPP* MakePlugin(const InstanceInfo& info) {
  return CreatePluginInstance<qn::Quilloran>(info);
}

} // namespace ifx
