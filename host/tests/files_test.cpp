// The three file commands against real files in a fresh temporary folder.
#include "core/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace dovetome {
namespace {

using namespace std::string_literals;

// Gives the error text, or "(no error)" for a success, so a string comparison also shows a
// readable mismatch when a call unexpectedly succeeds.
template <class T>
std::string error_of(const result<T>& outcome) {
  return outcome.ok() ? "(no error)" : outcome.error();
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, giving each test a fresh empty folder; the ASSERT ends
    // SetUp if that fails.
    char pattern[] = "/tmp/dovetome-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

  std::string path(const std::string& name) const { return m_dir + "/" + name; }

  // The temporary stream is flushed and closed at the end of the statement, so the bytes are on
  // disk before the next step.
  void write_bytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  std::string bytes_of(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    // Reads the whole file byte for byte, NULs included.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Every entry of the folder, hidden ones included: a left-over part file shows here.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    DIR* dir = opendir(m_dir.c_str());
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
    closedir(dir);
    return names;
  }

  mode_t mode_of(const std::string& name) const {
    struct stat info {};
    stat(path(name).c_str(), &info);
    // Keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits.
    return info.st_mode & 07777;
  }

  static void link_files(const std::string& from, const std::string& to) {
    ASSERT_EQ(link(from.c_str(), to.c_str()), 0);
  }

  std::string m_dir;
};

// Writes beyond `bytes` fail with EFBIG while it lives: a disk that fills up in the middle of a save.
class file_size_limit {
 public:
  explicit file_size_limit(rlim_t bytes) {
    // SIGXFSZ is ignored so that a write past the limit returns EFBIG instead of killing the test
    // process. Only the soft limit is lowered, so the destructor can put the old value back.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limited = m_old;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~file_size_limit() { setrlimit(RLIMIT_FSIZE, &m_old); }

 private:
  rlimit m_old{};
};

// Every case saves to the same doc.md, so each save also overwrites the previous case's content.
TEST_F(Files, SaveThenReadGivesTheSameText) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"mixed Chinese with CRLF and LF", "# 标题\r\n第一行\n第二行 😀\r\n"},
      {"BOM kept", "\xef\xbb\xbfline1\r\nline2"},
      {"U+0000 inside", "a\0b\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(save_text_file(path("doc.md"), c.text).ok());
    EXPECT_EQ(bytes_of("doc.md"), c.text);
    const auto back = read_text_file(path("doc.md"));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value().content, c.text);
  }
}

// The old text is longer than the new, so leftover bytes would show up in bytes_of. The entry set
// also shows no part file is left behind.
TEST_F(Files, SaveTruncatesALongerFile) {
  write_bytes("doc.md", "a much longer old text");
  ASSERT_TRUE(save_text_file(path("doc.md"), "new").ok());
  EXPECT_EQ(bytes_of("doc.md"), "new");
  EXPECT_EQ(entries(), std::set<std::string>{"doc.md"});
}

// An existing file keeps its own mode. A new file gets 0666 minus the umask: with umask 022 that
// is 0644.
TEST_F(Files, SaveKeepsPermissionsAndFollowsLinks) {
  write_bytes("doc.md", "old");
  chmod(path("doc.md").c_str(), 0640);
  ASSERT_TRUE(save_text_file(path("doc.md"), "new").ok());
  EXPECT_EQ(mode_of("doc.md"), 0640u);

  // umask returns the previous mask, which is put back right after the save.
  const mode_t mask = umask(022);
  ASSERT_TRUE(save_text_file(path("fresh.md"), "x").ok());
  umask(mask);
  EXPECT_EQ(mode_of("fresh.md"), 0644u);

  // Saving through the symlink must write the file it points to and leave the link itself a link.
  ASSERT_EQ(symlink("doc.md", path("link.md").c_str()), 0);
  ASSERT_TRUE(save_text_file(path("link.md"), "through the link").ok());
  struct stat info {};
  lstat(path("link.md").c_str(), &info);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(bytes_of("doc.md"), "through the link");
  EXPECT_EQ(entries(), (std::set<std::string>{"doc.md", "fresh.md", "link.md"}));
}

// The 64 KiB text against a 4096-byte limit forces EFBIG partway through. Each case must leave the
// target's old bytes unchanged and the folder holding only its three original entries.
TEST_F(Files, AFailedSaveLeavesTheOldFileWholeAndNoPartFile) {
  write_bytes("doc.md", "the old text stays");
  write_bytes("ro.md", "read-only stays");
  chmod(path("ro.md").c_str(), 0444);
  mkdir(path("dir.md").c_str(), 0755);
  const std::string big(64 * 1024, 'x');
  const struct {
    const char* name;
    std::string target;
    std::string error;
  } cases[] = {
      {"disk full midway", "doc.md", "File too large (os error 27)"},
      {"read-only file", "ro.md", "Permission denied (os error 13)"},
      {"folder in the way", "dir.md", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder has no bytes to compare, so its "before" is left empty and not checked.
    const std::string before = c.target == "dir.md" ? "" : bytes_of(c.target);
    // `saved` is declared outside the block and given a starting value, so it outlives the limit,
    // which ends with the inner scope before anything is read back.
    result<file_stamp> saved = file_stamp{};
    {
      file_size_limit limit(4096);
      saved = save_text_file(path(c.target), big);
    }
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), c.error);
    if (c.target != "dir.md") {
      EXPECT_EQ(bytes_of(c.target), before);
    }
    EXPECT_EQ(entries(), (std::set<std::string>{"dir.md", "doc.md", "ro.md"}));
  }
  // The failed save must not have changed the read-only file's mode.
  EXPECT_EQ(mode_of("ro.md"), 0444u);
}

TEST_F(Files, OnlyAbsolutePathsWithoutNul) {
  // The "s" literal keeps the NUL inside the std::string; a C call would see only the path up to
  // "a.md".
  const std::string nul_path = path("a.md") + "\0.bak"s;
  const struct {
    const char* name;
    std::string path;
    const char* error;
  } cases[] = {
      {"relative", "a.md", "文件命令只接受绝对路径，收到的是：a.md"},
      {"dot relative", "./a.md", "文件命令只接受绝对路径，收到的是：./a.md"},
      {"empty", "", "文件命令只接受绝对路径，收到的是："},
      {"NUL inside", nul_path, "路径里有 NUL 字符（U+0000），文件命令不接受这样的路径"},
  };
  // All three commands must give the same message for each bad path, before touching the disk: the
  // folder stays empty and no relative "a.md" appears in the working directory.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(save_text_file(c.path, "x")), c.error);
    EXPECT_EQ(error_of(read_text_file(c.path)), c.error);
    EXPECT_EQ(error_of(read_file_base64(c.path)), c.error);
  }
  EXPECT_TRUE(entries().empty());
  EXPECT_NE(access("a.md", F_OK), 0);
}

// The part file is a hidden ".报告.pdf." name in the same folder. Since 报告.pdf already exists,
// publishing picks "报告 (1).pdf" and leaves the older file as it was; the part file itself no
// longer shows.
TEST_F(Files, PartFilesArePublishedUnderAFreeName) {
  write_bytes("报告.pdf", "older");
  const auto part = make_part_file(m_dir, "报告.pdf");
  ASSERT_TRUE(part.ok()) << part.error();
  // rfind with position 0 tests only whether the path starts with the prefix.
  EXPECT_EQ(part.value().rfind(path(".报告.pdf."), 0), 0u);
  std::ofstream(part.value(), std::ios::binary) << "newer";
  const auto placed = publish_part_file(part.value(), m_dir, "报告.pdf");
  ASSERT_TRUE(placed.ok()) << placed.error();
  EXPECT_EQ(placed.value(), path("报告 (1).pdf"));
  EXPECT_EQ(bytes_of("报告 (1).pdf"), "newer");
  EXPECT_EQ(bytes_of("报告.pdf"), "older");
  EXPECT_EQ(entries(), (std::set<std::string>{"报告.pdf", "报告 (1).pdf"}));

  // Both a missing folder and a missing part file are reported as plain OS error text.
  const auto missing = make_part_file(path("no-such-folder"), "a.pdf");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  const auto gone = publish_part_file(path(".gone.part"), m_dir, "a.pdf");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "No such file or directory (os error 2)");
}

// A stamp is the size in bytes plus the mtime in milliseconds as a double. "中文" is 6 UTF-8 bytes,
// and an mtime of 100 s and 500000 ns gives 100000.5.
TEST_F(Files, SaveReadAndStatGiveOneStampUntilTheFileChanges) {
  const auto saved = save_text_file(path("doc.md"), "中文");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value().size, 6u);
  struct stat info {};
  stat(path("doc.md").c_str(), &info);
  EXPECT_EQ(saved.value().mtime_ms, double(info.st_mtim.tv_sec) * 1000 + double(info.st_mtim.tv_nsec) / 1e6);
  const auto read = read_text_file(path("doc.md"));
  const auto encoded = read_file_base64(path("doc.md"));
  const auto now = stat_file(path("doc.md"));
  ASSERT_TRUE(read.ok() && encoded.ok() && now.ok());
  ASSERT_TRUE(now.value().has_value());
  for (const auto& stamp : {read.value().stamp, encoded.value().stamp, *now.value()}) {
    EXPECT_EQ(stamp.mtime_ms, saved.value().mtime_ms);
    EXPECT_EQ(stamp.size, saved.value().size);
  }
  // Another program writes the same number of bytes a second later.
  write_bytes("doc.md", "改过");
  // Element 0 sets the access time and element 1 the modification time.
  const timespec later[2] = {{info.st_mtim.tv_sec + 1, 0}, {info.st_mtim.tv_sec + 1, 0}};
  utimensat(AT_FDCWD, path("doc.md").c_str(), later, 0);
  const auto changed = stat_file(path("doc.md"));
  ASSERT_TRUE(changed.ok() && changed.value().has_value());
  EXPECT_EQ(changed.value()->size, saved.value().size);
  EXPECT_EQ(changed.value()->mtime_ms, double(info.st_mtim.tv_sec + 1) * 1000);
  // A file that is gone, or whose folder is, has no stamp; that is no failure.
  for (const auto& gone : {path("gone.md"), path("doc.md/inside.md"), path("no/such/gone.md")}) {
    const auto none = stat_file(gone);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none.value().has_value());
  }
  EXPECT_EQ(error_of(stat_file("gone.md")), "文件命令只接受绝对路径，收到的是：gone.md");
}

TEST_F(Files, Base64OfSmallFiles) {
  const struct {
    std::string bytes;
    const char* encoded;
  } cases[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"\xd6\xd0\0"s, "1tAA"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    write_bytes("bin", c.bytes);
    const auto encoded = read_file_base64(path("bin"));
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    EXPECT_EQ(encoded.value().content, c.encoded);
  }
}

// The outcomes are computed when the array is built, before the loop runs. GBK bytes are rejected
// as invalid UTF-8 here, not repaired.
TEST_F(Files, Failures) {
  write_bytes("gbk.txt", "\xd6\xd0\xce\xc4");
  const struct {
    const char* name;
    result<file_content> outcome;
    std::string error;
  } cases[] = {
      {"GBK text", read_text_file(path("gbk.txt")), "stream did not contain valid UTF-8"},
      {"missing file", read_text_file(path("none.md")), "No such file or directory (os error 2)"},
      {"missing file as Base64", read_file_base64(path("none.png")), "No such file or directory (os error 2)"},
      {"folder", read_text_file(m_dir), "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.outcome.ok());
    EXPECT_EQ(c.outcome.error(), c.error);
  }
}

// The save must not create any missing parent folder.
TEST_F(Files, SaveIntoMissingFolderCreatesNothing) {
  const auto saved = save_text_file(path("no/such/doc.md"), "text");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "No such file or directory (os error 2)");
  EXPECT_NE(access(path("no").c_str(), F_OK), 0);
}

// The bytes of a POSIX ACL as the kernel keeps it in "system.posix_acl_access": version 2, then { tag, permissions,
// id } per entry. This one adds read-only access for `group`.
std::string acl_with_group(gid_t group) {
  std::string acl;
  // Writes `bytes` bytes lowest first (little-endian). For example, put(2, 4) appends 02 00 00 00.
  auto put = [&acl](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += char(value >> (8 * i) & 0xff);
  };
  put(2, 4);
  const struct {
    uint16_t tag, permissions;
    uint32_t id;
  } entries[] = {{0x01, 6, ~0u}, {0x04, 4, ~0u}, {0x08, 4, group}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  for (const auto& e : entries) put(e.tag, 2), put(e.permissions, 2), put(e.id, 4);
  return acl;
}

std::string attribute_of(const std::string& file, const char* name) {
  std::string value(4096, '\0');
  // A 4096-byte buffer is enough for the values set here. A failed lookup turns into "(none)";
  // otherwise the buffer is cut to the returned size.
  const ssize_t size = getxattr(file.c_str(), name, value.data(), value.size());
  value.resize(size < 0 ? 0 : std::size_t(size));
  return size < 0 ? "(none)" : value;
}

ino_t inode_of(const std::string& file) {
  struct stat info {};
  stat(file.c_str(), &info);
  return info.st_ino;
}

// The note is 6 bytes because "批注" is two three-byte characters. The folder's default ACL is set
// before plain.md is created, so plain.md inherits one; removexattr then strips it, and the save
// must not bring it back.
TEST_F(Files, SaveKeepsExtendedAttributesAndTheAcl) {
  write_bytes("doc.md", "old");
  chmod(path("doc.md").c_str(), 0640);
  const std::string acl = acl_with_group(100);
  ASSERT_EQ(setxattr(path("doc.md").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
  ASSERT_EQ(setxattr(path("doc.md").c_str(), "user.dovetome.note", "批注", 6, 0), 0);
  // The folder's default ACL would give a new file entries the saved one never had.
  ASSERT_EQ(setxattr(m_dir.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
  write_bytes("plain.md", "old");
  chmod(path("plain.md").c_str(), 0600);
  removexattr(path("plain.md").c_str(), "system.posix_acl_access");
  const ino_t before = inode_of(path("doc.md"));

  ASSERT_TRUE(save_text_file(path("doc.md"), "new").ok());
  ASSERT_TRUE(save_text_file(path("plain.md"), "new").ok());
  EXPECT_EQ(bytes_of("doc.md"), "new");
  EXPECT_EQ(attribute_of(path("doc.md"), "system.posix_acl_access"), acl);
  EXPECT_EQ(attribute_of(path("doc.md"), "user.dovetome.note"), "批注");
  EXPECT_EQ(mode_of("doc.md"), 0640u);
  EXPECT_EQ(attribute_of(path("plain.md"), "system.posix_acl_access"), "(none)");
  EXPECT_EQ(mode_of("plain.md"), 0600u);
  // A file with one link in a folder the user may write is still replaced whole, never half written.
  EXPECT_NE(inode_of(path("doc.md")), before);
  EXPECT_EQ(entries(), (std::set<std::string>{"doc.md", "plain.md"}));
}

// Saving as another user needs root to become one; the effective ids decide what the file system allows.
class as_user {
 public:
  // The groups are saved and cleared first, and the group id is changed before the user id,
  // because once the effective uid is no longer root, setegid and setgroups are refused. The &&
  // chain stops at the first failure, so m_switched is true only when all three steps succeed.
  as_user(uid_t uid, gid_t gid) {
    m_groups.resize(std::size_t(getgroups(0, nullptr)));
    getgroups(int(m_groups.size()), m_groups.data());
    m_switched = setgroups(0, nullptr) == 0 && setegid(gid) == 0 && seteuid(uid) == 0;
  }
  // Becomes root again first, so the group calls that follow are permitted.
  ~as_user() {
    seteuid(0);
    setegid(0);
    setgroups(m_groups.size(), m_groups.data());
  }
  as_user(const as_user&) = delete;
  as_user& operator=(const as_user&) = delete;
  bool switched() const { return m_switched; }

 private:
  std::vector<gid_t> m_groups;
  bool m_switched = false;
};

constexpr uid_t k_nobody = 65534;

// Where the part file cannot take the file's place, the file is written over in place: its links, owner, group and
// mode stay, and the copy of its old content is gone once the new one is on disk.
class InPlace : public Files {
 protected:
  // The test folder is opened to 0755 so nobody can pass through it. XDG_DATA_HOME points at a
  // 0700 folder owned by nobody, where the save keeps its copies while running as that user.
  void SetUp() override {
    Files::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to save as another user";
    chmod(m_dir.c_str(), 0755);
    m_data = path("data");
    mkdir(m_data.c_str(), 0700);
    chown(m_data.c_str(), k_nobody, k_nobody);
    setenv("XDG_DATA_HOME", m_data.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    Files::TearDown();
  }
  // Entries left in the folder of copies.
  std::set<std::string> copies() const {
    std::set<std::string> names;
    // A copies folder that does not exist counts as empty.
    if (DIR* dir = opendir((m_data + "/" DOVETOME_APP_ID "/before-save").c_str())) {
      while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') names.insert(entry->d_name);
      closedir(dir);
    }
    return names;
  }
  std::string m_data;
};

// Each case forces writing in place: a second hard link, a folder the user may not write, a file
// owned by root but writable by anyone, or a group the user is not in. Afterwards the inode,
// owner, group and mode must be unchanged and no copy left behind.
TEST_F(InPlace, FilesThatAPartFileCannotReplace) {
  const struct {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool folder_writable;
    bool second_link;
  } cases[] = {
      {"a second hard link", k_nobody, k_nobody, 0644, true, true},
      {"a folder the user may not write", k_nobody, k_nobody, 0640, false, false},
      {"another user's file the user may write", 0, 0, 0666, true, false},
      {"a group the user is not in", k_nobody, 0, 0664, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = path("f");
    mkdir(folder.c_str(), 0755);
    const std::string file = folder + "/doc.md", link = folder + "/other.md";
    std::ofstream(file, std::ios::binary) << "old text that is longer";
    chown(file.c_str(), c.owner, c.group);
    chmod(file.c_str(), c.mode);
    if (c.second_link) link_files(file, link);
    // Handing the folder to nobody makes it writable for that user; otherwise it stays root-owned
    // at 0755.
    if (c.folder_writable) chown(folder.c_str(), k_nobody, k_nobody);
    const ino_t before = inode_of(file);
    {
      as_user nobody(k_nobody, k_nobody);
      ASSERT_TRUE(nobody.switched());
      const auto saved = save_text_file(file, "新的");
      ASSERT_TRUE(saved.ok()) << saved.error();
      EXPECT_EQ(saved.value().size, 6u);
    }
    struct stat info {};
    stat(file.c_str(), &info);
    EXPECT_EQ(info.st_ino, before);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(info.st_gid, c.group);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    // When a second link exists, the new text is read through that link to show that the shared
    // inode changed.
    std::ifstream in(c.second_link ? link : file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "新的");
    EXPECT_TRUE(copies().empty());
    // The folder is removed after each case so the next one starts fresh.
    std::system(("rm -rf '" + folder + "'").c_str());
  }
}

// The hard link forces an in-place write, and the size limit makes that write fail. The other link
// must show the old text again and the copies folder must be empty.
TEST_F(InPlace, AWriteThatFailsPutsTheOldContentBack) {
  write_bytes("doc.md", "the old text stays");
  ASSERT_EQ(link(path("doc.md").c_str(), path("other.md").c_str()), 0);
  result<file_stamp> saved = file_stamp{};
  {
    file_size_limit limit(4096);
    saved = save_text_file(path("doc.md"), std::string(64 * 1024, 'x'));
  }
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "File too large (os error 27)");
  EXPECT_EQ(bytes_of("other.md"), "the old text stays");
  EXPECT_TRUE(copies().empty());
}

TEST_F(Files, AFileThatMustBeWrittenInPlaceIsLeftAloneWhenNoCopyOfItCanBeKept) {
  write_bytes("doc.md", "the old text stays");
  ASSERT_EQ(link(path("doc.md").c_str(), path("other.md").c_str()), 0);
  write_bytes("not-a-folder", "");
  // Pointing XDG_DATA_HOME at a regular file makes keeping a copy fail with ENOTDIR, so the
  // in-place save must refuse and leave both links untouched.
  setenv("XDG_DATA_HOME", path("not-a-folder").c_str(), 1);
  const auto saved = save_text_file(path("doc.md"), "new");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(error_of(saved), "没能先把原内容另存一份，文件没有改动：Not a directory (os error 20)");
  EXPECT_EQ(bytes_of("other.md"), "the old text stays");
}

// The text is the system's description of the code followed by "(os error N)".
TEST(OsErrors, TextCarriesTheCode) {
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(28), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace dovetome
