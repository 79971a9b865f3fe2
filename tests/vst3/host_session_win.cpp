// The randomised host session on the plug-in module under Wine:
//   vst3_host_session [--steps N] [--seconds S] [--verbose] [--plain-input] [seed ...]
// The module's imports of the C runtime's heap functions and of the kernel's lock, wait and
// sleep functions are redirected (its import address table patched after loading) to counters
// that count calls made on the session's audio thread while it is inside the plug-in.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vst3/host_session.h"
#include "tests/vst3/vst3_host.h"

namespace {

// Counts the calls the loaded plug-in module makes from the session's audio thread to its imported
// heap, lock, wait and sleep functions, by rewriting the module's import slots to point at hooks.
// PatchImports walks the import descriptors and, for each by-name import matching an entry of
// kNames, saves the loaded address in gOriginal and stores the hook of the same index in the slot.
// Each hook records the call through Note and then forwards to the saved address, so the module
// behaves as before apart from the counting. ImportWatch sets the watched thread id on Arm, clears
// it on Disarm and drains the counters in Report. main loads and initialises the module, patches
// it before any instance exists, runs the sessions with a factory-backed create function, then
// releases the factory and unloads.
enum Kind { kMalloc, kCalloc, kRealloc, kFree, kStrdup, kEnterCritical, kWaitOne, kWaitMany, kSleep, kKinds };
// Indexed by Kind, and kHooks uses the same order; PatchImports matches import names against this
// table and uses the matching index to pick both the hook and the gOriginal entry, so reordering
// one table without the others sends calls to the wrong function.
const char* const kNames[kKinds] = {"malloc",
                                    "calloc",
                                    "realloc",
                                    "free",
                                    "_strdup",
                                    "EnterCriticalSection",
                                    "WaitForSingleObject",
                                    "WaitForMultipleObjects",
                                    "Sleep"};

// Holds the id of the thread being watched while armed and 0 while disarmed; the relaxed load is
// enough because Note only compares it with the calling thread's own id.
std::atomic<DWORD> gAudioThread{0};
std::atomic<uint64_t> gCounts[kKinds];
// Filled only by PatchImports; a kind whose import is never found keeps no address here, and since
// no slot then points at its hook, that hook is never reached.
void* gOriginal[kKinds];

void Note(Kind kind) {
  if (GetCurrentThreadId() == gAudioThread.load(std::memory_order_relaxed)) gCounts[kind]++;
}

template <class F> F Original(Kind kind) {
  return reinterpret_cast<F>(gOriginal[kind]);
}

void* __cdecl HookMalloc(size_t n) {
  Note(kMalloc);
  return Original<void*(__cdecl*)(size_t)>(kMalloc)(n);
}
void* __cdecl HookCalloc(size_t n, size_t size) {
  Note(kCalloc);
  return Original<void*(__cdecl*)(size_t, size_t)>(kCalloc)(n, size);
}
void* __cdecl HookRealloc(void* p, size_t n) {
  Note(kRealloc);
  return Original<void*(__cdecl*)(void*, size_t)>(kRealloc)(p, n);
}
// free of a null pointer does nothing, so it is forwarded but not counted.
void __cdecl HookFree(void* p) {
  if (p) Note(kFree);
  Original<void(__cdecl*)(void*)>(kFree)(p);
}
char* __cdecl HookStrdup(const char* s) {
  Note(kStrdup);
  return Original<char*(__cdecl*)(const char*)>(kStrdup)(s);
}
void WINAPI HookEnterCriticalSection(LPCRITICAL_SECTION cs) {
  Note(kEnterCritical);
  Original<void(WINAPI*)(LPCRITICAL_SECTION)>(kEnterCritical)(cs);
}
DWORD WINAPI HookWaitForSingleObject(HANDLE h, DWORD ms) {
  Note(kWaitOne);
  return Original<DWORD(WINAPI*)(HANDLE, DWORD)>(kWaitOne)(h, ms);
}
DWORD WINAPI HookWaitForMultipleObjects(DWORD n, const HANDLE* h, BOOL all, DWORD ms) {
  Note(kWaitMany);
  return Original<DWORD(WINAPI*)(DWORD, const HANDLE*, BOOL, DWORD)>(kWaitMany)(n, h, all, ms);
}
void WINAPI HookSleep(DWORD ms) {
  Note(kSleep);
  Original<void(WINAPI*)(DWORD)>(kSleep)(ms);
}

void* const kHooks[kKinds] = {reinterpret_cast<void*>(&HookMalloc),
                              reinterpret_cast<void*>(&HookCalloc),
                              reinterpret_cast<void*>(&HookRealloc),
                              reinterpret_cast<void*>(&HookFree),
                              reinterpret_cast<void*>(&HookStrdup),
                              reinterpret_cast<void*>(&HookEnterCriticalSection),
                              reinterpret_cast<void*>(&HookWaitForSingleObject),
                              reinterpret_cast<void*>(&HookWaitForMultipleObjects),
                              reinterpret_cast<void*>(&HookSleep)};

// Points the module's import slots of the functions above at the hooks; returns how many.
int PatchImports(HMODULE module) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int patched = 0;
  // A zero import directory address means the module has no import table and the loop does not
  // run; otherwise it stops at the descriptor whose Name is zero, which ends the list.
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       dir.VirtualAddress && d->Name; ++d) {
    // Names come from the lookup table, because FirstThunk holds the loaded addresses once the
    // module is bound; FirstThunk is read for names only when there is no lookup table.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // Imports by ordinal carry no name to compare, so they are left unpatched.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
      for (int k = 0; k < kKinds; ++k) {
        if (std::strcmp(name, kNames[k]) != 0) continue;
        DWORD old = 0;
        // Import slots may lie in read-only pages; the slot is made writable for the store and its
        // old protection is put back afterwards.
        VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
        gOriginal[k] = reinterpret_cast<void*>(slots->u1.Function);
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(kHooks[k]);
        VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
        // Counts slots, so a function imported from two DLLs adds two.
        ++patched;
      }
    }
  }
  return patched;
}

class ImportWatch : public vst3session::AudioThreadWatch {
public:
  void Arm() override { gAudioThread = GetCurrentThreadId(); }
  void Disarm() override { gAudioThread = 0; }
  std::vector<std::string> Report() override {
    std::vector<std::string> lines;
    for (int k = 0; k < kKinds; ++k)
      if (const uint64_t n = gCounts[k].exchange(0))
        lines.push_back(std::to_string(n) + " calls of " + kNames[k]);
    return lines;
  }
};

} // namespace

int main(int argc, char** argv) {
  using namespace Steinberg;
  const std::wstring path = vst3host::WindowsPath(QN_MODULE_PATH);
  vst3host::Module module(path);
  // Loading the already loaded path gives a handle to the same module, used only to reach its
  // import table; FreeLibrary at the end drops this extra reference.
  HMODULE handle = LoadLibraryW(path.c_str()); // the same module, for its import table
  if (!module.Loaded() || !handle || !module.InitDll()) {
    std::printf("the module did not load\n");
    return 1;
  }
  // Fewer than four patched slots is taken to mean the heap imports were not found, in which case
  // the session would count nothing.
  if (PatchImports(handle) < 4) {
    std::printf("the module's heap imports were not found\n");
    return 1;
  }
  IPluginFactory* factory = module.GetFactory();
  PClassInfo info;
  if (!factory || factory->getClassInfo(0, &info) != kResultOk) {
    std::printf("no factory\n");
    return 1;
  }
  ImportWatch watch;
  const int rc = vst3session::RunSessionsFromCommandLine(
      argc, argv,
      [&]() -> FUnknown* {
        void* obj = nullptr;
        if (factory->createInstance(info.cid, Vst::IComponent::iid, &obj) != kResultOk) return nullptr;
        return static_cast<FUnknown*>(obj);
      },
      &watch);
  // The factory is released while the module is still initialised, before ExitDll and the final
  // FreeLibrary.
  factory->release();
  module.ExitDll();
  FreeLibrary(handle);
  return rc;
}
