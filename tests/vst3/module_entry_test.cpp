// The module's entry points, factory and class registration, seen from a host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/vst3/vst3_host.h"

using namespace vst3host;

namespace {

// Each test gets its own Module loaded from the QN_MODULE_PATH path.
class ModuleEntryTest : public ::testing::Test {
protected:
  Module module{WindowsPath(QN_MODULE_PATH)};
};

TEST_F(ModuleEntryTest, ExportsOnlyTheModuleFunctionsAndImportsOnlySystemDlls) {
  ASSERT_TRUE(module.Loaded());
  // Compared for exact equality, so any added export fails the test.
  EXPECT_EQ(module.ExportNames(), (std::vector<std::string>{"ExitDll", "GetPluginFactory", "InitDll"}));
  // No imported DLL name may contain the MinGW C++, GCC or winpthread runtime names, so the module
  // must not depend on those runtime DLLs being present.
  for (const std::string& dll : module.ImportedDlls()) {
    EXPECT_EQ(dll.find("libstdc++"), std::string::npos) << dll;
    EXPECT_EQ(dll.find("libgcc"), std::string::npos) << dll;
    EXPECT_EQ(dll.find("libwinpthread"), std::string::npos) << dll;
  }
}

// Calls are counted: two InitDll calls need two ExitDll calls before the module is out.
TEST_F(ModuleEntryTest, InitAndExitCountCalls) {
  ASSERT_TRUE(module.Loaded());
  EXPECT_TRUE(module.InitDll());
  EXPECT_TRUE(module.InitDll());
  EXPECT_TRUE(module.ExitDll());
  EXPECT_TRUE(module.ExitDll());
  // Unbalanced: refused, and the count does not go below zero.
  EXPECT_FALSE(module.ExitDll());
  EXPECT_FALSE(module.ExitDll());
  EXPECT_TRUE(module.InitDll());
  EXPECT_TRUE(module.ExitDll());
  EXPECT_FALSE(module.ExitDll());
}

TEST_F(ModuleEntryTest, FactoryDescribesOneClass) {
  ASSERT_TRUE(module.InitDll());
  IPluginFactory* factory = module.GetFactory();
  ASSERT_NE(factory, nullptr);

  PFactoryInfo info;
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "DAVRELKIN");
  EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
  ASSERT_EQ(factory->countClasses(), 1);

  void* obj = nullptr;
  ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, &obj), kResultOk);
  auto* factory2 = static_cast<IPluginFactory2*>(obj);
  PClassInfo2 c;
  ASSERT_EQ(factory2->getClassInfo2(0, &c), kResultOk);
  // The class id is compared as its sixteen raw bytes, not as a terminated string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.cid), 16), "RVADLEIKDvlkQlrn");
  EXPECT_EQ(c.cardinality, PClassInfo::kManyInstances);
  EXPECT_STREQ(c.category, "Audio Module Class");
  EXPECT_STREQ(c.name, "Quilloran");
  EXPECT_EQ(c.classFlags, 2u);
  EXPECT_STREQ(c.subCategories, "Fx|EQ");
  EXPECT_STREQ(c.version, "0.1.0");
  EXPECT_STREQ(c.sdkVersion, "VST 3.8.1");
  // Sized to the largest field compared; the vendor field must be all zero bytes.
  const char zeros[PClassInfo2::kSubCategoriesSize] = {};
  EXPECT_EQ(std::memcmp(c.vendor, zeros, sizeof c.vendor), 0);
  // Fields are zero after the text.
  EXPECT_EQ(std::memcmp(c.subCategories + 5, zeros, sizeof c.subCategories - 5), 0);
  // Index 1 is past the single class.
  EXPECT_EQ(factory2->getClassInfo2(1, &c), kInvalidArgument);
  factory2->release();

  PClassInfo c1;
  ASSERT_EQ(factory->getClassInfo(0, &c1), kResultOk);
  EXPECT_STREQ(c1.name, "Quilloran");
  factory->release();
  EXPECT_TRUE(module.ExitDll());
}

TEST_F(ModuleEntryTest, FactoryIsSharedWhileHeldAndRebuiltAfterLastRelease) {
  ASSERT_TRUE(module.InitDll());
  IPluginFactory* first = module.GetFactory();
  IPluginFactory* second = module.GetFactory();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // addRef returns the new count: 1 from creation plus 1 from the second GetFactory plus 1 here
  // gives 3; the two releases below bring it to 1 and the third to 0.
  EXPECT_EQ(first->addRef(), 3u); // created with one, the second call added one
  first->release();
  second->release();
  EXPECT_EQ(first->release(), 0u);

  // The released factory is gone; a new one must work, not a freed one.
  IPluginFactory* again = module.GetFactory();
  ASSERT_NE(again, nullptr);
  // A factory made anew after the count reached zero must answer like the first one.
  EXPECT_EQ(again->countClasses(), 1);
  PFactoryInfo info;
  EXPECT_EQ(again->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "DAVRELKIN");
  EXPECT_EQ(again->release(), 0u);
  EXPECT_TRUE(module.ExitDll());
}

TEST_F(ModuleEntryTest, CreateInstanceChecksClassAndInterface) {
  ASSERT_TRUE(module.InitDll());
  IPluginFactory* factory = module.GetFactory();
  ASSERT_NE(factory, nullptr);
  PClassInfo c;
  ASSERT_EQ(factory->getClassInfo(0, &c), kResultOk);

  TUID wrong;
  std::memcpy(wrong, c.cid, sizeof wrong);
  // Flipping the lowest bit of the last byte gives an id that differs from the real class only
  // there.
  wrong[15] ^= 1;
  // Preset to non-null so the test shows that a refused createInstance clears the output.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_NE(factory->createInstance(wrong, IComponent::iid, &obj), kResultOk);
  EXPECT_EQ(obj, nullptr);
  // A real class asked for an interface it does not provide.
  EXPECT_NE(factory->createInstance(c.cid, IPluginFactory::iid, &obj), kResultOk);
  EXPECT_EQ(obj, nullptr);

  // Each interface of one object leads back to the same object and one reference count.
  Instance a, b;
  ASSERT_TRUE(a.Create(factory, c.cid));
  ASSERT_TRUE(b.Create(factory, c.cid));
  // Two creations give two distinct objects.
  EXPECT_NE(static_cast<void*>(a.component), static_cast<void*>(b.component));
  FUnknown* viaComponent = nullptr;
  FUnknown* viaController = nullptr;
  ASSERT_EQ(a.component->queryInterface(FUnknown::iid, reinterpret_cast<void**>(&viaComponent)), kResultOk);
  ASSERT_EQ(a.controller->queryInterface(FUnknown::iid, reinterpret_cast<void**>(&viaController)), kResultOk);
  EXPECT_EQ(viaComponent, viaController);
  for (const FUID* iid :
       {&IComponent::iid, &IAudioProcessor::iid, &IEditController::iid, &IUnitInfo::iid,
        &IProcessContextRequirements::iid, &Steinberg::IPluginBase::iid, &IConnectionPoint::iid}) {
    void* p = nullptr;
    EXPECT_EQ(a.component->queryInterface(iid->toTUID(), &p), kResultOk);
    // Each successful query adds a reference, which is released at once so the count below is
    // unchanged by the loop.
    if (p) static_cast<FUnknown*>(p)->release();
  }
  // Refcount: component(1) + processor + controller + units + the two queries above = 6.
  EXPECT_EQ(viaComponent->release(), 5u);
  // The four left are held by a's interfaces until a.Release.
  EXPECT_EQ(viaController->release(), 4u);

  a.Release();
  b.Release();
  factory->release();
  EXPECT_TRUE(module.ExitDll());
}

} // namespace
