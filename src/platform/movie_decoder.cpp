/*
 * Connects a decoder to a backend that the movie module creates. The first Open finds the module's
 * create and destroy functions, asks for a backend with the expected ABI number and keeps it in
 * b_; later calls to Open and Close work on that same backend. The outcome of the search, failure
 * included, is shared by all decoders of the process and is not tried again.
 */
#include "platform/movie_decoder.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>

#include "platform/window_module.h"

// Defined when the module's code is linked into the program (tests,
// benchmarks); the program itself loads the module instead.
extern "C" tvl::MovieBackend* TvlMovieModuleCreate(int abi) __attribute__((weak));
extern "C" void TvlMovieModuleDestroy(tvl::MovieBackend* b) __attribute__((weak));

namespace tvl {

namespace {

using Create = MovieBackend* (*)(int);
using Destroy = void (*)(MovieBackend*);

struct Module {
  Create create = nullptr;
  Destroy destroy = nullptr;
  std::string error;
};

// Finds the module once: beside the program, like the window module.
const Module& LoadModule() {
  static Module m;
  static std::once_flag once;
  std::call_once(once, [] {
    // A weak function that nobody defines has a null address, so this holds only when both
    // functions are linked in.
    if (TvlMovieModuleCreate && TvlMovieModuleDestroy) {
      m.create = TvlMovieModuleCreate;
      m.destroy = TvlMovieModuleDestroy;
      return;
    }
    std::string dir;
    for (const std::string& c : WindowModuleCandidates()) {
      // Swaps the file name: "/opt/x/a.so" keeps "/opt/x/". Without a slash, npos + 1 wraps to 0
      // and only the module name is left.
      const std::string path = c.substr(0, c.rfind('/') + 1) + kMovieModuleName;
      struct stat st;
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // Kept loaded for the rest of the process.
      void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!lib) {
        const char* why = ::dlerror();
        m.error = "cannot load the movie module " + path + ": " + (why ? why : "unknown error");
        // The first regular file found decides; later candidates are not tried after a failure.
        return;
      }
      m.create = reinterpret_cast<Create>(::dlsym(lib, "TvlMovieModuleCreate"));
      m.destroy = reinterpret_cast<Destroy>(::dlsym(lib, "TvlMovieModuleDestroy"));
      if (!m.create || !m.destroy) {
        // Open tests create alone, so it must not stay set when only destroy is absent.
        m.create = nullptr;
        m.error = "the movie module " + path + " is not a Torvellan movie module";
      }
      return;
    }
    m.error = std::string("the movie module ") + kMovieModuleName + " is missing";
  });
  return m;
}

}  // namespace

MovieDecoder::MovieDecoder() = default;
MovieDecoder::~MovieDecoder() = default;

bool MovieDecoder::Open(const std::string& path, std::string* error) {
  if (!b_) {
    const Module& m = LoadModule();
    MovieBackend* b = m.create ? m.create(kMovieModuleAbi) : nullptr;
    if (!b) {
      if (error) *error = m.create ? "the movie module belongs to another version of Torvellan" : m.error;
      return false;
    }
    b_ = std::unique_ptr<MovieBackend, MovieBackendDeleter>(b, MovieBackendDeleter{m.destroy});
  }
  return b_->Open(path, error);
}

void MovieDecoder::Close() {
  if (b_) b_->Close();
}

}  // namespace tvl
