// Event<Args...>: a single-cast event property. It holds one handler and the
// handler's name, so that a stream can write the name and a clone can copy
// both. Calling an unbound event does nothing. A `var` parameter of the
// system's events is a reference argument: Event<TComponent*, bool&>.
#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <utility>

namespace tralvo {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;

  void Bind(Handler handler, std::string handlerName = {}) {
    handler_ = std::move(handler);
    handlerName_ = std::move(handlerName);
  }

  // Binds a member function of a receiver, for example
  //   OnExecute.Bind(module, &TdmTralvoApp::WebAppExecute, "WebAppExecute");
  template <class Receiver, class Method>
  requires std::invocable<Method, Receiver*, Args...>
  void Bind(Receiver* receiver, Method method, std::string handlerName) {
    Bind([receiver, method](Args... args) { std::invoke(method, receiver, args...); },
         std::move(handlerName));
  }

  void Clear() {
    handler_ = nullptr;
    handlerName_.clear();
  }

  bool Assigned() const { return static_cast<bool>(handler_); }
  explicit operator bool() const { return Assigned(); }
  const std::string& HandlerName() const { return handlerName_; }

  void operator()(Args... args) const {
    if (handler_) handler_(std::forward<Args>(args)...);
  }

 private:
  Handler handler_;
  std::string handlerName_;
};

}  // namespace tralvo
