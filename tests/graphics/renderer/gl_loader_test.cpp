// The GL loader against a fake driver: which entry points it asks for and what it reports.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "graphics/renderer/gl2_backend.h"
#include "graphics/renderer/gl_loader.h"

using namespace ifx::igraphics;

namespace {

// State of a fake GL driver, shared by the lookup callback and the tests. version and extensions
// are the strings glGetString hands back. Names in missing resolve to null. asked collects every
// name LoadGL requested, so a test can check which entry points were looked up for a given
// version.
struct FakeDriver {
  const char* version = "2.1 Fake";
  const char* extensions = "GL_EXT_framebuffer_object GL_ARB_framebuffer_object";
  bool hasGetString = true;
  std::set<std::string> missing; // names the driver does not export
  std::set<std::string> asked;
};

// FakeGetString receives only the GL enum and no user pointer, so it reaches the driver through
// this global. The fixture points it at its own driver in SetUp and clears it in TearDown.
FakeDriver* gDriver = nullptr;

// GL_VERSION and GL_EXTENSIONS map to the driver's strings; any other enum yields null.
const GLubyte* QN_GLAPI FakeGetString(GLenum name) {
  const char* s = name == GL_VERSION      ? gDriver->version
                  : name == GL_EXTENSIONS ? gDriver->extensions
                                          : nullptr;
  return reinterpret_cast<const GLubyte*>(s);
}
void QN_GLAPI FakeAny() {}

// LoadGL passes the FakeDriver back as user. Every name is recorded before anything else, so even
// failed look-ups show in asked. Missing names give null. glGetString resolves to FakeGetString
// unless hasGetString is false. Every other name resolves to the same no-op FakeAny.
void* FakeLookup(const char* name, void* user) {
  auto* d = static_cast<FakeDriver*>(user);
  d->asked.insert(name);
  if (d->missing.count(name)) return nullptr;
  if (std::string(name) == "glGetString")
    return d->hasGetString ? reinterpret_cast<void*>(FakeGetString) : nullptr;
  return reinterpret_cast<void*>(FakeAny);
}

class GLLoaderTest : public ::testing::Test {
protected:
  void SetUp() override { gDriver = &driver; }
  void TearDown() override {
    // Resetting the global table keeps one test's function pointers and feature flags from leaking
    // into the next.
    gl = GLFunctions{};
    gDriver = nullptr;
  }
  FakeDriver driver;
};

} // namespace

// Only whole space-separated words match. A name with an extra suffix or prefix does not count,
// while surrounding spaces are fine; empty and null lists give false.
TEST(GLLoaderText, ExtensionsMatchWholeWordsOnly) {
  struct Case {
    const char* list;
    bool found;
  } cases[] = {
      {"GL_ARB_framebuffer_object", true},
      {"GL_A GL_ARB_framebuffer_object GL_B", true},
      {"  GL_ARB_framebuffer_object  ", true},
      {"GL_ARB_framebuffer_object_sRGB", false},
      {"XGL_ARB_framebuffer_object", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HasExtensionWord(c.list, "GL_ARB_framebuffer_object"), c.found) << (c.list ? c.list : "null");
}

// The expected values are major times ten plus minor, e.g. "4.5 ..." gives 45 and "1.1.0" gives
// 11, even after an "OpenGL ES " prefix. A lone major, an empty string or null gives 0.
TEST(GLLoaderText, VersionStrings) {
  struct Case {
    const char* text;
    int32_t version;
  } cases[] = {
      {"4.5 (Compatibility Profile) Mesa 22.3.6", 45},
      {"1.1.0", 11},
      {"2.1 Mesa", 21},
      {"OpenGL ES 3.2 Mesa", 32},
      {"", 0},
      {"4", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseGLVersion(c.text), c.version) << (c.text ? c.text : "null");
}

// At 1.1 the shader flag is off and glCreateProgram is never requested. Framebuffers still load in
// every case because the default extension list names GL_ARB_framebuffer_object.
TEST_F(GLLoaderTest, ResolvesEntryPointsUpToTheReportedVersion) {
  struct Case {
    const char* version;
    bool shaders;
    bool framebuffers;
  } cases[] = {{"1.1.0", false, true}, {"2.1 Fake", true, true}, {"4.5 Fake", true, true}};
  for (const Case& c : cases) {
    driver.version = c.version;
    driver.asked.clear();
    ASSERT_EQ(LoadGL(FakeLookup, &driver), 1) << c.version;
    EXPECT_EQ(gl.hasShaders, c.shaders) << c.version;
    EXPECT_EQ(gl.hasFramebuffers, c.framebuffers) << c.version;
    EXPECT_EQ(driver.asked.count("glCreateProgram") > 0, c.shaders) << "no 2.0 look-ups below 2.0";
    EXPECT_NE(gl.DrawArrays, nullptr);
    EXPECT_TRUE(gl.hasARBFramebufferObject);
  }
}

TEST_F(GLLoaderTest, FramebuffersNeedTheARBSetOrVersionThree) {
  struct Case {
    const char* version;
    const char* extensions;
    bool framebuffers;
  } cases[] = {
      {"2.1", "GL_EXT_framebuffer_object", false},
      {"2.1", "GL_ARB_framebuffer_object", true},
      {"3.0", "", true},
  };
  for (const Case& c : cases) {
    driver.version = c.version;
    driver.extensions = c.extensions;
    ASSERT_EQ(LoadGL(FakeLookup, &driver), 1);
    EXPECT_EQ(gl.hasFramebuffers, c.framebuffers) << c.version << " " << c.extensions;
    EXPECT_EQ(gl.BindFramebuffer != nullptr, c.framebuffers);
  }
}

// LoadGL returns 0 in three cases: glGetString is not exported, the version string is empty, or
// there is no lookup at all. Missing entry points are different: at 2.1 the load still succeeds,
// but the features those entry points belong to are switched off.
TEST_F(GLLoaderTest, FailsWithoutAVersionAndReportsMissingFunctions) {
  driver.hasGetString = false;
  EXPECT_EQ(LoadGL(FakeLookup, &driver), 0);
  driver.hasGetString = true;
  driver.version = "";
  EXPECT_EQ(LoadGL(FakeLookup, &driver), 0);
  EXPECT_EQ(gl.version, 0);
  EXPECT_EQ(LoadGL(nullptr, nullptr), 0);

  driver.version = "2.1";
  driver.missing = {"glStencilOpSeparate", "glCheckFramebufferStatus"};
  ASSERT_EQ(LoadGL(FakeLookup, &driver), 1);
  EXPECT_FALSE(gl.hasShaders);
  EXPECT_FALSE(gl.hasFramebuffers);
}

// Three failing loads follow a good 2.1 load. Afterwards the function pointers, version 21 and
// both feature flags must still be those of the good load.
TEST_F(GLLoaderTest, AFailedLoadLeavesTheTableOpenWindowsDrawWith) {
  ASSERT_EQ(LoadGL(FakeLookup, &driver), 1);
  const auto drawArrays = gl.DrawArrays;
  ASSERT_NE(drawArrays, nullptr);
  // Another window's load without a current context, or with no GL at all.
  driver.version = "";
  EXPECT_EQ(LoadGL(FakeLookup, &driver), 0);
  driver.hasGetString = false;
  EXPECT_EQ(LoadGL(FakeLookup, &driver), 0);
  EXPECT_EQ(LoadGL(nullptr, nullptr), 0);
  EXPECT_EQ(gl.DrawArrays, drawArrays);
  EXPECT_EQ(gl.version, 21);
  EXPECT_TRUE(gl.hasShaders);
  EXPECT_TRUE(gl.hasFramebuffers);
}

TEST_F(GLLoaderTest, RendererIsNotCreatedWithoutTheShaderFunctions) {
  driver.version = "1.1.0"; // the system's generic GL implementation
  ASSERT_EQ(LoadGL(FakeLookup, &driver), 1);
  // With shaders off at 1.1, the GL2 back end refuses to create a context.
  EXPECT_EQ(CreateGL2VectorContext(kGL2AntiAlias), nullptr);
}
