/*
 * Loads a library with dlopen and resolves a list of symbols all or nothing, so a non-empty result
 * can be indexed by the position of each name.
 */
#include "platform/shared_library.hpp"

#include <dlfcn.h>

#include <cstdio>

namespace dravelo::platform {

std::vector<void*> open_shared_library(const char* file, std::span<const char* const> names) {
  // RTLD_NOW makes unresolved functions fail here, not at a later call.
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s cannot be opened: %s\n", file, dlerror());
    return {};
  }
  std::vector<void*> found;
  found.reserve(names.size());
  for (const char* name : names) {
    void* address = dlsym(library, name);
    if (!address) {
      std::fprintf(stderr, "%s lacks %s\n", file, name);
      return {};
    }
    found.push_back(address);
  }
  return found;
}

}  // namespace dravelo::platform
