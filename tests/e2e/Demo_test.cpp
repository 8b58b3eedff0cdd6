// The demo site, page by page: tralvo-app --render over every request
// description of demo/requests/, in file-name order, in a private copy of
// demo/. Each description says what its response must hold in comment
// lines before its first section:
//   ; session: N     serve it as a fresh session with number N
//   ; expect: TEXT   the response holds TEXT
//   ; absent: TEXT   the response does not hold TEXT
// Later descriptions see the sessions that earlier ones left behind.
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "hubinfo/HubFile.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "support/TempTree.h"

extern char** environ;

namespace tralvo::test {
namespace {

namespace fs = std::filesystem;

struct RequestCase {
  std::string path;
  std::string session;
  std::vector<std::string> expected;
  std::vector<std::string> absent;
};

RequestCase ReadRequestCase(const fs::path& file) {
  RequestCase request{file.string(), {}, {}, {}};
  const std::string text = TempTree::read(file.string());
  size_t start = 0;
  while (start < text.size() && text[start] != '[') {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto take = [&line](std::string_view key, std::string& into) {
      if (!line.starts_with(key)) return false;
      into = line.substr(key.size());
      return true;
    };
    std::string value;
    if (take("; session: ", value)) request.session = value;
    if (take("; expect: ", value)) request.expected.push_back(value);
    if (take("; absent: ", value)) request.absent.push_back(value);
    start = end + 1;
  }
  return request;
}

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

ProgramRun RunApp(const TempTree& tree, std::vector<std::string> words) {
  words.insert(words.begin(), TRALVO_APP_PATH);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string outPath = tree.path("render.out");
  const std::string errPath = tree.path("render.err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addchdir_np(&actions, tree.root().c_str());
  ProgramRun run;
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = TempTree::read(outPath);
  run.err = TempTree::read(errPath);
  return run;
}

// The demo laid out as scripts/demo does it: a copy of demo/, its hub file
// holding the tree's absolute paths, and the registry pointing at it.
std::string LayOutDemo(const TempTree& tree) {
  const fs::path site = tree.path("site");
  fs::copy(TRALVO_DEMO_DIR, site, fs::copy_options::recursive);
  fs::create_directories(tree.path("sessions"));
  const std::string hubFile = (site / "hub.ini").string();
  IniFile hub(hubFile);
  EXPECT_TRUE(hub.WriteString("TRALVO", "SessionsDir", tree.path("sessions") + "/"));
  EXPECT_TRUE(hub.WriteString("TRALVO", "HubDirectory", site.string() + "/"));
  EXPECT_TRUE(
      hub.WriteString("TRALVO", "kwBrowserInfo.IniFileName", (site / "browscap.ini").string()));
  EXPECT_TRUE(RegistryWriteString(kTralvoRegistryKey, kHubIniValue, hubFile));
  return site.string();
}

TEST(DemoTest, EveryDemoPageIsServedWithItsKeyTextAndTheSessionCarriesTheForm) {
  TempTree tree;
  const fs::path requests = fs::path(LayOutDemo(tree)) / "requests";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(requests))
    if (entry.path().extension() == ".req") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 5u) << "the demo's request descriptions are missing in " << requests;

  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const RequestCase request = ReadRequestCase(file);
    EXPECT_FALSE(request.expected.empty()) << "a request description without expectations";
    std::vector<std::string> arguments{"--render", request.path};
    if (!request.session.empty()) arguments.insert(arguments.end(), {"--session", request.session});
    const ProgramRun run = RunApp(tree, arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("HTTP/1.0 200 OK\r\n")) << run.out.substr(0, 200);
    EXPECT_EQ(run.out.find("not recognized"), std::string::npos) << run.out;
    for (const std::string& text : request.expected)
      EXPECT_NE(run.out.find(text), std::string::npos) << "missing: " << text << "\n" << run.out;
    for (const std::string& text : request.absent)
      EXPECT_EQ(run.out.find(text), std::string::npos) << "present: " << text << "\n" << run.out;
  }
}

}  // namespace
}  // namespace tralvo::test
