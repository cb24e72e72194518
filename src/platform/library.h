// The library cache: every plug-in library of the engine is loaded through
// it. Scripts name Windows libraries ("effect.dll"); on Linux a library is
// looked up as
//   1. the same name with the extension ".so" in the game folder
//      ("effect.so"; a name without an extension gets ".so" appended),
//   2. the name as given in the game folder,
//   3. the name as given, through the dynamic linker's own search, only for
//      a bare name without any folder separator ('/' or '\\'): a name with
//      a folder is a file of the game folder or nothing, so that neither an
//      absolute path nor ".." reaches the system loader.
// Each name is loaded once: its slot keeps the handle, or the failure, for
// the rest of the run, and the libraries are released when the cache is.
//
// A plug-in is native code that runs with the player's rights as soon as
// the game does, so loading one is never silent: the first load of each
// library is said once on standard error with its full path, and a library
// found in the game folder is loaded only when its real path (after
// symbolic links) still lies inside the game folder. A library that exists
// but cannot be loaded is reported once with the loader's reason.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tvl {

class GameFiles;

class LibraryCache {
 public:
  static constexpr size_t kSlots = 256;

  LibraryCache() = default;
  ~LibraryCache();
  LibraryCache(const LibraryCache&) = delete;
  LibraryCache& operator=(const LibraryCache&) = delete;

  // Address of entry in the library of that name (compared exactly), loading
  // the library on its first use; nullptr when the library cannot be loaded
  // (now or on an earlier call), lacks the entry, or all slots are taken by
  // other names.
  void* GetProc(GameFiles& files, std::string_view library, const char* entry);

  // The paths tried for a library name, in order (see above).
  static std::vector<std::string> Candidates(GameFiles& files, std::string_view library);

  size_t used_slots() const { return slots_.size(); }

  // Called once per library right after it was loaded (the plug-in side
  // hands the library its export table here), with the handle, the name it
  // was asked for and the full path that was loaded.
  std::function<void(void* handle, const std::string& name, const std::string& path)> on_load;

  // An entry of a loaded library (nullptr when it has none).
  static void* Symbol(void* handle, const char* entry);

  // The full path of the library loaded under that name ("" when none).
  std::string PathOf(std::string_view library) const;

  // Where the load messages go (standard error; tests may collect them).
  std::function<void(const std::string& line)> report;

 private:
  struct Slot {
    std::string name;
    void* handle = nullptr;  // nullptr: the library could not be loaded
    std::string path;        // the file that was loaded
  };
  void Report(const std::string& line);
  std::vector<Slot> slots_;
};

}  // namespace tvl
