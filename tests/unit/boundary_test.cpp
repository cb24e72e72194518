// Engine code outside src/platform must reach the OS, the clock, files and
// third-party libraries only through the platform interfaces, so that the
// headless host sees every wait and every file the game touches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One rule of the check: a regular expression tried on a single source line, and the short reason
// printed beside each line it matches.
struct Banned {
  const char* pattern;
  const char* why;
};

// The rules are searched for anywhere in a line, so an include rule allows spaces around the #.
// The two rules for bare calls require the line start, or a character other than a dot, a word
// character or >, before the name. That is why time( matches, while runtime( and host->sleep( do
// not.
const Banned kBanned[] = {
    {R"(#\s*include\s*[<"]SDL)", "SDL"},
    {R"(#\s*include\s*<(dlfcn|iconv|unistd|dirent|fcntl)\.h>)", "POSIX/OS headers"},
    {R"(#\s*include\s*<(sys/[a-z]+|ft2build|fontconfig/[a-z]+|png|jpeglib|turbojpeg|gif_lib)\.h>)", "OS or library headers"},
    {R"(#\s*include\s*<(chrono|thread|filesystem|fstream|random|ctime)>)", "clock, sleep, files or random sources"},
    {R"(#\s*include\s*<lib(av|sw)[a-z]+/)", "FFmpeg headers"},
    {R"((^|[^.\w>])(fopen|freopen|opendir|readdir|mkdir|unlink|dlopen|dlsym)\s*\()", "direct file or library access"},
    {R"((^|[^.\w>])(std::)?(time|rand|srand|sleep|usleep|nanosleep|gettimeofday|clock_gettime|localtime)\s*\()", "clock, sleep or random"},
    {R"(std::(chrono|this_thread|filesystem|ifstream|ofstream|fstream|random_device|mt19937))", "clock, sleep, files or random"},
};

TEST(PlatformBoundary, EngineCodeUsesOnlyPlatformInterfaces) {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(TVL_SOURCE_DIR) / "src";
  // Violations are collected rather than asserted one by one, so a single run lists every
  // offending line.
  std::vector<std::string> findings;
  std::vector<std::regex> rx;
  // Compiled once, in the order of kBanned, because the index of a matching expression later picks
  // its reason.
  for (const auto& b : kBanned) rx.emplace_back(b.pattern);
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    fs::path rel = fs::relative(entry.path(), src);
    std::string first = rel.begin()->string();
    // Only the first component of the path under src is compared, so a whole top-level platform
    // tree is exempt, but main.cpp only when it lies directly in src.
    if (first == "platform" || rel == "main.cpp") continue;
    std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      // Cutting at // keeps names mentioned in line comments from matching. Without a // find
      // returns npos, and substr then keeps the whole line.
      std::string code = line.substr(0, line.find("//"));
      for (size_t i = 0; i < rx.size(); ++i)
        if (std::regex_search(code, rx[i]))
          findings.push_back(rel.string() + ":" + std::to_string(n) + ": " + kBanned[i].why + ": " + line);
    }
  }
  std::ostringstream all;
  for (const auto& f : findings) all << f << "\n";
  EXPECT_TRUE(findings.empty()) << all.str();
}

// The check itself must recognise what it is meant to catch.
TEST(PlatformBoundary, PatternsCatchTypicalViolations) {
  const char* samples[] = {"#include <SDL2/SDL.h>", "#include <dlfcn.h>", "#include <chrono>",
                           "#include <libavcodec/avcodec.h>", "#include <libswscale/swscale.h>",
                           "FILE* f = fopen(name, \"rb\");", "auto t = std::chrono::steady_clock::now();",
                           "srand(time(nullptr));", "usleep(1000);"};
  for (const char* s : samples) {
    bool hit = false;
    // One matching rule is enough for a sample, whichever rule that is.
    for (const auto& b : kBanned) hit = hit || std::regex_search(s, std::regex(b.pattern));
    EXPECT_TRUE(hit) << s;
  }
  // Near misses: a longer name ending in time, a clock reached through the engine, a member call
  // named sleep, and a name that differs in case. Each must pass every rule, so loosening the
  // prefix part of a pattern fails here.
  const char* allowed[] = {"int runtime(int x);", "uint32_t t = e.clock().NowMs();", "host->sleep(3);",
                           "void CmdTime(Engine& e);"};
  for (const char* s : allowed)
    for (const auto& b : kBanned) EXPECT_FALSE(std::regex_search(s, std::regex(b.pattern))) << s;
}

}  // namespace
