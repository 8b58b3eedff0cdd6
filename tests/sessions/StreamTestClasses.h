// Components with one published property of every kind the stream knows,
// for the stream, session file and clone tests and their helper program.
#pragma once

#include <memory>
#include <string>

#include "base/TComponent.h"
#include "core/WebList.h"
#include "server/TWebListCollection.h"

namespace tralvo::test {

enum class TMode { mdNone, mdFast, mdSafe, mdLoud };
// Values named like the words the stream writes as bare tags.
enum class TAnswer { False, True, Maybe };

class TTestVars : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  const std::string& Colour() const { return colour_; }
  void SetColour(const std::string& colour) { colour_ = colour; }
  int Level() const { return level_; }
  void SetLevel(int level) { level_ = level; }

 private:
  std::string colour_;
  int level_ = 3;
};

class TTestChild : public TComponent {
 public:
  using TComponent::TComponent;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption) { caption_ = caption; }
  TComponent* Partner() const { return partner_.get(); }
  void SetPartner(TComponent* partner) { partner_ = partner; }
  int LoadedCalls() const { return loadedCalls_; }
  void Loaded() override;

  Event<> OnClick;

 private:
  std::string caption_;
  ComponentRef<TComponent> partner_;
  int loadedCalls_ = 0;
};

class TTestSession : public TComponent {
 public:
  explicit TTestSession(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  int Count() const { return count_; }
  void SetCount(int count) { count_ = count; }
  int64_t Big() const { return big_; }
  void SetBig(int64_t big) { big_ = big; }
  bool Flag() const { return flag_; }
  void SetFlag(bool flag) { flag_ = flag; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) {
    title_ = title;
    loadingWhenTitleSet_ = IsLoading();
  }
  TMode Mode() const { return mode_; }
  void SetMode(TMode mode) { mode_ = mode; }
  SetOf<TMode> Modes() const { return modes_; }
  void SetModes(SetOf<TMode> modes) { modes_ = modes; }
  TAnswer Answer() const { return answer_; }
  void SetAnswer(TAnswer answer) { answer_ = answer; }
  double Ratio() const { return ratio_; }
  void SetRatio(double ratio) { ratio_ = ratio; }
  DateTime Created() const { return created_; }
  void SetCreated(DateTime created) { created_ = created; }
  int Cost() const { return count_ / 2; }  // read-only
  const std::string& Hidden() const { return hidden_; }
  void SetHidden(const std::string& hidden) { hidden_ = hidden; }
  TComponent* Partner() const { return partner_.get(); }
  void SetPartner(TComponent* partner) { partner_ = partner; }

  TWebValueList* Literals() const { return literals_.get(); }
  TWebValueList* Checked() const { return checked_.get(); }
  TWebListCollection* TextAreas() const { return textAreas_.get(); }
  TTestVars* Vars() const { return vars_.get(); }

  int LoadedCalls() const { return loadedCalls_; }
  bool WasLoadingWhenTitleSet() const { return loadingWhenTitleSet_; }
  void Loaded() override;

  Event<TComponent*> OnSave;

 private:
  int count_ = 0;
  int64_t big_ = 0;
  bool flag_ = false;
  bool enabled_ = true;
  std::string title_;
  TMode mode_ = TMode::mdNone;
  SetOf<TMode> modes_;
  TAnswer answer_ = TAnswer::Maybe;
  double ratio_ = 0;
  DateTime created_;
  std::string hidden_;
  ComponentRef<TComponent> partner_;
  std::unique_ptr<TWebValueList> literals_;
  std::unique_ptr<TWebValueList> checked_;
  std::unique_ptr<TWebListCollection> textAreas_;
  std::unique_ptr<TTestVars> vars_;
  int loadedCalls_ = 0;
  bool loadingWhenTitleSet_ = false;
};

// Registers the classes above with ComponentClasses() (idempotent).
void RegisterStreamTestClasses();

// A session-like object: 30 literals, 10 check boxes, a text area of 20 lines.
void FillSessionLike(TTestSession& session, int variant);

// For the save-and-kill tests: a session whose every part follows from its
// variant (odd variants are larger than a memory page), and the check that
// a session read back is exactly one such variant. Empty when it is.
void FillVariantSession(TTestSession& session, int variant);
std::string VariantSessionError(const TTestSession& session);

}  // namespace tralvo::test
