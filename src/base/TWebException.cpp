/*
 * Puts the whole message together before the base class receives it, in a layout chosen by who
 * raised it.
 */
#include "base/TWebException.h"

#include "base/TComponent.h"

namespace tralvo {

namespace {
constexpr std::string_view kCrLf = "\r\n";

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}
}  // namespace

TWebException::TWebException(std::string_view message)
    : Exception(Join({kCrLf, message, "!", kCrLf})) {}

// A component Bar of class TStatusBar with the message Failed gives "Bar(TStatusBar):", a line
// break and "Failed!".
TWebException::TWebException(const TComponent* originator, std::string_view message)
    : Exception(originator == nullptr ? Join({kCrLf, message, "!", kCrLf})
                                      : Join({originator->Name(), "(", originator->ClassName(),
                                              "):", kCrLf, message, "!"})) {}

// The Formatted tag selects the constructor that takes the text as it is, so it is not framed
// twice.
TWebException TWebException::ForObject(std::string_view className, std::string_view message) {
  return TWebException(Formatted{}, Join({kCrLf, className, ":", message, "!", kCrLf}));
}

}  // namespace tralvo
