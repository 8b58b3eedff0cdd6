// Helpers shared by the tests of the component base: a probe that records
// its set-up steps, a recording hub-information registry, the info log's
// text, and a wait that pumps the main-thread loop.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/InfoLog.h"
#include "base/OpenComponentRegistry.h"
#include "base/TComponent.h"
#include "platform/TApplication.h"
#include "support/TempTree.h"

namespace tralvo::test {

// A component of class Base whose set-up step the test chooses.
template <class Base>
class Probe : public Base {
 public:
  using Base::Base;
  bool DoUpdate() override {
    ++steps;
    return step ? step() : true;
  }
  std::function<bool()> step;
  int steps = 0;
};

class RecordingRegistry : public TOpenComponentRegistry {
 public:
  RecordingRegistry() { SetOpenComponentRegistry(this); }
  ~RecordingRegistry() override { SetOpenComponentRegistry(nullptr); }
  void RegisterOpenComponent(TComponent* component, const std::string& name,
                             const std::string& value) override {
    calls.push_back("+" + name + "=" + value);
    (void)component;
  }
  void UnregisterOpenComponent(TComponent* component) override {
    calls.push_back("-" + component->Name());
  }
  TComponent* Module() override { return module; }
  std::vector<std::string> calls;
  TComponent* module = nullptr;
};

inline std::string InfoLogText() {
  return TempTree::read(InfoLogFileName());
}

// Runs the main-thread loop until `done` holds or five seconds pass.
inline bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    TApplication::Instance().WaitAndProcess(10);
  }
  return true;
}

}  // namespace tralvo::test
