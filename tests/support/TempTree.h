// A private temporary tree for one test: every directory setting of the
// platform layer (Windows directory, registry, runtime, temporary directory,
// drive C:, logs, trace file) points into it while the object lives, and the
// previous environment comes back afterwards. Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tralvo::test {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // root() + "/" + relative.
  std::string path(const std::string& relative) const;
  // Writes a file (creating its directories) and returns its full path.
  std::string write(const std::string& relative, const std::string& content) const;
  // Whole content of a file, empty when it cannot be read.
  static std::string read(const std::string& fullPath);

  // Sets an environment variable for the lifetime of the tree.
  void setEnv(const std::string& name, const std::string& value);
  void unsetEnv(const std::string& name);

 private:
  void remember(const std::string& name);

  std::string root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tralvo::test
