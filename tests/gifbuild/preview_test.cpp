// The preview page: the template filled line by line, its encoding and line ends, where it is
// written, and file names that need escaping.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "gifbuild/gif_builder.h"
#include "gifbuild/html_preview.h"
#include "test_support.h"

using namespace clipsmith;
using namespace clipsmith::testing;

namespace {

// The preview page's folder in the temporary folder.
std::string PrivateFolder() { return "clipsmith-" + std::to_string(::getuid()); }

// Lists only the names directly inside the folder, sorted so the comparison with an expected
// vector does not depend on the order the directory is read in;
// std::filesystem::directory_iterator throws if the folder is missing.
std::vector<std::string> ScratchEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Splits a page into its lines; every line must end with CR LF and nothing may follow the last.
std::vector<std::string> PageLines(const std::string& bytes) {
  std::vector<std::string> lines;
  // EXPECT rather than ASSERT: a missing byte order mark is reported, but the first three bytes
  // are skipped anyway and the lines are still split.
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  std::size_t at = 3;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    // Bytes after the last CR LF are reported and dropped, so a page whose final line lacks its
    // line end yields one line fewer than it should.
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << bytes.substr(at);
      break;
    }
    std::string line = bytes.substr(at, end - at);
    // A lone CR or LF inside a line means mixed line ends, which this check catches even though
    // the CR LF split succeeded.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break in " << line;
    lines.push_back(line);
    // Steps past the two bytes of CR LF; for example, "a\r\n\r\nb\r\n" after the mark yields "a",
    // "", "b", with the empty middle line kept.
    at = end + 2;
  }
  return lines;
}

// Stands in for the browser: each path the builder asks to open is recorded, and the attempt
// returns true; the lambda captures this, so the FakeOpener must outlive every use of the opener
// it hands out.
struct FakeOpener {
  std::vector<std::string> Paths;
  TBrowserOpener Opener() {
    TBrowserOpener o;
    o.Attempts.push_back([this](const std::string& p) {
      Paths.push_back(p);
      return true;
    });
    return o;
  }
};

}  // namespace

TEST(PreviewTemplate, HasTheFortyNineLinesOfThePage) {
  const auto& t = PreviewTemplate();
  // Spot checks of fixed lines; 17, 18, 23, 31, 35 and 39 are the ones that carry placeholders,
  // and 46 is an empty line that must survive as one.
  ASSERT_EQ(t.size(), 49u);
  EXPECT_EQ(t[0],
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">");
  EXPECT_EQ(t[1], "<html xmlns=\"http://www.w3.org/1999/xhtml\">");
  EXPECT_EQ(t[7], "<title>GIF Image Preview</title>");
  EXPECT_EQ(t[17], "<table width=\"70%\" height=\"{{GIFTableName}}\" align=\"center\">");
  EXPECT_EQ(t[18], "    <tr><td align=\"center\"><img src=\"file:///{{GIFName}}\"></td></tr>");
  EXPECT_EQ(t[23], "        <td class=\"content\">{{GIFName}}</td>");
  EXPECT_EQ(t[31], "        <td class=\"content\">{{GIFWidth}}  pixels</td>");
  EXPECT_EQ(t[35], "        <td class=\"content\">{{GIFHeight}} Pixels</td>");
  EXPECT_EQ(t[39], "        <td class=\"content\">{{GIFLoops}} times  (0 means loop forever)</td>");
  EXPECT_EQ(t[46], "");
  EXPECT_EQ(t[48], "</html>");
}

// A known image through MakeGIFPreview: the page on disk is the template with exactly the
// listed lines filled in.
TEST(MakeGIFPreview, WritesTheFilledTemplateIntoTheTemporaryFolderAndOpensIt) {
  ScratchDir temp("gifbuild-tmp");
  ScratchDir out;
  // The page's folder is made under TMPDIR, so pointing it at a scratch folder keeps the test's
  // pages out of the real temporary folder.
  ScopedEnv tmpdir("TMPDIR", temp.Path().string());
  ScopedEnv all("LC_ALL", "C");

  TSkGIF gif;
  AddHandmadeFrame(*gif.FGIFImg, 12, 8);
  AddHandmadeFrame(*gif.FGIFImg, 12, 8);
  gif.GIFFileName = out / "clip.gif";
  gif.GIFWidth = 12;
  gif.GIFHeight = 8;
  gif.Loops = 3;
  FakeOpener fake;
  gif.Opener = fake.Opener();
  gif.MakeGIFPreview();

  const std::string page = temp / (PrivateFolder() + "/GIF-Preview.html");
  // The opener is asked exactly once, and with the page's full path, not the GIF's.
  ASSERT_EQ(fake.Paths, std::vector<std::string>{page});
  // Only the private folder is created in the temporary folder; no other files are left behind
  // beside it.
  EXPECT_EQ(temp.Entries(), std::vector<std::string>{PrivateFolder()});
  const std::vector<std::string> lines = PageLines(ReadText(page));
  ASSERT_EQ(lines.size(), 49u);

  std::vector<std::string> expected = PreviewTemplate();
  // The table height is the image height plus 30: 8 + 30 gives 38 here, and 480 + 30 gives 510
  // below.
  expected[17] = "<table width=\"70%\" height=\"38\" align=\"center\">";
  expected[18] = "    <tr><td align=\"center\"><img src=\"file://" + gif.GIFFileName + "\"></td></tr>";
  expected[23] = "        <td class=\"content\">" + gif.GIFFileName + "</td>";
  expected[27] = "        <td class=\"content\">0 KB</td>";
  expected[31] = "        <td class=\"content\">12  pixels</td>";
  expected[35] = "        <td class=\"content\">8 Pixels</td>";
  expected[39] = "        <td class=\"content\">3 times  (0 means loop forever)</td>";
  // The two hand-made frames give a frame count of 2.
  expected[43] = "        <td class=\"content\">2</td>";
  for (std::size_t i = 0; i < 49; ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
}

// With frames written as what they change, the page tells of the file as written: five still
// frames became one, and the size is that of the file saved.
TEST(MakeGIFPreview, AnOptimizedImageShowsTheFramesAndSizeOfTheFileWritten) {
  ScratchDir temp("gifbuild-tmp");
  ScratchDir out;
  ScopedEnv tmpdir("TMPDIR", temp.Path().string());
  ScopedEnv all("LC_ALL", "C");

  TSkGIF gif;
  gif.Optimize = true;
  gif.ReduceAhead = true;
  gif.Delay = 100;
  gif.GIFFileName = out / "still.gif";
  for (int k = 0; k < 5; ++k) {
    TBitmap b(300, 200, TPixelFormat::pfDevice);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x) b.SetPixel(x, y, RGBColor(std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y)));
    gif.AddFrame(std::move(b));
  }
  // The file is saved before the preview is made, so there is a file on disk whose size the page
  // can report.
  gif.SaveToDisk();
  FakeOpener fake;
  gif.Opener = fake.Opener();
  gif.MakeGIFPreview();

  const std::vector<std::string> lines = PageLines(ReadText(temp / (PrivateFolder() + "/GIF-Preview.html")));
  ASSERT_EQ(lines.size(), 49u);
  // The expected size is formatted from the file's actual size with default separators, so the
  // page must report the saved file and not an estimate.
  const auto bytes = std::int64_t(std::filesystem::file_size(gif.GIFFileName));
  EXPECT_EQ(lines[27], "        <td class=\"content\">" + FormatGIFSize(bytes, TNumberSeparators{}) + "</td>");
  // Five identical frames written with Optimize merge into a single frame, and the page counts the
  // frames as written.
  EXPECT_EQ(lines[43], "        <td class=\"content\">1</td>");
}

TEST(MakeGIFPreview, ASecondPreviewReplacesTheFirstPage) {
  ScratchDir temp("gifbuild-tmp");
  ScopedEnv tmpdir("TMPDIR", temp.Path().string());
  TSkGIF gif;
  AddHandmadeFrame(*gif.FGIFImg, 4, 4);
  // The GIF need not exist: the page is written from the builder's fields alone.
  gif.GIFFileName = "/videos/first.gif";
  gif.GIFHeight = 480;
  gif.Loops = 0;
  FakeOpener fake;
  gif.Opener = fake.Opener();
  gif.MakeGIFPreview();
  const std::string page = temp / (PrivateFolder() + "/GIF-Preview.html");
  std::vector<std::string> first = PageLines(ReadText(page));
  ASSERT_EQ(first.size(), 49u);
  EXPECT_EQ(first[17], "<table width=\"70%\" height=\"510\" align=\"center\">");
  EXPECT_EQ(first[39], "        <td class=\"content\">0 times  (0 means loop forever)</td>");

  gif.GIFFileName = "/videos/second.gif";
  gif.Loops = 7;
  gif.MakeGIFPreview();
  std::vector<std::string> second = PageLines(ReadText(page));
  ASSERT_EQ(second.size(), 49u);
  EXPECT_EQ(second[23], "        <td class=\"content\">/videos/second.gif</td>");
  EXPECT_EQ(second[39], "        <td class=\"content\">7 times  (0 means loop forever)</td>");
  // Rewriting the page leaves no second page and no stray temporary file in the private folder.
  EXPECT_EQ(temp.Entries(), std::vector<std::string>{PrivateFolder()});
  EXPECT_EQ(ScratchEntries(temp / PrivateFolder()), std::vector<std::string>{"GIF-Preview.html"});
  EXPECT_EQ(fake.Paths.size(), 2u);
}

TEST(MakeGIFPreview, APageThatCannotBeWrittenIsReportedAndNotOpened) {
  ScratchDir temp("gifbuild-tmp");
  ScopedEnv tmpdir("TMPDIR", temp.Path().string());
  // A directory at the page's name makes the write fail.
  std::filesystem::create_directories(temp / (PrivateFolder() + "/GIF-Preview.html"));
  TSkGIF gif;
  AddHandmadeFrame(*gif.FGIFImg, 4, 4);
  gif.GIFFileName = "/videos/a.gif";
  FakeOpener fake;
  gif.Opener = fake.Opener();
  // The failure comes out as EStreamError, and a page that was not written is never handed to the
  // opener.
  EXPECT_THROW(gif.MakeGIFPreview(), EStreamError);
  EXPECT_TRUE(fake.Paths.empty());
  // The obstructing directory is left as it was, and nothing new is created beside it.
  EXPECT_EQ(ScratchEntries(temp / PrivateFolder()), std::vector<std::string>{"GIF-Preview.html"});
}

// The page's folder is the user's own, closed to others; whatever another user may have put in
// the shared temporary folder is not written through.
TEST(MakeGIFPreview, ThePageGoesIntoAPrivateFolderAndNeverThroughALink) {
  namespace fs = std::filesystem;
  // Plant prepares the temporary folder before the preview is made; Refused says whether
  // MakeGIFPreview must throw EFOpenError, with the folder's path in the message, instead of
  // writing.
  struct Case {
    std::string Name;
    std::function<void(const fs::path& folder, const fs::path& victim)> Plant;
    bool Refused;
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&, const fs::path&) {}, false},
      {"a link at the page's name",
       [](const fs::path& folder, const fs::path& victim) {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0700);
         // A link placed at the page's name must be replaced, not followed: the page ends up as a
         // plain file and the linked notes stay untouched.
         fs::create_symlink(victim, folder / "GIF-Preview.html");
       },
       false},
      {"our folder open to everyone",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0777);
       },
       false},
      {"the folder is a link",
       [](const fs::path& folder, const fs::path& victim) { fs::create_symlink(victim.parent_path(), folder); }, true},
      {"the folder is a file",
       [](const fs::path& folder, const fs::path&) { std::ofstream(folder.string()) << "x"; }, true},
  };
  // Each case gets fresh scratch folders and its own TMPDIR, so what one case plants cannot affect
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchDir temp("gifbuild-tmp");
    ScratchDir elsewhere("gifbuild-victim");
    ScopedEnv tmpdir("TMPDIR", temp.Path().string());
    const fs::path folder = temp.Path() / PrivateFolder();
    const fs::path victim = elsewhere.Path() / "notes.txt";
    std::ofstream(victim.string()) << "my notes";
    c.Plant(folder, victim);

    TSkGIF gif;
    AddHandmadeFrame(*gif.FGIFImg, 4, 4);
    gif.GIFFileName = "/videos/a.gif";
    FakeOpener fake;
    gif.Opener = fake.Opener();
    if (c.Refused) {
      try {
        gif.MakeGIFPreview();
        ADD_FAILURE() << "not refused";
      } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find(folder.string()), std::string::npos) << e.what();
      }
      EXPECT_TRUE(fake.Paths.empty());
    } else {
      gif.MakeGIFPreview();
      struct stat st {};
      // lstat, not stat, so a folder that is really a link is seen as the link itself rather than
      // its target.
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(st.st_uid, ::getuid());
      EXPECT_FALSE(fs::is_symlink(folder / "GIF-Preview.html"));
      EXPECT_EQ(PageLines(ReadText((folder / "GIF-Preview.html").string())).size(), 49u);
      EXPECT_EQ(fake.Paths, std::vector<std::string>{(folder / "GIF-Preview.html").string()});
    }
    // The checks hold in every case, refused or not: the outside file keeps its content, and
    // nothing is added beside it.
    EXPECT_EQ(ReadText(victim.string()), "my notes");
    EXPECT_EQ(ScratchEntries(elsewhere.Path().string()), std::vector<std::string>{"notes.txt"});
  }
}

// A folder of that name that another user made is not used (only root can set this up).
TEST(MakeGIFPreview, AFolderOfAnotherUserIsRefused) {
  // Giving a folder to another owner needs root, so the test is skipped when it runs as an
  // ordinary user.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  ScratchDir temp("gifbuild-tmp");
  ScopedEnv tmpdir("TMPDIR", temp.Path().string());
  const std::string folder = temp / PrivateFolder();
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  try {
    // The ownership check is made by GetPreviewDir itself, before any page is written, and the
    // message names the folder exactly.
    GetPreviewDir();
    ADD_FAILURE() << "not refused";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot use folder \"" + folder + "\". It belongs to another user");
  }
}

// Names a user may well give a clip: the picture must still resolve and the name must stay text.
TEST(FillPreviewTemplate, FileNamesBecomeAUrlForThePictureAndEscapedTextForTheTable) {
  struct Case {
    std::string Name;
    std::string Url;
    std::string Text;
  };
  // The URL percent-encodes everything but unreserved characters, working byte by byte on UTF-8 (ü
  // becomes %C3%BC); the text escapes only &, <, > and the double quote, so # and % stay as they
  // are.
  const Case cases[] = {
      {"/home/ann/My Clips/a b.gif", "file:///home/ann/My%20Clips/a%20b.gif", "/home/ann/My Clips/a b.gif"},
      {"/home/ann/Tom & Jerry.gif", "file:///home/ann/Tom%20%26%20Jerry.gif", "/home/ann/Tom &amp; Jerry.gif"},
      {"/home/ann/#1 100%.gif", "file:///home/ann/%231%20100%25.gif", "/home/ann/#1 100%.gif"},
      {"/home/ann/Bücher/Ωmega.gif", "file:///home/ann/B%C3%BCcher/%CE%A9mega.gif", "/home/ann/Bücher/Ωmega.gif"},
      {"/tmp/<b onclick=\"x\">.gif", "file:///tmp/%3Cb%20onclick%3D%22x%22%3E.gif", "/tmp/&lt;b onclick=&quot;x&quot;&gt;.gif"},
      {"/tmp/ok-_.~x.gif", "file:///tmp/ok-_.~x.gif", "/tmp/ok-_.~x.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPreviewValues v;
    v.GIFFileName = c.Name;
    auto lines = FillPreviewTemplate(PreviewTemplate(), v);
    EXPECT_EQ(lines[18], "    <tr><td align=\"center\"><img src=\"" + c.Url + "\"></td></tr>");
    EXPECT_EQ(lines[23], "        <td class=\"content\">" + c.Text + "</td>");
  }
}

TEST(FillPreviewTemplate, RelativeNamesAreShownAsStoredButLinkedByTheirAbsolutePath) {
  TPreviewValues v;
  v.GIFFileName = "clip.gif";
  // For a relative name, the link is built against the current working directory, while the table
  // shows the name as stored.
  auto lines = FillPreviewTemplate(PreviewTemplate(), v);
  EXPECT_EQ(lines[18], "    <tr><td align=\"center\"><img src=\"" + FileUrl(std::filesystem::current_path() / "clip.gif") +
                           "\"></td></tr>");
  EXPECT_EQ(lines[23], "        <td class=\"content\">clip.gif</td>");
}

TEST(FillPreviewTemplate, OnlyTheFirstPlaceholderOfEachListedLineIsReplacedAndNeverAgain) {
  std::vector<std::string> memo = PreviewTemplate();
  memo[22] = "<td>{{GIFName}}</td>";                       // not a listed line for it
  // Placeholders are matched regardless of letter case, but only the first one on a line is
  // replaced.
  memo[23] = "<td>{{gifname}} and {{GIFName}}</td>";      // letter case ignored, first only
  // Each listed line fills only its own placeholder; the width placeholder survives on the size
  // line.
  memo[27] = "<td>{{GIFSIZE}}{{GIFWidth}}</td>";          // another line's placeholder stays
  memo[43] = "<td>{{GIFTotalFrames}}{{GIFTotalFrames}}</td>";
  TPreviewValues v;
  // The replacement text contains placeholders of its own, and they are never expanded, because a
  // filled value is not searched again.
  v.GIFFileName = "/tmp/{{GIFSize}} {{GIFName}}.gif";
  v.SizeText = "3 KB";
  v.TotalFrames = 5;
  auto lines = FillPreviewTemplate(memo, v);
  EXPECT_EQ(lines[22], "<td>{{GIFName}}</td>");
  EXPECT_EQ(lines[23], "<td>/tmp/{{GIFSize}} {{GIFName}}.gif and {{GIFName}}</td>");
  EXPECT_EQ(lines[18],
            "    <tr><td align=\"center\"><img src=\"file:///tmp/%7B%7BGIFSize%7D%7D%20%7B%7BGIFName%7D%7D.gif\"></td></tr>");
  EXPECT_EQ(lines[27], "<td>3 KB{{GIFWidth}}</td>");
  EXPECT_EQ(lines[43], "<td>5{{GIFTotalFrames}}</td>");
}

TEST(PreviewPageBytes, StartWithTheByteOrderMarkAndEndEveryLineWithCrLf) {
  // Every line, the last one included, ends with CR LF, and an empty line becomes a bare CR LF
  // after the byte order mark.
  EXPECT_EQ(PreviewPageBytes({"a", "", "b"}), "\xEF\xBB\xBF" "a\r\n\r\nb\r\n");
  const std::string page = PreviewPageBytes(PreviewTemplate());
  // Writing the template and splitting it again gives back the template unchanged.
  EXPECT_EQ(PageLines(page), PreviewTemplate());
}

TEST(GetTempDir, IsTheSystemsTemporaryFolderWithASeparator) {
  ScratchDir temp("gifbuild-tmp");
  {
    ScopedEnv tmpdir("TMPDIR", temp.Path().string());
    // With or without a trailing slash in TMPDIR, the result ends in exactly one slash.
    EXPECT_EQ(GetTempDir(), temp.Path().string() + "/");
  }
  {
    ScopedEnv tmpdir("TMPDIR", temp.Path().string() + "/");
    EXPECT_EQ(GetTempDir(), temp.Path().string() + "/");
  }
  {
    // A TMPDIR that is gone: the system's default folder.
    ScopedEnv tmpdir("TMPDIR", temp.Path().string() + "/gone");
    EXPECT_EQ(GetTempDir(), "/tmp/");
  }
  // An empty choice falls back to /tmp/, just as a TMPDIR that no longer exists does.
  EXPECT_EQ(detail::ChooseTempDir(""), "/tmp/");

  const std::string app = GetAppDir();
  ASSERT_FALSE(app.empty());
  EXPECT_EQ(app.back(), '/');
  // readlink does not add a terminating NUL, so the buffer starts zeroed and at most its size
  // minus one bytes are read.
  char exe[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  // The application folder is the folder of the running executable, with a trailing slash.
  EXPECT_EQ(app, std::filesystem::path(exe).parent_path().string() + "/");
}
