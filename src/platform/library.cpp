#include "platform/library.h"

#include <dlfcn.h>

#include "platform/files.h"

namespace tvl {
namespace {

// dlopen searches the system paths for a name without a slash.
std::string AsPath(std::string p) {
  if (p.find('/') == std::string::npos) p = "./" + p;
  return p;
}

std::string WithSoExtension(std::string_view name) {
  size_t slash = name.find_last_of("\\/");
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ||
      dot == (slash == std::string_view::npos ? 0 : slash + 1))
    return std::string(name) + ".so";
  return std::string(name.substr(0, dot)) + ".so";
}

}  // namespace

LibraryCache::~LibraryCache() {
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it)
    if (it->handle) dlclose(it->handle);
}

std::vector<std::string> LibraryCache::Candidates(GameFiles& files, std::string_view library) {
  std::vector<std::string> out;
  if (library.empty()) return out;
  auto add = [&](std::string p) {
    for (const std::string& q : out)
      if (q == p) return;
    out.push_back(std::move(p));
  };
  std::string so = files.Resolve(WithSoExtension(library));
  if (!so.empty()) add(AsPath(so));
  std::string given = files.Resolve(library);
  if (!given.empty()) add(AsPath(given));
  if (library.find_first_of("/\\") == std::string_view::npos) add(std::string(library));
  return out;
}

void* LibraryCache::GetProc(GameFiles& files, std::string_view library, const char* entry) {
  for (const Slot& s : slots_)
    if (s.name == library) return s.handle ? dlsym(s.handle, entry) : nullptr;
  if (slots_.size() >= kSlots) return nullptr;
  void* handle = nullptr;
  for (const std::string& path : Candidates(files, library)) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) break;
  }
  slots_.push_back(Slot{std::string(library), handle});
  return handle ? dlsym(handle, entry) : nullptr;
}

}  // namespace tvl
