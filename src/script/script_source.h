// Script buffer, read position and label index.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/containers.h"

namespace tvl {

struct Engine;

constexpr size_t kMaxLabels = 10000;

struct LabelEntry {
  int32_t pos = 0;
  std::string name;  // lower case
};

struct ScriptState {
  std::string buf;     // the script bytes; buf.c_str() is NUL-terminated
  int32_t pos = 0;     // the one read position
  bool numbered = false;
  std::string single_file_name;  // the scrambled file, in single-file form
  std::array<int32_t, 100> file_end{};
  std::vector<LabelEntry> labels;
  StringMap<int32_t> label_index;  // name -> index of the first entry

  const char* data() const { return buf.c_str(); }
  // Byte at a position; 0 outside the buffer (the NUL end mark).
  uint8_t At(int64_t i) const {
    return (i >= 0 && i < static_cast<int64_t>(buf.size()))
               ? static_cast<uint8_t>(buf[static_cast<size_t>(i)]) : 0;
  }
  uint8_t Cur() const { return At(pos); }
  int32_t length() const { return static_cast<int32_t>(buf.size()); }
};

// Keys of the two scrambled single-file forms (XOR of every byte).
constexpr uint8_t kZatKey = 0x84;  // tvlnsrc.zat
constexpr uint8_t kDatKey = 0x5a;  // tvlnsrc.dat

// Builds the script buffer from the game folder and applies the first-line
// directives (screen mode, global border).
void LoadScript(Engine& e);
// Loads a script from memory as if it were the single-file form (tests).
void LoadScriptFromMemory(Engine& e, std::string_view text);
void ApplyFirstLineDirectives(Engine& e);
void BuildLabelIndex(Engine& e);
void JumpToLabel(Engine& e, std::string_view name);
bool LabelExists(const Engine& e, std::string_view lower_name);

// The position report: file number and 1-based line of a position.
struct ScriptPosition {
  int file = 0;
  int line = 1;
  int32_t lf[3] = {0, 0, 0};  // the last three line feeds before the position
  int lf_count = 0;
};
ScriptPosition LocateScriptPosition(const Engine& e, int32_t pos);
std::string ScriptFileName(Engine& e, int file);

}  // namespace tvl
