// Script buffer, read position and label index.
#pragma once
#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/containers.h"
#include "script/script_buffer.h"

namespace tvl {

struct Engine;

constexpr size_t kMaxLabels = 10000;

struct LabelEntry {
  int32_t pos = 0;
  std::string name;  // lower case
};

// Results of reading the same script bytes again: the walker and the jump
// commands meet the same statements over and over in loops. Entries are
// keyed by the read position; they depend only on the script bytes, the
// label index and the user-command list, and are dropped when any changes.
struct PositionCache {
  static constexpr size_t kSize = 4096;
  // Every entry carries the generation it was made in; bumping the
  // generation drops them all at once.
  struct Command {
    int32_t pos = -1;
    int32_t end = 0;  // position after the word and its blanks
    void (*fn)(struct Engine&) = nullptr;
    uint32_t generation = 0;
  };
  struct Label {
    int32_t pos = -1;
    int32_t end = 0;
    int32_t index = 0;
    uint32_t generation = 0;
  };
  // A decoded numeric expression argument: a literal or `%N`, two of them
  // joined by one operator, or `?A[x]` with x a literal or `%N`. Only forms
  // whose meaning cannot change (no alias names) are kept.
  struct NumArg {
    enum Kind : uint8_t { kNone, kLiteral, kVar, kBinary, kArray };  // kNone: not cacheable
    int32_t pos = -1;
    int32_t end = 0;  // position after the expression and its blanks
    uint32_t generation = 0;
    Kind kind = kNone;
    char op = 0;                   // '+', '-', '*', '/', '%' (mod) for kBinary
    bool var[2] = {false, false};  // operand is `%value` rather than a literal
    int32_t value[2] = {0, 0};     // kArray: value[0] the array, [1] the subscript
  };
  Command command[kSize];
  Label label_line[kSize];  // label lines already recorded in the label log
  Label label_arg[kSize];   // "*name" label arguments
  NumArg num_arg[kSize];
  uint32_t generation = 1;
  void Clear() { ++generation; }
  // The entry was made for the statement at pos since the last Clear.
  template <typename Entry>
  bool Holds(const Entry& entry, int32_t pos) const {
    return entry.pos == pos && entry.generation == generation;
  }
};

struct ScriptState {
  ScriptBuffer buf;    // the script bytes; buf.c_str() is NUL-terminated
  int32_t pos = 0;     // the one read position
  bool numbered = false;
  bool from_utf8 = false;  // the files were UTF-8, converted to the code page at load
  std::string single_file_name;  // the scrambled file, in single-file form
  std::array<int32_t, 100> file_end{};
  std::vector<LabelEntry> labels;
  FlatWordMap<int32_t> label_index;  // name -> index of the entry
  struct CacheDeleter {
    void operator()(PositionCache* c) const;
  };
  std::unique_ptr<PositionCache, CacheDeleter> cache = NewPositionCache();
  static std::unique_ptr<PositionCache, CacheDeleter> NewPositionCache();

  // Code that replaces or edits `buf` (other than through LoadScript and
  // LoadScriptFromMemory) calls this, so that nothing decoded from the old
  // bytes is used again.
  void BufferChanged() { cache->Clear(); }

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
// A folder without any script file is a start-up failure (MissingScriptMessage).
void LoadScript(Engine& e);
// True when the game folder holds a file the loader reads as the script.
bool ScriptFilesPresent(Engine& e);
// "no script found in FOLDER (looked for ...)", naming what the loader reads.
std::string MissingScriptMessage(const std::string& folder);
// Loads a script from memory as if it were the single-file form (tests).
void LoadScriptFromMemory(Engine& e, std::string_view text);
void ApplyFirstLineDirectives(Engine& e);
void BuildLabelIndex(Engine& e);
void JumpToLabel(Engine& e, std::string_view name);
// Reads a label argument and jumps to it; *after (if given) receives the
// position behind the argument, before the jump.
void JumpToLabelArg(Engine& e, int32_t* after = nullptr);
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
