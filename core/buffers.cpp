/*
 * Implements the heap block that the text, byte-state, pointer-list and ring types sit on, plus
 * the text and byte operations built over it. GrowableBuffer::Resize is the one allocator: it
 * grows with slack set by the granularity, gives memory back only when asked and the size falls
 * well below capacity, and on failure keeps the old block, so callers detect failure as Size()
 * differing from what they asked for. TextBuffer keeps Size() at text length plus one for the
 * terminator and copes with source text that lies inside its own block. StateBuffer writes and
 * reads fixed-width values one byte at a time, low byte first, so the stored layout does not
 * depend on the machine's byte order.
 */
#include "core/buffers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/text_format.h"

namespace ifx {

// ---------------------------------------------------------------------------------------------
// GrowableBuffer

GrowableBuffer::~GrowableBuffer() {
  std::free(mData);
}

GrowableBuffer::GrowableBuffer(GrowableBuffer&& other) noexcept
    : mData(other.mData), mAllocated(other.mAllocated), mUsed(other.mUsed), mGranularity(other.mGranularity) {
  other.mData = nullptr;
  other.mAllocated = other.mUsed = 0;
}

GrowableBuffer& GrowableBuffer::operator=(GrowableBuffer&& other) noexcept {
  if (this != &other) {
    std::free(mData);
    mData = other.mData;
    mAllocated = other.mAllocated;
    mUsed = other.mUsed;
    mGranularity = other.mGranularity;
    other.mData = nullptr;
    other.mAllocated = other.mUsed = 0;
  }
  return *this;
}

void GrowableBuffer::Free() {
  std::free(mData);
  mData = nullptr;
  mAllocated = mUsed = 0;
}

void* GrowableBuffer::Resize(int32_t newSize, bool allowShrink) {
  const int32_t n = std::max(newSize, 0);
  // Same size without shrinking is a no-op that returns the current pointer, null if nothing was
  // ever allocated.
  if (n == mUsed && !allowShrink) return mData;

  // Without allowShrink the threshold stays 0, so only growth reallocates. A shrink reallocates
  // only below the smaller of capacity minus four granules and half capacity, never below 1; e.g.
  // allocated 1000, granularity 128: min(488, 500) = 488, so 600 keeps the block and 400
  // reallocates.
  int64_t threshold = 0;
  if (allowShrink && n < mUsed) {
    const int64_t g4 = static_cast<int64_t>(mAllocated) - 4 * static_cast<int64_t>(mGranularity);
    threshold = std::max<int64_t>(1, std::min<int64_t>(g4, mAllocated / 2));
  }

  if (n > mAllocated || n < threshold) {
    if (n < 1) {
      Free();
      return nullptr;
    }
    // 64-bit arithmetic: sizes near INT32_MAX must fail, not wrap.
    int64_t alloc;
    // From granularity 4096 up, the block is whole 4096-byte pages less 96 bytes, with slack of
    // half n rounded down to a page, at least one page and at most 4 MiB; e.g. n 10000: step 5000
    // rounds to 4096, alloc (10000+96+4096)/4096*4096-96 = 12288-96 = 12192.
    if (mGranularity >= 4096) {
      int64_t step = std::max<int64_t>(n / 2, mGranularity);
      step = step / 4096 * 4096;
      step = std::min<int64_t>(std::max<int64_t>(step, 4096), 0x400000);
      alloc = ((static_cast<int64_t>(n) + 96 + step) / 4096 * 4096) - 96;
    } else {
      // Below 4096 the slack is the larger of half n and the granularity; e.g. n 100, granularity
      // 128: 100 + 128 = 228.
      alloc = static_cast<int64_t>(n) + std::max<int64_t>(n / 2, mGranularity);
    }
    if (alloc > INT32_MAX) alloc = INT32_MAX;
    if (alloc < n) return mData; // cannot hold n: fail, keep the old block

    void* p = std::realloc(mData, static_cast<size_t>(alloc));
    // When realloc fails, a fresh block plus a copy of the bytes that still fit is tried; if that
    // fails too, the old block, sizes and pointer all stay.
    if (!p) {
      p = std::malloc(static_cast<size_t>(alloc));
      if (!p) return mData;
      if (mData) std::memcpy(p, mData, static_cast<size_t>(std::min(n, mUsed)));
      std::free(mData);
    }
    mData = p;
    mAllocated = static_cast<int32_t>(alloc);
  }
  mUsed = n;
  // A size of 0 without shrinking keeps the block allocated yet returns null.
  return n > 0 ? mData : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TextBuffer

void TextBuffer::Set(const char* text, int32_t maxLength) {
  size_t len = 0;
  if (text) {
    if (maxLength > 0) {
      const void* nul = std::memchr(text, 0, static_cast<size_t>(maxLength));
      len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : static_cast<size_t>(maxLength);
    } else {
      len = std::strlen(text);
    }
  }
  // Empty or oversized text leaves just a terminator, Size() 1.
  if (len == 0 || len >= static_cast<size_t>(INT32_MAX)) {
    if (mBuf.Resize(1, false)) static_cast<char*>(mBuf.Data())[0] = 0;
    return;
  }
  // The source may live inside this buffer: keep its offset across a reallocation.
  const char* old = static_cast<const char*>(mBuf.Data());
  const bool inside = old && text >= old && text < old + mBuf.Allocated();
  const ptrdiff_t offset = inside ? text - old : 0;
  const int32_t want = static_cast<int32_t>(len) + 1;
  // Only growth can fail; if Size() is not want afterwards the old text is left untouched. A
  // smaller size without shrinking never moves the block, so `old` stays valid.
  if (want > mBuf.Size()) {
    mBuf.Resize(want, false);
    if (mBuf.Size() != want) return;
  } else {
    mBuf.Resize(want, false);
  }
  char* dst = static_cast<char*>(mBuf.Data());
  const char* src = inside ? dst + offset : text;
  std::memmove(dst, src, len);
  dst[len] = 0;
}

namespace {
// Prints at most maxLength bytes at dst + start; returns the resulting text length.
int32_t FormatInto(GrowableBuffer& buf, int32_t start, int32_t maxLength, const char* format, va_list args) {
  // Reserves start + maxLength + 1 bytes, so the printed text is cut at maxLength; a count above
  // maxLength from FormatTextV means the text was cut, a negative one leaves an empty result.
  // Returns start unchanged when the size would pass INT32_MAX and -1 when growing failed.
  if (maxLength < 0) maxLength = 0;
  const int64_t want = static_cast<int64_t>(start) + maxLength + 1;
  if (want > INT32_MAX) return start;
  buf.Resize(static_cast<int32_t>(want), false);
  if (buf.Size() != want) return -1;
  char* dst = static_cast<char*>(buf.Data()) + start;
  const int written = FormatTextV(dst, static_cast<size_t>(maxLength) + 1, format, args);
  int32_t len;
  if (written < 0) {
    len = 0;
  } else if (written > maxLength) {
    len = maxLength;
  } else {
    len = written;
  }
  dst[len] = 0;
  return start + len;
}
} // namespace

// Printing uses the whole reserved space; Size() is then trimmed to the printed length plus its
// terminator.
void TextBuffer::FormatReplace(int32_t maxLength, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t len = FormatInto(mBuf, 0, maxLength, format, args);
  va_end(args);
  if (len >= 0) mBuf.Resize(len + 1, false);
}

void TextBuffer::FormatAppend(int32_t maxLength, const char* format, ...) {
  const int32_t start = GetLength();
  // Gives an empty buffer its terminator first, so a failed grow below still has a block to cut
  // back to an empty string.
  if (mBuf.Size() == 0) Set("");
  va_list args;
  va_start(args, format);
  const int32_t len = FormatInto(mBuf, start, maxLength, format, args);
  va_end(args);
  if (len >= 0) {
    mBuf.Resize(len + 1, false);
  } else if (mBuf.Data()) {
    static_cast<char*>(mBuf.Data())[start] = 0; // growing failed: keep the old text
  }
}

// Treats position + tailLength as the current text, opens a gap of count bytes at position and
// ends the text after the tail, dropping anything beyond it; e.g. "abcXYZ", position 3, count 2 of
// "--", tailLength 3 gives "abc--XYZ". Append calls this with the current length and tailLength 0.
void TextBuffer::Insert(int32_t position, const char* text, int32_t count, int32_t tailLength) {
  if (position < 0 || count < 0 || tailLength < 0) return;
  // All zeros clears the text.
  if (count == 0 && position == 0 && tailLength == 0) {
    Set("");
    return;
  }
  const int64_t end = static_cast<int64_t>(position) + count + tailLength;
  // The tail must lie within the current text.
  if (end + 1 > INT32_MAX || position + tailLength > GetLength()) return;
  // The text may lie inside this buffer.
  const char* old = static_cast<const char*>(mBuf.Data());
  const bool inside = old && text >= old && text < old + mBuf.Allocated();
  const ptrdiff_t offset = inside ? text - old : 0;
  const int32_t want = static_cast<int32_t>(end) + 1;
  if (want > mBuf.Size()) {
    mBuf.Resize(want, false);
    if (mBuf.Size() != want) return;
  }
  char* p = static_cast<char*>(mBuf.Data());
  if (inside) {
    // Copy the source aside first: the tail move may overwrite it.
    GrowableBuffer tmp(128);
    tmp.Resize(count);
    if (count > 0 && tmp.Size() != count) return;
    if (count > 0) std::memcpy(tmp.Data(), p + offset, static_cast<size_t>(count));
    std::memmove(p + position + count, p + position, static_cast<size_t>(tailLength));
    if (count > 0) std::memcpy(p + position, tmp.Data(), static_cast<size_t>(count));
  } else {
    std::memmove(p + position + count, p + position, static_cast<size_t>(tailLength));
    if (count > 0) std::memcpy(p + position, text, static_cast<size_t>(count));
  }
  p[end] = 0;
  // Sets Size() to the new end plus terminator; no memory is released.
  mBuf.Resize(want, false);
}

void TextBuffer::CopyFrom(const TextBuffer& other) {
  if (this == &other) return;
  const int32_t n = other.mBuf.Size();
  // Shrinking is allowed, so capacity may fit the copy; on failure the buffer is emptied and
  // freed, and Get() then falls back to "".
  mBuf.Resize(n, true);
  if (mBuf.Size() != n) {
    mBuf.Resize(0, true);
    return;
  }
  if (n > 0) std::memcpy(mBuf.Data(), other.mBuf.Data(), static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------------------------
// StateBuffer

int32_t StateBuffer::AppendBytes(const void* bytes, int32_t count) {
  const int32_t old = mBuf.Size();
  // Returns the old size for nothing to add, a size past INT32_MAX or a failed grow, so callers
  // detect a lost append by an unchanged result.
  if (count <= 0) return old;
  if (static_cast<int64_t>(old) + count > INT32_MAX) return old;
  mBuf.Resize(old + count, false);
  if (mBuf.Size() != old + count) return old; // failed grow: never write past the block
  std::memcpy(static_cast<uint8_t*>(mBuf.Data()) + old, bytes, static_cast<size_t>(count));
  return mBuf.Size();
}

int32_t StateBuffer::AppendU32(uint32_t v) {
  // Low byte first: 0x11223344 is stored as 44 33 22 11.
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return AppendBytes(b, 4);
}

int32_t StateBuffer::AppendF32(float v) {
  uint32_t u;
  // Stores the float's bit pattern, not a converted number.
  std::memcpy(&u, &v, 4);
  return AppendU32(u);
}

int32_t StateBuffer::AppendF64(double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i)
    b[i] = uint8_t(u >> (8 * i));
  return AppendBytes(b, 8);
}

int32_t StateBuffer::ReadBytes(void* out, int32_t count, int32_t pos) const {
  if (pos < 0 || count < 0) return -1;
  // The end is computed in 64 bits so a large pos plus count cannot wrap past the check.
  if (static_cast<int64_t>(pos) + count > mBuf.Size()) return -1;
  if (count > 0) std::memcpy(out, Data() + pos, static_cast<size_t>(count));
  return pos + count;
}

int32_t StateBuffer::ReadU32(uint32_t& out, int32_t pos) const {
  uint8_t b[4];
  const int32_t next = ReadBytes(b, 4, pos);
  if (next < 0) return -1;
  out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return next;
}

int32_t StateBuffer::ReadI32(int32_t& out, int32_t pos) const {
  uint32_t u;
  const int32_t next = ReadU32(u, pos);
  // Reinterprets the stored 32 bits as a signed value, so what AppendI32 wrote comes back
  // unchanged.
  if (next >= 0) out = static_cast<int32_t>(u);
  return next;
}

int32_t StateBuffer::ReadF32(float& out, int32_t pos) const {
  uint32_t u;
  const int32_t next = ReadU32(u, pos);
  if (next >= 0) std::memcpy(&out, &u, 4);
  return next;
}

int32_t StateBuffer::ReadF64(double& out, int32_t pos) const {
  uint8_t b[8];
  const int32_t next = ReadBytes(b, 8, pos);
  if (next < 0) return -1;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i)
    u |= uint64_t(b[i]) << (8 * i);
  std::memcpy(&out, &u, 8);
  return next;
}

} // namespace ifx
