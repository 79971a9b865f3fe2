// The module's own resources, found by name and type (Windows only).
//
//   LoadResourceData(name, type, size, module)   the resource's bytes (owned by the module, never
//                                                freed) and size; null and size 0 when it is
//                                                missing or smaller than 8 bytes.
//   ResolveResourceName(name, type, out, module) 2 when the module has a resource of that type
//                                                whose name matches without regard to case (out
//                                                = the resource's own name), 1 when the name is
//                                                an existing file path (out = the name), else 0.
//
// Names and types are UTF-8; resource compilers store them upper-cased. A null module means the
// program's own file.
#pragma once

#include "core/buffers.h"

#include <cstdint>
#include <windows.h>

namespace ifx {

const void* LoadResourceData(const char* name, const char* type, int32_t& size, HMODULE module);
int32_t ResolveResourceName(const char* name, const char* type, TextBuffer& out, HMODULE module);

} // namespace ifx
