// The forms the desktop has open (the tool panels), in the order they
// opened: the list the expansion engine searches for the Form reference
// kind and for components named in macros. A form joins when it is made
// and leaves before its components go. Main thread only.
#pragma once

#include <string_view>
#include <vector>

namespace tralvo {

class TComponent;

// Joining twice keeps one entry; nullptr is ignored.
void AddOpenForm(TComponent* form);
// Unknown forms are ignored.
void RemoveOpenForm(TComponent* form);
std::vector<TComponent*> OpenForms();
// The first open form of that name (ignoring case); nullptr when none.
TComponent* OpenFormNamed(std::string_view name);

}  // namespace tralvo
