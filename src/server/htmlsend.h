// The response output as the process makes it: TWebAppOutput, created with
// the core data module under the name WebAppOutput. It adds the
// application's status pages (loading, suspended, shut down, unknown), the
// pages for unknown and unready page ids, the texts of published
// properties, and the hooks of the application object, which sits in a
// higher layer and plugs itself in through TWebAppOutputHooks. Without an
// application object the output writes raw. Main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hubinfo/HubOutput.h"
#include "server/htmlcore.h"

namespace tralvo {

enum class TWebOpsPageId { waLoading, waSuspended, waShutDown, waNoneSuch };
template <>
const EnumInfo& EnumInfoOf<TWebOpsPageId>();

// What the response output asks of the application object. The application
// object implements it and links itself with SetApplication; it unlinks
// itself before it goes.
class TWebAppOutputHooks {
 public:
  virtual ~TWebAppOutputHooks() = default;
  // The write hook: every SendRaw ends here (the expansion engine, which
  // writes the result into the output's buffer).
  virtual void SendText(std::string_view text) = 0;
  // A text expanded by the engine (used for redirect URLs).
  virtual std::string ExpandString(std::string_view text) = 0;
  // Before a response opens: the application's summary list is emptied.
  virtual void ClearSummary() = 0;
  // After a response opened (handle tag, slide animation).
  virtual void OutputOpenHook() = 0;
  // When the response closes, before the header block is added.
  virtual void PageEpilogue() = 0;
  // The application configuration value RestartURL.
  virtual std::string RestartURL() = 0;
  // Milliseconds since the current page started; nullopt without a page.
  virtual std::optional<uint32_t> PageElapsedMs() = 0;
  // After the shut-down status page went out.
  virtual void TerminateApplication() = 0;
};

class TWebAppOutput : public TWebPropertyOutput, public THubOutputTarget {
 public:
  explicit TWebAppOutput(TComponent* owner);
  ~TWebAppOutput() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Not owned; nullptr while there is no application object.
  TWebAppOutputHooks* Application() const { return application_; }
  void SetApplication(TWebAppOutputHooks* application) { application_ = application; }

  // (Sender, PageID, var Text): lets the application change a status page.
  Event<TComponent*, TWebOpsPageId, std::string&> OnOpsPage;

  // Through the application's write hook when there is an application.
  void SendRaw(std::string_view text) override;
  // Appends "(" + page milliseconds + "ms)" while a page is current.
  std::string ElapsedText() const override;

  // Status pages: the hub value AppLoading, AppSuspended, AppShutDown or
  // AppNoneSuch (a page text, a file name or a URL), else a built-in page.
  void SendOpsPage(TWebOpsPageId kind, std::string_view whereUrl, std::string_view appId);
  // The text SendOpsPage would send (before OnOpsPage).
  std::string OpsPageText(TWebOpsPageId kind, std::string_view whereUrl,
                          std::string_view appId) const;
  void SendNoSuchPage(std::string_view pageId);
  void SendPageNotReady(std::string_view pageId);

  // The text of a published property; "<Get.Undefined>" when the instance
  // or the property is missing or it cannot be read. Lists and collections
  // write themselves and give an empty text.
  std::string PropertyText(TPersistent* instance, std::string_view property);
  // False when the component has no published property of that name. For
  // a list property an index text picks a line by number or by name.
  bool GetPropertyTextOf(TPersistent* instance, std::string_view name, std::string& text,
                         std::string_view index = {});
  // GetPropertyTextOf and write the result, after OnSendProperty had its
  // chance. For an object property the index names a property of it.
  bool SendPropertyText(TPersistent* instance, std::string_view name, std::string_view index = {});
  // The same without an index, with the property's row in the instance's
  // class table found already (the engine keeps it per macro).
  bool SendPropertyText(TPersistent& instance, const PropertyInfo& row, std::string_view name);
  // The text that writes, for a writer of its own: false, with nothing
  // done, while OnSendProperty may answer instead. Lists and collections
  // write themselves here and give an empty text.
  bool UnansweredPropertyText(TPersistent& instance, const PropertyInfo& row, std::string& text);
  // The expansion engine's form; `flag` is the truth value of a property
  // test (see the .cpp for enumerations).
  bool SendPropertyOf(TPersistent* instance, std::string_view name, bool& flag);

  // THubOutputTarget: the hub file may switch these on.
  void SetHTTPColon(bool on) override { TWebPropertyOutput::SetHTTPColon(on); }
  void SetUseHTTPHeader(bool on) override { TWebPropertyOutput::SetUseHTTPHeader(on); }

 protected:
  void BeforeOpen() override;
  void AfterOpen() override;
  void RunClosingHooks() override;
  std::string ExpandUrl(std::string_view url) override;

 private:
  // The same with the property's row found already.
  std::string PropertyText(TPersistent& instance, const PropertyInfo& info);
  bool GetPropertyTextOf(TPersistent& instance, const PropertyInfo& info, std::string& text,
                         std::string_view index);

  std::string ListLine(const TStringList& list, std::string_view index) const;

  TWebAppOutputHooks* application_ = nullptr;
};

}  // namespace tralvo
