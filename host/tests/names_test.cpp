// Host-chosen names, dialog filter patterns and the flattening of dropped folders.
#include "core/names.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/dialog_options.hpp"
#include "core/drop_walk.hpp"

namespace dovetome {
namespace {

namespace fs = std::filesystem;

TEST(Names, BaseName) {
  EXPECT_EQ(base_name("报告.pdf"), "报告.pdf");
  EXPECT_EQ(base_name("../../etc/passwd"), "passwd");
  EXPECT_EQ(base_name("C:\\Users\\a\\x.md"), "x.md");
  EXPECT_EQ(base_name("folder/"), "文档");
  EXPECT_EQ(base_name(".."), "文档");
}

// unique_path tries the plain name first, then puts " (1)", " (2)" and so on before the last
// extension until the name is free. "a.tar.gz" splits at its last dot only, and a name whose only
// dot leads, like ".bashrc", takes the number at its end.
TEST(Names, UniquePathNeverReplaces) {
  const struct {
    const char* name;
    std::set<std::string> taken;
    const char* chosen;
  } cases[] = {
      {"报告.pdf", {}, "/d/报告.pdf"},
      {"报告.pdf", {"/d/报告.pdf"}, "/d/报告 (1).pdf"},
      {"报告.pdf", {"/d/报告.pdf", "/d/报告 (1).pdf"}, "/d/报告 (2).pdf"},
      {"README", {"/d/README"}, "/d/README (1)"},
      {".bashrc", {"/d/.bashrc"}, "/d/.bashrc (1)"},
      {"a.tar.gz", {"/d/a.tar.gz"}, "/d/a.tar (1).gz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    // The existence check answers from the case's taken set, so no files are needed.
    EXPECT_EQ(unique_path("/d", c.name, [&](const std::string& p) { return c.taken.count(p) > 0; }), c.chosen);
  }
}

// hand_out_path turns bytes that are not UTF-8 into the replacement character so the path can be
// shown, and disk_path turns that shown path back into the original bytes. Valid UTF-8 paths pass
// both ways unchanged, and so does another path that merely contains the replacement character.
TEST(Names, PathsThatAreNotUtf8AreNamedBackToTheirFile) {
  const std::string disk = "/d/caf\xe9.md";
  const std::string shown = hand_out_path(disk);
  EXPECT_EQ(shown, "/d/caf\xef\xbf\xbd.md");
  EXPECT_EQ(disk_path(shown), disk);
  EXPECT_EQ(hand_out_path("/d/报告.md"), "/d/报告.md");
  EXPECT_EQ(disk_path("/d/报告.md"), "/d/报告.md");
  EXPECT_EQ(disk_path("/d/other\xef\xbf\xbd.md"), "/d/other\xef\xbf\xbd.md");
}

// pdf_name adds ".pdf" only when it is missing. It turns slashes, backslashes and line breaks into
// underscores, strips leading spaces and dots, and falls back to "文档" for an empty name.
TEST(Names, PdfName) {
  EXPECT_EQ(pdf_name("报告-第1-3、5页"), "报告-第1-3、5页.pdf");
  EXPECT_EQ(pdf_name("a/b\\c\nd"), "a_b_c_d.pdf");
  EXPECT_EQ(pdf_name("已有.pdf"), "已有.pdf");
  EXPECT_EQ(pdf_name(""), "文档.pdf");
  EXPECT_EQ(pdf_name(" ..hidden"), "hidden.pdf");
}

// Each letter becomes a bracket pair of its two cases, so the filter matches any case. Digits stay
// as they are, a leading dot is dropped, and a lone "*" is kept whole. Other characters such as
// "?" are bracketed, so they match only themselves.
TEST(DialogOptions, ExtensionPatternsIgnoreCase) {
  EXPECT_EQ(extension_pattern("md"), "*.[mM][dD]");
  EXPECT_EQ(extension_pattern(".HTML"), "*.[hH][tT][mM][lL]");
  EXPECT_EQ(extension_pattern("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(extension_pattern("*"), "*");
  EXPECT_EQ(extension_pattern("a?"), "*.[aA][?]");
}

// The second argument names the command, which appears in every error message. Each extension of a
// filter becomes one pattern, in list order.
TEST(DialogOptions, Reading) {
  const auto read = read_dialog_options(json{{"title", "保存"},
                                             {"defaultPath", "笔记.md"},
                                             {"multiple", true},
                                             {"filters", {{{"name", "MD 文件"}, {"extensions", {"md", "markdown"}}}}}},
                                        "dialog_save");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().title, "保存");
  EXPECT_EQ(read.value().default_path, "笔记.md");
  EXPECT_TRUE(read.value().multiple);
  ASSERT_EQ(read.value().filters.size(), 1u);
  EXPECT_EQ(read.value().filters[0].patterns,
            (std::vector<std::string>{"*.[mM][dD]", "*.[mM][aA][rR][kK][dD][oO][wW][nN]"}));

  const struct {
    json options;
    const char* error;
  } bad[] = {
      {json{{"title", 3}}, "argument `options.title` of command `dialog_open` must be a string"},
      {json{{"multiple", "yes"}}, "argument `options.multiple` of command `dialog_open` must be true or false"},
      {json{{"filters", "md"}}, "argument `options.filters` of command `dialog_open` must be a list"},
      {json{{"filters", {{{"name", "x"}}}}},
       "argument `options.filters` of command `dialog_open` must be a list of {name, extensions} records"},
      {json("x"), "argument `options` of command `dialog_open` must be an object"},
  };
  // Each wrongly typed field is refused with a message naming its path under options. A filter
  // record without extensions makes the whole filters list fail.
  for (const auto& c : bad) {
    SCOPED_TRACE(c.error);
    const auto outcome = read_dialog_options(c.options, "dialog_open");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), c.error);
  }
}

// mkdtemp replaces the Xs in place, so pattern then holds the created folder. TearDown removes
// that folder with everything in it.
class DropWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dovetome-drop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
  }
  void TearDown() override { fs::remove_all(m_root); }
  // touch creates missing parent folders, writes the text and returns the file's full path.
  std::string touch(const std::string& relative, const std::string& text = "x") const {
    const fs::path p = m_root / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p.string();
  }
  fs::path m_root;
};

TEST_F(DropWalk, FlattensFoldersInNameOrderWithinFiveLevels) {
  const std::string readme = touch("readme.MD", "# hi");
  touch("site/b.md");
  touch("site/a.md");
  touch("site/css/theme.css");
  touch("site/1/2/3/level5.md");
  touch("site/1/2/3/4/level6.md");
  // Dropped items keep their given order, and gone.md, which does not exist, is skipped. Inside a
  // folder, entries go in name order and subfolders are walked where they fall, so "1" comes
  // before "a.md" and "css" after "b.md". Counting the dropped folder, level5.md is the fifth name
  // and level6.md the sixth; only level5.md is listed.
  const auto files = walk_drop({readme, (m_root / "site").string(), (m_root / "gone.md").string()});
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"readme.MD", "level5.md", "a.md", "b.md", "theme.css"}));
  // The type is chosen from the extension regardless of case, and the size is the byte count of "#
  // hi".
  EXPECT_EQ(files[0].type, "text/markdown");
  EXPECT_EQ(files[0].size, 4u);
  EXPECT_EQ(files[4].type, "text/css");
  EXPECT_GT(files[0].last_modified, 1600000000000);
  const json listed = to_json(files);
  EXPECT_EQ(listed[0]["path"], readme);
  EXPECT_EQ(listed[0]["lastModified"], files[0].last_modified);
}

TEST_F(DropWalk, StopsAtFourHundredFiles) {
  // Numbering from 1000 keeps name order equal to number order, so the kept files are exactly
  // f1000 to f1399.
  for (int i = 0; i < 450; ++i) touch("many/f" + std::to_string(1000 + i) + ".md");
  const auto files = walk_drop({(m_root / "many").string()});
  ASSERT_EQ(files.size(), k_max_drop_files);
  EXPECT_EQ(files.front().name, "f1000.md");
  EXPECT_EQ(files.back().name, "f1399.md");
}

TEST_F(DropWalk, FolderLinksInsideAreNotFollowed) {
  touch("loop/a.md");
  // The link points back at its own folder, so following it would loop; only a.md comes out.
  fs::create_directory_symlink(m_root / "loop", m_root / "loop" / "again");
  const auto files = walk_drop({(m_root / "loop").string()});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "a.md");
}

}  // namespace
}  // namespace dovetome
