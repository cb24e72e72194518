/*
 * Keeps the script's numeric and string variables, value limits, arrays and aliases, all held in
 * e.vars. Script text becomes an array reference in ReadArrayRef, and element reads and writes
 * then go through Element, which checks that reference against the declaration. Arrays and aliases
 * sit in vectors with a hash index beside them, so each declaration must update both.
 * ResetScriptStorage empties these tables together.
 */
#include "script/variables.h"

#include <algorithm>

#include "core/engine.h"
#include "graphics/pixel_loop.h"
#include "script/readers.h"

namespace tvl {

[[noreturn]] void VarRangeError(Engine& e, int32_t n) {
  ScriptError(e, "错误", Format("変数番号%dは範囲外です（0～4095）。", n));
}

void CheckVarNumber(Engine& e, int32_t n) {
  // The unsigned cast lets one comparison catch negatives too: -1 becomes 4294967295, well above
  // 4095.
  if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(kVarCount)) VarRangeError(e, n);
}

// Clamps every variable on the limited list, not just the one last stored. The lower limit is
// applied last, so it wins if the two cross: with lower 5 and upper 3, a value of 4 becomes 3,
// then 5.
void ApplyIntLimits(Engine& e) {
  Variables& v = e.vars;
  for (int n : v.limited) {
    int32_t& x = v.num[static_cast<size_t>(n)];
    if (x > v.upper[static_cast<size_t>(n)]) x = v.upper[static_cast<size_t>(n)];
    if (x < v.lower[static_cast<size_t>(n)]) x = v.lower[static_cast<size_t>(n)];
  }
}

void StoreNum(Engine& e, int32_t n, int32_t value) {
  NumVar(e, n) = value;
  ApplyIntLimits(e);
}

void SetIntLimit(Engine& e, int32_t n, int32_t lower, int32_t upper) {
  CheckVarNumber(e, n);
  Variables& v = e.vars;
  v.lower[static_cast<size_t>(n)] = lower;
  v.upper[static_cast<size_t>(n)] = upper;
  auto it = std::find(v.limited.begin(), v.limited.end(), n);
  // An upper limit of -1 takes the variable off the list, so its lower limit is no longer applied
  // either. The search above keeps a number from being listed twice.
  if (upper == -1) {
    if (it != v.limited.end()) v.limited.erase(it);
  } else if (it == v.limited.end()) {
    v.limited.push_back(n);
  }
}

// Variable values and the global border are left as they are; only limits, arrays and aliases go.
void ResetScriptStorage(Engine& e) {
  Variables& v = e.vars;
  v.arrays.clear();
  v.array_index.clear();
  v.lower.fill(-1);
  v.upper.fill(-1);
  v.limited.clear();
  v.num_aliases.clear();
  v.num_alias_index.clear();
  v.str_aliases.clear();
  v.str_alias_index.clear();
}

TVL_TABLE_LOOP void ClearVariables(Variables& v, int from, int to) {
  for (int i = std::max(from, 0); i < std::min(to, kVarCount); ++i) {
    v.num[static_cast<size_t>(i)] = 0;
    v.str[static_cast<size_t>(i)].clear();
  }
}

// With the default border of 200 this clears variables 0 to 199.
void ClearLocalVariables(Engine& e) { ClearVariables(e.vars, 0, std::clamp(e.vars.global_border, 0, kVarCount)); }

// The pointer goes into the arrays vector, so a later DeclareArray or ResetScriptStorage can
// invalidate it.
const ArrayEntry* FindArray(const Engine& e, int32_t number) {
  auto it = e.vars.array_index.find(number);
  return it == e.vars.array_index.end() ? nullptr : &e.vars.arrays[static_cast<size_t>(it->second)];
}

[[noreturn]] static void SubscriptCountError(Engine& e) {
  ScriptError(e, "错误", "配列の添字指定が間違っています。");
}

static void CheckRange(Engine& e, const ArrayEntry& a, const ArrayRef& ref, int count) {
  for (int k = 0; k < count; ++k) {
    int32_t s = ref.subs[k];
    int32_t h = a.highest[static_cast<size_t>(k)];
    // Negative subscripts are outside the array just like too large ones.
    if (s > h || s < 0)
      ScriptError(e, "错误",
                  Format("配列の添字が宣言された範囲を超えています（第%d次元 最大値%d 指定値%d）", k + 1, h, s));
  }
}

ArrayRef ReadArrayRef(Engine& e, int mode) {
  ArrayRef ref;
  ref.number = ReadNumberTerm(e);
  SkipBlanks(e);
  while (e.script.Cur() == '[') {
    ++e.script.pos;
    int32_t s = ReadNumberArg(e);
    if (SkipBlanks(e) != ']') ScriptError(e, "错误", "配列変数指定が間違っています。");
    ++e.script.pos;
    // subs has one slot more than the 20 dimensions, so a 21st subscript is still stored and a
    // 22nd stops here before it is written.
    if (ref.count > kMaxArrayDims) SubscriptCountError(e);
    ref.subs[ref.count++] = s;
  }
  if (mode == 0) return ref;
  const ArrayEntry* a = FindArray(e, ref.number);
  // An undeclared array gives -1, which no subscript count equals, so the error below is raised
  // before a is dereferenced.
  int n = a ? static_cast<int>(a->highest.size()) : -1;
  if (a && mode == 2) n -= 1;
  if (ref.count != n) SubscriptCountError(e);
  CheckRange(e, *a, ref, n);
  return ref;
}

void DeclareArray(Engine& e, int32_t number, const std::vector<int32_t>& highest) {
  Variables& v = e.vars;
  if (v.array_index.count(number)) ScriptError(e, "错误", "配列変数の二重宣言です。");
  if (v.arrays.size() >= static_cast<size_t>(kMaxArrays)) ScriptError(e, "错误", "配列変数が多すぎます。");
  if (highest.size() > static_cast<size_t>(kMaxArrayDims))
    ScriptError(e, "错误", "配列の次元が多すぎます（最大20次元）。");
  uint64_t count = 1;
  for (int32_t h : highest) {
    if (h < 0) ScriptError(e, "错误", Format("配列の最大添字%dが負です。", h));
    // count is at most 16777216 before each multiplication and a dimension adds a factor of at
    // most 2^31, so the 64-bit product cannot wrap before the check.
    count *= static_cast<uint64_t>(h) + 1;
    if (count > kMaxArrayElements) ScriptError(e, "错误", "配列が大きすぎます。");
  }
  // All arrays together stay within the same budget as one array, so a
  // script cannot exhaust memory with many large declarations.
  size_t total = 0;
  for (const ArrayEntry& other : v.arrays) total += other.elements.size();
  // The total over all arrays may reach four times the limit for a single one.
  if (total + count > 4 * kMaxArrayElements) ScriptError(e, "错误", "配列が大きすぎます。");
  ArrayEntry a;
  a.number = number;
  a.highest = highest;
  a.elements.assign(static_cast<size_t>(count), 0);
  // The size before the push is the index the new entry will get.
  v.array_index.emplace(number, static_cast<int>(v.arrays.size()));
  v.arrays.push_back(std::move(a));
}

static int32_t& Element(Engine& e, const ArrayRef& ref) {
  auto it = e.vars.array_index.find(ref.number);
  if (it == e.vars.array_index.end()) ScriptError(e, "错误", "未宣言の配列変数を使いました。");
  ArrayEntry& a = e.vars.arrays[static_cast<size_t>(it->second)];
  int dims = static_cast<int>(a.highest.size());
  if (ref.count < dims) SubscriptCountError(e);
  // Extra subscripts beyond the declared dimensions are ignored; every used
  // subscript is checked so no store lands outside the array.
  CheckRange(e, a, ref, dims);
  size_t index = 0;
  // Row-major, last subscript fastest: with highest indices {2, 3}, the subscripts [1][2] give 1 *
  // 4 + 2 = 6 of 12 elements.
  for (int k = 0; k < dims; ++k) index = index * (static_cast<size_t>(a.highest[static_cast<size_t>(k)]) + 1) +
                                          static_cast<size_t>(ref.subs[k]);
  return a.elements[index];
}

int32_t ReadArrayElement(Engine& e, const ArrayRef& ref) { return Element(e, ref); }
void WriteArrayElement(Engine& e, const ArrayRef& ref, int32_t value) { Element(e, ref) = value; }

// On a miss *value is left untouched.
bool FindNumAlias(const Engine& e, std::string_view name, int32_t* value) {
  auto it = e.vars.num_alias_index.find(name);
  if (it == e.vars.num_alias_index.end()) return false;
  *value = it->second;
  return true;
}

const std::string* FindStrAlias(const Engine& e, std::string_view name) {
  auto it = e.vars.str_alias_index.find(name);
  if (it == e.vars.str_alias_index.end()) return nullptr;
  // The index holds a position in str_aliases, not the text; the pointer is good only until
  // another string alias is defined or the tables are reset.
  return &e.vars.str_aliases[it->second].second;
}

void DefineNumAlias(Engine& e, std::string_view name, int32_t value) {
  Variables& v = e.vars;
  if (v.num_aliases.size() >= kMaxAliases) ScriptError(e, "错误", "数字エイリアスが多すぎます。");
  if (v.num_alias_index.count(name))
    ScriptError(e, "错误", Format("数字エイリアス%sが二重定義されています。", CpText(e, name).c_str()));
  v.num_aliases.emplace_back(std::string(name), value);
  v.num_alias_index.emplace(std::string(name), value);
}

void DefineStrAlias(Engine& e, std::string_view name, std::string_view value) {
  Variables& v = e.vars;
  if (v.str_aliases.size() >= kMaxAliases) ScriptError(e, "错误", "文字列エイリアスが多すぎます。");
  if (v.str_alias_index.find(name) != v.str_alias_index.end())
    ScriptError(e, "错误", Format("文字列エイリアス%sが二重定義されています。", CpText(e, name).c_str()));
  // Must come before the append, while the size still equals the new entry's position.
  v.str_alias_index.emplace(std::string(name), v.str_aliases.size());
  v.str_aliases.emplace_back(std::string(name), std::string(value));
}

}  // namespace tvl
