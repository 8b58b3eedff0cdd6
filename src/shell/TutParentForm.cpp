/*
 * Lists forms as open while they exist and carries a panel through its start. StartPanel reads the
 * components first, then calls PanelStart; the flags read_ and started_ make repeated calls return
 * at once.
 */
#include "shell/TutParentForm.h"

#include "base/TStatusBar.h"
#include "shell/OpenForms.h"

namespace tralvo {

TutParentForm::~TutParentForm() {
  // Covers a form destroyed without BeforeDestruction having run.
  RemoveOpenForm(this);
}

const ClassInfo& TutParentForm::StaticClass() {
  using C = TutParentForm;
  static const ClassInfo info = ClassBuilder<C>("TutParentForm", &TComponent::StaticClass())
                                    .ReadOnly("Caption", &C::Caption)
                                    .ReadOnly("HelpContext", &C::HelpContext)
                                    .Build();
  return info;
}

void TutParentForm::AfterConstruction() {
  TComponent::AfterConstruction();
  AddOpenForm(this);
}

void TutParentForm::BeforeDestruction() {
  RemoveOpenForm(this);
  TComponent::BeforeDestruction();
}

void TutParentForm::ReadComponents() {
  if (read_) return;
  // Set before the work, so a nested call cannot create the components twice.
  read_ = true;
  BeginLoading();
  CreateComponents();
  // The count is read again on each pass, so components appended by a Loaded() call are reached
  // too.
  for (int index = 0; index < ComponentCount(); ++index) Components(index)->Loaded();
  Loaded();
}

void TutParentForm::StartPanel() {
  if (started_) return;
  ReadComponents();
  started_ = true;
  PanelStart();
}

const ClassInfo& TKwToolPanel::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TKwToolPanel>("TKwToolPanel", &TutParentForm::StaticClass()).Build();
  return info;
}

// An overriding panel must call this before MakeDesigned, which passes both pointers on; until
// then they are null.
void TKwToolPanel::CreateComponents() {
  statusBar_ = &Create<TStatusBar>("qkStatusBar1");
  ini_ = &Create<TWebIniFileLink>("ini");
  ini_->BeginLoading();
  ini_->SetSection("(blank)");
  ini_->SetEntry("(blank)");
  ini_->SetqkOptions({TqkOption::qkUpdateOnLoad, TqkOption::qkUpdateOnGet});
  ini_->SetFileType(TNameType::ftDefault);
  ini_->SetFileLocation(TFileLocation::flWindowsDir);
  ini_->SetLeaveOpen(false);
}

}  // namespace tralvo
