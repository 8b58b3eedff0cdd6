/*
 * Turns link, image, mail and refresh requests into HTML handed to the inherited Send calls, and
 * shows finished responses on a desktop display. Closing a response leads through AfterClose to
 * ShowResponse, which fires OnShow and then, by the output mode and the display's toggles, passes
 * the result to the memo view, the browser view or both. The mode and the unowned display pointer
 * are the state these steps share.
 */
#include "server/htmlcore.h"

#include <fstream>

#include "base/TComponent.h"
#include "base/TextUtil.h"
#include "platform/Paths.h"
#include "server/HtmlText.h"

namespace tralvo {

// The names stand in enumerator order, so ordinal 0 reads outQuick and 3 reads outBoth; a change
// to the enum needs the same change here.
template <>
const EnumInfo& EnumInfoOf<TWebOutputMethods>() {
  static const EnumInfo info{"outQuick", "outMemo", "outBrowser", "outBoth"};
  return info;
}

const ClassInfo& TWebOutput::StaticClass() {
  using C = TWebOutput;
  static const ClassInfo info =
      ClassBuilder<C>("TWebOutput", &TWebListOutput::StaticClass())
          .Property("ShowOutput", &C::ShowOutput, &C::SetShowOutput, {.defaultValue = int64_t{0}})
          .EventProperty("OnShow", &C::OnShow)
          .Build();
  return info;
}

void TWebOutput::SetShowOutput(TWebOutputMethods methods) {
  showOutput_ = methods;
  // The mode is stored before Close because closing ends in ShowResponse, which reads showOutput_.
  if (methods != TWebOutputMethods::outQuick && Active()) Close();
}

void TWebOutput::SendMailto(std::string_view address, std::string_view text, bool hide) {
  Send(MailtoText(address, text, hide));
}

void TWebOutput::SendImage(std::string_view src, std::string_view attributes) {
  if (src.empty() || SameText(src, "NONE")) return;
  Send(ImageTag(src, attributes));
}

void TWebOutput::SendLink(std::string_view text, std::string_view urlAndTarget) {
  const std::string link = LinkText(text, urlAndTarget);
  if (!link.empty()) Send(link + LineEnd());
}

// An empty src falls back to a plain text link, while "NONE" sends nothing at all, not even the
// text.
void TWebOutput::SendImageLink(std::string_view src, std::string_view attributes,
                               std::string_view urlAndTarget, std::string_view text) {
  if (src.empty()) {
    SendLink(text, urlAndTarget);
  } else if (!SameText(src, "NONE")) {
    SendLink(ImageTag(src, attributes) + std::string(text), urlAndTarget);
  }
}

void TWebOutput::SendRefresh(int seconds, std::string_view url) {
  SendLine("<META HTTP-EQUIV=\"Refresh\" CONTENT=\"" + std::to_string(seconds) +
           ";URL=" + std::string(url) + "\">");
}

void TWebOutput::Log(const TPersistent* object, std::string_view text) {
  std::string suffix;
  // A named component gives "@Name:Class"; an unnamed one, or another object, gives "@Class", and
  // a null object gives no suffix.
  if (const auto* component = dynamic_cast<const TComponent*>(object);
      component != nullptr && !component->Name().empty()) {
    suffix = "@" + component->Name() + ":" + component->ClassName();
  } else if (object != nullptr) {
    suffix = "@" + object->ClassName();
  }
  SendHeading('2', "LOGGED: " + std::string(text) + suffix);
}

void TWebOutput::ShowResponse() {
  if (!IsUpdated() || IsLoading()) return;
  // OnShow fires before the display is checked, so its handlers also run headless.
  OnShow(this);
  const bool memoDown = display_ != nullptr && display_->MemoToggleDown();
  const bool browserDown = display_ != nullptr && display_->BrowserToggleDown();
  // In outQuick mode a pressed toggle is still enough to show the response.
  if (!memoDown && !browserDown && showOutput_ == TWebOutputMethods::outQuick) return;
  if (display_ == nullptr) return;
  const std::string& text = LastResponse();
  const std::string file = StoredOutputFile();
  if (text.empty() && !FileExists(file)) return;
  if (showOutput_ == TWebOutputMethods::outMemo || showOutput_ == TWebOutputMethods::outBoth ||
      memoDown) {
    if (!text.empty()) {
      display_->ShowText(text);
    } else {
      // With no response text in memory, the memo view is filled from the stored output file
      // instead.
      std::ifstream in(NativePath(file), std::ios::binary);
      display_->ShowText(std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  if (showOutput_ == TWebOutputMethods::outBrowser || showOutput_ == TWebOutputMethods::outBoth ||
      browserDown)
    ShowInBrowser();
}

void TWebOutput::ShowInBrowser() {
  if (display_ == nullptr) return;
  std::string file = StoredOutputFile();
  if (!FileExists(file)) file = HubValue("OutputSample");
  // A mailslot name is refused because the code below would write to it as an ordinary file.
  if (file.empty() || LowerCase(file).find("mailslot") != std::string::npos) return;
  const std::string& text = LastResponse();
  // Without response text the file is left as it is and shown with its present contents.
  if (!text.empty()) {
    std::ofstream out(NativePath(file), std::ios::binary | std::ios::trunc);
    out << text;
  }
  display_->ShowFileInBrowser(file);
}

const ClassInfo& TWebPropertyOutput::StaticClass() {
  using C = TWebPropertyOutput;
  static const ClassInfo info = ClassBuilder<C>("TWebPropertyOutput", &TWebOutput::StaticClass())
                                    .EventProperty("OnSendProperty", &C::OnSendProperty)
                                    .Build();
  return info;
}

}  // namespace tralvo
