/*
 * Parses the embedded reference text into CommandForm entries and composes usage lines from them.
 * The text is parsed on the first call of CommandReference, and later lookups scan that one list,
 * comparing names exactly. CommandUsageLine joins the forms that CommandForms finds into a single
 * sentence.
 */
#include "commands/command_reference.h"

// docs/commands.md as bytes, generated at build time.
extern const unsigned char kCommandReferenceText[];

namespace tvl {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

// An entry is a list line "- `name` ARGS — MEANING" (ARGS may be empty);
// headings "## ..." name the group of the entries below them.
std::vector<CommandForm> ParseCommandReference(std::string_view text) {
  static constexpr std::string_view kDash = "\xE2\x80\x94";  // em dash
  std::vector<CommandForm> out;
  std::string group;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = Trim(text.substr(0, lf));
    // A last line without a line feed leaves text empty, which ends the loop.
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (line.substr(0, 3) == "## ") {
      group.assign(Trim(line.substr(3)));
      continue;
    }
    if (line.substr(0, 3) != "- `") continue;
    size_t close = line.find('`', 3);
    if (close == std::string_view::npos) continue;
    CommandForm f;
    f.name.assign(line.substr(3, close - 3));
    std::string_view rest = line.substr(close + 1);
    // The first dash splits arguments from meaning; later ones stay in the meaning.
    size_t dash = rest.find(kDash);
    if (dash == std::string_view::npos) continue;
    f.args.assign(Trim(rest.substr(0, dash)));
    f.meaning.assign(Trim(rest.substr(dash + kDash.size())));
    f.group = group;
    if (f.name.empty()) continue;
    out.push_back(std::move(f));
  }
  return out;
}

const std::vector<CommandForm>& CommandReference() {
  // The text must end in a zero byte, since the conversion to string_view finds its length by
  // scanning.
  static const std::vector<CommandForm> forms = ParseCommandReference(reinterpret_cast<const char*>(kCommandReferenceText));
  return forms;
}

// The pointers refer to the static list, so they stay valid after the call.
std::vector<const CommandForm*> CommandForms(std::string_view name) {
  std::vector<const CommandForm*> out;
  for (const CommandForm& f : CommandReference())
    if (f.name == name) out.push_back(&f);
  return out;
}

std::string CommandUsageLine(std::string_view name) {
  std::vector<const CommandForm*> forms = CommandForms(name);
  if (forms.empty()) return std::string();
  std::string line = "`" + std::string(name) + "` ";
  for (size_t i = 0; i < forms.size(); ++i) {
    const CommandForm& f = *forms[i];
    if (i > 0) line += "; or ";
    if (f.args.empty()) {
      line += (i == 0 ? "takes no arguments: " : "no arguments: ");
    } else {
      // Two forms with arguments a and b and meanings M and N read "takes a: M; or b: N", with
      // "takes" only once.
      line += (i == 0 ? "takes " : "") + f.args + ": ";
    }
    line += f.meaning;
  }
  bool any_args = false;
  for (const CommandForm* f : forms) any_args = any_args || !f->args.empty();
  if (any_args) line += " (commas between the arguments, all on the command's line)";
  return line;
}

}  // namespace tvl
