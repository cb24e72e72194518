// tvlnscramble: turns a plain script into the scrambled single-file form the
// engine reads (tvlnsrc.zat or tvlnsrc.dat), and back.
//
//   tvlnscramble encode|decode --form zat|dat IN OUT
//
// Both forms XOR every byte with the key of the form, so encoding and
// decoding are the same operation; the two words exist for clarity. A
// script made of numbered files must be joined first (cat 0.txt 1.txt ...);
// the engine does not translate line ends in the scrambled form, so use LF
// line ends.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "script/script_source.h"

namespace {

const char kUsage[] =
    "Usage: tvlnscramble encode|decode --form zat|dat IN OUT\n"
    "Scrambles a script into tvlnsrc.zat / tvlnsrc.dat form (encode), or\n"
    "restores the plain script (decode).\n";

int Usage(const char* reason) {
  if (reason) std::fprintf(stderr, "tvlnscramble: %s\n", reason);
  std::fputs(kUsage, stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 6) return Usage("expected: encode|decode --form zat|dat IN OUT");
  std::string mode = argv[1];
  if (mode != "encode" && mode != "decode") return Usage("the first word must be encode or decode");
  if (std::strcmp(argv[2], "--form") != 0) return Usage("missing --form zat|dat");
  std::string form = argv[3];
  uint8_t key;
  if (form == "zat") key = tvl::kZatKey;
  else if (form == "dat") key = tvl::kDatKey;
  else return Usage("--form must be zat or dat");

  std::string data;
  if (!tvl::ReadHostFile(argv[4], &data)) {
    std::fprintf(stderr, "tvlnscramble: cannot read %s\n", argv[4]);
    return 1;
  }
  for (char& c : data) c = static_cast<char>(static_cast<uint8_t>(c) ^ key);
  std::string error;
  if (!tvl::WriteHostFile(argv[5], data, &error)) {
    std::fprintf(stderr, "tvlnscramble: cannot write %s: %s\n", argv[5], error.c_str());
    return 1;
  }
  return 0;
}
