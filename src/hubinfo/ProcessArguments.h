// The process's command line, kept once so that any component can look up a
// switch ("/Service", "/APPINI=...") without being handed argv. main sets it;
// tests set what they need. Main thread for writes; reads from any thread
// once main has set it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

// Remembers argv[1..argc-1] (the program name is not a parameter).
void SetProcessArguments(int argc, const char* const* argv);
void SetProcessArguments(std::vector<std::string> parameters);
const std::vector<std::string>& ProcessArguments();

// True when a parameter is "/" or "-" followed by name, ignoring case
// ("/Service", "-service").
bool HasSwitch(std::string_view name);

// The value of the first parameter "/name:value" or "/name=value" ("-" may
// stand for "/"; name compared ignoring case; the value keeps its case). A
// bare "/name" gives an empty value: the switch is there, naming nothing.
// nullopt when no parameter names the switch.
std::optional<std::string> SwitchValue(std::string_view name);

}  // namespace tralvo
