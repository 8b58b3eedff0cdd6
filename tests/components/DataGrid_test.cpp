/*
 * Checks the HTML a data grid writes for a small customer table: which records land on a page,
 * which buttons become links, and how cells, controls and forms look. A test loads rows with
 * LoadData, sets properties on the grid, source or table, and then calls Page with a session
 * number and a text holding grid macros. It checks the returned body directly or through
 * RecordLinks, which reduces it to record numbers. The grid's position and height are carried from
 * page to page under the session number, so the order of the Page calls within one session
 * matters.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/DataFixture.h"

namespace tralvo::test {
namespace {

// Two named display sets: SHORT lists three fields and ALL has an empty list. SHORT comes first,
// so it is the set in use until another one is chosen.
constexpr const char* kShortSet =
    "[WebDataSource1.DisplaySet]\r\nSHORT=Company,City,Contact\r\nALL=\r\n";

TEST_F(DataTest, PagesOfTwelveRowsWithAndWithoutOverlap) {
  struct Case {
    bool overlap;
    const char* third;
  };
  // Only the third page differs between the modes. Without overlap it starts at record 11 and
  // holds the two rows left; with overlap it is pulled back to 12 - 5 + 1 = 8 so that the page
  // stays full.
  for (const Case& c : {Case{false, "11,12"}, Case{true, "8,9,10,11,12"}}) {
    SCOPED_TRACE(c.overlap ? "overlap" : "no overlap");
    LoadData(12);
    grid_->SetOverlapScroll(c.overlap);
    // Both runs use session 7. Without clearing the saved states, the second run could start where
    // the first one ended instead of at record 1.
    sourceStates_.clear();
    gridStates_.clear();
    const std::string first = Page(7, "%=WebDataGrid1=%");
    EXPECT_EQ(RecordLinks(first), "1,2,3,4,5");
    // On the first page First and Prior are plain text because nothing lies before it, while Next
    // and Last are links.
    EXPECT_NE(first.find("|| First Page || Prior Page || <A HREF=\"/w?WebDataGrid1.Next\">Next "
                         "Page</A> || <A HREF=\"/w?WebDataGrid1.Last\">Last Page</A> ||"),
              std::string::npos)
        << first;
    const std::string second = Page(7, "%=WebDataGrid1|Next=%");
    EXPECT_EQ(RecordLinks(second), "6,7,8,9,10");
    EXPECT_TRUE(!grid_->AtStart() && !grid_->AtEnd());
    const std::string third = Page(7, "%=WebDataGrid1|Next=%");
    EXPECT_EQ(RecordLinks(third), c.third);
    EXPECT_TRUE(grid_->AtEnd());
    // On the last page it is the other way round: Next and Last have lost their links.
    EXPECT_NE(third.find("Next Page || Last Page ||"), std::string::npos) << third;
    // Prior goes back one page height from the top record of the third page: 11 - 5 = 6 without
    // overlap, 8 - 5 = 3 with it.
    EXPECT_EQ(RecordLinks(Page(7, "%=WebDataGrid1|Prior=%")),
              c.overlap ? "3,4,5,6,7" : "6,7,8,9,10");
    // Last shows a full page ending at record 12 in both modes, although stepping there with Next
    // gave only 11 and 12 without overlap.
    EXPECT_EQ(RecordLinks(Page(7, "%=WebDataGrid1|Last=%")), "8,9,10,11,12");
    EXPECT_EQ(RecordLinks(Page(7, "%=WebDataGrid1|First=%")), "1,2,3,4,5");
  }
}

TEST_F(DataTest, ThisRedrawsFromTheRecordNamedAndFindGoesToKeys) {
  LoadData(12);
  // This takes a record number and puts that record at the top. The position is saved, so the next
  // page of session 3, which carries no command, shows the same rows.
  EXPECT_EQ(RecordLinks(Page(3, "%=WebDataGrid1|This7=%")), "7,8,9,10,11");
  EXPECT_EQ(RecordLinks(Page(3, "%=WebDataGrid1=%")), "7,8,9,10,11") << "the surfer stays there";
  // A page started by This is not pulled back to fill up: from record 11 only two rows remain.
  EXPECT_EQ(RecordLinks(Page(3, "%=WebDataGrid1|This11=%")), "11,12");
  // Find takes a key value, not a record number. CustNo 1004 is the fourth record, so the page
  // runs from 4 to 8.
  EXPECT_EQ(RecordLinks(Page(3, "%=WebDataGrid1|Find1004=%")), "4,5,6,7,8");
}

TEST_F(DataTest, PageHeightZeroShowsAllRowsAndAutoHideDropsTheButtons) {
  LoadData(12);
  // Height 0 turns paging off. All 12 rows fit on the page, so none of the four buttons has
  // anywhere to lead and all are plain text.
  grid_->SetPageHeight(0);
  std::string body = Page(3, "%=WebDataGrid1=%");
  EXPECT_EQ(RecordLinks(body), "1,2,3,4,5,6,7,8,9,10,11,12");
  EXPECT_NE(body.find("|| First Page || Prior Page || Next Page || Last Page ||"),
            std::string::npos);
  // With auto-hide on, a button row without a single link is left out, while the rows themselves
  // stay the same.
  grid_->SetButtonAutoHide(true);
  body = Page(4, "%=WebDataGrid1=%");
  EXPECT_EQ(body.find("First Page"), std::string::npos);
  EXPECT_EQ(RecordLinks(body), "1,2,3,4,5,6,7,8,9,10,11,12");
}

TEST_F(DataTest, PostedPageHeightAppliesOnceAndLeavesTheLiterals) {
  LoadData(12);
  Page(5, "%=WebDataGrid1=%");
  // The first page began at record 1. With the posted height Next moves 3 rows to record 4; the
  // old height of 5 would have moved to 6.
  const std::string body = Page(5, "%=WebDataGrid1|Next=%", "WebDataGrid1.PageHeight=3\r\n");
  // The new height counts already for this page's move.
  EXPECT_EQ(RecordLinks(body), "4,5,6");
  // The posted literal is removed once it has been used; -1 means that the name is no longer in
  // the list.
  EXPECT_EQ(app_->GetWebSession()->Literals()->IndexOfName("WebDataGrid1.PageHeight"), -1);
  // The height now lives in the grid's saved state for session 5, and that is how the next page
  // still knows it.
  EXPECT_EQ(gridStates_[5], "3|");
  EXPECT_EQ(RecordLinks(Page(5, "%=WebDataGrid1|Next=%")), "7,8,9") << "the new height stays";
}

TEST_F(DataTest, DefaultGridWritesTheTableWithRecordJumps) {
  LoadData(12, kShortSet);
  grid_->SetPageHeight(2);
  // Buttons and controls are switched off so that the body is the bare table and can be compared
  // as a whole. A single changed tag, space or attribute therefore fails this test.
  grid_->SetButtonsWhere(TDataScanButtonOptions::dsbNone);
  grid_->SetControlsWhere(TDataScanButtonOptions::dsbNone);
  // The expected text takes its line breaks from the output object, so it follows whatever line
  // end the output uses.
  const std::string end = output_->LineEnd();
  EXPECT_EQ(Page(2, "%=WebDataGrid1=%"),
            "<TABLE BORDER>" + end +
                "<TR><TH><A HREF=\"/w?WebDataGrid1.Prior\">#</A></TH><TH>Company</TH><TH>City</TH>"
                "<TH>Contact</TH></TR>" +
                end +
                "<TR><TD><A HREF=\"/w?WebDataGrid1.This1\">1</A></TD><TD>Company 0007</TD>"
                "<TD>City1</TD><TD>Contact 1</TD></TR>" +
                end +
                "<TR><TD><A HREF=\"/w?WebDataGrid1.This2\">2</A></TD><TD>Company 0001</TD>"
                "<TD>City2</TD><TD>Contact 2</TD></TR>" +
                end + "</TABLE>");
}

TEST_F(DataTest, EmptyCellsRightAlignedCellsAndTheLastOpeningTag) {
  LoadData(12, "[WebDataSource1.DisplaySet]\r\nS=City,CustNo\r\n");
  grid_->SetButtonsWhere(TDataScanButtonOptions::dsbNone);
  grid_->SetControlsWhere(TDataScanButtonOptions::dsbNone);
  // An empty value is written as the single byte A0, the no-break space of Latin-1, so the cell
  // still has content. The numeric column gets a right-aligned tag.
  const std::string body = Page(2, "%=WebDataGrid1|This5=%");
  // Row 5 has no city; CustNo is numeric.
  EXPECT_NE(body.find("\">5</A></TD><TD>\xA0</TD><TD ALIGN=RIGHT>1005</TD>"), std::string::npos)
      << body;
  // The next row's record number opens with the last cell's tag.
  EXPECT_NE(body.find("<TR><TD ALIGN=RIGHT><A HREF=\"/w?WebDataGrid1.This6\">"), std::string::npos);
  // TD() holds the cell tag written last. CustNo is the final column, so its right-aligned tag
  // remains after the page is done.
  EXPECT_EQ(grid_->TD(), "<TD ALIGN=RIGHT>");
}

TEST_F(DataTest, PreformattedOutputPadsColumnsAndKeepsFortyEightFields) {
  LoadData(3, "[WebDataSource1.DisplaySet]\r\nS=City,Company\r\n");
  grid_->SetPreformat(true);
  grid_->SetButtonsWhere(TDataScanButtonOptions::dsbNone);
  grid_->SetControlsWhere(TDataScanButtonOptions::dsbNone);
  // The table is opened by hand so that the City field can be looked up and given its width before
  // the page is rendered.
  table_->Open();
  table_->FieldByName("City")->SetDisplayWidth(10);
  std::string body = Page(2, "%=WebDataGrid1=%");
  EXPECT_EQ(body.find("This"), std::string::npos) << "no record numbers";
  // Values are padded on the left to the display width, with one more space between columns. City
  // at width 10 thus gets 7 spaces: 6 to fill the width and 1 as separator.
  EXPECT_NE(body.find("<PRE><b>       City"), std::string::npos) << body;
  EXPECT_NE(body.find("      City1                   Company 0003"), std::string::npos) << body;
  EXPECT_TRUE(EndsText("</pre>", body));
  // Preformatted output switches the record numbers off on the grid itself, not just for this one
  // page.
  EXPECT_FALSE(grid_->ShowRecno()) << "and it stays off";

  // A table of 50 columns: only the first 48 are written.
  std::string columns;
  std::string values;
  // Column Fn holds the value n, so the text of a row shows which columns were written.
  for (int i = 1; i <= 50; ++i) {
    columns += (i > 1 ? ", " : "") + std::string("F") + std::to_string(i) + " INTEGER";
    values += (i > 1 ? ", " : "") + std::to_string(i);
  }
  ExecuteSql(tree_.path("data/dbdemos.db"),
             "CREATE TABLE wide (" + columns + "); INSERT INTO wide VALUES (" + values + ");");
  table_->Close();
  // The display set still names City and Company, which this table lacks. A set that matches no
  // field shows them all, so all 50 columns are candidates and only the limit cuts them to 48.
  table_->SetTableName("wide");
  body = Page(3, "%=WebDataGrid1=%");
  EXPECT_NE(body.find("F48"), std::string::npos);
  EXPECT_EQ(body.find("F49"), std::string::npos);
  // Each number takes 11 characters, width 10 plus the separator. The line end right after 48
  // shows that the row stops there.
  EXPECT_NE(body.find("         47         48\r\n"), std::string::npos) << body;
}

TEST_F(DataTest, ControlsWithoutKeysSayWhy) {
  // The text after the colon asks for a control beside the value: CB for a check box, RB for a
  // radio button and ED for an input box.
  LoadData(3, "[WebDataSource1.DisplaySet]\r\nS=Company:CB,City:RB,Contact:ED\r\n");
  grid_->SetDataScanOptions({TDataScanFeatures::dsCheckBoxes, TDataScanFeatures::dsInputFields});
  grid_->SetButtonsWhere(TDataScanButtonOptions::dsbNone);
  grid_->SetControlsWhere(TDataScanButtonOptions::dsbNone);
  // Session 0 has no keys to name a control by.
  const std::string body = Page(0, "%=WebDataGrid1=%");
  // The message is added after the plain value, so the data stays readable even though no control
  // can be made.
  EXPECT_NE(body.find("Company 0001Company: No Key for Checkbox!"), std::string::npos) << body;
  EXPECT_NE(body.find("City1City: No Key for Radiobutton!"), std::string::npos);
  EXPECT_NE(body.find("Contact 1Contact: No Key for Inputbox!"), std::string::npos);
}

TEST_F(DataTest, ControlsWithKeysAndTheCheckedRowsView) {
  LoadData(6, "[WebDataSource1.DisplaySet]\r\nS=CustNo,Company:CB\r\n");
  grid_->SetDataScanOptions({TDataScanFeatures::dsCheckBoxes});
  grid_->SetButtonsWhere(TDataScanButtonOptions::dsbNone);
  grid_->SetControlsWhere(TDataScanButtonOptions::dsbNone);
  // The control's name ends in the row's key value. Company's check box in the row with CustNo
  // 1002 becomes CB~Company@1002, which ties a tick to a record rather than to a place on the
  // page.
  source_->SetKeyFieldNames("CustNo");
  std::string body = Page(8, "%=WebDataGrid1=%");
  EXPECT_NE(body.find("<INPUT TYPE=checkbox NAME=\"WebDataSource1.CB~Company@1002\" VALUE=Yes>"),
            std::string::npos)
      << body;
  // Request sets up session 8 without rendering, which leaves room to fill the checked list before
  // Render draws the page.
  TKwSession& session = Request(8);
  session.Checked()->SetValue("WebDataSource1.CB~Company@1002", "Yes");
  session.Checked()->SetValue("WebDataSource1.CB~Company@1005", "Yes");
  // Being in the list is not enough: a row entered with No counts as unchecked and must be missing
  // from the view.
  session.Checked()->SetValue("WebDataSource1.CB~Company@1003", "No");
  grid_->SetScanMode(TDataScanModes::dsByChecked);
  body = WithPlainLinks(Render("%=WebDataGrid1=%"));
  // Records are numbered within the checked rows, so CustNo 1005 is record 2 here and not 5.
  EXPECT_NE(body.find("This1\">1</A></TD><TD ALIGN=RIGHT>1002</TD>"), std::string::npos) << body;
  EXPECT_NE(body.find("This2\">2</A></TD><TD ALIGN=RIGHT>1005</TD>"), std::string::npos);
  EXPECT_EQ(body.find(">1003<"), std::string::npos);
}

TEST_F(DataTest, DatabaseValuesAreEscapedAndNeverExpanded) {
  LoadData(2, "[WebDataSource1.DisplaySet]\r\nS=Company\r\n");
  // The stored value holds both markup and something that looks like a page macro, to show that
  // neither takes effect when it comes from the database.
  ExecuteSql(
      tree_.path("data/dbdemos.db"),
      "UPDATE customer SET Company = '<b>%=WebApp.IniFileName=%</b> & co' WHERE CustNo = 1001");
  const std::string body = Page(2, "%=WebDataGrid1=%");
  // The percent signs become &#37;, so the value no longer has the form of a macro, and the angle
  // brackets and ampersand are escaped as HTML.
  EXPECT_NE(body.find("<TD>&lt;b&gt;&#37;=WebApp.IniFileName=&#37;&lt;/b&gt; &amp; co</TD>"),
            std::string::npos)
      << body;
}

TEST_F(DataTest, ControlsFormCarriesPageHeightAndSelectionLists) {
  LoadData(3, std::string(kShortSet) + "[WebDataSource1.IndexOrder]\r\nBYCITY=ByCity\r\n");
  // Only the buttons are switched off. The controls keep their default place, which is what makes
  // the form appear.
  grid_->SetButtonsWhere(TDataScanButtonOptions::dsbNone);
  const std::string body = Page(2, "%=WebDataGrid1=%");
  EXPECT_NE(body.find("<FORM METHOD=POST ACTION=\"/w?WebDataGrid1\" >"), std::string::npos) << body;
  // The input carries the name of the literal that sets the page height when it is posted, and it
  // is filled with the current height, 5.
  EXPECT_NE(body.find("<B>Rows</B>:<INPUT TYPE=TEXT NAME=WebDataGrid1.PageHeight SIZE=3 MAXSIZE=3 "
                      "VALUE= 5 >"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("  <B>Display Set</B>:<SELECT NAME=\"WebDataSource1.DisplaySet\">"),
            std::string::npos);
  // No set has been chosen in this session, so the first entry of the list is marked as selected.
  EXPECT_NE(body.find("<OPTION SELECTED>SHORT"), std::string::npos);
  EXPECT_NE(body.find("<OPTION>ALL"), std::string::npos);
  EXPECT_NE(body.find("<SELECT NAME=\"WebDataSource1.IndexOrder\">"), std::string::npos);
  EXPECT_NE(body.find("<input type=submit value=\"Redraw\"></FORM>"), std::string::npos);
}

}  // namespace
}  // namespace tralvo::test
