// Host-side helpers that need no Windows: interface answers and look-ups, and a memory stream
// that can misbehave as host streams do. Used by the test host, the host session and the
// fuzzers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"

namespace vst3host {

// queryInterface for a host object that offers one interface (and FUnknown).
template <class I> Steinberg::tresult Answer(I* self, const Steinberg::TUID iid, void** obj) {
  using namespace Steinberg;
  if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, I::iid)) {
    *obj = self;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

// The interface I of an object, with a reference for the caller; null when it has none.
template <class I> I* Query(Steinberg::FUnknown* unknown) {
  void* obj = nullptr;
  if (!unknown || unknown->queryInterface(I::iid, &obj) != Steinberg::kResultOk) return nullptr;
  return static_cast<I*>(obj);
}

// A byte stream whose reads hand out at most readChunk bytes, fail from failReadAt on (-1:
// never), and whose writes, with failWrites, take nothing (writeCalls counts them). Its
// reference count is not used.
class MemoryStream : public Steinberg::IBStream {
public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                     Steinberg::int32* numBytesRead) override {
    using namespace Steinberg;
    if (numBytesRead) *numBytesRead = 0;
    if (numBytes < 0 || !buffer) return kInvalidArgument;
    if (failReadAt >= 0 && position >= failReadAt) return kResultFalse;
    int64 left = static_cast<int64>(data.size()) - position;
    if (failReadAt >= 0) left = std::min(left, failReadAt - position); // the next read fails
    const int32 n = static_cast<int32>(std::max<int64>(0, std::min<int64>({left, numBytes, readChunk})));
    if (n > 0) std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
    position += n;
    if (numBytesRead) *numBytesRead = n;
    return kResultOk;
  }
  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override {
    using namespace Steinberg;
    ++writeCalls;
    if (numBytesWritten) *numBytesWritten = 0;
    if (numBytes < 0 || !buffer) return kInvalidArgument;
    if (failWrites) return kResultOk;
    if (position + numBytes > static_cast<int64>(data.size()))
      data.resize(static_cast<size_t>(position + numBytes));
    std::memcpy(data.data() + position, buffer, static_cast<size_t>(numBytes));
    position += numBytes;
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
  }
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                     Steinberg::int64* result) override {
    using namespace Steinberg;
    const int64 target = mode == kIBSeekCur   ? position + pos
                         : mode == kIBSeekEnd ? static_cast<int64>(data.size()) + pos
                                              : pos;
    if (target < 0) return kInvalidArgument;
    position = target;
    if (result) *result = position;
    return kResultOk;
  }
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override {
    if (!pos) return Steinberg::kInvalidArgument;
    *pos = position;
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    return Answer(this, iid, obj);
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

  std::vector<uint8_t> data;
  Steinberg::int64 position = 0;
  Steinberg::int32 readChunk = 1 << 30;
  Steinberg::int64 failReadAt = -1;
  bool failWrites = false;
  Steinberg::int32 writeCalls = 0;
};

} // namespace vst3host
