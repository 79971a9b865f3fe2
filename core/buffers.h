// Growable storage: the handful of types that carry variable-size data everywhere.
//
//   GrowableBuffer   heap block; Resize(n, allowShrink) -> data or null. Failure leaves the
//                    old contents and shows as Size() != n.
//   TextBuffer       NUL-terminated UTF-8 text (Set, FormatReplace, FormatAppend, Insert).
//   StateBuffer      little-endian bytes; Append*() grow at the end, Read*(pos) returns the
//                    next position or -1 when the value does not fit.
//   PointerVector<T> list of pointers; Get() outside the range is null.
//   RingQueue<T>     single-producer single-consumer ring, one spare slot; Push/Pop never
//                    allocate (audio thread safe once Init has run).
//
// Sizes are signed 32-bit. Nothing here throws or locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ifx {

class GrowableBuffer {
public:
  GrowableBuffer() = default;
  explicit GrowableBuffer(int32_t granularity) : mGranularity(granularity > 0 ? granularity : 4096) {}
  ~GrowableBuffer();
  GrowableBuffer(const GrowableBuffer&) = delete;
  GrowableBuffer& operator=(const GrowableBuffer&) = delete;
  GrowableBuffer(GrowableBuffer&& other) noexcept;
  GrowableBuffer& operator=(GrowableBuffer&& other) noexcept;

  // Sets the used size to max(n, 0); may reallocate. Returns the data pointer (null when
  // n is 0). When allocation fails the old block and sizes stay and the old pointer returns.
  void* Resize(int32_t n, bool allowShrink = false);

  void* Data() const { return mData; }
  int32_t Size() const { return mUsed; }
  int32_t Allocated() const { return mAllocated; }
  int32_t Granularity() const { return mGranularity; }
  void SetGranularity(int32_t g) { mGranularity = g > 0 ? g : 4096; }
  void Free();

private:
  void* mData = nullptr;
  int32_t mAllocated = 0;
  int32_t mUsed = 0;
  int32_t mGranularity = 4096;
};

class TextBuffer {
public:
  TextBuffer() : mBuf(128) {}
  explicit TextBuffer(const char* text) : mBuf(128) { Set(text); }
  TextBuffer(const TextBuffer& other) : mBuf(128) { CopyFrom(other); }
  TextBuffer& operator=(const TextBuffer& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  // Copies at most maxLength bytes (all when maxLength <= 0). The source may lie in this buffer.
  void Set(const char* text, int32_t maxLength = 0);
  // printf into the buffer, at most maxLength bytes (cut when longer); numbers always with '.',
  // whatever the C locale (FormatText).
  void FormatReplace(int32_t maxLength, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void FormatAppend(int32_t maxLength, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Moves tailLength bytes after position up by count, copies count bytes of text there.
  void Insert(int32_t position, const char* text, int32_t count, int32_t tailLength);
  void Append(const char* text) { Insert(GetLength(), text, text ? (int32_t)std::strlen(text) : 0, 0); }
  void CopyFrom(const TextBuffer& other);
  void Clear() { Set(""); }
#ifdef _WIN32
  // UTF-16 to UTF-8 (core/win_text.cpp); "" when the conversion fails.
  void SetFromWide(const wchar_t* text);
#endif

  const char* Get() const {
    return mBuf.Data() ? static_cast<const char*>(mBuf.Data()) : "";
  }
  int32_t GetLength() const {
    return mBuf.Size() > 0 ? mBuf.Size() - 1 : 0;
  }
  bool Empty() const {
    return GetLength() == 0;
  }
  bool operator==(const char* text) const {
    return std::strcmp(Get(), text ? text : "") == 0;
  }

private:
  GrowableBuffer mBuf;
};

class StateBuffer {
public:
  StateBuffer() = default;

  int32_t Size() const { return mBuf.Size(); }
  const uint8_t* Data() const { return static_cast<const uint8_t*>(mBuf.Data()); }
  uint8_t* Data() { return static_cast<uint8_t*>(mBuf.Data()); }
  void* Resize(int32_t n, bool allowShrink = false) { return mBuf.Resize(n, allowShrink); }
  void Clear() { mBuf.Resize(0, true); }

  // Appends raw bytes; returns the new size (unchanged when growing failed).
  int32_t AppendBytes(const void* bytes, int32_t count);
  int32_t AppendFrom(const StateBuffer& other) { return AppendBytes(other.Data(), other.Size()); }
  int32_t AppendU32(uint32_t v);
  int32_t AppendI32(int32_t v) { return AppendU32(static_cast<uint32_t>(v)); }
  int32_t AppendF32(float v);
  int32_t AppendF64(double v);

  // Reads at pos; returns the next position, or -1 (nothing read) when it does not fit.
  int32_t ReadBytes(void* out, int32_t count, int32_t pos) const;
  int32_t ReadU32(uint32_t& out, int32_t pos) const;
  int32_t ReadI32(int32_t& out, int32_t pos) const;
  int32_t ReadF32(float& out, int32_t pos) const;
  int32_t ReadF64(double& out, int32_t pos) const;

private:
  GrowableBuffer mBuf;
};

// Does not own its elements unless the owner calls DeleteAll.
template <class T> class PointerVector {
public:
  int32_t Count() const { return mBuf.Size() / static_cast<int32_t>(sizeof(T*)); }
  T* Get(int32_t index) const {
    if (!mBuf.Data() || index < 0 || index >= Count()) return nullptr;
    return static_cast<T**>(mBuf.Data())[index];
  }
  // Returns false when the list could not grow.
  bool Add(T* item) {
    const int32_t n = Count();
    mBuf.Resize((n + 1) * static_cast<int32_t>(sizeof(T*)));
    if (Count() != n + 1) return false;
    static_cast<T**>(mBuf.Data())[n] = item;
    return true;
  }
  bool Insert(int32_t index, T* item) {
    const int32_t n = Count();
    if (index < 0 || index > n || !Add(item)) return false;
    T** p = static_cast<T**>(mBuf.Data());
    std::memmove(p + index + 1, p + index, sizeof(T*) * static_cast<size_t>(n - index));
    p[index] = item;
    return true;
  }
  // Removes the entry without deleting it.
  T* Remove(int32_t index) {
    T* item = Get(index);
    if (!item && (index < 0 || index >= Count())) return nullptr;
    T** p = static_cast<T**>(mBuf.Data());
    std::memmove(p + index, p + index + 1, sizeof(T*) * static_cast<size_t>(Count() - index - 1));
    mBuf.Resize(mBuf.Size() - static_cast<int32_t>(sizeof(T*)), true);
    return item;
  }
  int32_t Find(const T* item) const {
    for (int32_t i = 0; i < Count(); ++i)
      if (Get(i) == item) return i;
    return -1;
  }
  // Deletes owned elements from the last to the first, shrinking by one entry each time.
  template <class Deleter> void DeleteAll(Deleter del) {
    for (int32_t i = Count() - 1; i >= 0; --i) {
      T* item = Get(i);
      mBuf.Resize(i * static_cast<int32_t>(sizeof(T*)), true);
      del(item);
    }
  }
  void DeleteAll() {
    DeleteAll([](T* p) { delete p; });
  }
  void Clear() { mBuf.Resize(0, true); }

private:
  GrowableBuffer mBuf;
};

// Single producer, single consumer. Init before either thread starts; never resized after.
template <class T> class RingQueue {
  static_assert(std::is_trivially_copyable<T>::value, "records are copied as bytes");

public:
  RingQueue() = default;
  explicit RingQueue(int32_t capacity) { Init(capacity); }

  // Allocates room for capacity records plus the spare slot. Not thread safe.
  bool Init(int32_t capacity) {
    if (capacity < 1) return false;
    const int32_t slots = capacity + 1;
    mBuf.Resize(slots * static_cast<int32_t>(sizeof(T)), true);
    if (mBuf.Size() != slots * static_cast<int32_t>(sizeof(T))) {
      mSlots = 0;
      return false;
    }
    mSlots = slots;
    mWrite.store(0, std::memory_order_relaxed);
    mRead.store(0, std::memory_order_relaxed);
    return true;
  }

  int32_t Capacity() const { return mSlots > 0 ? mSlots - 1 : 0; }

  // Producer side. False (record dropped) when full.
  bool Push(const T& record) {
    if (mSlots == 0) return false;
    const size_t w = mWrite.load(std::memory_order_relaxed);
    const size_t next = (w + 1) % static_cast<size_t>(mSlots);
    if (next == mRead.load(std::memory_order_acquire)) return false;
    static_cast<T*>(mBuf.Data())[w] = record;
    mWrite.store(next, std::memory_order_release);
    return true;
  }

  // Consumer side. False when empty.
  bool Pop(T& out) {
    if (mSlots == 0) return false;
    const size_t r = mRead.load(std::memory_order_relaxed);
    if (r == mWrite.load(std::memory_order_acquire)) return false;
    out = static_cast<const T*>(mBuf.Data())[r];
    mRead.store((r + 1) % static_cast<size_t>(mSlots), std::memory_order_release);
    return true;
  }

  int32_t ElementsAvailable() const {
    const size_t w = mWrite.load(std::memory_order_acquire);
    const size_t r = mRead.load(std::memory_order_acquire);
    return static_cast<int32_t>(w >= r ? w - r : static_cast<size_t>(mSlots) - r + w);
  }

private:
  GrowableBuffer mBuf;
  int32_t mSlots = 0;
  std::atomic<size_t> mWrite{0};
  std::atomic<size_t> mRead{0};
};

} // namespace ifx
