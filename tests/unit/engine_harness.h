// Runs small game scripts headless for whole-engine tests.
#pragma once
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "core/engine_run.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/headless_host.h"
#include "platform/os.h"

namespace tvl::test {

struct RunConfig {
  CodePage cp = CodePage::Sjis;
  std::string events;      // event script text
  uint64_t max_ms = 600000;
  // Extra files of the game folder: name -> bytes (written as given).
  std::map<std::string, std::string> files;
  // The script as numbered files (name -> UTF-8 text); empty: "0.txt".
  std::map<std::string, std::string> script_files;
  bool keep_dir = false;
  // Called on the prepared engine right before it runs: tests that attach
  // hooks (a text engine stand-in) or set engine state directly.
  std::function<void(Engine&)> setup;
};

struct ScriptRun {
  int exit_code = -1;
  std::string error_title, error_text, error_message;
  std::string error_hint;  // the line of advice after the text (may be empty)
  std::unique_ptr<HeadlessHost> host;
  std::unique_ptr<Engine> engine;
  std::string dir;
  bool keep_dir = false;

  ScriptRun() = default;
  ScriptRun(ScriptRun&&) = default;
  ScriptRun& operator=(ScriptRun&&) = default;
  ~ScriptRun() {
    if (!dir.empty() && !keep_dir) RemoveTree(dir);
  }
  int32_t num(int n) const { return engine->vars.num[static_cast<size_t>(n)]; }
  std::string str(int n) const { return ToUtf8(engine->vars.str[static_cast<size_t>(n)], engine->code_page); }
  // Text lines handed to the text output engine, in UTF-8.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& l : engine->text_lines) out.push_back(ToUtf8(l, engine->code_page));
    return out;
  }
  std::string file(const std::string& name) const {
    std::string data;
    ReadHostFile(dir + "/" + name, &data);
    return data;
  }
};

// Compiles a small C plug-in for a test against the public plug-in header;
// false when no C compiler is available (the test then skips).
inline bool BuildTestPlugin(const std::string& source_path, const std::string& library_path) {
  const std::string cmd = "cc -shared -fPIC -I" + std::string(TVL_SOURCE_DIR) + "/src -I" +
                          std::string(TVL_SOURCE_DIR) + "/src/plugin -o " + library_path + " " + source_path +
                          " > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs a whole script (UTF-8 text converted to the code page) in a fresh
// game folder.
inline ScriptRun RunScriptWith(std::string_view script, const RunConfig& cfg = {}) {
  ScriptRun r;
  r.dir = MakePrivateTempDir();
  r.keep_dir = cfg.keep_dir;
  if (cfg.script_files.empty()) {
    WriteHostFile(r.dir + "/0.txt", FromUtf8(script, cfg.cp));
  } else {
    for (const auto& [name, text] : cfg.script_files) WriteHostFile(r.dir + "/" + name, FromUtf8(text, cfg.cp));
  }
  for (const auto& [name, bytes] : cfg.files) {
    // Names with folders ("voice/001.wav") get their folders.
    if (name.find('/') != std::string::npos)
      std::filesystem::create_directories(std::filesystem::path(r.dir + "/" + name).parent_path());
    WriteHostFile(r.dir + "/" + name, bytes);
  }
  r.host = std::make_unique<HeadlessHost>();
  if (!cfg.events.empty()) {
    std::vector<ScriptedEvent> events;
    std::string error;
    if (!ParseEventScript(cfg.events, &events, &error)) {
      r.error_title = "events";
      r.error_text = error;
      return r;
    }
    r.host->SetEvents(std::move(events));
  }
  r.host->SetMaxMs(cfg.max_ms);
  r.engine = std::make_unique<Engine>();
  StartOptions opt;
  opt.game_dir = r.dir;
  opt.code_page = cfg.cp;
  PrepareEngine(*r.engine, *r.host, opt);
  r.engine->temp_dir = r.dir + "/.tmp";
  r.engine->options.quiet_errors = true;
  if (cfg.setup) cfg.setup(*r.engine);
  r.exit_code = RunToEnd(*r.engine);
  r.error_title = r.engine->last_error.title;
  r.error_text = r.engine->last_error.text;
  r.error_message = r.engine->last_error.message;
  r.error_hint = r.engine->last_error.hint;
  return r;
}

// Runs a game body: the text placed after "*define\ngame\n*start\n".
inline ScriptRun RunScript(std::string_view game_body, CodePage cp = CodePage::Sjis) {
  RunConfig cfg;
  cfg.cp = cp;
  std::string script = "*define\ngame\n*start\n";
  script += game_body;
  return RunScriptWith(script, cfg);
}

// Virtual time at which the first statement of *start runs.
inline uint32_t GameStart() {
  static const uint32_t t = [] {
    ScriptRun r = RunScriptWith("*define\ngame\n*start\nend\n");
    return r.host->clock().NowMs();
  }();
  return t;
}

// Event-script lines ("event" after ms) with times relative to the start of
// the game.
inline std::string EventsAfterStart(const std::vector<std::pair<uint32_t, std::string>>& list) {
  std::string out;
  for (const auto& [ms, ev] : list) out += std::to_string(GameStart() + ms) + " " + ev + "\n";
  return out;
}

}  // namespace tvl::test
