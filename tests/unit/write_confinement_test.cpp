// Every command that writes a file of the game folder, run against a game
// folder whose target name is a symbolic link to a file outside it, or whose
// sub-folder is a link to a folder outside it: nothing outside is created,
// changed or appended to, and the failure is reported on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "graphics_testing.h"
#include "platform/files.h"
#include "platform/os.h"
#include "../../tools/tvapack_core.h"

namespace tvl {
namespace {

using test::RunConfig;
using test::RunScriptWith;

// Points symbolic links in a game folder or an extraction folder at a scratch folder outside it,
// lets the code under test try to write, then compares the scratch folder with its earlier state.
// Tree makes the snapshot: one sorted "path=content" string per entry, so an added, changed or
// extended file shows up whatever order the directory is read in. Script commands come from the
// kCases table, while the archive functions and GameFiles are called directly. The fixture's bool
// parameter runs each test with the component walk forced and not forced.
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string data;
    ReadHostFile(it->path().string(), &data);
    out.push_back(it->path().lexically_relative(dir).string() + "=" + data);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Case {
  const char* what;
  const char* body;    // the script after *start (define-block lines in `define`)
  // Goes in front of the "game" line the test adds, so a non-empty value must end in a newline.
  const char* define;  // extra define-block lines
  const char* link;    // the name in the game folder that is a symbolic link
  bool folder;         // link to the outside folder (else to the outside file)
  // Spelled as the error line spells it, which can differ from link: the link "sub" is reported as
  // "SUB/shot.bmp" in one row.
  const char* reported;  // the name in the error line
};

// The SUB/ row also shows that the name is matched without regard to case: a new folder SUB beside
// the link would give no refusal, and the row would fail.
const Case kCases[] = {
    {"kidoku.dat at exit", "end\n", "kidokuskip\n", "kidoku.dat", false, "kidoku.dat"},
    {"kidoku.dat in a linked save folder", "end\n", "kidokuskip\n", "save", true, "save\\kidoku.dat"},
    {"debuglog", "createdebugwindow\ndebuglog 1\nmov %1,1\nend\n", "", "debuglog.txt", false, "debuglog.txt"},
    {"grptest out.txt", "grptest \"pic.bmp\"\nend\n", "", "out.txt", false, "out.txt"},
    {"chainbmp out.bmp", "chainbmp \"pic.bmp\"\nend\n", "", "out.bmp", false, "out.bmp"},
    {"savescreenshot", "getscreenshot 16,12\nsavescreenshot \"shot.bmp\"\nend\n", "", "shot.bmp", false, "shot.bmp"},
    {"savescreenshot into a linked folder", "getscreenshot 16,12\nsavescreenshot \"sub\\shot.bmp\"\nend\n", "", "sub",
     true, "sub\\shot.bmp"},
    {"savescreenshot2", "getscreenshot 16,12\nsavescreenshot2 \"shot.bmp\"\nend\n", "", "shot.bmp", false,
     "shot.bmp"},
    {"savescreenshot2 into a linked folder", "getscreenshot 16,12\nsavescreenshot2 \"SUB/shot.bmp\"\nend\n", "",
     "sub", true, "SUB/shot.bmp"},
    {"bmpcut tiles", "bmpcut \"pic.bmp\",1,1\nend\n", "", "_pic.bmp00.bmp", false, "_pic.bmp00.bmp"},
    {"bw2a3 into a linked out folder", "bw2a3 \"pic.bmp\"\nend\n", "", "out", true, "out/pic.bmp"},
    {"createdummy", "createdummy \"dummy.bmp\"\nend\n", "", "dummy.bmp", false, "dummy.bmp"},
    {"font2bmp", "font2bmp \"SimHei\",8,16\nend\n", "", "testfont.bmp", false, "testfont.bmp"},
};

class WriteConfinement : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ForceComponentWalkForTest(GetParam()); }
  // The switch is not part of the fixture object, so it is put back here; otherwise later tests in
  // the same process would run with the walk still forced.
  void TearDown() override { ForceComponentWalkForTest(false); }
};

// Each row gets its own outside folder and script run. Three checks work together: the outside
// tree is unchanged, the refusal reached standard error, and the link is still a link. The error
// check matters because a command that did nothing at all would pass the other two.
TEST_P(WriteConfinement, WritingCommandsNeverLeaveTheGameFolder) {
  const std::string pic = gfxtest::FlatBmp(8, 6, 0x336699);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string outside = MakePrivateTempDir();
    ASSERT_TRUE(WriteHostFile(outside + "/victim", "untouched"));
    const std::vector<std::string> before = Tree(outside);

    RunConfig cfg;
    cfg.files["pic.bmp"] = pic;
    // Works on the engine's own root, because that folder's path is not known before the run. The
    // captures are references, so pic, outside and c must outlive RunScriptWith, as they do here.
    cfg.setup = [&](Engine& e) {
      const std::string root = e.files.root();
      mkdir((root + "/b").c_str(), 0700);  // the pictures of bw2a3
      mkdir((root + "/w").c_str(), 0700);
      WriteHostFile(root + "/b/pic.bmp", pic);
      WriteHostFile(root + "/w/pic.bmp", pic);
      const std::string target = c.folder ? outside : outside + "/victim";
      // A failed ASSERT here leaves the lambda, not the test; the script would still run, but the
      // failure is already recorded.
      ASSERT_EQ(symlink(target.c_str(), (root + "/" + c.link).c_str()), 0);
      if (std::string(c.link) == "save") e.save_dir = "save";
      // The folders, pictures and link were made directly on disk, not through e.files, so the
      // refresh has to follow them all.
      e.files.Refresh();
    };
    // Googletest allows one stderr capture at a time, so nothing may return between this call and
    // GetCapturedStderr.
    testing::internal::CaptureStderr();
    test::ScriptRun r = RunScriptWith(std::string("*define\n") + c.define + "game\n*start\n" + c.body, cfg);
    const std::string err = testing::internal::GetCapturedStderr();
    // A refused write is reported but does not end the script with an error.
    EXPECT_EQ(r.exit_code, 0) << r.error_message;
    EXPECT_EQ(Tree(outside), before);
    EXPECT_NE(err.find(std::string("torvellan: cannot write ") + c.reported +
                       ": refused to write through a symbolic link"),
              std::string::npos)
        << err;
    struct stat st;
    // lstat looks at the link itself where stat would follow it. This catches a write that puts a
    // new file in the link's place: the outside tree would stay the same, yet the link would be
    // gone.
    ASSERT_EQ(lstat((r.dir + "/" + c.link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    RemoveTree(outside);
  }
}

// The archive tool extracts beneath its output folder only.
TEST_P(WriteConfinement, ArchiveExtractionNeverLeavesTheOutputFolder) {
  const std::string src = MakePrivateTempDir(), out = MakePrivateTempDir(), outside = MakePrivateTempDir();
  ASSERT_TRUE(WriteHostFile(outside + "/victim", "untouched"));
  ASSERT_EQ(mkdir((src + "/sub").c_str(), 0700), 0);
  ASSERT_TRUE(WriteHostFile(src + "/sub/a.txt", "entry a"));
  ASSERT_TRUE(WriteHostFile(src + "/b.txt", "entry b"));
  tvapack::CreateOptions co;
  co.folder = src;
  co.out = out + "/x.arc";
  co.plain = true;
  std::ostringstream log;
  std::string error;
  // The archive is built and opened before any link exists, so a refusal below can come only from
  // Extract. It holds two entries, sub\a.txt and b.txt.
  ASSERT_TRUE(tvapack::Create(co, log, &error)) << error;
  tvapack::OpenedArchive a;
  ASSERT_TRUE(tvapack::Open(co.out, tvapack::FormatChoice{}, &a, &error)) << error;
  const std::vector<std::string> before = Tree(outside);

  struct Extraction {
    const char* entry;
    const char* link;
    bool folder;
  };
  for (const Extraction& x : {Extraction{"sub\\a.txt", "sub", true}, Extraction{"b.txt", "b.txt", false}}) {
    SCOPED_TRACE(x.entry);
    // Each extraction has its own destination, so the links don't meet. For "sub\\a.txt", the link
    // sub-dest/sub leads to the outside folder, and a followed link would create a.txt there.
    const std::string dest = out + "/" + x.link + "-dest";
    ASSERT_EQ(mkdir(dest.c_str(), 0700), 0);
    const std::string target = x.folder ? outside : outside + "/victim";
    ASSERT_EQ(symlink(target.c_str(), (dest + "/" + x.link).c_str()), 0);
    EXPECT_EQ(tvapack::Extract(a, x.entry, dest, log, &error), -1);
    EXPECT_NE(error.find("refused to write through a symbolic link"), std::string::npos) << error;
    EXPECT_EQ(Tree(outside), before);
  }
  // Without links the same extraction works.
  const std::string clean = out + "/clean";
  // An empty entry name extracts everything, and the result is the number of entries, here 2. The
  // destination does not exist yet, so Extract has to create it.
  EXPECT_EQ(tvapack::Extract(a, "", clean, log, &error), 2) << error;
  std::string data;
  EXPECT_TRUE(ReadHostFile(clean + "/sub/a.txt", &data));
  EXPECT_EQ(data, "entry a");
  RemoveTree(src);
  RemoveTree(out);
  RemoveTree(outside);
}

// Removing and making folders stay beneath the root as well; a link is
// removed itself, never what it points to.
TEST_P(WriteConfinement, RemoveAndMakeDirectoryStayBeneathTheRoot) {
  const std::string root = MakePrivateTempDir(), outside = MakePrivateTempDir();
  ASSERT_TRUE(WriteHostFile(outside + "/victim", "untouched"));
  ASSERT_EQ(symlink(outside.c_str(), (root + "/sub").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/victim").c_str(), (root + "/file").c_str()), 0);
  GameFiles files(root);
  std::string data;
  EXPECT_TRUE(files.ReadAll("sub/victim", &data));  // reads follow links
  EXPECT_EQ(data, "untouched");
  EXPECT_FALSE(files.Remove("sub/victim"));
  EXPECT_FALSE(files.MakeDirectory("sub/new"));
  // The name already leads to an existing folder, but through a link, so it doesn't count as
  // success.
  EXPECT_FALSE(files.MakeDirectory("sub"));
  EXPECT_FALSE(files.Append("sub/victim", "more"));
  EXPECT_FALSE(files.Append("file", "more"));
  EXPECT_FALSE(files.WriteAll("sub/victim", "changed"));
  // Must directly follow the refused WriteAll, whose reason it reads.
  EXPECT_EQ(files.last_error(), "refused to write through a symbolic link");
  // Comparing with the full list also proves that MakeDirectory("sub/new") left nothing behind,
  // since a folder gets an entry in Tree too.
  EXPECT_EQ(Tree(outside), std::vector<std::string>{"victim=untouched"});
  EXPECT_TRUE(files.Remove("file"));
  EXPECT_EQ(Tree(outside), std::vector<std::string>{"victim=untouched"});
  struct stat st;
  // A non-zero result means the name itself is gone from the root, while the victim was just seen
  // intact.
  EXPECT_NE(lstat((root + "/file").c_str(), &st), 0);
  RemoveTree(root);
  RemoveTree(outside);
}

INSTANTIATE_TEST_SUITE_P(OpensBeneath, WriteConfinement, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) {
                           // The name becomes the end of the test's name, so it must be unique and
                           // free of punctuation.
                           return p.param ? std::string("ComponentWalk") : std::string("Openat2");
                         });

}  // namespace
}  // namespace tvl
