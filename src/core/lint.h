// torvellan --lint: reads a game's script without running it and reports
// what would stop it or show wrongly: unknown commands, jumps to missing
// labels, duplicate labels, arguments of the wrong kind, unclosed strings,
// text where text cannot stand, and picture, sound and movie files that
// exist neither loose nor in an archive.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "platform/encoding.h"

namespace tvl {

struct LintOptions {
  std::string game_dir;
  CodePage code_page = CodePage::Gbk;
  bool detect_code_page = true;  // guess the code page from the script
};

struct LintFinding {
  std::string file;  // script file name ("3.txt", "tvlnsrc.dat")
  int line = 0;      // 1-based line in that file
  std::string message;  // UTF-8
};

// The findings in script order. A game folder without a script is
// *startup_error (and no findings).
std::vector<LintFinding> LintGame(const LintOptions& options, std::string* startup_error);

// Prints "FILE:LINE: message" lines on out and a summary on err; returns
// the exit code: 0 clean, 1 something found (or no script).
int RunLint(const LintOptions& options, std::FILE* out, std::FILE* err);

}  // namespace tvl
