#include "base/Value.h"

#include "base/TextUtil.h"

namespace tralvo {

const char* PropertyKindName(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::Integer:
      return "Integer";
    case PropertyKind::Int64:
      return "Int64";
    case PropertyKind::Boolean:
      return "Boolean";
    case PropertyKind::String:
      return "String";
    case PropertyKind::Enumeration:
      return "Enumeration";
    case PropertyKind::Set:
      return "Set";
    case PropertyKind::Float:
      return "Float";
    case PropertyKind::DateTime:
      return "DateTime";
    case PropertyKind::Object:
      return "Object";
    case PropertyKind::Method:
      return "Method";
  }
  return "?";
}

std::string EnumInfo::NameOf(int64_t ordinal) const {
  if (ordinal < 0 || ordinal >= Count()) return {};
  return names_[static_cast<size_t>(ordinal)];
}

std::optional<int> EnumInfo::OrdinalOf(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (SameText(names_[i], name)) return static_cast<int>(i);
  return std::nullopt;
}

bool TextIsTrue(std::string_view text) {
  if (text.empty()) return false;
  const char first = UpCase(text[0]);
  return first == '1' || first == 'J' || first == 'Y' || first == 'T';
}

}  // namespace tralvo
