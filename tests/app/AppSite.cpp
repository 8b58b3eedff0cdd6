/*
 * Writes the test site to disk and runs the real program on it. WriteSite comes first, since it
 * registers the hub file; RunApp then waits for the program's end, while AppProcess leaves it
 * running and polls for it. Both start it through Spawn and number their capture files from one
 * shared counter.
 */
#include "app/AppSite.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "hubinfo/HubFile.h"
#include "platform/Registry.h"

extern char** environ;

namespace tralvo::test {

void WriteSite(TempTree& tree, const std::string& extraDefaults) {
  std::filesystem::create_directories(tree.path("sessions"));
  tree.write("hub/hub.ini", "[TRALVO]\r\nSessionsDir=" + tree.path("sessions") +
                                "/\r\nCgiHttp=http://example.test/\r\nCgiPath=/cgi-bin\r\n"
                                "[WebSetups]\r\n" +
                                std::string(kSiteAppId) + "=" + tree.path("app") +
                                ",app.ini,,TWebApp\r\n");
  // The extra text lands inside [TWebApp.Defaults], so its last line needs its own line end or it
  // would run into the next section header.
  tree.write("app/app.ini", "[TWebApp.Defaults]\r\nHomePage=HOME\r\nChunkDir=" + tree.path("app") +
                                "/\r\n" + extraDefaults +
                                "[TWebApp.Pages]\r\nHOME=,,,Home page\r\nINFO=,,,Info page\r\n"
                                "[TWebApp.Files]\r\nSITE=site.htm\r\n"
                                "[TWebApp.Macros]\r\nGreeting=Hello %=Name=%\r\n"
                                "LEGACY=<p>moved</p>\r\n"
                                "[HOME]\r\n1=chTop\r\n2=\"<p>%=Greeting=%</p>\r\n"
                                "[INFO]\r\n1=\"info page\r\n");
  tree.write("app/site.htm", "<h1>-Chunk:chTop</h1>\r\n<h1>Welcome</h1>\r\n");
  RegistryWriteString(kTralvoRegistryKey, kHubIniValue, tree.path("hub/hub.ini"));
}

// The extra text follows the last [CGI] line directly: it adds keys to that section until it opens
// one of its own.
std::string RequestDescription(const std::string& query, const std::string& extra) {
  return "[CGI]\r\nRequest Method=GET\r\nQuery String=" + query +
         "\r\nExecutable Path=/cgi-bin/tralvo\r\nServer Name=www.example.test\r\n"
         "Remote Address=127.0.0.1\r\n" +
         extra;
}

namespace {

int Spawn(TempTree& tree, const std::vector<std::string>& arguments, const std::string& outPath,
          const std::string& errPath) {
  std::vector<std::string> words{TRALVO_APP_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings held by words, so words must stay unchanged until the spawn is
  // done.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // File actions run in the order they were added, so the capture files are opened before the
  // directory changes to the tree's root.
  posix_spawn_file_actions_addchdir_np(&actions, tree.root().c_str());
  pid_t pid = -1;
  // posix_spawn returns an error number, so 0 means success and the pid is valid only then.
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Follows the shell's convention: exit(3) gives 3, and an end by SIGTERM (15) gives 143.
int ExitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Counts the runs of both kinds, so a stem is not used twice within one test process, as in run1
// and then process2.
int runs = 0;

}  // namespace

ProgramRun RunApp(TempTree& tree, const std::vector<std::string>& arguments) {
  const std::string stem = tree.path("run" + std::to_string(++runs));
  ProgramRun run;
  const int pid = Spawn(tree, arguments, stem + ".out", stem + ".err");
  // A failed start leaves exitCode at -1 and both texts empty.
  if (pid < 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = ExitCodeOf(status);
  // Read after waitpid, when the program can write no more.
  run.out = TempTree::read(stem + ".out");
  run.err = TempTree::read(stem + ".err");
  return run;
}

AppProcess::AppProcess(TempTree& tree, const std::vector<std::string>& arguments) {
  const std::string stem = tree.path("process" + std::to_string(++runs));
  errPath_ = stem + ".err";
  pid_ = Spawn(tree, arguments, stem + ".out", errPath_);
}

AppProcess::~AppProcess() {
  // The check on pid_ matters: after a failed start it is -1, and kill(-1) would signal every
  // process this user may signal.
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    // Collects the killed child, so no zombie is left behind.
    waitpid(pid_, nullptr, 0);
  }
}

void AppProcess::Signal(int signal) const {
  if (pid_ > 0 && !ended_) kill(pid_, signal);
}

int AppProcess::WaitForExit(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has released the pid, which the system may give to another process; the flag keeps
      // Signal and the destructor away from it.
      ended_ = true;
      return ExitCodeOf(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::string AppProcess::Errors() const {
  return TempTree::read(errPath_);
}

std::string BodyOf(const std::string& response) {
  // The four characters of the separator are skipped: in "A\r\n\r\nbody" it is found at 1, and the
  // body starts at 5. Without a separator the body is empty.
  const size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

}  // namespace tralvo::test
