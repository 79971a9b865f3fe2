// libFuzzer entry for the VST3 component state as a host hands it to setState (the plug-in
// state chunk followed by the bypass word), through the wrapper built natively. Input: one byte
// picks how many bytes each stream read hands out, the rest is the stream. A refused stream
// changes nothing (getState gives the same bytes as before); an accepted one reads back
// byte-identical.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/targets/fuzz_check.h"
#include "plugin/quilloran.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "tests/vst3/host_objects.h"

using namespace Steinberg;
using Stream = vst3host::MemoryStream;

namespace {

using qn_fuzz::Check;

Vst::IComponent* Component() {
  static Vst::IComponent* component = [] {
    FUnknown* object = ifx::CreateVST3Instance<qn::Quilloran>(nullptr);
    void* c = nullptr;
    Check(object && object->queryInterface(Vst::IComponent::iid, &c) == kResultOk, "a component");
    auto* comp = static_cast<Vst::IComponent*>(c);
    Check(comp->initialize(nullptr) == kResultOk, "initialize");
    return comp;
  }();
  return component;
}

std::vector<uint8_t> State() {
  Stream s;
  Check(Component()->getState(&s) == kResultOk && s.data.size() == 1752, "getState writes 1752 bytes");
  return s.data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const std::vector<uint8_t> before = State();
  Stream in;
  in.data.assign(data + 1, data + size);
  in.readChunk = data[0] < 0xF0 ? 1 << 30 : 1 + (data[0] & 15); // now and then in short reads
  const tresult r = Component()->setState(&in);
  const std::vector<uint8_t> after = State();
  if (r == kResultOk)
    Check(after == in.data, "an accepted state reads back byte-identical");
  else
    Check(r == kResultFalse && after == before, "a refused state changes nothing");
  return 0;
}
