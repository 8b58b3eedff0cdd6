/*
 * Shows on a page how a macro or command reaches a web action, and lets two tool buttons expand
 * one fixed macro. The action's handlers write through the engine of the action's own application
 * object, using the helpers of the speed tester. The buttons are not tied to an action, so they
 * work with the current application object instead, and report their result through the info log.
 */
#include "shell/KwSyntax.h"

#include <fstream>
#include <stdexcept>

#include "base/InfoLog.h"
#include "core/WebBase.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "platform/TickCount.h"
#include "production/WebSend.h"
#include "server/htmlsend.h"
#include "shell/KwMacroSpeedTester.h"

namespace tralvo {

namespace {

constexpr std::string_view kSyntaxMacro = "%=chWebActionSyntax=%";
constexpr int kIterations = 1000;

TWebOutputApp* CurrentEngine() {
  return dynamic_cast<TWebOutputApp*>(CurrentWebApp());
}

}  // namespace

void ShowPanelMessage(const std::string& text) {
  WriteInfoLog(text);
}

const ClassInfo& TfmKwSyntax::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TfmKwSyntax>("TfmKwSyntax", &TKwToolPanel::StaticClass()).Build();
  return info;
}

void TfmKwSyntax::CreateComponents() {
  SetCaption("&KWTML Syntax Tester");
  TKwToolPanel::CreateComponents();
  webAction1_ = &MakeDesigned<TWebAction>("WebAction1");
  webAction1_->OnUpdate.Bind(this, &TfmKwSyntax::WebAction1Update, "WebAction1Update");
  webAction1_->OnExecute.Bind(this, &TfmKwSyntax::WebAction1Execute, "WebAction1Execute");
  webAction1_->OnSetCommand.Bind(this, &TfmKwSyntax::WebAction1SetCommand, "WebAction1SetCommand");
}

void TfmKwSyntax::WebAction1Update(TComponent*) {
  TWebOutputApp* app = EngineOf(*webAction1_);
  TWebAppOutput* output = app != nullptr ? app->WebOutput() : nullptr;
  // An update can come while no response is open; without an output buffer there is nowhere to
  // write, so nothing is sent.
  if (output != nullptr && output->Buffer() != nullptr) app->SendText("Updated");
}

void TfmKwSyntax::WebAction1Execute(TComponent*) {
  SendThroughEngine(*webAction1_, webAction1_->Name());
  if (!webAction1_->HtmlParam().empty())
    SendThroughEngine(*webAction1_, "|" + webAction1_->HtmlParam());
}

// The command carries the surfer's URL text: shown encoded, not expanded.
void TfmKwSyntax::WebAction1SetCommand(TComponent*, std::string& command) {
  if (command.empty()) return;
  SendThroughEngine(*webAction1_, webAction1_->Name() + " command set to \"");
  SendEncoded(*webAction1_, command);
  SendThroughEngine(*webAction1_, "\".<br>");
}

std::string TfmKwSyntax::WebActionSyntaxButton(const std::string& directory) {
  TWebOutputApp* app = CurrentEngine();
  const std::string text = app != nullptr ? app->ExpandString(kSyntaxMacro) : std::string();
  const std::string folder = directory.empty() ? ProgramDirectory() : directory;
  const std::string version = app != nullptr ? app->Version() : std::string();
  const std::string fileName =
      IncludeTrailingDelimiter(folder) + "WebActionSyntax_" + version + ".out";
  std::ofstream file(NativePath(fileName), std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  // One check after close covers opening, writing and the final flush, because a stream keeps its
  // error state. It comes before the message, so a failed write logs no text here.
  if (!file) throw std::runtime_error("Cannot create " + fileName);
  ShowPanelMessage(text);
  return text;
}

std::string TfmKwSyntax::Test1000Button() {
  TWebOutputApp* app = CurrentEngine();
  const uint32_t start = GetTickCount();
  if (app != nullptr)
    for (int i = 0; i < kIterations; ++i) app->ExpandString(kSyntaxMacro);
  // Integer division drops the fraction: 2750 ms in total gives "2 ms", and a total below 1000 ms
  // gives "0 ms". With no engine the loop is skipped, which also ends in "0 ms".
  const std::string text = std::to_string((GetTickCount() - start) / kIterations) + " ms";
  ShowPanelMessage(text);
  return text;
}

}  // namespace tralvo
