/*
 * Builds a runner's configuration from the hub file and the runner settings block.
 * LoadRunnerConfig reads the hub file and passes a lookup function to RunnerConfigFrom, which
 * resolves paths and fills in fallbacks. A hub file that cannot be read only leaves a message in
 * *error; a configuration is returned all the same.
 */
#include "runner/RunnerConfig.h"

#include <charconv>

#include "base/TDataModule.h"
#include "base/TextUtil.h"
#include "base/Value.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "server/RunnerSettings.h"

namespace tralvo {
namespace {

std::string InHubDirectory(const std::string& path, std::string_view hubDirectory) {
  // Empty must stay empty: joined with the hub directory, an unset DocumentRoot would become that
  // directory.
  if (path.empty() || IsAbsolutePath(path)) return path;
  return IncludeTrailingDelimiter(hubDirectory) + path;
}

size_t SizeOr(const std::string& text, size_t fallback) {
  size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number: "64k" stops at the "k" and gives the fallback, as do empty
  // text, overflow and 0. Zero therefore does not mean "no limit".
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return fallback;
  return value;
}

}  // namespace

RunnerConfig RunnerConfigFrom(const HubValueReader& hubValue, std::string_view hubDirectory) {
  RunnerConfig config;
  config.documentRoot = InHubDirectory(Trim(hubValue("DocumentRoot")), hubDirectory);
  config.spoolDirectory = InHubDirectory(Trim(hubValue("ExternalsDir")), hubDirectory);
  if (config.spoolDirectory.empty()) config.spoolDirectory = TemporaryDirectory();
  if (std::string script = Trim(hubValue("HttpScript")); !script.empty()) {
    // "app" becomes "/app"; a blank value keeps the default path.
    if (script.front() != '/') script.insert(0, "/");
    config.scriptPath = script;
  }
  config.outputFiles = TextIsTrue(hubValue("RunnerOutputFiles"));
  config.limits.maxBodyBytes = SizeOr(Trim(hubValue("HttpMaxBody")), config.limits.maxBodyBytes);
  config.defaultAppId = Trim(ReadRunnerSetting(kRunnerDefaultAppId));
  // The hub's value counts only when the runner settings block names no AppID.
  if (config.defaultAppId.empty()) config.defaultAppId = Trim(hubValue("DefaultAppID"));
  config.administrator = ReadRunnerSetting(kRunnerAdministrator);
  config.timeoutPage = ReadRunnerSetting(kRunnerTimeoutMsg);
  config.noHubPage = ReadRunnerSetting(kRunnerNoHubMsg);
  config.timeoutMs = RunnerTimeoutMs();
  return config;
}

RunnerConfig LoadRunnerConfig(std::string* error) {
  ComponentPtr<TDataModule> module = MakeComponent<TDataModule>();
  module->SetName("dmTralvoRunner");
  TWebInfo& info = module->Create<TWebInfo>("WebInfo");
  try {
    info.Update();
  } catch (const std::exception& failure) {
    *error = failure.what();
  }
  // The text of an exception takes precedence. *error should be empty on entry, since any text
  // already in it suppresses this message.
  if (!info.IsUpdated() && error->empty()) *error = "the hub file could not be read";
  // The lambda holds `info` by reference, which is enough because it is used only during this
  // call, while `module` is still alive.
  return RunnerConfigFrom([&info](std::string_view name) { return info.ReadHubValue(name); },
                          info.HubDirectory());
}

}  // namespace tralvo
