/*
 * Keeps one process-wide list of form pointers that can be searched by name. It does not own the
 * forms, so each has to be removed before it is destroyed; OpenFormNamed would otherwise read a
 * dead form.
 */
#include "shell/OpenForms.h"

#include <algorithm>

#include "base/TComponent.h"
#include "base/TextUtil.h"

namespace tralvo {

namespace {

std::vector<TComponent*>& Forms() {
  static std::vector<TComponent*> forms;
  return forms;
}

}  // namespace

void AddOpenForm(TComponent* form) {
  std::vector<TComponent*>& forms = Forms();
  if (form != nullptr && std::find(forms.begin(), forms.end(), form) == forms.end())
    forms.push_back(form);
}

void RemoveOpenForm(TComponent* form) {
  std::erase(Forms(), form);
}

std::vector<TComponent*> OpenForms() {
  // Returns a copy, so a caller can walk it while forms join or leave.
  return Forms();
}

TComponent* OpenFormNamed(std::string_view name) {
  if (name.empty()) return nullptr;
  for (TComponent* form : Forms())
    if (SameText(form->Name(), name)) return form;
  return nullptr;
}

}  // namespace tralvo
