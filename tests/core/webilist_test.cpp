/*
 * Checks how lists bound to an ini section load, edit, save and erase it, and how the derived
 * lists read columns out of a line's value. The fixture writes a real ini file and gives its path
 * to a link component; a list takes its lines through that link and writes them back through it.
 * Disk results are read with a separate IniFile on the same path, so they show what reached the
 * file and not what the list holds. The tests without the fixture fill their lists in memory and
 * need no link.
 */
#include "core/webilist.h"

#include <gtest/gtest.h>

#include "ListTestHelpers.h"
#include "base/TWebException.h"
#include "base/webinifl.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

using test::Fill;
using test::Lines;
using test::LinesOf;

class WebIniListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = tree_.write("app.ini",
                        "[Other]\r\nkeep=1\r\n[Defaults]\r\nColor=red\r\nsize=XL\r\nempty=\r\n");
    link_ = &owner_->Create<TWebIniFileLink>("WebIni");
    link_->SetIniFileName(path_);
  }

  std::vector<std::string> SectionOnDisk(const std::string& section) const {
    return IniFile(path_).ReadSection(section);
  }

  // tree_ is declared first and so destroyed last, after owner_ has freed the link that names a
  // file in it. link_ only points at a component of owner_ and frees nothing.
  test::TempTree tree_;
  std::string path_;
  ComponentPtr<TComponent> owner_ = MakeComponent<TComponent>();
  TWebIniFileLink* link_ = nullptr;
};

TEST_F(WebIniListTest, LoadSectionReadsTheLinesInFileOrder) {
  TWebAppDefaultsList defaults(owner_.get(), "Defaults");
  defaults.LoadSection(link_, "Defaults");
  EXPECT_EQ(LinesOf(defaults), (Lines{"Color=red", "size=XL", "empty="}));
  EXPECT_EQ(defaults.ValueOf("COLOR"), "red");
  EXPECT_EQ(defaults.FileName(), path_);
  EXPECT_EQ(defaults.ColumnHeader(), "Default=Value");
}

TEST_F(WebIniListTest, SaveSectionWritesValuedLinesAndLeavesOtherSections) {
  TWebAppDefaultsList defaults(owner_.get(), "Defaults");
  defaults.LoadSection(link_, "Defaults");
  // An empty value takes the line out of the save, and the loaded "empty=" line is dropped as
  // well, so only Color and Shape are written.
  defaults.SetValue("size", "");
  defaults.SetValue("Shape", "round");
  defaults.SaveSection();
  EXPECT_EQ(SectionOnDisk("Defaults"), (Lines{"Color=red", "Shape=round"}));
  EXPECT_EQ(SectionOnDisk("Other"), (Lines{"keep=1"}));
  EXPECT_FALSE(link_->IsOpen()) << "opened for the save, so closed after it";
}

TEST_F(WebIniListTest, SaveGoesToTheFileTheListWasReadFrom) {
  TWebAppDefaultsList defaults(owner_.get(), "Defaults");
  defaults.LoadSection(link_, "Defaults");
  const std::string elsewhere = tree_.write("other.ini", "");
  // The link moves to another file between load and save. The list has to keep the name it loaded
  // from, or its lines would land in other.ini.
  link_->SetIniFileName(elsewhere);
  defaults.SetValue("Color", "blue");
  defaults.SaveSection();
  EXPECT_EQ(IniFile(path_).ReadString("Defaults", "Color"), "blue");
  EXPECT_TRUE(IniFile(elsewhere).ReadSection("Defaults").empty());
}

TEST_F(WebIniListTest, ReadOnlyFileIsSkippedSilently) {
  TWebAppDefaultsList defaults(owner_.get(), "Defaults");
  defaults.LoadSection(link_, "Defaults");
  ASSERT_TRUE(SetFileReadOnly(path_, true));
  defaults.SetValue("Color", "blue");
  EXPECT_TRUE(defaults.IsReadOnly());
  EXPECT_NO_THROW(defaults.SaveSection());
  SetFileReadOnly(path_, false);
  EXPECT_EQ(IniFile(path_).ReadString("Defaults", "Color"), "red");
}

TEST_F(WebIniListTest, WritingWithoutAUsableLinkFailsWithItsReason) {
  TWebIniList unlinked(owner_.get(), "Lines");
  try {
    unlinked.SaveSection();
    FAIL() << "no exception";
  } catch (const TWebException& e) {
    EXPECT_EQ(std::string(e.what()), "\r\nTWebIniList:not initialized!\r\n");
  }
  EXPECT_THROW(unlinked.EraseSection(), TWebException);
}

TEST_F(WebIniListTest, AnOwnerThatIsALinkIsUsedWhenNoneIsSet) {
  TWebIniList lines(link_, "Defaults");
  // No LoadSection or link setter is called, so the save can find its file only through the owner.
  // The section does not exist yet and is created.
  lines.SetSection("Fresh");
  lines.SetValue("a", "1");
  lines.SaveSection();
  EXPECT_EQ(SectionOnDisk("Fresh"), (Lines{"a=1"}));
}

TEST_F(WebIniListTest, EraseSectionRemovesOnlyThatSection) {
  TWebAppMacrosList macros(owner_.get(), "Macros");
  // The list is named Macros but loaded from Defaults; the erase follows the loaded section, not
  // the list's name.
  macros.LoadSection(link_, "Defaults");
  macros.EraseSection();
  EXPECT_TRUE(SectionOnDisk("Defaults").empty());
  EXPECT_EQ(SectionOnDisk("Other"), (Lines{"keep=1"}));
}

TEST_F(WebIniListTest, ListForgetsALinkThatIsDestroyed) {
  TWebIniList lines(owner_.get(), "Lines");
  lines.LoadSection(link_, "Defaults");
  TComponent::Free(link_);
  // The link was freed above, so this pointer would dangle. The list has dropped its own pointer,
  // and a reload without a link leaves it empty instead of keeping the old lines.
  link_ = nullptr;
  EXPECT_EQ(lines.Link(), nullptr);
  lines.Reload();
  EXPECT_TRUE(lines.Empty());
}

TEST_F(WebIniListTest, PagesAreNormalisedAfterReload) {
  // Replaces the fixture's file before the load. Text without a comma becomes the description
  // behind three empty fields, a value equal to its name becomes the destination, and a bare name
  // gets an empty destination. Splitting stops after three commas, so "The, full one" stays whole
  // in the last field.
  tree_.write("app.ini",
              "[Pages]\r\nhome=Welcome page\r\nmain=main\r\nfull=dest,out.htm,HTML,The, full "
              "one\r\nbare\r\n");
  TWebAppPagesList pages(owner_.get(), "Pages");
  pages.LoadSection(link_, "Pages");
  EXPECT_EQ(LinesOf(pages), (Lines{"home=,,,Welcome page", "main=main,",
                                   "full=dest,out.htm,HTML,The, full one", "bare=,"}));
  struct Case {
    const char* page;
    const char* destination;
    const char* exportFile;
    const char* flags;
    const char* description;
  };
  const Case cases[] = {
      {"home", "", "", "", "Welcome page"},
      {"MAIN", "main", "", "", ""},
      {"full", "dest", "out.htm", "HTML", "The, full one"},
      {"missing", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pages.PageDestination(c.page), c.destination) << c.page;
    EXPECT_EQ(pages.PageExportFileName(c.page), c.exportFile) << c.page;
    EXPECT_EQ(pages.PageFlags(c.page), c.flags) << c.page;
    EXPECT_EQ(pages.PageDescription(c.page), c.description) << c.page;
  }
}

TEST(WebIniLists, CycleListStartsAgainAfterTheLast) {
  TWebAppMediaList media;
  EXPECT_EQ(media.Next(), "");
  Fill(media, {"a=first", "b=second", "third"});
  std::vector<std::string> got;
  // Five calls on three lines visit 0, 1, 2, 0, 1, which leaves the cursor at 2. A line without
  // "=" is returned whole.
  for (int i = 0; i < 5; ++i) got.push_back(media.Next());
  EXPECT_EQ(got, (Lines{"first", "second", "third", "first", "second"}));
  EXPECT_EQ(media.Cursor(), 2);
  // Deleting from the back keeps the lower index valid. One line remains while the cursor is still
  // beyond it.
  media.Delete(2);
  media.Delete(1);
  EXPECT_EQ(media.Next(), "first") << "a cursor past the end starts again";
}

TEST(WebIniLists, UploadedFilesColumns) {
  TWebAppUploadedFilesList files;
  files.AddUploadedFile("c:\\up\\a.txt", "42", 1234, "text/plain", "a.txt", true);
  files.AddUploadedFile("b.bin", "42", 0, "application/octet-stream", "", false);
  EXPECT_EQ(LinesOf(files), (Lines{"c:\\up\\a.txt=42,1234,text/plain,a.txt,TRUE",
                                   "b.bin=42,0,application/octet-stream,,FALSE"}));
  using Column = TWebAppUploadedFilesList::Column;
  EXPECT_EQ(files.ColumnOf("B.BIN", Column::FileType), "application/octet-stream");
  EXPECT_EQ(files.ColumnOf("b.bin", Column::FileSource), "");
  EXPECT_TRUE(files.KeepOnExit("c:\\up\\a.txt"));
  EXPECT_FALSE(files.KeepOnExit("b.bin"));
  EXPECT_EQ(files.ColumnOf("none", Column::Session), "");
}

TEST(WebIniLists, ChunkListOwnsItsBuffers) {
  TWebAppChunkList chunks;
  Fill(chunks, {"HEADER=site.htm,0,120", "FOOTER=site.htm", "EMPTY=site.htm"});
  auto header = std::make_unique<TWebList>();
  // The text is split at the bare LF. ChunkText ends each line with CR LF, the last one included,
  // whatever line ends came in.
  header->SetText("<html>\n<body>");
  chunks.SetBuffer(0, std::move(header));
  auto footer = std::make_unique<TWebList>();
  footer->Add("</html>");
  chunks.SetBuffer(1, std::move(footer));

  EXPECT_EQ(chunks.ChunkText("header"), "<html>\r\n<body>\r\n");
  EXPECT_EQ(chunks.ChunkText("empty"), "") << "no buffer";
  EXPECT_EQ(chunks.ChunkText("nothing"), "") << "unknown chunk";

  TWebAppChunkList copy;
  copy.Assign(chunks);
  ASSERT_NE(copy.Buffer(0), chunks.Buffer(0)) << "each list owns its own buffers";
  EXPECT_EQ(copy.ChunkText("FOOTER"), "</html>\r\n");

  // Replacing, deleting and clearing free the buffers (the sanitizer build checks).
  chunks.SetBuffer(0, std::make_unique<TWebList>());
  EXPECT_EQ(chunks.ChunkText("HEADER"), "");
  // An empty value deletes the line together with its buffer, so three chunks become two.
  chunks.SetValue("FOOTER", "");
  EXPECT_EQ(chunks.Count(), 2);
  // The new line takes index 0, where HEADER's buffer was, and must not inherit it.
  chunks.SetText("ONLY=x.htm");
  EXPECT_EQ(chunks.Buffer(0), nullptr);
  EXPECT_FALSE(chunks.ShowsHeaderLine());
  EXPECT_EQ(chunks.ColumnCount(), 4);
}

TEST(WebIniLists, ClassChainAndHeaders) {
  TWebAppMediaList media;
  TWebPageSectionList sections;
  EXPECT_TRUE(media.InheritsFrom(TWebCycleList::StaticClass()));
  EXPECT_TRUE(media.InheritsFrom(TWebIniList::StaticClass()));
  EXPECT_EQ(media.ColumnHeader(), "MediaID=List of items to be cycled through");
  EXPECT_EQ(sections.ColumnCount(), 3);
  EXPECT_EQ(sections.ColumnHeader(), "Section={]/[}{\"}One line macro,[/]Conditional");
  EXPECT_EQ(TWebAppEventsList().ColumnHeader(), "EventID=Definition");
  EXPECT_EQ(TWebAppFilesList().ColumnCount(), 3);
  EXPECT_EQ(TWebAppPagesList().ColumnCount(), 5);
}

}  // namespace
}  // namespace tralvo
