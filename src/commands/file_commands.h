// The file, registry and program commands: one CSV file open at a time
// (csvopen, csvread, csvwrite, csveof, csvclose), readfile, filecreate,
// fileremove, fileexist, getreg, getini, shell and winexec.
//
// Names from the script go through the game-folder resolver. Commands that
// write accept only relative names that stay inside the game folder (the
// save folder is inside it, or is the per-user folder when the game folder
// cannot be written): absolute paths, drive letters and ".." are refused
// with a script error, and the writer never follows a symbolic link.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvl {

struct Engine;

// Every byte of a scrambled CSV file (modes "rc" and "wc") is XORed with
// the key of the scrambled script form.
uint8_t CsvKey();

// The registry replacement: "registry.ini" in the save folder, one section
// per key path ("[Software\Maker\Game]"), one "name=value" line per value.
constexpr char kRegistryFile[] = "registry.ini";
// Longest value getini returns, in bytes.
constexpr size_t kIniValueMax = 255;

// A program the engine started (or, headless, only recorded).
struct LaunchRecord {
  std::vector<std::string> argv;  // host strings as handed to the kernel
  bool started = false;
  int exit_status = -1;           // when waited for
};

struct FileCommandState {
  // The open CSV file: its name ("" when none), the bytes being read and the
  // read position, or the writer's state.
  std::string csv_name;
  std::string csv_write_name;  // the name given to the writer
  std::string csv_data;
  size_t csv_pos = 0;
  bool csv_writing = false;
  bool csv_scrambled = false;
  bool csv_first_record = true;
  bool csv_eof = false;
  // Programs started with winexec without a wait, reaped later.
  std::vector<long> children;
  std::vector<LaunchRecord> launches;
};

// The INI rules of getini and the registry store. Sections and keys match
// case-insensitively (ASCII letters); blanks around names and values are
// dropped; lines starting with ';' are comments; a value wrapped in one pair
// of matching quotes loses them; the first match wins. False when absent.
bool IniLookup(std::string_view text, std::string_view section, std::string_view key, std::string* value);

// Why a name may not be written ("" when it may): absolute, drive letter,
// a ".." component, or empty.
std::string RefusedWriteName(std::string_view name);

void InitFileCommands(Engine& e);

}  // namespace tvl
