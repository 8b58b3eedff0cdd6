/*
 * Runs the reader's housekeeping on each update: DoUpdate drops the cached executable path, stops
 * if the base step fails, then fills empty links to a text display and to the browser information
 * from the owner's components. Notification allows a new search for a display after an insert, and
 * ShowOnDisplay writes masked text to the linked display.
 */
#include "server/cgiserv.h"

namespace tralvo {

TWebServerBase::TWebServerBase(TComponent* owner) : TWebIniLink(owner) {}

const ClassInfo& TWebServerBase::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebServerBase>("TWebServerBase", &TWebIniLink::StaticClass())
          .Property("InputMemo", &TWebServerBase::InputMemo, &TWebServerBase::SetInputMemo)
          .Property("ShowInput", &TWebServerBase::ShowInput, &TWebServerBase::SetShowInput,
                    {.defaultValue = false})
          .Property("WebBrowserInfo", &TWebServerBase::WebBrowserInfo,
                    &TWebServerBase::SetWebBrowserInfo)
          .Build();
  return info;
}

namespace {

// The first component of the owner whose class chain holds a class of that
// name; the browser information lives in a higher layer, so it is known
// here by name only.
TComponent* FindOwnedByClassName(const TComponent& self, std::string_view className) {
  const TComponent* owner = self.Owner();
  if (owner == nullptr) return nullptr;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    TComponent* candidate = owner->Components(i);
    for (const ClassInfo* info = &candidate->ClassType(); info != nullptr; info = info->Parent())
      if (info->Name() == className) return candidate;
  }
  return nullptr;
}

}  // namespace

bool TWebServerBase::DoUpdate() {
  // Dropped before the base step, so even a failed update leaves no path from the former request;
  // ExecutablePathText fills it again when next read.
  executablePath_.reset();
  if (!TWebIniLink::DoUpdate()) return false;
  if (!inputMemo_ && Owner() != nullptr && !noDisplayAtLastLook_) {
    inputMemo_ =
        Cast<TWebTextDisplay>(Owner()->FindComponentOfClass(TWebTextDisplay::StaticClass()));
    noDisplayAtLastLook_ = !inputMemo_;
  }
  // Unlike the display, missing browser information is looked for again on every update, because
  // no flag remembers that the search failed.
  if (!browserInfo_) browserInfo_ = Cast<TqkAction>(FindOwnedByClassName(*this, "TkwBrowserInfo"));
  if (browserInfo_) browserInfo_->Execute();
  return true;
}

void TWebServerBase::Notification(TComponent* component, Operation operation) {
  TWebIniLink::Notification(component, operation);
  if (operation == Operation::Insert) noDisplayAtLastLook_ = false;
}

void TWebServerBase::ShowOnDisplay(std::string_view text) const {
  if (showInput_ && inputMemo_) inputMemo_->SetText(MaskSecrets(text));
}

}  // namespace tralvo
