// tvapack: the archive tool for game authors.
//
//   tvapack create [--lead N] [--kind auto|0|1|2] [--plain] OUT DIR
//   tvapack list [--lead N | --plain] ARCHIVE
//   tvapack extract [--lead N | --plain] [--encoding CP] ARCHIVE [NAME] [-o DIR]
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tvapack_core.h"

namespace {

// Turns the command line into option structs and hands the work to the tvapack functions: Create
// for "create", Open followed by List or Extract for the other two commands. All arguments are
// parsed before any archive is touched, so a malformed command line leaves the disk alone. Options
// may stand before or after the positional arguments, which are collected in order and counted
// once the command is handled. The exit status is 0 on success, 1 when an archive operation fails
// and 2 when the usage text is printed.
const char kUsage[] =
    "usage:\n"
    "  tvapack create [--lead N] [--kind auto|0|1|2] [--plain] OUT DIR\n"
    "      Packs every file below DIR into the archive OUT. Entry names are the\n"
    "      paths below DIR, lower-cased, with backslashes.\n"
    "      --lead N   0..3 lead bytes before the header (1 for tv2, 2 for tv3,\n"
    "                 3 for both); default 0 (tva)\n"
    "      --kind     auto (default): 24-bit .bmp as SPB (1), other .bmp as\n"
    "                 LZSS (2), jpg/png/gif/ogg/mp3/wav/mid/movies stored (0),\n"
    "                 anything else LZSS when that is smaller, else stored;\n"
    "                 0: store every file; 2: LZSS for every file;\n"
    "                 1: every .bmp as SPB (converted to 24 bits), others auto\n"
    "      --plain    a plain archive (for an \"arc\" entry with tvlunarc.dll):\n"
    "                 stored files, no lead bytes\n"
    "  tvapack list [--lead N | --plain] ARCHIVE\n"
    "      Lists kind, stored size, unpacked size, data position and name.\n"
    "      Without --lead or --plain the format is detected.\n"
    "  tvapack extract [--lead N | --plain] [--encoding CP] ARCHIVE [NAME] [-o DIR]\n"
    "      Extracts the entry NAME (any case, / or \\), or all entries, into DIR\n"
    "      (default: the current folder), decoding LZSS entries and writing SPB\n"
    "      pictures as 24-bit BMP files. Entry names are split into folders at\n"
    "      backslashes outside double-byte characters: --encoding gives the\n"
    "      code page of the names, auto (default: guessed from the names), gbk\n"
    "      or sjis.\n";

// A null problem means the text was asked for, so it goes to stdout; otherwise it follows the
// message on stderr.
int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "tvapack: %s\n", problem);
  std::fputs(kUsage, problem ? stderr : stdout);
  return 2;
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "tvapack: %s\n", error.c_str());
  return 1;
}

// Needs a non-null string. The length test turns away "" and "12", and *lead is left alone on
// failure.
bool ParseLead(const char* s, int* lead) {
  if (std::strlen(s) != 1 || s[0] < '0' || s[0] > '3') return false;
  *lead = s[0] - '0';
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command");
  const std::string cmd = argv[1];
  if (cmd == "-h" || cmd == "--help" || cmd == "help") return Usage(nullptr);

  // Both structs are filled whatever the command is, as --lead and --plain apply to writing and
  // reading alike.
  tvapack::CreateOptions create;
  tvapack::FormatChoice format;
  std::string out_dir = ".";
  tvapack::NameEncoding encoding = tvapack::NameEncoding::Auto;
  bool kind_given = false, lead_given = false;
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i on through the reference capture, so the loop doesn't see the value again as an
    // argument. Whatever comes next is taken, even if it starts with a dash; null means the line
    // ended.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--lead") {
      const char* v = value();
      if (!v || !ParseLead(v, &create.lead)) return Usage("--lead takes 0, 1, 2 or 3");
      format.lead = create.lead;
      // Naming a format, here or with --plain, turns detection off.
      format.detect = false;
      lead_given = true;
    } else if (a == "--plain") {
      create.plain = format.plain = true;
      format.detect = false;
    } else if (a == "--kind" && cmd == "create") {
      const char* v = value();
      // A missing value becomes "", which matches no choice and ends in the usage error below.
      const std::string k = v ? v : "";
      if (k == "auto") create.kind = tvapack::KindRule::Auto;
      else if (k == "0") create.kind = tvapack::KindRule::Stored;
      else if (k == "1") create.kind = tvapack::KindRule::Spb;
      else if (k == "2") create.kind = tvapack::KindRule::Lzss;
      else return Usage("--kind takes auto, 0, 1 or 2");
      // "auto" counts as not given, so --plain --kind auto is accepted.
      kind_given = k != "auto";
    } else if (a == "--encoding" && cmd == "extract") {
      const char* v = value();
      const std::string k = v ? v : "";
      if (k == "auto") encoding = tvapack::NameEncoding::Auto;
      else if (k == "gbk") encoding = tvapack::NameEncoding::Gbk;
      else if (k == "sjis") encoding = tvapack::NameEncoding::Sjis;
      else return Usage("--encoding takes auto, gbk or sjis");
    } else if (a == "-o" && cmd == "extract") {
      const char* v = value();
      if (!v) return Usage("-o needs a folder");
      out_dir = v;
    } else if (a.size() > 1 && a[0] == '-') {
      // Also reached by an option that belongs to another command, such as --kind with list. A
      // lone "-" is a positional argument.
      return Usage(("unknown option " + a).c_str());
    } else {
      args.push_back(a);
    }
  }
  // Checked after the loop so that the order of the two options doesn't matter.
  if (format.plain && lead_given) return Usage("--plain archives have no lead bytes");

  std::string error;
  if (cmd == "create") {
    if (args.size() != 2) return Usage("create needs OUT and DIR");
    // --kind 0 agrees with --plain, since it stores every file anyway.
    if (create.plain && kind_given && create.kind != tvapack::KindRule::Stored)
      return Usage("plain archives hold stored files only");
    create.out = args[0];
    create.folder = args[1];
    if (!tvapack::Create(create, std::cout, &error)) return Fail(error);
    return 0;
  }
  if (cmd == "list" || cmd == "extract") {
    // list takes just the archive; extract takes the archive and optionally one entry name.
    if (args.empty() || args.size() > (cmd == "list" ? 1u : 2u)) return Usage("wrong arguments");
    tvapack::OpenedArchive archive;
    if (!tvapack::Open(args[0], format, &archive, &error)) return Fail(error);
    if (cmd == "list") {
      tvapack::List(archive, std::cout);
      return 0;
    }
    // Without NAME the empty string selects all entries. A negative result is the failure signal;
    // otherwise it is a count.
    if (tvapack::Extract(archive, args.size() == 2 ? args[1] : "", out_dir, std::cout, &error, encoding) < 0)
      return Fail(error);
    return 0;
  }
  return Usage(("unknown command " + cmd).c_str());
}
