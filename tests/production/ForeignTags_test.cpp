/*
 * Runs the two block finders over tables of page texts and compares the part of the text that each
 * one reports, with "(none)" standing for no block.
 */
#include "production/ForeignTags.h"

#include <string>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

// The end offset is exclusive, so the length is end minus begin.
std::string BlockOf(std::string_view text, std::optional<TForeignBlock> block) {
  if (!block) return "(none)";
  return std::string(text.substr(block->begin, block->end - block->begin));
}

// The first closing tag decides, which makes an inner pair win over the one around it. Names must
// match whole, so "<cfifx>" does not open a "</cfif>".
TEST(FindColdFusionBlock, PairsTheFirstClosingTagWithItsOpening) {
  struct Case {
    std::string text;
    std::string block;
  };
  const Case cases[] = {
      {"a <cfif x>b</cfif> c", "<cfif x>b</cfif>"},
      {"<cfloop><cfif a>x</cfif></cfloop>", "<cfif a>x</cfif>"},
      {"<CFIF a>x</CfIf>", "<CFIF a>x</CfIf>"},
      {"<cfif>a<cfifx>b</cfif>", "<cfif>a<cfifx>b</cfif>"},
      {"<cfif>a</cfif  >b", "<cfif>a</cfif  >"},
      // No pair: a single tag.
      {"x <cfset a=1> y", "<cfset a=1>"},
      {"a</cfif> <cfset x>", "<cfset x>"},
      {"<cfset x", "(none)"},
      {"plain", "(none)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BlockOf(c.text, FindColdFusionBlock(c.text)), c.block) << c.text;
}

// The "-->" must follow the opening, and an earlier one does not count.
TEST(FindVermeerBlock, TakesTheWholeComment) {
  struct Case {
    std::string text;
    std::string block;
  };
  const Case cases[] = {
      {"a<!--VERMEER bot=x-->b", "<!--VERMEER bot=x-->"},
      {"<!--vermeer-->", "<!--vermeer-->"},
      {"<!--VERMEER open", "(none)"},
      {"--> <!--VERMEER", "(none)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BlockOf(c.text, FindVermeerBlock(c.text)), c.block) << c.text;
}

}  // namespace
}  // namespace tralvo
