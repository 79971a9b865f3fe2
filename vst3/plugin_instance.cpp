// The one place the plug-in module names its plug-in class: what the module registers and
// the create function behind it.
#include "plugin/quilloran.h"
#include "quilloran_version.h"
#include "vst3/module_entry.h"

namespace ifx {

namespace {

const ModuleClass kClasses[] = {
    {{FourCC("DAVR"), FourCC("ELKI"), FourCC("Dvlk"), FourCC("Qlrn")},
     "Quilloran",
     "Fx|EQ",
     QN_VERSION_TEXT,
     &CreateVST3Instance<qn::Quilloran>},
};

} // namespace

const ModuleDescription& GetModuleDescription() {
  static const ModuleDescription d{"DAVRELKIN", "https://www.davrelkin.com", "support@davrelkin.com",
                                   kClasses, 1};
  return d;
}

} // namespace ifx
