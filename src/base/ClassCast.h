// ClassCast<To>(from): the answer of dynamic_cast<To*>(from) for a cast down
// a class chain, with the hierarchy walk made once per class of object. A
// failing dynamic_cast compares the names of every class on the way (deep
// chains, many per request); the answer only depends on the object's
// complete class and on which base subobject `from` points to, so it is
// kept per thread for the last classes seen, keyed by both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace tralvo {

namespace class_cast {

enum class Answer : unsigned char { NotTarget, Target, AskEachTime };

// The answers of one kind of cast: a few classes, replaced in turn. Casts
// come in runs of one class or two alternating ones, so the two found last
// are tried first.
struct Answers {
  struct Entry {
    const std::type_info* type;
    std::ptrdiff_t offset;  // of the base subobject in its complete object
    Answer answer;
  };
  static constexpr size_t kSize = 16;
  Entry entries[kSize];
  size_t used;
  size_t next;
  size_t last;
  size_t beforeLast;

  bool Holds(size_t at, const std::type_info* type, std::ptrdiff_t offset) const {
    return at < used && entries[at].type == type && entries[at].offset == offset;
  }
  // The entry of type and offset, or nullptr.
  const Entry* Find(const std::type_info* type, std::ptrdiff_t offset) {
    if (Holds(last, type, offset)) return &entries[last];
    if (Holds(beforeLast, type, offset)) {
      std::swap(last, beforeLast);
      return &entries[last];
    }
    return Search(type, offset);
  }
  const Entry* Search(const std::type_info* type, std::ptrdiff_t offset) {
    for (size_t i = 0; i < used; ++i)
      if (entries[i].type == type && entries[i].offset == offset) {
        Use(i);
        return &entries[i];
      }
    return nullptr;
  }
  void Add(const std::type_info* type, std::ptrdiff_t offset, Answer answer) {
    size_t at = used;
    if (used < kSize) {
      ++used;
    } else {
      at = next;
      next = (next + 1) % kSize;
    }
    entries[at] = {type, offset, answer};
    Use(at);
  }
  void Use(size_t at) {
    beforeLast = last;
    last = at;
  }
};

// Target when `from` lies within the object the cast found, which makes it
// a base subobject of it: static_cast then finds the same. A cast across to
// a sibling base has no fixed answer of that kind.
template <class To, class From>
Answer AnswerOf(From* from, To* cast) {
  if (cast == nullptr) return Answer::NotTarget;
  const auto start = reinterpret_cast<std::uintptr_t>(cast);
  const auto at = reinterpret_cast<std::uintptr_t>(from);
  return at >= start && at < start + sizeof(To) ? Answer::Target : Answer::AskEachTime;
}

}  // namespace class_cast

template <class To, class From>
To* ClassCast(From* from) {
  static_assert(std::is_polymorphic_v<From>);
  static_assert(std::is_base_of_v<std::remove_cv_t<From>, std::remove_cv_t<To>>,
                "a cast down a class chain");
  if (from == nullptr) return nullptr;
  thread_local class_cast::Answers known{};
  const std::type_info* type = &typeid(*from);
  const std::ptrdiff_t offset = static_cast<const char*>(static_cast<const void*>(from)) -
                                static_cast<const char*>(dynamic_cast<const void*>(from));
  if (const class_cast::Answers::Entry* entry = known.Find(type, offset)) {
    switch (entry->answer) {
      case class_cast::Answer::NotTarget:
        return nullptr;
      case class_cast::Answer::Target:
        return static_cast<To*>(from);
      case class_cast::Answer::AskEachTime:
        return dynamic_cast<To*>(from);
    }
  }
  To* const cast = dynamic_cast<To*>(from);
  known.Add(type, offset, class_cast::AnswerOf(from, cast));
  return cast;
}

// The same for a reference: throws std::bad_cast as dynamic_cast<To&> does.
template <class To, class From>
To& ClassCast(From& from) {
  To* const cast = ClassCast<To>(&from);
  if (cast == nullptr) throw std::bad_cast();
  return *cast;
}

}  // namespace tralvo
