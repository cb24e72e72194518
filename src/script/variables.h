// Numeric and string variables, arrays, value limits and aliases.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/containers.h"

namespace tvl {

struct Engine;

constexpr int kVarCount = 4096;
constexpr int kMaxArrays = 4096;
constexpr int kMaxArrayDims = 20;
constexpr size_t kMaxArrayElements = 16u * 1024 * 1024;
constexpr size_t kMaxAliases = 10000;

struct ArrayEntry {
  int32_t number = 0;
  std::vector<int32_t> highest;  // highest index of each dimension
  std::vector<int32_t> elements; // row-major
};

// An array reference as read from the script: number and subscripts.
struct ArrayRef {
  int32_t number = 0;
  int count = 0;
  int32_t subs[kMaxArrayDims + 1] = {};
};

struct Variables {
  std::array<int32_t, kVarCount> num{};
  std::array<std::string, kVarCount> str;
  std::array<int32_t, kVarCount> lower{};
  std::array<int32_t, kVarCount> upper{};
  std::vector<int> limited;  // numbers of variables whose upper limit is not -1
  int global_border = 200;

  std::vector<ArrayEntry> arrays;
  std::unordered_map<int32_t, int> array_index;  // number -> first entry

  std::vector<std::pair<std::string, int32_t>> num_aliases;
  StringMap<int32_t> num_alias_index;
  std::vector<std::pair<std::string, std::string>> str_aliases;
  StringMap<size_t> str_alias_index;

  Variables() { upper.fill(-1); lower.fill(-1); }
};

// Reports a script error unless 0 <= n < 4096.
void CheckVarNumber(Engine& e, int32_t n);
// NumVar / StrVar (range-checked access) are defined in core/engine.h.

// Stores a numeric variable (range-checked) and applies the value limits.
void StoreNum(Engine& e, int32_t n, int32_t value);
void ApplyIntLimits(Engine& e);
void SetIntLimit(Engine& e, int32_t n, int32_t lower, int32_t upper);

// Every script load: arrays, limits and aliases are discarded.
void ResetScriptStorage(Engine& e);
// Variables from..to-1 become 0 and empty.
void ClearVariables(Variables& v, int from, int to);
// Local variables (below the global border) become 0 and empty.
void ClearLocalVariables(Engine& e);

// Arrays. Mode 0: no check; 1: exact subscript count; 2: one subscript fewer.
ArrayRef ReadArrayRef(Engine& e, int mode);
const ArrayEntry* FindArray(const Engine& e, int32_t number);
void DeclareArray(Engine& e, int32_t number, const std::vector<int32_t>& highest);
int32_t ReadArrayElement(Engine& e, const ArrayRef& ref);
void WriteArrayElement(Engine& e, const ArrayRef& ref, int32_t value);

// Aliases (first match in order of definition).
bool FindNumAlias(const Engine& e, std::string_view name, int32_t* value);
const std::string* FindStrAlias(const Engine& e, std::string_view name);
void DefineNumAlias(Engine& e, std::string_view name, int32_t value);
void DefineStrAlias(Engine& e, std::string_view name, std::string_view value);

}  // namespace tvl
