#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "capture/CaptureNaming.hpp"
#include "capture/PrintOptions.hpp"
#include "foundation/FolderText.hpp"
#include "foundation/Unicode.hpp"

using namespace velmora;
using namespace std::chrono;
using Paper = PrintOptions::Paper;
using Output = PrintOptions::Output;
using Stage = PrintOptions::Stage;
using Panel = AppPreferences::Panel;

namespace {

Date utc(int y, unsigned m, unsigned d, int h, int min) {
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min);
}

// The footer's zone must not follow the process's.
class InNewYork : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "America/New_York", 1);
        tzset();
    }
    void TearDown() override {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> saved_;
};

PrintOptions paperOptions(Paper paper, bool landscape) {
    PrintOptions o;
    o.paper = paper;
    o.landscape = landscape;
    return o;
}

constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

TEST(PrintOptions, DefaultsAndPaperSizes) {
    const auto before = system_clock::now();
    const PrintOptions o;
    const auto after = system_clock::now();
    EXPECT_EQ(o.paper, Paper::a4);
    EXPECT_FALSE(o.landscape);
    EXPECT_EQ(o.marginMM, 12);
    EXPECT_TRUE(o.backgrounds);
    EXPECT_EQ(o.output, Output::both);
    EXPECT_EQ(o.dpi, 150);
    EXPECT_FALSE(o.headerFooter);
    EXPECT_GE(o.date, before);
    EXPECT_LE(o.date, after);
    EXPECT_FALSE(o.filenameStem || o.headerTitle || o.headerURL || o.metadata || o.failAfterBytes);
    EXPECT_FALSE(o.onLayout || o.willPublish || o.afterCommit || o.checkpoint || o.onPublished || o.nativeEvent ||
                 o.nativeObservation);

    const Size a4 = o.size();
    EXPECT_NEAR(a4.width, 595.2755905511811, 1e-9);
    EXPECT_NEAR(a4.height, 841.8897637795276, 1e-9);
    const Size letter = paperOptions(Paper::letter, true).size();
    EXPECT_NEAR(letter.width, 792, 1e-9);
    EXPECT_NEAR(letter.height, 612, 1e-9);
    EXPECT_NEAR(paperOptions(Paper::letter, false).size().width, 612, 1e-9);
    EXPECT_NEAR(paperOptions(Paper::a3, false).size().height, 1190.5511811023623, 1e-9);
    EXPECT_NEAR(paperOptions(Paper::b5, true).size().width, 728.503937007874, 1e-9);
}

TEST(PrintOptions, RawValuesAreExact) {
    std::vector<std::string> papers, outputs, stages, names;
    for (Paper p : PrintOptions::allPapers) papers.emplace_back(rawValue(p));
    for (Output o : PrintOptions::allOutputs) {
        outputs.emplace_back(rawValue(o));
        names.emplace_back(displayName(o));
    }
    for (Stage s : PrintOptions::allStages) {
        stages.emplace_back(rawValue(s));
        EXPECT_EQ(fromRaw<Stage>(rawValue(s)), s);
        EXPECT_FALSE(displayName(s).empty());
    }
    EXPECT_EQ(papers, (std::vector<std::string>{"A4", "A3", "JIS B5", "Letter"}));
    EXPECT_EQ(outputs, (std::vector<std::string>{"pdf", "png", "both"}));
    EXPECT_EQ(names, (std::vector<std::string>{"PDF", "PNG", "PDF + PNG"}));
    EXPECT_EQ(stages, (std::vector<std::string>{"beforePrint", "printing", "afterPrint", "rasterizing",
                                                "beforePublish", "writing"}));
    EXPECT_EQ(displayName(Stage::rasterizing), "印刷ページのPNGを生成中");

    EXPECT_EQ(fromRaw<Paper>("JIS B5"), Paper::b5);
    EXPECT_EQ(fromRaw<Paper>("Letter"), Paper::letter);
    EXPECT_FALSE(fromRaw<Paper>("B5"));
    EXPECT_FALSE(fromRaw<Paper>("a4"));
    EXPECT_EQ(fromRaw<Output>("both"), Output::both);
    EXPECT_FALSE(fromRaw<Output>("PDF"));
    EXPECT_FALSE(fromRaw<Stage>("Printing"));
}

TEST(PrintProduct, NamesAndCounts) {
    EXPECT_EQ(PrintProduct::outputCount(0, Output::both), 1);
    EXPECT_EQ(PrintProduct::outputCount(3, Output::png), 3);
    EXPECT_EQ(PrintProduct::outputCount(3, Output::pdf), 1);
    EXPECT_EQ(PrintProduct::outputCount(3, Output::both), 4);
    EXPECT_EQ(PrintProduct::pageStem("print-page", 0), "print-page_0001");
    EXPECT_EQ(PrintProduct::pageStem("s", 9998), "s_9999");
    EXPECT_EQ(PrintProduct::pageStem("s", 9999), "s_10000");

    EXPECT_EQ(PrintProduct::safeURL(std::nullopt), "");
    EXPECT_EQ(PrintProduct::safeURL(std::string("file:///home/a/b.html")), "");
    EXPECT_EQ(PrintProduct::safeURL(std::string("ftp://example.com/a")), "");
    EXPECT_EQ(PrintProduct::safeURL(std::string("https://user:secret@example.com:8443/a/b%20c?q=1#top")),
              "https://example.com:8443/a/b%20c");
}

TEST_F(InNewYork, FooterDateIsTokyoWallClock) {
    EXPECT_EQ(PrintProduct::footerDate(utc(2026, 5, 1, 0, 30)), "2026/05/01 09:30");
    EXPECT_EQ(PrintProduct::footerDate(utc(2026, 12, 31, 15, 5)), "2027/01/01 00:05");
}

TEST_F(InNewYork, SelectionBecomesOptions) {
    const Date when = utc(2026, 5, 1, 0, 30);
    const PrintSelection selection{Paper::letter, true, 0, false, true, Output::png};
    const std::string url = "https://user:pw@example.com/path?x=1#f";
    const PrintOptions o = selection.options(url, "タイトル", when);
    EXPECT_EQ(o.paper, Paper::letter);
    EXPECT_TRUE(o.landscape);
    EXPECT_EQ(o.marginMM, 0);
    EXPECT_FALSE(o.backgrounds);
    EXPECT_TRUE(o.headerFooter);
    EXPECT_EQ(o.output, Output::png);
    EXPECT_EQ(o.dpi, 150);
    EXPECT_EQ(o.filenameStem, CaptureNaming::stem(url, "タイトル", when));
    EXPECT_EQ(o.headerTitle, "タイトル");
    EXPECT_EQ(o.headerURL, "https://example.com/path");
    EXPECT_EQ(o.date, when);
    ASSERT_TRUE(o.metadata);
    EXPECT_EQ(*o.metadata, (CaptureMetadata{"https://example.com/path", "タイトル", "PNG", std::nullopt}));
    EXPECT_FALSE(o.checkpoint || o.willPublish || o.onLayout || o.failAfterBytes);

    // An address that is not kept: none in the metadata, "" in the header.
    const PrintOptions ftp = PrintSelection{}.options(std::string("ftp://example.com/a"), "t", when);
    EXPECT_EQ(ftp.headerURL, "");
    EXPECT_FALSE(ftp.metadata->url);
    EXPECT_EQ(ftp.metadata->format, "PDF + PNG");
    EXPECT_EQ(PrintSelection{}.options(std::nullopt, "t", when).headerURL, "");

    // 301 clusters, each an emoji with a combining mark: the record keeps 300,
    // the header all of them.
    std::string title;
    for (int i = 0; i < 301; ++i) title += "👍\u0301";
    const PrintOptions longTitle = PrintSelection{}.options(url, title, when);
    EXPECT_EQ(Unicode::graphemeCount(longTitle.metadata->title), 300u);
    EXPECT_EQ(longTitle.metadata->title, std::string(Unicode::prefixGraphemes(title, 300)));
    EXPECT_EQ(longTitle.headerTitle, title);

    PrintSelection other = selection;
    EXPECT_EQ(other, selection);
    other.output = Output::both;
    EXPECT_NE(other, selection);
}

TEST(PrintProduct, TheSavedSentenceSaysWhatWasWrittenAndWhere) {
    const std::filesystem::path home = "/home/hanako";
    const std::filesystem::path print = home / "Documents" / "ベルモラ" / "Print";
    // A PDF and three page PNGs, in the order they were published.
    EXPECT_EQ(PrintProduct::savedMessage({print / "記事_0001.png", print / "記事_0002.png", print / "記事_0003.png",
                                          print / "記事.pdf"},
                                         print, home),
              "PDF1件とページ画像（PNG）3枚を保存しました。保存先：ホーム/Documents/ベルモラ/Print");
    EXPECT_EQ(PrintProduct::savedMessage({print / "記事.pdf"}, print, home),
              "PDF1件を保存しました。保存先：ホーム/Documents/ベルモラ/Print");
    EXPECT_EQ(PrintProduct::savedMessage({print / "記事_0001.png", print / "記事_0002.PNG"}, print, home),
              "ページ画像（PNG）2枚を保存しました。保存先：ホーム/Documents/ベルモラ/Print");
    // Outside the home folder: the whole path.
    EXPECT_EQ(PrintProduct::savedMessage({"/media/usb/Print/a.pdf"}, "/media/usb/Print", home),
              "PDF1件を保存しました。保存先：/media/usb/Print");
    EXPECT_EQ(folderText(home, home), "ホーム");
    EXPECT_EQ(folderText("/home/hanakoX/Print", home), "/home/hanakoX/Print") << "not inside it";
    EXPECT_EQ(folderText("/home/hanako/../taro/Print", home), "/home/taro/Print");
    // A Japanese desktop's documents folder, and a home written with a
    // trailing slash: the home is named, never drawn as "~".
    EXPECT_EQ(folderText(home / "ドキュメント" / "ベルモラ", "/home/hanako/"), "ホーム/ドキュメント/ベルモラ");
    EXPECT_EQ(folderText("/home/hanako/ドキュメント", "/"), "/home/hanako/ドキュメント") << "a root home names nothing";
}

TEST(PanelRules, ColumnsAndPanelSizes) {
    EXPECT_EQ(PrintPanelLayout::columns(759.9), 1);
    EXPECT_EQ(PrintPanelLayout::columns(760), 2);
    EXPECT_EQ(PrintPanelLayout::columns(0), 1);

    using WebPanelSizing::size;
    EXPECT_EQ(size(0, 1000, Panel::right), 320);
    EXPECT_EQ(size(0, 500, Panel::right), 246);
    EXPECT_EQ(size(2000, 500, Panel::right), 246);
    EXPECT_EQ(size(10, 500, Panel::right), 246);
    EXPECT_EQ(size(500, infinity, Panel::right), 320);
    EXPECT_EQ(size(0, infinity, Panel::bottom), 180);
    EXPECT_EQ(size(0, 400, Panel::right), 196);
    EXPECT_EQ(size(1000, 1200, Panel::right), 832);
    EXPECT_EQ(size(0, 1000, Panel::bottom), 300);
    EXPECT_EQ(size(std::nan(""), 1000, Panel::bottom), 300);
    // An unmeasured length is taken as minimum plus reserve.
    EXPECT_EQ(size(0, std::nan(""), Panel::right), 320);
    EXPECT_EQ(size(999, std::nan(""), Panel::bottom), 180);
    // A pane too small for anything still gets a panel of one point.
    EXPECT_EQ(size(0, 0, Panel::right), 1);
}
