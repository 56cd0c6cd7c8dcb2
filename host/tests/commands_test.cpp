// The command table: argument checks, exactly one answer, and the desktop services it reaches.
#include "core/commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

namespace dovetome {
namespace {

// Records what the commands asked of the desktop; dialogs answer only when the test says so.
class fake_desktop final : public desktop {
 public:
  // Stores the reply instead of answering, so a test decides when and how often the dialog closes;
  // open_dialog shares this path.
  void save_dialog(const dialog_options& options, reply_fn reply) override {
    last_options = options;
    pending = std::move(reply);
  }
  void open_dialog(const dialog_options& options, reply_fn reply) override { save_dialog(options, std::move(reply)); }
  result<none> open_url(const std::string& url) override {
    opened.push_back(url);
    return none{};
  }
  // The print, export and image-export fakes record the request and answer at once.
  void system_print(const print_request& request, reply_fn reply) override {
    printed = request;
    reply(json{{"printer", "Print to File"}});
  }
  void export_pdf(const pdf_job& job, reply_fn reply) override {
    exported = job;
    reply(json(job.path));
  }
  void export_image_pdf(const image_pdf_job& job, reply_fn reply) override {
    pictured = job;
    reply(json("/home/u/" + job.name));
  }
  void cancel_pdf_export() override { ++cancels; }
  std::vector<std::string> dropped_paths() override { return drop; }
  // std::exchange empties the list as it hands it over, so a second take_start_files gets nothing.
  std::vector<std::string> start_files() override { return std::exchange(started_with, {}); }
  void close_window() override { ++closed; }

  std::optional<dialog_options> last_options;
  reply_fn pending;
  std::vector<std::string> opened;
  // Each holds the last request of its kind; left empty, it shows that the service was never
  // asked.
  std::optional<print_request> printed;
  std::optional<pdf_job> exported;
  std::optional<image_pdf_job> pictured;
  int cancels = 0;
  std::vector<std::string> drop;
  std::vector<std::string> started_with;
  int closed = 0;
};

// Collects every answer in order. The reply captures this, so the answers must outlive any reply a
// fake still holds, such as the dialog's pending one.
struct answers {
  std::vector<result<json>> list;
  reply_fn collect() {
    return [this](result<json> r) { list.push_back(std::move(r)); };
  }
};

// Arguments of export_pdf with the given width and outline (none when null).
json export_args(double width_mm, const json& outline) {
  // heightMm 297 and an empty html are valid, so a case varies only the width or the outline.
  json args{{"path", "/tmp/x.pdf"}, {"html", ""}, {"widthMm", width_mm}, {"heightMm", 297}, {"title", "t"}};
  if (!outline.is_null()) args["outline"] = outline;
  return args;
}

// Arguments of export_image_pdf with the given width, scale and JPEG quality; `lossless` left out when null.
json image_args(double width_mm, double quality, const json& lossless, double scale = 2) {
  // The name carries a folder and a ".." part; ImagePdfExportReachesTheDesktop shows that only
  // "x.pdf" reaches the desktop.
  json args{{"name", "报告/../x.pdf"}, {"html", ""},   {"widthMm", width_mm},   {"heightMm", 297},
            {"scale", scale},          {"title", "t"}, {"jpegQuality", quality}};
  if (!lossless.is_null()) args["lossless"] = lossless;
  return args;
}

// The messages pin each limit. Outline levels run 1..3 and pages start at 1. Paper runs 10 to
// 10000 mm, so 5 and 10001 fail. Scale runs 1 to 4, so 0.5 and 5 fail. JPEG quality is above 0 and
// at most 1, so 0 and 1.01 fail. A width given as the string "210" is not a number.
TEST(Commands, RejectionsNameCommandAndArgument) {
  const struct {
    const char* command;
    json args;
    const char* error;
  } cases[] = {
      {"save_text_file", json{{"contents", "x"}}, "missing argument `path` of command `save_text_file`"},
      {"save_text_file", json{{"path", 5}, {"contents", "x"}},
       "argument `path` of command `save_text_file` must be a string"},
      {"save_text_file", json{{"path", "/tmp/x"}}, "missing argument `contents` of command `save_text_file`"},
      {"read_text_file", json::array(), "arguments of command `read_text_file` must be an object"},
      {"read_file_base64", json{{"path", nullptr}}, "argument `path` of command `read_file_base64` must be a string"},
      {"open_url", json{{"url", "file:///etc/passwd"}}, "URL not allowed: only http, https, mailto and tel open"},
      {"open_url", json{{"url", "javascript:alert(1)"}}, "URL not allowed: only http, https, mailto and tel open"},
      {"system_print", json{{"html", ""}, {"widthMm", "210"}, {"heightMm", 297}, {"title", "t"}},
       "argument `widthMm` of command `system_print` must be a finite number"},
      {"export_pdf", export_args(210, nullptr), "missing argument `outline` of command `export_pdf`"},
      {"export_pdf", export_args(210, json::array({json{{"level", 4}, {"title", "h4"}, {"page", 1}}})),
       "argument `outline` of command `export_pdf` must list { level 1..3, title, page >= 1 }"},
      {"export_pdf", export_args(210, json::array({json{{"level", 1}, {"title", "a"}, {"page", 0}}})),
       "argument `outline` of command `export_pdf` must list { level 1..3, title, page >= 1 }"},
      {"export_pdf", export_args(5, json::array()),
       "arguments `widthMm` and `heightMm` of command `export_pdf` must be between 10 and 10000"},
      {"export_image_pdf", image_args(210, 0.94, nullptr), "missing argument `lossless` of command `export_image_pdf`"},
      {"export_image_pdf", image_args(210, 0.94, "yes"),
       "argument `lossless` of command `export_image_pdf` must be true or false"},
      {"export_image_pdf", image_args(10001, 0.94, true),
       "arguments `widthMm` and `heightMm` of command `export_image_pdf` must be between 10 and 10000"},
      {"export_image_pdf", image_args(210, 0.94, false, 0.5),
       "argument `scale` of command `export_image_pdf` must be between 1 and 4"},
      {"export_image_pdf", image_args(210, 0.94, false, 5),
       "argument `scale` of command `export_image_pdf` must be between 1 and 4"},
      {"export_image_pdf", image_args(210, 0, false),
       "argument `jpegQuality` of command `export_image_pdf` must be above 0 and at most 1"},
      {"export_image_pdf", image_args(210, 1.01, false),
       "argument `jpegQuality` of command `export_image_pdf` must be above 0 and at most 1"},
      {"system_print", json{{"html", ""}, {"widthMm", 0}, {"heightMm", 297}, {"title", "t"}},
       "arguments `widthMm` and `heightMm` of command `system_print` must be between 10 and 10000"},
      {"dialog_save", json{{"options", {{"title", 1}}}},
       "argument `options.title` of command `dialog_save` must be a string"},
      {"close_window", json::array(), "arguments of command `close_window` must be an object"},
      {"format_disk", json::object(), "unknown command `format_disk`"},
  };
  // Each case gets a fresh host and must end in exactly one failed answer, with no desktop service
  // touched: no URL opened, nothing printed or exported, no dialog and no close.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    fake_desktop host;
    answers got;
    dispatch(host, c.command, c.args, got.collect());
    ASSERT_EQ(got.list.size(), 1u);
    ASSERT_FALSE(got.list[0].ok());
    EXPECT_EQ(got.list[0].error(), c.error);
    EXPECT_TRUE(host.opened.empty());
    EXPECT_FALSE(host.printed || host.last_options || host.exported || host.pictured);
    EXPECT_EQ(host.closed, 0);
  }
}

TEST(Commands, BadArgumentsTouchNoFile) {
  fake_desktop host;
  answers got;
  // The pid keeps parallel runs from sharing a path. The save must fail on contents 42 before any
  // file is created, which access then confirms.
  const std::string path = "/tmp/dovetome-untouched-" + std::to_string(getpid());
  dispatch(host, "save_text_file", json{{"path", path}, {"contents", 42}}, got.collect());
  ASSERT_EQ(got.list.size(), 1u);
  EXPECT_FALSE(got.list[0].ok());
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(Commands, FileRoundTripThroughTheTable) {
  fake_desktop host;
  answers got;
  const std::string path = "/tmp/dovetome-commands-" + std::to_string(getpid()) + ".md";
  // Eight commands run on one file, and the answers come in order: a save, plain reads, stamped
  // reads, a stat, a bad stamped flag, and a stat after removal.
  dispatch(host, "save_text_file", json{{"path", path}, {"contents", "中文\r\n"}}, got.collect());
  dispatch(host, "read_text_file", json{{"path", path}}, got.collect());
  dispatch(host, "read_file_base64", json{{"path", path}}, got.collect());
  dispatch(host, "read_text_file", json{{"path", path}, {"stamped", true}}, got.collect());
  dispatch(host, "read_file_base64", json{{"path", path}, {"stamped", true}}, got.collect());
  dispatch(host, "stat_file", json{{"path", path}}, got.collect());
  dispatch(host, "read_text_file", json{{"path", path}, {"stamped", "yes"}}, got.collect());
  std::remove(path.c_str());
  dispatch(host, "stat_file", json{{"path", path}}, got.collect());
  ASSERT_EQ(got.list.size(), 8u);
  const json stamp = got.list[0].value();
  // Two three-byte characters plus CR and LF make 8 bytes; the line ending is written as given.
  EXPECT_EQ(stamp["size"], 8);
  // 1.6e12 checks that the time is in milliseconds; a count of seconds would be far below it.
  EXPECT_GT(stamp["mtimeMs"].get<double>(), 1.6e12);
  EXPECT_EQ(got.list[1].value(), "中文\r\n");
  EXPECT_EQ(got.list[2].value(), "5Lit5paHDQo=");
  // A stamped read wraps the content with the same mtimeMs and size that the save answered with.
  EXPECT_EQ(got.list[3].value(), (json{{"content", "中文\r\n"}, {"mtimeMs", stamp["mtimeMs"]}, {"size", 8}}));
  EXPECT_EQ(got.list[4].value(), (json{{"content", "5Lit5paHDQo="}, {"mtimeMs", stamp["mtimeMs"]}, {"size", 8}}));
  // stat_file answers with exactly the stamp the save gave.
  EXPECT_EQ(got.list[5].value(), stamp);
  EXPECT_EQ(got.list[6].error(), "argument `stamped` of command `read_text_file` must be true or false");
  // A missing file is a null answer to stat_file, not an error.
  EXPECT_EQ(got.list[7].value(), json(nullptr));
}

// A file read in another form is written back in it; text the form cannot hold writes nothing and says where it is.
TEST(Commands, SaveInTheFormTheFileWasReadIn) {
  fake_desktop host;
  answers got;
  const std::string path = "/tmp/dovetome-form-" + std::to_string(getpid()) + ".md";
  auto bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const json gbk{{"encoding", "gbk"}, {"bom", false}, {"eol", "crlf"}, {"mixed", false}};
  // In GBK with CRLF, the "\n" becomes CR LF; the four bytes of text plus these two give the size
  // 6.
  dispatch(host, "save_text_file", json{{"path", path}, {"contents", "中文\n"}, {"form", gbk}}, got.collect());
  const std::string first = bytes();
  dispatch(host, "save_text_file", json{{"path", path}, {"contents", "中文😀\n"}, {"form", gbk}}, got.collect());
  const std::string after_refusal = bytes();
  const json mixed{{"encoding", "gbk"}, {"eol", "lf"}, {"mixed", true}};
  dispatch(host, "save_text_file", json{{"path", path}, {"contents", "中文\n新\n"}, {"form", mixed}}, got.collect());
  const std::string lent = bytes();
  dispatch(host, "save_text_file", json{{"path", path}, {"contents", "x"}, {"form", json{{"eol", "lf"}}}},
           got.collect());
  std::remove(path.c_str());
  ASSERT_EQ(got.list.size(), 4u);
  EXPECT_EQ(got.list[0].value()["size"], 6);
  EXPECT_EQ(first, "\xd6\xd0\xce\xc4\r\n");
  EXPECT_EQ(got.list[1].value(),
            (json{{"unwritable", {{"encoding", "gbk"}, {"line", 1}, {"column", 3}, {"character", "😀"}}}}));
  EXPECT_EQ(after_refusal, first);
  // With mixed set, the expected bytes keep CR LF after the first line but end the added line with
  // LF.
  EXPECT_EQ(lent, "\xd6\xd0\xce\xc4\r\n\xd0\xc2\n");
  // A form without an encoding is rejected outright.
  EXPECT_EQ(got.list[3].error(),
            "argument `form.encoding` of command `save_text_file` must be the name of an encoding");
}

TEST(Commands, ADroppedFileWhoseNameIsNotUtf8IsListedAndRead) {
  char pattern[] = "/tmp/dovetome-names-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  // Names the file with two bytes that are not valid UTF-8.
  const std::string disk = folder + "/\xd6\xd0.md";
  std::FILE* file = std::fopen(disk.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("# GBK name", file);
  std::fclose(file);
  fake_desktop host;
  // The drop is the folder, and take_drop answers with the files inside it.
  host.drop = {folder};
  answers got;
  dispatch(host, "take_drop", json::object(), got.collect());
  ASSERT_EQ(got.list.size(), 1u);
  const json listed = got.list[0].value();
  ASSERT_EQ(listed.size(), 1u);
  // Each invalid byte is replaced by the same three-byte sequence in both name and path. Even so,
  // read_text_file on that listed path still reaches the file on disk.
  EXPECT_EQ(listed[0]["name"], "\xef\xbf\xbd\xef\xbf\xbd.md");
  EXPECT_EQ(listed[0]["path"], folder + "/\xef\xbf\xbd\xef\xbf\xbd.md");
  dispatch(host, "read_text_file", json{{"path", listed[0]["path"]}}, got.collect());
  std::remove(disk.c_str());
  std::remove(folder.c_str());
  ASSERT_EQ(got.list.size(), 2u);
  ASSERT_TRUE(got.list[1].ok()) << got.list[1].error();
  EXPECT_EQ(got.list[1].value(), "# GBK name");
}

TEST(Commands, DesktopServices) {
  fake_desktop host;
  answers got;
  dispatch(host, "open_url", json{{"url", "https://dovetome.example/"}}, got.collect());
  dispatch(host, "system_print", json{{"html", "<p>x</p>"}, {"widthMm", 210}, {"heightMm", 297}, {"title", "报告"}},
           got.collect());
  // A dropped path that does not exist is left out rather than reported, so the answer is an empty
  // list.
  host.drop = {"/nonexistent/dropped.md"};
  dispatch(host, "take_drop", json::object(), got.collect());
  ASSERT_EQ(got.list.size(), 3u);
  EXPECT_EQ(host.opened, std::vector<std::string>{"https://dovetome.example/"});
  ASSERT_TRUE(host.printed);
  EXPECT_EQ(host.printed->width_mm, 210);
  EXPECT_EQ(host.printed->title, "报告");
  EXPECT_EQ(host.printed->html, "<p>x</p>");
  // The fake's answer reaches the page unchanged.
  EXPECT_EQ(got.list[1].value(), json({{"printer", "Print to File"}}));
  EXPECT_EQ(got.list[2].value(), json::array());
}

TEST(Commands, CommandLineFilesAreHandedOverOnce) {
  fake_desktop host;
  host.started_with = {"/home/u/notes.md", "/home/u/caf\xe9.html"};
  answers got;
  dispatch(host, "take_start_files", json::object(), got.collect());
  dispatch(host, "take_start_files", json::object(), got.collect());
  ASSERT_EQ(got.list.size(), 2u);
  // The byte after "caf" is not valid UTF-8 and comes back replaced; the second take finds the
  // list already emptied.
  EXPECT_EQ(got.list[0].value(), (json{"/home/u/notes.md", "/home/u/caf\xef\xbf\xbd.html"}));
  EXPECT_EQ(got.list[1].value(), json::array());
}

TEST(Commands, CloseWindowClosesOnceAndAnswers) {
  fake_desktop host;
  answers got;
  dispatch(host, "close_window", json::object(), got.collect());
  ASSERT_EQ(got.list.size(), 1u);
  // close_window answers null and asks the desktop to close exactly once.
  EXPECT_EQ(got.list[0].value(), json(nullptr));
  EXPECT_EQ(host.closed, 1);
}

TEST(Commands, DialogAnswersOnceWhenItCloses) {
  fake_desktop host;
  answers got;
  dispatch(host, "dialog_save",
           json{{"options", {{"title", "保存"}, {"filters", {{{"name", "MD 文件"}, {"extensions", {"md"}}}}}}}},
           got.collect());
  // Nothing is answered while the dialog is still open.
  EXPECT_TRUE(got.list.empty());
  ASSERT_TRUE(host.last_options);
  // The md extension becomes a glob that matches it in any letter case.
  EXPECT_EQ(host.last_options->filters[0].patterns[0], "*.[mM][dD]");
  host.pending(json("/home/u/笔记.md"));
  // A second reply from the desktop is dropped, so the page gets exactly one answer.
  host.pending(json(nullptr));
  ASSERT_EQ(got.list.size(), 1u);
  EXPECT_EQ(got.list[0].value(), "/home/u/笔记.md");
}

TEST(Commands, PdfExportReachesTheDesktopWithItsOutline) {
  fake_desktop host;
  answers got;
  dispatch(host, "export_pdf",
           export_args(215.9, json::array({json{{"level", 1}, {"title", "第一章"}, {"page", 1}},
                                           json{{"level", 3}, {"title", "细目"}, {"page", 2}}})),
           got.collect());
  ASSERT_TRUE(host.exported);
  // 215.9 reaches the desktop unrounded; the creator is filled in by the command, not by the page.
  EXPECT_EQ(host.exported->width_mm, 215.9);
  EXPECT_EQ(host.exported->details.title, "t");
  EXPECT_EQ(host.exported->details.creator, "Dovetome 1.8.5");
  ASSERT_EQ(host.exported->details.headings.size(), 2u);
  EXPECT_EQ(host.exported->details.headings[1].title, "细目");
  EXPECT_EQ(host.exported->details.headings[1].level, 3);
  EXPECT_EQ(host.exported->details.headings[1].page, 2);
  ASSERT_EQ(got.list.size(), 1u);
  EXPECT_EQ(got.list[0].value(), "/tmp/x.pdf");

  dispatch(host, "cancel_pdf_export", json::object(), got.collect());
  EXPECT_EQ(host.cancels, 1);
  ASSERT_EQ(got.list.size(), 2u);
  // cancel_pdf_export answers null at once and reaches the desktop once; the export's own answer
  // came earlier.
  EXPECT_TRUE(got.list[1].value().is_null());
}

TEST(Commands, ImagePdfExportReachesTheDesktop) {
  const struct {
    bool lossless;
    double quality;
    int percent;
  } cases[] = {{true, 0.94, 94}, {false, 0.94, 94}, {false, 0.001, 1}, {false, 1, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    fake_desktop host;
    answers got;
    dispatch(host, "export_image_pdf", image_args(148, c.quality, c.lossless), got.collect());
    ASSERT_TRUE(host.pictured);
    // Only the file name survives from "报告/../x.pdf".
    EXPECT_EQ(host.pictured->name, "x.pdf");
    EXPECT_EQ(host.pictured->width_mm, 148);
    EXPECT_EQ(host.pictured->height_mm, 297);
    EXPECT_EQ(host.pictured->scale, 2);
    EXPECT_EQ(host.pictured->title, "t");
    EXPECT_EQ(host.pictured->creator, "Dovetome 1.8.5");
    EXPECT_EQ(host.pictured->lossless, c.lossless);
    EXPECT_EQ(host.pictured->jpeg_quality, c.percent);
    ASSERT_EQ(got.list.size(), 1u);
    EXPECT_EQ(got.list[0].value(), "/home/u/x.pdf");
  }
}

TEST(Commands, AThrowingReplyIsAnsweredOnce) {
  fake_desktop host;
  int calls = 0;
  // The reply throws on its first call. The exception does not escape dispatch, and no second
  // answer follows.
  dispatch(host, "read_text_file", json{{"path", "/nonexistent"}}, [&](result<json>) {
    if (++calls == 1) throw std::runtime_error("page went away");
  });
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace dovetome
