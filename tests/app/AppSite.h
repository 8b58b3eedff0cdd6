// A small site for tralvo-app in a private tree: hub file (found through
// the registry store), the application configuration of Ostrel0417 with
// pages, macros and a chunk file; and running the real program on it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/TempTree.h"

namespace tralvo::test {

inline constexpr const char* kSiteAppId = "Ostrel0417";

// Writes the site into the tree and registers its hub file.
void WriteSite(TempTree& tree, const std::string& extraDefaults = {});

// A request description: a GET of `query` with optional extra sections.
std::string RequestDescription(const std::string& query, const std::string& extra = {});

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs tralvo-app with `arguments` to its end (the environment is the
// tree's); output and errors are captured in files of the tree.
ProgramRun RunApp(TempTree& tree, const std::vector<std::string>& arguments);

// A tralvo-app that keeps running; the destructor kills what is left.
class AppProcess {
 public:
  AppProcess(TempTree& tree, const std::vector<std::string>& arguments);
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  int Pid() const { return pid_; }
  void Signal(int signal) const;
  // The exit code once it has ended within the limit; -1 when it has not.
  int WaitForExit(std::chrono::milliseconds limit);
  std::string Errors() const;

 private:
  int pid_ = -1;
  std::string errPath_;
  bool ended_ = false;
};

// The body of an HTTP response (after the first empty line).
std::string BodyOf(const std::string& response);

}  // namespace tralvo::test
