// The expansion engine's text side: SendText with its token loop, controlled
// HTML tags, foreign tags, ExpandString and the layout compaction of macro
// bodies.
#include <memory>

#include "base/Exception.h"
#include "base/TextUtil.h"
#include "production/ComponentMacro.h"
#include "production/EngineScope.h"
#include "production/ForeignTags.h"
#include "production/MacroParams.h"
#include "production/MacroText.h"
#include "production/WebSend.h"
#include "production/ZnParserPool.h"
#include "production/ZnTagLst.h"
#include "server/TWebOutputStream.h"

namespace tralvo {

bool TWebOutputApp::Accepting() const {
  const TWebAppOutput* output = output_.get();
  if (output == nullptr || output->Buffer() == nullptr) return false;
  return capturing_ || output->Active();
}

void TWebOutputApp::WriteLiteral(std::string_view text) {
  if (text.empty() || !Accepting()) return;
  if (tracing_ && OnTracePChar) {
    const std::string traced(text);
    Trace(OnTracePChar, traced, true);
    output_->Buffer()->Write(text);
    Trace(OnTracePChar, traced, false);
    return;
  }
  output_->Buffer()->Write(text);
}

void TWebOutputApp::WriteExpanded(std::string_view text) {
  SendText(text);
}

// True when SendText would do nothing but write the text: the output takes
// text without being opened, nothing is traced or handed to foreign tag
// handlers, and the text holds no macro. A memo of the line that holds the
// text keeps the answer of the last look.
bool TWebOutputApp::WritesAsItIs(std::string_view text, TMacroMemo* memo) const {
  if (tracing_ || !Accepting() || output_->Application() != this) return false;
  if (rawWrites_) return true;
  if (OnOtherTag && !otherTags_.Empty()) return false;
  const bool comments = KwComments();
  if (memo == nullptr) return IsPlainText(text, comments);
  using TPlain = TMacroMemo::TPlain;
  if (memo->plain == TPlain::plUnknown || memo->plainComments != comments) {
    memo->plain = IsPlainText(text, comments) ? TPlain::plPlain : TPlain::plMacros;
    memo->plainComments = comments;
  }
  return memo->plain == TPlain::plPlain;
}

// A value found for a macro, expanded in turn. Expanding runs macros that
// may change the list holding the value, so a value with macros is copied
// first; one without goes out directly.
void TWebOutputApp::SendFoundValue(std::string_view value, TMacroMemo* memo) {
  if (WritesAsItIs(value, memo)) {
    WriteLiteral(value);
    return;
  }
  const std::string copy(value);
  if (tracing_) Trace(OnTraceMacro, copy, true);
  WriteExpanded(copy);
  if (tracing_) Trace(OnTraceMacro, copy, false);
}

void TWebOutputApp::SendText(std::string_view text) {
  SendTextOf(text, nullptr);
}

void TWebOutputApp::SendTextOf(std::string_view text, const TChunkText* chunk) {
  TWebAppOutput* output = WebOutput();
  if (output == nullptr || text.empty()) return;
  if (output->Application() != this) output->SetApplication(this);
  if (!capturing_ && (!output->Active() || output->Buffer() == nullptr)) output->Open();
  if (!Accepting()) return;
  if (rawWrites_) {
    WriteLiteral(text);
    return;
  }
  if (OnOtherTag && !otherTags_.Empty() && SendForeignTags(text)) return;
  // Most values and many chunks hold no macro: one literal token.
  const bool comments = KwComments();
  if (chunk != nullptr ? chunk->IsPlain(comments) : IsPlainText(text, comments)) {
    WriteLiteral(text);
    return;
  }
  SendTokens(text, chunk);
}

void TWebOutputApp::SendTokens(std::string_view text, const TChunkText* chunk) {
  const bool comments = KwComments();
  std::shared_ptr<const TTokenSequence> sequence =
      chunk != nullptr ? chunk->KeptTokens(comments) : nullptr;
  if (sequence == nullptr) {
    sequence = tokenCache_.Tokens(text, comments);
    if (chunk != nullptr && sequence != nullptr) chunk->KeepTokens(sequence);
  }
  if (sequence != nullptr) {
    TWriteState state;
    SendCachedTokens(text, *sequence, state, nullptr);
    return;
  }
  TznPooledParser parser;
  parser->SetComments(comments);
  parser->SetText(text);
  bool afterEmptyToken = false;
  while (Accepting()) {
    const TznTokenKind kind = parser->NextToken();
    if (kind == TznTokenKind::tkEnd) return;
    const std::string_view token = parser->Token();
    // An empty macro at the end of a line joins it with the next one.
    if (afterEmptyToken && token == "\r\n") {
      afterEmptyToken = false;
      continue;
    }
    afterEmptyToken = token.empty();
    if (!SendToken(kind, token, parser->ErrorPosition())) return;
  }
  // The output stopped taking text in the middle of a macro.
  if (parser->Depth() > 0)
    WriteLiteral(KwHtmlOpenErrorText(parser->ErrorPosition(), sendingChunk_, parser->Depth(),
                                     parser->Token()));
}

bool TWebOutputApp::SendToken(TznTokenKind kind, std::string_view token, size_t errorPosition) {
  switch (kind) {
    case TznTokenKind::tkText:
      WriteLiteral(token);
      break;
    case TznTokenKind::tkComment:
      break;
    case TznTokenKind::tkMacro:
      try {
        SendMacroBody(token);
      } catch (const EAbortMacro&) {
        return false;
      }
      break;
    case TznTokenKind::tkControlTag:
      SendControlledTag(std::string(token));
      break;
    default:
      WriteLiteral(KwHtmlErrorText(errorPosition, sendingChunk_, token));
      break;
  }
  return true;
}

// A macro body found by SendText: the escapes, action calls and event
// macros first, then the full resolution of SendMacro.
void TWebOutputApp::SendMacroBody(std::string_view body) {
  if (body.empty()) return;
  if (body == "<>") {
    WriteLiteral("%=");
    return;
  }
  // A bare name: no escape, action, layout or event-macro parameters.
  const bool bare = IsBareNameToken(
      body, pendingMemo_.body == body.data() && pendingMemo_.size == body.size() ? pendingMemo_.memo
                                                                                 : nullptr);
  if (bare) {
    SendMacro(body);
    return;
  }
  if (body[0] == '.') {
    TEngineScope depth(*this, body);
    if (!depth.Entered()) return;
    WriteLiteral("%=");
    SendText(body.substr(1));
    WriteLiteral("=%");
    return;
  }
  if (const size_t execute = ExecuteMacroPosition(body); execute != std::string_view::npos) {
    TEngineScope depth(*this, body);
    if (depth.Entered()) ExecuteComponentMacro(body, execute);
    return;
  }
  std::string compact(body);
  CompactMacroText(compact);
  const TMacroParamSplit split = SplitMacroParam(compact, '|');
  if (split.found) {
    const std::string eventId = EventMacroId(split.first);
    if (!eventId.empty()) {
      FireEventMacro(std::string(split.first), std::string(split.rest), eventId);
      return;
    }
  }
  SendMacro(compact);
}

// ---- Controlled HTML ------------------------------------------------------------

void TWebOutputApp::SendControlledTag(std::string tag) {
  if (tag == "<>") {
    WriteLiteral("%=");
    return;
  }
  OnHTMLControl(this, tag);
  if (expireMode_ == TExpireMode::expOnControlledHTML) ExpirePage();
  TEngineScope depth(*this, tag);
  if (!depth.Entered()) return;
  if (StartsText("<INPUT", tag)) {
    TznTagList tags(tag);
    const std::string type(tags.UnquotedValue("Type"));
    const std::string name(tags.UnquotedValue("Name"));
    if (SameText(type, "CHECKBOX")) {
      tags.SetValue("Value", "Yes");
      if (IsCheckedName(name)) tags.SetAdded("Checked");
      if (expireMode_ == TExpireMode::expOnCheckBox) ExpirePage();
      SendText(tags.Text());
    } else if (SameText(type, "RADIO")) {
      const std::string_view value = tags.UnquotedValue("Value");
      if (HasSessionLiteral(name) && SameText(value, SessionLiteral(name)))
        tags.SetAdded("Checked");
      SendText(tags.Text());
    } else {
      SendText(tag);
    }
  } else if (StartsText("<SELECT", tag)) {
    const TznTagList tags(tag);
    selectName_ = std::string(tags.UnquotedValue("Name"));
    selectMultiple_ = tags.HasWord("MULTIPLE");
    SendText(tag);
  } else if (StartsText("<OPTION", tag)) {
    TznTagList tags(tag);
    if (IsCommaListElement(SessionLiteral(selectName_), tags.UnquotedValue("Value")))
      tags.SetAdded("Selected");
    SendText(tags.Text());
  }
}

// ---- Foreign tags -----------------------------------------------------------------

bool TWebOutputApp::SendForeignTags(std::string_view text) {
  struct Kind {
    TOtherTag tag;
    std::optional<TForeignBlock> (*find)(std::string_view);
  };
  static constexpr Kind kKinds[] = {{TOtherTag::otColdFusion, &FindColdFusionBlock},
                                    {TOtherTag::otVermeer, &FindVermeerBlock}};
  for (const Kind& kind : kKinds) {
    if (!otherTags_.Has(kind.tag) || otherTagsBusy_.Has(kind.tag)) continue;
    std::optional<TForeignBlock> block = kind.find(text);
    if (!block) continue;
    // Block by block in a loop, so that many blocks never nest calls.
    const TOtherTags saved = otherTagsBusy_;
    otherTagsBusy_.Include(kind.tag);
    try {
      std::string_view rest = text;
      while (block && Accepting()) {
        SendText(rest.substr(0, block->begin));
        const std::string value(rest.substr(block->begin, block->end - block->begin));
        bool send = true;
        OnOtherTag(this, value, send, kind.tag);
        if (send) SendText(value);
        rest.remove_prefix(block->end);
        block = kind.find(rest);
      }
      SendText(rest);
    } catch (...) {
      otherTagsBusy_ = saved;
      throw;
    }
    otherTagsBusy_ = saved;
    return true;
  }
  return false;
}

// ---- Strings ------------------------------------------------------------------------

std::string TWebOutputApp::ExpandString(std::string_view text) {
  if (text.find("%=") == std::string_view::npos) return std::string(text);
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return std::string(text);
  std::unique_ptr<TWebOutputStream> saved =
      output->SwapBuffer(std::make_unique<TWebOutputStream>());
  const TWebPrologue prologue = output->Prologue();
  output->SetPrologue(TWebPrologue::proSkip);
  const bool wasCapturing = capturing_;
  capturing_ = true;
  std::string result;
  try {
    SendText(text);
  } catch (...) {
    capturing_ = wasCapturing;
    output->SwapBuffer(std::move(saved));
    output->SetPrologue(prologue);
    throw;
  }
  capturing_ = wasCapturing;
  std::unique_ptr<TWebOutputStream> captured = output->SwapBuffer(std::move(saved));
  output->SetPrologue(prologue);
  if (captured) result = captured->Text();
  return result;
}

void TWebOutputApp::CompactMacroText(std::string& text) const {
  if (htmlUnchanged_) return;
  if (text.find_first_of("\r\n") == std::string::npos) return;
  tralvo::CompactMacroText(text);
}

}  // namespace tralvo
