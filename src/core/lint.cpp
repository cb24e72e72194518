/*
 * Checks a loaded game script statically and reports what would go wrong, without running a
 * statement. The engine is only set up far enough to load the script; a reader then walks its
 * bytes line by line. Labels are indexed first, then the same statement walker goes over the
 * script twice: a silent pass gathers what the script defines (own commands, string aliases,
 * archive settings), and a second pass checks commands against it. Arguments are matched with the
 * notation of the command reference, and literal labels and file names are looked up. Findings
 * carry byte offsets until the end, when one sorted sweep turns them into file names and line
 * numbers.
 */
#include "core/lint.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <string_view>

#include "archive/archive.h"
#include "commands/command_reference.h"
#include "commands/command_table.h"
#include "core/engine.h"
#include "core/engine_run.h"
#include "core/script_error.h"
#include "platform/codepage_detect.h"
#include "platform/headless_host.h"
#include "script/script_source.h"

namespace tvl {

namespace {

// Bytes of 0x80 and above are no word bytes, so a line that begins with double-byte text goes to
// TextLine and not to Command.
bool IsWordStart(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsWordByte(uint8_t c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// Changes ASCII letters only, byte by byte and independent of the locale. Names are stored and
// looked up in this form, so `*Start` and `*start` are one label.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ------------------------------------------------------------ signatures

// The argument notation of the command reference, as a small grammar:
// items ("n", "%v", "*l|w", ...), optional groups "[...]" and "…" after an
// item or group for repetition. Commas are implied between items.
struct SigNode {
  // kOpt and kRep hold exactly one node, kids[0]; kSeq holds any number, including none for a
  // command without arguments.
  enum Kind { kItem, kSeq, kOpt, kRep } kind = kSeq;
  std::string kinds;  // kItem: the accepted kinds, one byte each (see KindCode)
  std::vector<SigNode> kids;
};

// The byte that stands for a kind of the notation; 0 for an unknown one.
char KindCode(std::string_view k) {
  // The first character is enough to tell the kinds apart: "%v" becomes '%' while a plain "v"
  // stays 'v'. KindAccepts switches on these same bytes, so a new kind has to be added in both
  // places.
  if (k == "n" || k == "s" || k == "v" || k == "w") return k[0];
  if (k == "%v" || k == "$v" || k == "?a" || k == "*l" || k == "#c") return k[0];
  return 0;
}

// Parses a sequence up to ']' or the end; false on anything unknown.
bool ParseSigSeq(std::string_view s, size_t* i, SigNode* seq) {
  // Recursive descent with *i as the shared read position. For "n[,s]" it reads item n, meets '['
  // and calls itself, skips the comma, reads item s and stops at ']'. The result is a sequence of
  // n and an optional group that holds the sequence s.
  seq->kind = SigNode::kSeq;
  while (*i < s.size()) {
    char c = s[*i];
    if (c == ',' || c == ' ') {
      ++*i;
      continue;
    }
    // The bracket is left unread for the caller that opened the group. At the top level nobody
    // consumes it, so ParseSignature sees unread text and rejects the notation.
    if (c == ']') return true;
    SigNode node;
    if (c == '[') {
      ++*i;
      SigNode inner;
      // The inner call also succeeds at the end of the text, so the ']' has to be tested here to
      // refuse a group that is never closed.
      if (!ParseSigSeq(s, i, &inner) || *i >= s.size() || s[*i] != ']') return false;
      ++*i;
      node.kind = SigNode::kOpt;
      node.kids.push_back(std::move(inner));
    } else {
      size_t start = *i;
      // The repetition mark ends an item even without a comma before it; it is accepted as the
      // three UTF-8 bytes of the ellipsis or as three dots.
      while (*i < s.size() && s[*i] != ',' && s[*i] != '[' && s[*i] != ']' && s[*i] != ' ' &&
             s.compare(*i, 3, "\xE2\x80\xA6") != 0 && s.compare(*i, 3, "...") != 0)
        ++*i;
      std::string_view item = s.substr(start, *i - start);
      node.kind = SigNode::kItem;
      for (;;) {
        size_t bar = item.find('|');
        // Splits alternatives at '|': "*l|w" gives the kinds "*w". An empty item, as left by a
        // repetition mark with nothing before it, has no code and makes the whole notation
        // unreadable.
        char code = KindCode(item.substr(0, bar));
        if (!code) return false;
        node.kinds.push_back(code);
        if (bar == std::string_view::npos) break;
        item.remove_prefix(bar + 1);
      }
    }
    // *i may equal s.size() here. compare() accepts that position and finds an empty rest, which
    // equals neither mark.
    if (s.compare(*i, 3, "\xE2\x80\xA6") == 0 || s.compare(*i, 3, "...") == 0) {
      *i += 3;
      // Wraps only the node just read: in "n,s..." the s repeats, in "[n,s]..." the pair does.
      SigNode rep;
      rep.kind = SigNode::kRep;
      rep.kids.push_back(std::move(node));
      node = std::move(rep);
    }
    seq->kids.push_back(std::move(node));
  }
  return true;
}

// True only when the whole text was consumed. A form that fails here is kept but marked
// unreadable, which switches off the argument check for its command.
bool ParseSignature(std::string_view args, SigNode* out) {
  size_t i = 0;
  return ParseSigSeq(args, &i, out) && i == args.size();
}

// One argument as the lint read it.
struct Arg {
  // Half-open range of script offsets, without the blanks around the argument.
  int32_t start = 0, end = 0;
  uint8_t first = 0;       // its first byte
  bool plain_string = false;  // one string literal and nothing else
  // Raw bytes in the script's code page, without the quotes; they are converted to UTF-8 only for
  // messages.
  std::string text;        // the literal's bytes (plain_string)
};

// Whether an argument can be of a kind, judged by its first byte.
bool KindAccepts(char kind, const Arg& a) {
  // The test is deliberately loose, since the value is not known: `n` takes whatever cannot start
  // a number, string, label or colour by exclusion, and a bare word passes as both `n` and `s`
  // because it may be an alias of either.
  const uint8_t c = a.first;
  switch (kind) {
    case 'n': return c != '"' && c != '*' && c != '#' && c != '$';
    case 's': return c == '"' || c == '$' || c == '(' || c == '[' || IsWordStart(c);
    case '%': return c == '%' || c == '?';
    case '$': return c == '$';
    case 'v': return c == '%' || c == '$' || c == '?';
    case '?': return c == '?';
    case '*': return c == '*' || c == '"' || c == '$';
    case '#': return c == '#' || c == '"' || c == '$';
    case 'w': return IsWordStart(c);
    default: return true;
  }
}

struct Matcher {
  const std::vector<Arg>& args;
  bool kinds;     // false: count the arguments only
  // Kept across all paths tried by Match. A reach of 1 with two arguments given means that the
  // second, args[1], is the one that did not fit.
  size_t reach = 0;  // the most arguments any path accepted

  // Adds to out each argument index at which matching may go on after n, starting from index i.
  // Following all choices together avoids backtracking. For "n[,s]" and the arguments 5,"a", the
  // item leads from 0 to 1, and the optional group then gives both 1 and 2.
  void Match(const SigNode& n, size_t i, std::set<size_t>* out) {
    switch (n.kind) {
      case SigNode::kItem:
        if (i < args.size()) {
          bool ok = !kinds;
          for (char k : n.kinds) ok = ok || KindAccepts(k, args[i]);
          if (ok) {
            reach = std::max(reach, i + 1);
            out->insert(i + 1);
          }
        }
        return;
      case SigNode::kSeq: {
        // The positions reached so far; each kid is tried from all of them, and an empty set means
        // that no path is left.
        std::set<size_t> cur{i};
        for (const SigNode& k : n.kids) {
          std::set<size_t> next;
          for (size_t at : cur) Match(k, at, &next);
          cur = std::move(next);
          if (cur.empty()) return;
        }
        out->insert(cur.begin(), cur.end());
        return;
      }
      case SigNode::kOpt:
        // The group left out: matching goes on from the same argument.
        out->insert(i);
        Match(n.kids[0], i, out);
        return;
      case SigNode::kRep: {
        // Needs at least one match of the kid, since i itself is not added to the result. If the
        // kid is an optional group it can match nothing, and then i is among the results too.
        std::set<size_t> frontier{i}, seen;
        while (!frontier.empty()) {
          std::set<size_t> next;
          for (size_t at : frontier) Match(n.kids[0], at, &next);
          frontier.clear();
          // Each position is expanded once, and a match that consumed nothing is not tried again.
          // Without both tests a repeated optional group would loop for ever.
          for (size_t at : next)
            if (seen.insert(at).second && at > i) frontier.insert(at);
        }
        out->insert(seen.begin(), seen.end());
        return;
      }
    }
  }
  // Reaching the end of the notation is not enough: some path must have used up the arguments
  // exactly.
  bool Full(const SigNode& sig) {
    std::set<size_t> ends;
    Match(sig, 0, &ends);
    return ends.count(args.size()) > 0;
  }
};

// ------------------------------------------------------------ files named by literals

enum class Asset { kPicture, kSound, kMovie };

// index counts from 0, so 11 means the twelfth argument. A command has one row for each argument
// that names a file.
struct AssetArg {
  const char* command;
  int index;
  Asset kind;
};

constexpr AssetArg kAssetArgs[] = {
    {"bg", 0, Asset::kPicture},          {"bg", 3, Asset::kPicture},
    {"ld", 1, Asset::kPicture},          {"ld", 4, Asset::kPicture},
    {"cl", 3, Asset::kPicture},          {"tal", 4, Asset::kPicture},
    {"print", 2, Asset::kPicture},       {"effect", 3, Asset::kPicture},
    {"windoweffect", 2, Asset::kPicture}, {"lsp", 1, Asset::kPicture},
    {"lsph", 1, Asset::kPicture},        {"btndef", 0, Asset::kPicture},
    {"setcursor", 1, Asset::kPicture},   {"abssetcursor", 1, Asset::kPicture},
    {"mousecursor", 0, Asset::kPicture}, {"lookbackbutton", 0, Asset::kPicture},
    {"lookbackbutton", 1, Asset::kPicture}, {"lookbackbutton", 2, Asset::kPicture},
    {"lookbackbutton", 3, Asset::kPicture}, {"setwindow", 11, Asset::kPicture},
    {"setwindow3", 11, Asset::kPicture}, {"setwindow2", 0, Asset::kPicture},
    {"bmpcut", 0, Asset::kPicture},      {"grptest", 0, Asset::kPicture},
    {"convgif", 0, Asset::kPicture},     {"chainbmp", 0, Asset::kPicture},
    {"dwave", 1, Asset::kSound},         {"dwaveloop", 1, Asset::kSound},
    {"dwaveload", 1, Asset::kSound},     {"wave", 0, Asset::kSound},
    {"waveloop", 0, Asset::kSound},      {"bgm", 0, Asset::kSound},
    {"mp3loop", 0, Asset::kSound},       {"bgmonce", 0, Asset::kSound},
    {"mp3", 0, Asset::kSound},           {"bgmsave", 0, Asset::kSound},
    {"mp3save", 0, Asset::kSound},       {"loopbgm", 0, Asset::kSound},
    {"loopbgm", 1, Asset::kSound},       {"play", 0, Asset::kSound},
    {"playonce", 0, Asset::kSound},      {"selectvoice", 0, Asset::kSound},
    {"selectvoice", 1, Asset::kSound},   {"selectvoice", 2, Asset::kSound},
    {"clickvoice", 0, Asset::kSound},    {"clickvoice", 1, Asset::kSound},
    {"lookbackvoice", 0, Asset::kSound}, {"menuselectvoice", 0, Asset::kSound},
    {"menuselectvoice", 1, Asset::kSound}, {"menuselectvoice", 2, Asset::kSound},
    {"menuselectvoice", 3, Asset::kSound}, {"menuselectvoice", 4, Asset::kSound},
    {"menuselectvoice", 5, Asset::kSound}, {"menuselectvoice", 6, Asset::kSound},
    {"lsp2", 1, Asset::kPicture},        {"lsph2", 1, Asset::kPicture},
    {"lsp2add", 1, Asset::kPicture},     {"lsph2add", 1, Asset::kPicture},
    {"mpegplay", 0, Asset::kMovie},      {"mpegplay2", 1, Asset::kMovie},
    {"movie", 0, Asset::kMovie},         {"avi", 0, Asset::kMovie},
};

// The files a picture specification names: the picture and a mask of ":m".
std::vector<std::string> PictureFiles(std::string_view spec) {
  // For ":mfade.bmp;face.bmp" this gives the mask "fade.bmp" and the picture "face.bmp"; for
  // ":a;face.bmp" only the picture. A name without a leading ':' is returned whole.
  std::vector<std::string> out;
  if (spec.empty() || spec[0] == '*') return out;  // a layer placeholder
  if (spec[0] == '<') {
    size_t close = spec.find('>');
    if (close == std::string_view::npos) return out;
    // Drops the leading "<...>" part; what follows is read as an ordinary specification.
    spec.remove_prefix(close + 1);
  }
  if (spec.empty()) return out;
  if (spec[0] != ':') {
    out.emplace_back(spec);
    return out;
  }
  size_t i = 1;
  while (i < spec.size() && IsBlank(static_cast<uint8_t>(spec[i]))) ++i;
  if (i < spec.size() && spec[i] == 's') return out;  // text drawn by the engine
  if (i < spec.size() && spec[i] == 'm') {
    // The mask name runs to the first '/' or ';'. With neither, it takes the rest of the text.
    size_t end = spec.find_first_of("/;", i + 1);
    std::string_view mask = spec.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
    if (!mask.empty()) out.emplace_back(mask);
  }
  size_t semi = spec.find(';');
  if (semi != std::string_view::npos && semi + 1 < spec.size()) out.emplace_back(spec.substr(semi + 1));
  return out;
}

// ------------------------------------------------------------ the reader

class Linter {
 public:
  // Keeps references only, so the engine must outlive the linter and its script buffer must not
  // change meanwhile: all offsets point into it.
  Linter(Engine& e) : e_(e), s_(e.script) {}

  std::vector<LintFinding> Run();

 private:
  // A byte offset is enough while checking; Run works out file and line for all findings together.
  struct Raw {
    int32_t pos;
    std::string message;
  };

  // The scans take a 0 byte for the end of the script and so carry no length test of their own.
  uint8_t At(int32_t p) const { return s_.At(p); }
  int32_t SkipBlanks(int32_t p) const {
    while (IsBlank(At(p))) ++p;
    return p;
  }
  // Returns the line feed itself, not the byte after it; loops over lines add 1.
  int32_t EndOfLine(int32_t p) const {
    while (At(p) != '\n' && At(p) != 0) ++p;
    return p;
  }
  std::string Text(int32_t from, int32_t to) const {
    std::string_view bytes(s_.data() + from, static_cast<size_t>(to - from));
    return ToUtf8(bytes, e_.code_page);
  }
  // Returns p unchanged and an empty word when no word starts here. A digit cannot start one, so
  // "*2" yields no label name.
  int32_t ReadWordAt(int32_t p, std::string* word) const {
    word->clear();
    if (!IsWordStart(At(p))) return p;
    while (IsWordByte(At(p))) word->push_back(static_cast<char>(At(p++)));
    *word = Lower(*word);
    return p;
  }
  // Nothing is reported while the first pass collects the definitions.
  void Report(int32_t pos, std::string message) {
    if (!collecting_) found_.push_back(Raw{pos, std::move(message)});
  }

  void IndexLabels();
  void CollectDefinitions();
  void CheckLines();
  // Statements from p to the end of the line; returns the position of the
  // line feed (or the end) that ends them.
  int32_t Statements(int32_t p);
  int32_t Command(int32_t p, int32_t word_start, const std::string& word);
  // *ok false means that the rest of the line can no longer be split into statements and the
  // caller should skip it.
  int32_t Condition(int32_t p, bool* ok);
  int32_t ForHead(int32_t p, bool* ok);
  // One argument (an expression, string or label); false when none could
  // be read (an unclosed string is reported here).
  bool ReadArg(int32_t* p, Arg* a);
  // depth 0 marks the leading term of an argument. Only that term fills in a; the nested ones just
  // move the position.
  bool ReadTerm(int32_t* p, Arg* a, int depth);
  bool SkipBracket(int32_t* p, uint8_t open, uint8_t close);
  // Arguments separated by commas; newlines after a comma only for lists.
  // A comma that ends the statement is reported unless trailing_comma_ok.
  bool ReadArgs(int32_t* p, bool lists_span_lines, std::vector<Arg>* args, bool trailing_comma_ok = false,
                bool* trailing_comma = nullptr);
  void CheckLabelArgs(const std::vector<Arg>& args);
  void CheckAssets(const std::string& command, const std::vector<Arg>& args);
  void CheckFile(int32_t pos, std::string_view name, Asset kind);
  bool FileExists(std::string_view name);
  void TextLine(int32_t p);

  // Not read-only: the first pass writes archive settings into the engine, so that file lookups in
  // the second pass search the archives.
  Engine& e_;
  ScriptState& s_;
  std::vector<Raw> found_;
  // Lower-case name without the '*', to the offset of that '*' in the first definition.
  std::map<std::string, int32_t> labels_;
  std::set<std::string> user_commands_;
  struct Form {
    // Kept for its notation text, which is quoted as the usage in messages.
    const CommandForm* form;
    bool readable;  // the notation parsed
    SigNode node;
  };
  std::unordered_map<std::string, std::vector<Form>> signatures_;  // every form of each command
  bool collecting_ = false;
  // Set by the label *define in Statements and cleared by `game` in Command; TextLine reads it.
  bool in_define_ = false;
  // Unlike in_define_, this is not reset between the passes: it answers for the script as a whole.
  bool saw_game_ = false;
  // Set by `arc`. It turns off the file checks altogether, so no file is reported as not found.
  bool has_extractors_ = false;
  bool english_ = false;  // the script switches English text mode on
  std::map<std::string, std::string> str_aliases_;  // stralias names given a literal
};

void Linter::IndexLabels() {
  // Labels stand at the start of a line (after blanks) or right after
  // another label: where the engine's label index looks for them.
  int32_t p = 0;
  const int32_t n = s_.length();
  while (p < n) {
    int32_t q = SkipBlanks(p);
    while (At(q) == '*') {
      std::string name;
      int32_t end = ReadWordAt(q + 1, &name);
      // The name is empty for a '*' followed by a digit or a blank; that is no label, and the rest
      // of the line is left alone.
      if (name.empty()) break;
      // emplace keeps an existing entry, so labels_ holds the first definition and each later one
      // is reported against it.
      auto [it, fresh] = labels_.emplace(name, q);
      if (!fresh) {
        ScriptPosition first = LocateScriptPosition(e_, it->second);
        Report(q, Format("duplicate label *%s (first defined at %s:%d)", name.c_str(),
                         ScriptFileName(e_, first.file).c_str(), first.line));
      }
      q = SkipBlanks(end);
    }
    p = EndOfLine(p) + 1;
  }
}

// *p must stand on the opening bracket and moves past the matching one only on success. Brackets
// inside strings do not count, and the pair must close on its own line. For "(1+(2))" the depth
// goes 1, 2, 1, 0.
bool Linter::SkipBracket(int32_t* p, uint8_t open, uint8_t close) {
  int depth = 0;
  int32_t q = *p;
  for (;;) {
    uint8_t c = At(q);
    if (c == '\n' || c == 0) return false;
    if (c == '"') {
      ++q;
      while (At(q) != '"' && At(q) != '\n' && At(q) != 0) ++q;
      if (At(q) != '"') return false;
    } else if (c == open) {
      ++depth;
    } else if (c == close) {
      if (--depth == 0) {
        *p = q + 1;
        return true;
      }
    }
    ++q;
  }
}

bool Linter::ReadTerm(int32_t* p, Arg* a, int depth) {
  int32_t q = SkipBlanks(*p);
  // Bounds the recursion for a long run of prefixes such as "%%%%"; the argument then counts as
  // unreadable.
  if (depth > 50) return false;
  uint8_t c = At(q);
  if (depth == 0) a->first = c;
  switch (c) {
    case '"': {
      int32_t k = q + 1;
      while (At(k) != '"' && At(k) != '\n' && At(k) != 0) ++k;
      if (At(k) != '"') {
        Report(q, "unclosed string: no closing \" on this line");
        return false;
      }
      // A string below depth 0 belongs to a larger expression, whose value is not known here, so
      // it is not offered as a literal.
      if (depth == 0) {
        a->plain_string = true;
        a->text.assign(s_.data() + q + 1, static_cast<size_t>(k - q - 1));
      }
      *p = k + 1;
      return true;
    }
    case '$':
    case '%':
    case '-':
    case '+':
      ++q;
      *p = q;
      // A prefix is followed by another term, which covers signs and indirect variables: `%%3`
      // reads '%', then '%', then 3.
      return ReadTerm(p, a, depth + 1);
    case '?': {
      ++q;
      *p = q;
      if (!ReadTerm(p, a, depth + 1)) return false;
      q = *p;
      // Takes any number of index brackets, but only without a blank before them, as in ?5[1][%2].
      while (At(q) == '[') {
        if (!SkipBracket(&q, '[', ']')) return false;
      }
      *p = q;
      return true;
    }
    case '(':
    case '[': {
      // A parenthesis, an index term, or the file-log and label-log choice
      // ("(file)" or "[label]" followed by two strings).
      bool choice = (c == '(' && At(SkipBlanks(q + 1)) == '"') || (c == '[' && At(SkipBlanks(q + 1)) == '*');
      // On failure q still stands on the opening bracket, so the message points there.
      if (!SkipBracket(&q, c, c == '(' ? ')' : ']')) {
        Report(q, Format("'%c' without its closing '%c'", c, c == '(' ? ')' : ']'));
        return false;
      }
      *p = q;
      if (choice && At(SkipBlanks(q)) == '"') {
        // The two strings follow the bracket without commas, yet all three make one argument. Its
        // first byte stays '(' or '[', so neither string is checked as a file.
        Arg ignored;
        if (!ReadTerm(p, &ignored, depth + 1) || !ReadTerm(p, &ignored, depth + 1)) return false;
      }
      return true;
    }
    case '*':
    case '#':
      ++q;
      while (IsWordByte(At(q))) ++q;
      *p = q;
      return true;
    default:
      break;
  }
  if (IsDigit(c)) {
    while (IsDigit(At(q))) ++q;
    *p = q;
    return true;
  }
  if (IsWordStart(c)) {
    while (IsWordByte(At(q))) ++q;
    *p = q;
    return true;
  }
  // Nothing is reported here and the position stays put; ReadArgs writes the general message.
  return false;
}

bool Linter::ReadArg(int32_t* p, Arg* a) {
  *p = SkipBlanks(*p);
  a->start = *p;
  if (!ReadTerm(p, a, 0)) return false;
  // Operators are taken from left to right without precedence, because only the extent of the
  // expression matters and nothing is computed.
  for (;;) {
    int32_t q = SkipBlanks(*p);
    uint8_t c = At(q);
    bool op = c == '+' || c == '-' || c == '*' || c == '/';
    if (!op && (c == 'm' || c == 'M')) {
      std::string w;
      int32_t after = ReadWordAt(q, &w);
      if (w == "mod") {
        // The whole word is compared, so `model` is no operator. Stepping back one byte lets the
        // `q + 1` below serve both this word and the one-byte operators.
        q = after - 1;
        op = true;
      }
    }
    if (!op) break;
    // With "a"+"b" the first string alone is no longer the value, so it must not be looked up as a
    // file or label.
    a->plain_string = false;
    *p = q + 1;
    Arg rest;
    if (!ReadTerm(p, &rest, 1)) return false;
  }
  a->end = *p;
  return true;
}

bool Linter::ReadArgs(int32_t* p, bool lists_span_lines, std::vector<Arg>* args, bool trailing_comma_ok,
                      bool* trailing_comma) {
  if (trailing_comma) *trailing_comma = false;
  // Used only before the first argument and after a comma. A line feed after the last argument
  // therefore still ends a list.
  auto skip_lines = [&](int32_t q) {
    while (IsBlank(At(q)) || (lists_span_lines && At(q) == '\n')) ++q;
    return q;
  };
  int32_t q = skip_lines(SkipBlanks(*p));
  uint8_t c = At(q);
  if (c == '\n' || c == 0 || c == ':' || c == ';') {
    *p = q;
    return true;
  }
  for (;;) {
    Arg a;
    // ReadTerm may already have reported a precise cause, such as an unclosed string. The general
    // message is added only if the count did not change.
    const size_t reported = found_.size();
    if (!ReadArg(&q, &a)) {
      if (found_.size() == reported) Report(a.start, "an argument cannot be read here: " + Text(a.start, EndOfLine(a.start)));
      *p = q;
      return false;
    }
    args->push_back(std::move(a));
    q = SkipBlanks(q);
    if (At(q) != ',') break;
    q = skip_lines(SkipBlanks(q + 1));
    uint8_t n = At(q);
    if (n == '\n' || n == 0 || n == ':' || n == ';') {
      // A caller that passes trailing_comma_ok must also pass a pointer, since it is written here
      // without a test.
      if (trailing_comma_ok) {
        *trailing_comma = true;
        *p = q;
        return true;
      }
      Report(q, "an argument is missing after the comma");
      *p = q;
      return false;
    }
  }
  *p = q;
  return true;
}

void Linter::CheckLabelArgs(const std::vector<Arg>& args) {
  if (collecting_) return;
  for (const Arg& a : args) {
    std::string name;
    if (a.first == '*') {
      ReadWordAt(a.start + 1, &name);
    } else if (a.plain_string && a.text.size() > 1 && a.text[0] == '*' &&
               IsWordStart(static_cast<uint8_t>(a.text[1]))) {
      // A string that holds a label; "*2" (a CD track of `play`) names none.
      name = Lower(a.text.substr(1));
    } else {
      // Other arguments, such as a label held in a variable, are known only at run time and are
      // not checked.
      continue;
    }
    if (!name.empty() && !labels_.count(name))
      Report(a.start, "jump to a missing label *" + ToUtf8(name, e_.code_page));
  }
}

bool Linter::FileExists(std::string_view name) {
  if (e_.files.Exists(name)) return true;
  ArchiveHit hit;
  // The archives are searched only if the first pass met an archive command or the engine already
  // had the mode on.
  return e_.archive.mode && FindArchiveEntry(e_, name, &hit);
}

void Linter::CheckFile(int32_t pos, std::string_view name, Asset kind) {
  if (collecting_ || name.empty() || has_extractors_) return;
  if (FileExists(name)) return;
  const char* what = kind == Asset::kPicture ? "picture" : kind == Asset::kSound ? "sound" : "movie";
  Report(pos, Format("%s file not found (neither loose nor in an archive): ", what) + ToUtf8(name, e_.code_page));
}

void Linter::CheckAssets(const std::string& command, const std::vector<Arg>& args) {
  if (collecting_ || args.empty()) return;
  // Built once, on the first call. The pointers lead into a constant table with static lifetime,
  // so they stay valid.
  static const std::map<std::string_view, std::vector<const AssetArg*>> by_command = [] {
    std::map<std::string_view, std::vector<const AssetArg*>> m;
    for (const AssetArg& x : kAssetArgs) m[x.command].push_back(&x);
    return m;
  }();
  auto it = by_command.find(command);
  if (it == by_command.end()) return;
  for (const AssetArg* xp : it->second) {
    const AssetArg& x = *xp;
    // An optional argument that was left out names no file.
    if (static_cast<size_t>(x.index) >= args.size()) continue;
    const Arg& a = args[static_cast<size_t>(x.index)];
    std::string_view name;
    if (a.plain_string) {
      name = a.text;
    } else if (IsWordStart(a.first)) {
      // A string alias that the script gave a literal value.
      std::string alias;
      // The alias must be the whole argument: with `face+".bmp"` the word ends before a.end, and
      // the value is left unjudged.
      if (ReadWordAt(a.start, &alias) != a.end) continue;
      auto it = str_aliases_.find(alias);
      if (it == str_aliases_.end()) continue;
      name = it->second;
    }
    if (name.empty()) continue;
    if (x.kind == Asset::kPicture) {
      // A string that starts with '#' gives a colour where a picture could stand.
      if (name[0] == '#' || (command == "mousecursor" && Lower(name) == "off")) continue;
      for (const std::string& f : PictureFiles(name)) CheckFile(a.start, f, x.kind);
      continue;
    }
    if (x.kind == Asset::kSound) {
      if ((command == "play" || command == "playonce") && name[0] == '*') continue;  // a CD track
      if (name[0] == '(') {
        // "(N)file": music that loops from sample N.
        size_t close = name.find(')');
        if (close == std::string_view::npos) continue;
        name.remove_prefix(close + 1);
      }
    }
    CheckFile(a.start, name, x.kind);
  }
}

void Linter::TextLine(int32_t p) {
  if (collecting_) return;
  // Reported once for the line, and the test of its first byte is skipped.
  if (in_define_) {
    Report(p, "text line in the define block (before `game`): " + Text(p, EndOfLine(p)));
    return;
  }
  // Bytes that begin no text a player should see: what is left of a
  // statement (a list continued on a new line, a stray argument). ("<"
  // opens a text link; a quote may open English text.)
  static constexpr std::string_view kNotText = ",\"=)]}|+";
  uint8_t c = At(p);
  if (c == '"' && english_) return;
  if (kNotText.find(static_cast<char>(c)) != std::string_view::npos)
    Report(p, Format("this line is neither a command nor text (it starts with '%c'): ", c) + Text(p, EndOfLine(p)));
}

int32_t Linter::Condition(int32_t p, bool* ok) {
  *ok = true;
  // One round for each comparison; `&` and `&&` both join the next one.
  for (;;) {
    p = SkipBlanks(p);
    std::string w;
    int32_t after = ReadWordAt(p, &w);
    if (w == "fchk") {
      Arg a;
      p = after;
      // The comma operator clears *ok first and then returns p.
      if (!ReadArg(&p, &a)) return *ok = false, p;
    } else if (w == "lchk") {
      Arg a;
      p = after;
      if (!ReadArg(&p, &a)) return *ok = false, p;
      CheckLabelArgs({a});
    } else {
      Arg left, right;
      if (!ReadArg(&p, &left)) return *ok = false, p;
      p = SkipBlanks(p);
      // Order matters: the longer operators come first, or `<=` would be taken as `<` and leave
      // `=` to start the right side.
      static const char* const kOps[] = {"==", "!=", "<>", "<=", ">=", "=", "<", ">"};
      bool found = false;
      for (const char* op : kOps) {
        size_t n = std::strlen(op);
        if (s_.buf.compare(static_cast<size_t>(p), n, op) == 0) {
          p += static_cast<int32_t>(n);
          found = true;
          break;
        }
      }
      if (!found) {
        Report(p, "`if` condition without a comparison (==, !=, <, >, <=, >=)");
        return *ok = false, p;
      }
      if (!ReadArg(&p, &right)) return *ok = false, p;
      // `%1=="a"` is reported. A word on the right is let through, since its first byte does not
      // tell whether it stands for a number or a string.
      bool left_string = left.first == '"' || left.first == '$';
      bool right_string = right.first == '"' || right.first == '$';
      if (left_string != right_string && right.first != 0 && !IsWordStart(right.first))
        Report(right.start, "`if` compares a string with a number");
    }
    p = SkipBlanks(p);
    if (At(p) == '&') {
      ++p;
      if (At(p) == '&') ++p;
      continue;
    }
    // Stands on whatever follows the condition, for instance `goto`, which Statements then reads
    // as the next statement.
    return p;
  }
}

int32_t Linter::ForHead(int32_t p, bool* ok) {
  Arg var, from, to, step;
  *ok = false;
  if (!ReadArg(&p, &var)) return p;
  if (var.first != '%' && var.first != '?') {
    Report(var.start, "`for` takes a numeric variable: for %v=n to n [step n]");
    return p;
  }
  // The variable's term swallowed "=n" only if written without blanks.
  p = SkipBlanks(p);
  if (At(p) != '=') {
    Report(p, "`for` needs '=' after its variable: for %v=n to n [step n]");
    return p;
  }
  ++p;
  if (!ReadArg(&p, &from)) return p;
  p = SkipBlanks(p);
  std::string w;
  int32_t after = ReadWordAt(p, &w);
  if (w != "to") {
    Report(p, "`for` needs `to`: for %v=n to n [step n]");
    return p;
  }
  p = after;
  if (!ReadArg(&p, &to)) return p;
  p = SkipBlanks(p);
  // If the word is not `step`, p stays before it, so the word is read as the next statement.
  after = ReadWordAt(p, &w);
  if (w == "step") {
    p = after;
    if (!ReadArg(&p, &step)) return p;
  }
  *ok = true;
  return p;
}

int32_t Linter::Command(int32_t p, int32_t word_start, const std::string& raw_word) {
  std::string word = raw_word;
  const bool underscore = !word.empty() && word[0] == '_';
  if (underscore) word.erase(0, 1);
  // A leading underscore asks for the built-in command even when the script defines its own under
  // that name; without it the script's own command wins.
  const bool user = !underscore && user_commands_.count(word);
  const bool builtin = BuiltinCommands().Find(word) != nullptr;
  if (!user && !builtin) {
    // The voice words: v123, dv123 (voice\123.wav) and mv123 (voice\123.mp3).
    std::string_view w = word;
    // Takes any unknown word that starts with v, not only those with digits: `v12` looks for
    // voice\12.wav and `mv12` for voice\12.mp3. A mistyped command such as `vps` is thus reported
    // as a sound file that was not found.
    if (!underscore && (w.size() > 1 && (w[0] == 'v' || (w.size() > 2 && (w.substr(0, 2) == "dv" || w.substr(0, 2) == "mv"))))) {
      std::string rest(w.substr(w[0] == 'v' ? 1 : 2));
      CheckFile(word_start, "voice\\" + rest + (w.substr(0, 2) == "mv" ? ".mp3" : ".wav"), Asset::kSound);
      return p;
    }
    if (!collecting_) Report(word_start, "unknown command \"" + raw_word + "\"");
    // How many arguments an unknown command takes cannot be told, so the rest of the line is
    // skipped rather than misread.
    return EndOfLine(p);
  }
  if (user) {
    std::vector<Arg> args;
    if (!ReadArgs(&p, false, &args)) return EndOfLine(p);
    // A script's own command has no entry to be matched with, so its labels are the only check.
    CheckLabelArgs(args);
    return p;
  }
  if (word == "if" || word == "notif") {
    bool ok;
    p = Condition(p, &ok);
    return ok ? p : EndOfLine(p);
  }
  if (word == "for") {
    bool ok;
    p = ForHead(p, &ok);
    return ok ? p : EndOfLine(p);
  }
  if (word == "game") {
    in_define_ = false;
    saw_game_ = true;
  }
  // These commands may continue their lists on the following lines after a comma, so Statements
  // can return a position several lines further down.
  const bool lists = word == "select" || word == "selgosub" || word == "csel" || word == "selnum" || word == "rmenu";
  std::vector<Arg> args;
  bool trailing_comma = false;
  if (!ReadArgs(&p, lists, &args, word == "menusetwindow", &trailing_comma)) return EndOfLine(p);
  if (word == "menusetwindow" && args.size() == 6 && !trailing_comma)
    Report(word_start, "`menusetwindow` needs a comma after its sixth number, even without the colour");
  CheckLabelArgs(args);
  if (collecting_) {
    auto literal = [&](size_t i) { return i < args.size() && args[i].plain_string ? args[i].text : std::string(); };
    if (word == "defsub" && !args.empty() && IsWordStart(args[0].first)) {
      std::string name;
      ReadWordAt(args[0].start, &name);
      user_commands_.insert(name);
    } else if (word == "stralias" && args.size() == 2 && IsWordStart(args[0].first) && args[1].plain_string) {
      std::string name;
      ReadWordAt(args[0].start, &name);
      str_aliases_[name] = args[1].text;
    } else if (word == "tva" || word == "tv2" || word == "tv3") {
      // These flags are only ever switched on, so several archive commands in one script add up.
      e_.archive.mode = true;
      e_.archive.one_lead_byte = e_.archive.one_lead_byte || word == "tv2";
      e_.archive.two_lead_bytes = e_.archive.two_lead_bytes || word == "tv3";
    } else if (word == "tvadir" || word == "addtvadir") {
      std::string dir = literal(0);
      // Drops one trailing separator, so "data\" and "data" give the same folder.
      if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
      (word == "tvadir" ? e_.archive.dir : e_.archive.add_dir) = dir;
    } else if (word == "english") {
      english_ = true;
    } else if (word == "arc" || word == "spi") {
      has_extractors_ = has_extractors_ || word == "arc";
    }
    // The first pass ends here: signatures and files are checked only when all definitions are
    // known, wherever they stand in the script.
    return p;
  }
  if (word == "defsub" && !args.empty()) {
    std::string name;
    ReadWordAt(args[0].start, &name);
    if (!name.empty() && !labels_.count(name))
      Report(args[0].start, "`defsub " + name + "` has no label *" + name + " for its body");
  }
  auto sig = signatures_.find(word);
  if (sig != signatures_.end() && word != "getparam") {
    // Every form of the command: the arguments must fit one.
    const std::vector<Form>& forms = sig->second;
    bool fits = false, count_fits = false;
    size_t reach = 0;
    for (const Form& f : forms) {
      if (!f.readable) {
        fits = true;  // a form the lint cannot read: no check
        break;
      }
      const SigNode& node = f.node;
      // Matched by kind first. Only when that fails is the count tried alone, to tell a wrong
      // number of arguments from a wrong kind.
      Matcher kinds{args, true};
      if (kinds.Full(node)) {
        fits = true;
        break;
      }
      // The best reach over all forms, so the message blames the first argument that no form could
      // take. For "n,s" with 1,5 the reach is 1 and argument 2 is named.
      reach = std::max(reach, kinds.reach);
      Matcher count{args, false};
      count_fits = count_fits || count.Full(node);
    }
    if (!fits) {
      std::string usage;
      for (const Form& f : forms)
        usage += (usage.empty() ? "" : " or ") + (f.form->args.empty() ? std::string("nothing") : f.form->args);
      // If the count fits no form, the message gives the number of arguments. If it fits and reach
      // equals that number, there is no single argument to point at and nothing is reported.
      if (!count_fits) {
        Report(word_start, Format("`%s` takes %s; %zu argument%s given%s", word.c_str(), usage.c_str(), args.size(),
                                  args.size() == 1 ? "" : "s",
                                  At(SkipBlanks(p)) == '\n' || At(SkipBlanks(p)) == 0 ? "" : " (a comma missing?)"));
      } else if (reach < args.size()) {
        const Arg& a = args[reach];
        Report(a.start, Format("`%s` takes %s: argument %zu is of the wrong kind: ", word.c_str(), usage.c_str(),
                               reach + 1) + Text(a.start, a.end));
      }
      return EndOfLine(p);
    }
  }
  // Reached only with arguments that fit a form or were not matched, so the table's indexes refer
  // to the expected places.
  CheckAssets(word, args);
  return p;
}

int32_t Linter::Statements(int32_t p) {
  for (;;) {
    while (IsBlank(At(p)) || At(p) == ':' || At(p) == '~') ++p;
    uint8_t c = At(p);
    if (c == '\n' || c == 0) return p;
    if (c == ';') return EndOfLine(p);
    if (c == '*') {
      std::string name;
      // Even without a name this moves past the '*', so the loop makes progress.
      p = ReadWordAt(p + 1, &name);
      if (name == "define") in_define_ = true;
      continue;
    }
    if (IsWordStart(c)) {
      std::string word;
      int32_t start = p;
      p = ReadWordAt(p, &word);
      int32_t next = Command(p, start, word);
      p = next;
      // What follows a command on its line: another statement, or junk.
      int32_t q = SkipBlanks(p);
      uint8_t d = At(q);
      // No ':' is needed before the next statement: a word or a label may follow directly, which
      // is how the statement after an `if` condition is reached.
      if (d == '\n' || d == 0 || d == ':' || d == ';' || IsWordStart(d) || d == '*' || d == '~') continue;
      if (!collecting_) Report(q, "unexpected text after the command's arguments: " + Text(q, EndOfLine(q)));
      return EndOfLine(q);
    }
    TextLine(p);
    // A text line runs to its end, so colons and command words inside it start no statement.
    return EndOfLine(p);
  }
}

void Linter::CollectDefinitions() {
  // IndexLabels runs before this, while reports are still recorded; from here to the end of the
  // pass Report drops them.
  collecting_ = true;
  // Statements returns the line feed that ends the last line it read, so adding 1 always moves on.
  for (int32_t p = 0; p < s_.length();) p = Statements(p) + 1;
  collecting_ = false;
  // A script whose define block never reaches `game` would otherwise begin the second pass inside
  // it.
  in_define_ = false;
}

void Linter::CheckLines() {
  for (int32_t p = 0; p < s_.length();) p = Statements(p) + 1;
}

std::vector<LintFinding> Linter::Run() {
  for (const CommandForm& f : CommandReference()) {
    Form form{&f, false, SigNode()};
    form.readable = ParseSignature(f.args, &form.node);
    // A command with several forms has several reference entries under one name; they gather in
    // one list and a call needs to fit only one.
    signatures_[f.name].push_back(std::move(form));
  }
  IndexLabels();
  CollectDefinitions();
  if (!labels_.count("define")) Report(0, "the script has no *define label (the define block, ended by `game`)");
  if (!labels_.count("start")) Report(0, "the script has no *start label (where the game begins)");
  CheckLines();
  if (!saw_game_ && labels_.count("define"))
    Report(labels_["define"], "the define block never reaches `game` (no `game` command in the script)");
  // The sweep below only moves forward and so needs rising offsets. The stable sort keeps findings
  // at one offset in the order they were made.
  std::stable_sort(found_.begin(), found_.end(), [](const Raw& a, const Raw& b) { return a.pos < b.pos; });
  // File and line of every finding in one sweep over the script (the rule
  // of LocateScriptPosition: the single-file form counts lines over the
  // whole script, the numbered files each from their first line).
  std::vector<LintFinding> out;
  int file = 0;
  int64_t lines = 0, base = 0;
  int32_t k = 0;
  const std::string_view b = s_.buf.view();
  for (const Raw& r : found_) {
    // A finding may stand at the very end of the script, and the sweep must not read past the
    // buffer.
    const int32_t pos = std::min<int32_t>(r.pos, s_.length());
    for (; k < pos; ++k) {
      // file_end holds the last offset that belongs to a file, hence the `>`. Files without bytes
      // are passed one at a time, as the same byte is looked at again.
      if (s_.numbered && file < 99 && k > s_.file_end[static_cast<size_t>(file)]) {
        ++file;
        base = lines;
        --k;  // look at this byte again in the next file
        continue;
      }
      if (b[static_cast<size_t>(k)] == '\n') ++lines;
    }
    // Catch up the file index at the position itself.
    while (s_.numbered && file < 99 && pos > s_.file_end[static_cast<size_t>(file)]) {
      ++file;
      base = lines;
    }
    out.push_back(LintFinding{ScriptFileName(e_, s_.numbered ? file : 99), static_cast<int>(lines - base + 1), r.message});
  }
  return out;
}

}  // namespace

// startup_error is written only on failure, so the caller passes it in empty. An empty list with
// an empty startup_error means that nothing was found.
std::vector<LintFinding> LintGame(const LintOptions& options, std::string* startup_error) {
  // Declared before the engine, so it is destroyed after it.
  HeadlessHost host;
  Engine e;
  StartOptions so;
  so.game_dir = options.game_dir;
  so.code_page = options.code_page;
  so.detect_code_page = options.detect_code_page;
  PrepareEngine(e, host, so);
  if (!ScriptFilesPresent(e)) {
    *startup_error = MissingScriptMessage(options.game_dir);
    return {};
  }
  try {
    LoadScript(e);  // a UTF-8 script is converted to the game's code page here
  } catch (const StartupFailure& f) {
    *startup_error = f.reason;
    return {};
  }
  // A script that came as UTF-8 has already been converted to the configured code page, so
  // guessing from its bytes is left out.
  if (options.detect_code_page && !e.script.from_utf8) {
    // The first 524288 bytes are enough for the guess; a shorter script is taken whole.
    constexpr size_t kSample = 512u << 10;
    e.code_page = DetectCodePage(std::string_view(e.script.buf).substr(0, kSample));
    // File names in the script are bytes of this code page, so the lookup has to change along with
    // it before the linter runs.
    e.files.SetCodePage(e.code_page);
  }
  Linter lint(e);
  return lint.Run();
}

// Findings go to out and the summary and start-up errors to err, so out can be piped on its own.
// Returns 0 only when nothing was found; a failed start and any finding both give 1.
int RunLint(const LintOptions& options, std::FILE* out, std::FILE* err) {
  std::string startup_error;
  std::vector<LintFinding> found = LintGame(options, &startup_error);
  if (!startup_error.empty()) {
    std::fprintf(err, "torvellan: %s\n", startup_error.c_str());
    return 1;
  }
  for (const LintFinding& f : found) std::fprintf(out, "%s:%d: %s\n", f.file.c_str(), f.line, f.message.c_str());
  if (found.empty()) {
    std::fprintf(err, "lint: no problems found\n");
    return 0;
  }
  std::fprintf(err, "lint: %zu problem%s found\n", found.size(), found.size() == 1 ? "" : "s");
  return 1;
}

}  // namespace tvl
