/*
 * Checks the log's level mask and file output, and the reading, writing, listing and deleting of
 * keys in ini files, through return codes and the exact text left on disk. Cases that touch files
 * work in their own TempDir, which is removed when the test ends. The log's mask and path outlast
 * a call, so the log case resets both before it finishes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "PPLA_Log.h"

namespace {

std::string readFile(const std::string& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    char t[] = "/tmp/ppla_ini_XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
};

}  // namespace

TEST(PplaLog, MaskFiltersLevels) {
  TempDir dir;
  const std::string file = dir.path + "/debug.log";
  PPLA_Log_SetPath(file);
  // With mask 0 even a message with every level bit set is dropped, and the log file isn't
  // created.
  PPLA_Log_SetMask(0);
  testing::internal::CaptureStdout();
  PPLA_Log(0xFFFFFFFF, "nothing %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(access(file.c_str(), F_OK), -1);

  PPLA_Log_SetMask(2);
  testing::internal::CaptureStdout();
  PPLA_Log(2, "step\n");
  // 4 & 2 is 0, so this message is filtered out while level 2 passes.
  PPLA_Log(4, "send\n");
  const std::string out = testing::internal::GetCapturedStdout();
  PPLA_Log_SetMask(0);
  PPLA_Log_SetPath("");
  EXPECT_NE(out.find(" <1> step\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("send"), std::string::npos);
  EXPECT_NE(readFile(file).find(" step\n"), std::string::npos);
}

TEST(PplaIni, WriteReplacesTheKeyWhateverItsCase) {
  TempDir dir;
  const std::string path = dir.path + "/a.conf";
  {
    std::ofstream f(path);
    f << "# comment\n[NET]\nport=1\nhost = h\n[other]\nx=2\n";
  }
  // Section and key match without regard to case. The header keeps its spelling, the key line
  // takes the new one, and the other lines stay as they were.
  ASSERT_EQ(PPLA_Ini_Write(path.c_str(), "net", "Port", "%d", 8080), 0);
  EXPECT_EQ(readFile(path), "# comment\n[NET]\nPort=8080\nhost = h\n[other]\nx=2\n");
  int v = 0;
  EXPECT_EQ(PPLA_Ini_Read(path.c_str(), "Net", "PORT", "%d", &v), 1);
  EXPECT_EQ(v, 8080);
  EXPECT_EQ(PPLA_Ini_Read(path.c_str(), "net", "x", "%d", &v), 0);  // only in another section
  EXPECT_EQ(PPLA_Ini_Read((dir.path + "/none").c_str(), "net", "x", "%d", &v), -1);

  // A missing key goes before the next section; a missing section at the end.
  ASSERT_EQ(PPLA_Ini_Write(path.c_str(), "net", "mtu", "%d", 1400), 0);
  ASSERT_EQ(PPLA_Ini_Write(path.c_str(), "new", "k", "%s", "v"), 0);
  EXPECT_EQ(readFile(path), "# comment\n[NET]\nPort=8080\nhost = h\nmtu=1400\n[other]\nx=2\n[new]\nk=v\n");
  std::string list;
  // The 1 means the section was found; it isn't a key count, as three keys are listed.
  EXPECT_EQ(PPLA_Ini_ListSection(path.c_str(), "net", &list), 1);
  EXPECT_EQ(list, "NET Port 8080\nNET host h\nNET mtu 1400\n");
  EXPECT_EQ(PPLA_Ini_ListSection(path.c_str(), "gone", &list), 0);
}

TEST(PplaIni, DeleteKeyWorksBesideTheTarget) {
  TempDir dir;
  const std::string path = dir.path + "/b.conf";
  {
    std::ofstream f(path);
    f << "[net]\nport=1\nport=2\n";
  }
  // Just the first of two equal keys goes.
  ASSERT_EQ(PPLA_Ini_DeleteKey(path.c_str(), "NET", "port"), 0);
  EXPECT_EQ(readFile(path), "[net]\nport=2\n");
  EXPECT_EQ(access((dir.path + "/~conf.conf").c_str(), F_OK), -1);
  const std::string missing = dir.path + "/missing.conf";
  EXPECT_EQ(PPLA_Ini_DeleteKey(missing.c_str(), "net", "port"), 0);
  EXPECT_EQ(access(missing.c_str(), F_OK), -1);  // stays missing
}

TEST(PplaIni, TrimAndLastChar) {
  char t[] = " \t key = v \r\n";
  EXPECT_STREQ(PPLA_Trim(t), "key = v");
  const char* s = "a/b/c";
  EXPECT_EQ(PPLA_LastChar(s, '/'), s + 3);
  // Searching for NUL finds the terminator, at index 5 of this five-character text.
  EXPECT_EQ(PPLA_LastChar(s, '\0'), s + 5);
  EXPECT_EQ(PPLA_LastChar(s, 'z'), nullptr);
}
