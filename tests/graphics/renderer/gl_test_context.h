// A hidden top-level window with a WGL context for pixel tests of the GL back end, and
// read-back helpers. Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qn_test {

class GLTestContext {
public:
  GLTestContext();
  ~GLTestContext();
  GLTestContext(const GLTestContext&) = delete;
  GLTestContext& operator=(const GLTestContext&) = delete;

  // True when the context is current and LoadGL succeeded.
  bool Ok() const { return mOk; }
  std::string Error() const { return mError; }

private:
  void* mWindow = nullptr;
  void* mDC = nullptr;
  void* mGLRC = nullptr;
  bool mOk = false;
  std::string mError;
};

struct Pixels {
  int32_t w = 0, h = 0;
  std::vector<unsigned char> rgba; // top row first
  const unsigned char* At(int32_t x, int32_t y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

// Reads the bound framebuffer's w x h pixels, flipped so that row 0 is the top.
Pixels ReadBack(int32_t w, int32_t h);
bool WritePng(const char* path, const Pixels& pixels);

} // namespace qn_test
