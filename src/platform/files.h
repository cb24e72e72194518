// Game folder access. Scripts name files Windows-style ("bgm\Title.MP3");
// the resolver turns backslashes into slashes and matches every path
// component case-insensitively against the game folder. Every "does this
// file exist / open it" question of the engine goes through here.
//
// Writing: every file the engine or a tool writes goes through one writer
// that writes a temporary file beside the target, flushes it to the disk,
// renames it over the target and flushes the folder. A crash, a kill, a full
// disk or a size limit leaves the old file or the new one, never a part of
// it, and a failed write is reported to the caller. Writes through a
// GameFiles stay beneath its root (see WriteAll).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/encoding.h"

namespace tvl {

class GameFiles {
 public:
  GameFiles() = default;
  explicit GameFiles(std::string root) { SetRoot(std::move(root)); }
  void SetRoot(std::string root);
  const std::string& root() const { return root_; }
  // Code page of the script names. With it, a byte that is the second half
  // of a double-byte character is never taken for a backslash or a letter,
  // and a name not found as written is also tried converted to UTF-8 (game
  // folders copied onto a Linux file system often carry UTF-8 names).
  void SetCodePage(CodePage cp) {
    code_page_ = cp;
    has_code_page_ = true;
    dirs_.clear();
  }

  // Host path of an existing file (or directory) for a script name; "" if none.
  std::string Resolve(std::string_view name);
  // Host path where a new file of that name is created: existing directory
  // components are matched case-insensitively, the rest is kept as written.
  std::string PathForWrite(std::string_view name);

  bool Exists(std::string_view name) { return !Resolve(name).empty(); }
  bool IsDirectory(std::string_view name);
  int64_t Size(std::string_view name);  // -1 when missing
  bool ReadAll(std::string_view name, std::string* out);
  // Appends the file's bytes to *out (read straight into its end).
  bool AppendAllTo(std::string_view name, std::string* out);
  // Writes, appends, removals and new folders stay beneath the root: they
  // never pass through a symbolic link (neither a linked sub-folder nor a
  // linked file name) and never leave the root. Reads above do follow
  // symbolic links: games are installed with linked asset folders.
  // WriteAll replaces the file atomically (the old content stays on any
  // failure); Append adds to the end of a regular file. On failure they
  // return false and last_error() says why.
  bool WriteAll(std::string_view name, std::string_view data);
  bool Append(std::string_view name, std::string_view data);
  bool Remove(std::string_view name);
  bool MakeDirectory(std::string_view name);
  // Why the last write, append, removal or new folder failed ("" after a
  // success).
  const std::string& last_error() const { return last_error_; }

  // Forget cached directory listings (a file appeared or vanished).
  void Refresh() { dirs_.clear(); }

 private:
  struct DirIndex {
    std::unordered_map<std::string, std::string> lower_to_real;
    // Entries keyed by their ASCII-lowered name read as UTF-8 (only with a
    // code page set; the code-page key above skips double-byte characters).
    std::unordered_map<std::string, std::string> utf8_lower_to_real;
  };
  const DirIndex& Listing(const std::string& dir);
  std::string ResolveComponents(std::string_view name, bool for_write);
  bool SplitName(std::string_view name, std::vector<std::string>* parts) const;
  std::string LowerName(std::string_view s) const;
  bool MatchComponent(const std::string& dir, const std::string& comp, bool need_dir,
                      std::string* real);
  void ForgetListing(const std::string& host_path, bool subtree);
  enum class WriteOp { Replace, Append, Remove, MakeDirectory };
  bool WriteOperation(std::string_view name, std::string_view data, WriteOp op);

  std::string last_error_;

  std::string root_;
  std::map<std::string, DirIndex> dirs_;
  CodePage code_page_ = CodePage::Gbk;
  bool has_code_page_ = false;
};

// Reads or writes a host path directly (tools, the command line's output
// files, temporary files). Host paths are chosen by the player, so their
// symbolic links are followed: a linked file is replaced where it really
// lies, and a device or a pipe (/dev/stdout) is written straight through.
// Regular files are replaced atomically as above. On failure *error (when
// given) says why.
bool ReadHostFile(const std::string& path, std::string* out);
bool AppendHostFileTo(const std::string& path, std::string* out);
bool WriteHostFile(const std::string& path, std::string_view data, std::string* error = nullptr);
bool HostFileExists(const std::string& path);
bool AppendHostFile(const std::string& path, std::string_view data, std::string* error = nullptr);

// Writes the file `rel` ('/'-separated host name components, none empty,
// "." or "..") beneath the folder root, as GameFiles::WriteAll does: never
// through a symbolic link, replaced atomically. With make_folders the
// missing folders on the way are created (beneath the root too).
bool WriteFileBeneath(const std::string& root, const std::string& rel, std::string_view data, bool make_folders,
                      std::string* error = nullptr);

// The one line on standard error for a write that failed where the caller
// has no error of its own to show: "torvellan: cannot write NAME: REASON".
void ReportWriteFailure(std::string_view name, std::string_view reason);

// Test seams of the writer. A fault hook is asked before each step of a
// write ("open", "write", "sync", "rename", "syncdir", "append") and returns
// the errno to fail that step with, or 0; a failed "write" step first writes
// half of the data, as a full disk would. nullptr removes the hook.
using WriteFaultHook = int (*)(const char* step);
void SetWriteFaultHookForTest(WriteFaultHook hook);
// Confined opens use openat2 where the kernel has it; true forces the
// component-by-component walk that older kernels get.
void ForceComponentWalkForTest(bool force);

}  // namespace tvl
