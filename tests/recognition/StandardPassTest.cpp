// The standard pass against what automatic page layout alone gets wrong:
// small images of one short line, line ends, tables and forms read column
// by column, two-column prose, and English under the default languages.
#include <algorithm>
#include <array>
#include <cctype>

#include <gtest/gtest.h>

#include "foundation/Raster.hpp"
#include "foundation/Unicode.hpp"
#include "recognition/OCREngine.hpp"
#include "recognition/engine/OCRSettings.hpp"
#include "recognition/standard/Bullets.hpp"
#include "recognition/standard/Figures.hpp"
#include "recognition/standard/Frames.hpp"
#include "recognition/standard/LatinRuns.hpp"
#include "recognition/standard/LineEnds.hpp"
#include "recognition/standard/Tables.hpp"
#include "recognition/standard/UnreadInk.hpp"
#include "support/EvaluationPages.hpp"
#include "support/RasterFiles.hpp"
#include "support/SharedFolder.hpp"
#include "support/TextPages.hpp"

using namespace velmora;

namespace {

OCRSettings withLanguages(std::vector<std::string> languages) {
    OCRSettings s;
    s.languages = std::move(languages);
    return s;
}

std::vector<std::string> readLines(const RasterImage& image, const OCRSettings& settings = OCRSettings{}) {
    const PageResult result = OCREngine::recognize(image, 1, 1, settings, [] { return false; });
    std::vector<std::string> lines;
    for (const TextRegion& r : result.regions) lines.push_back(r.text);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
    return out;
}

double errorRate(const std::string& expected, const std::string& actual) {
    return test::characterErrorRate(test::withoutWhiteSpace(expected), test::withoutWhiteSpace(actual));
}

// Where each expected line stands in the reading, by its best match; -1
// for a line read nowhere near.
std::vector<int> positions(const std::vector<std::string>& expected, const std::vector<std::string>& read) {
    std::vector<int> out;
    for (const std::string& line : expected) {
        int best = -1;
        double bestRate = 0.2;
        for (std::size_t i = 0; i < read.size(); ++i) {
            const double rate = errorRate(line, read[i]);
            if (rate <= bestRate) {
                bestRate = rate;
                best = static_cast<int>(i);
            }
        }
        out.push_back(best);
    }
    return out;
}

// Each expected line read, and after the one before it.
void expectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& read,
                   const std::vector<int>& at) {
    int previous = -1;
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_GT(at[i], previous) << lines[i] << " in\n" << joined(read);
        previous = std::max(previous, at[i]);
    }
}

// The first page of a paper: a title, an author line and a heading over an
// abstract across the page, a rule, then two columns, the text running down
// the left one and on at the top of the right one, and the page number at
// the foot. The drawn lines in reading order.
test::TextPage paperPage(bool footer = false) {
    const double pitch = 22 * 1.7;
    std::vector<test::PlacedText> items{{"文書の読み取り順序に関する覚え書き", 433, 40},
                                        {"山田花子 — 東京文書研究所", 466, 40 + pitch * 1.5},
                                        {"要旨", 598, 40 + pitch * 2.8}};
    const char* abstract[] = {"この文書は、二段組の論文の最初のページを読み取るときに、段の間の溝がページの上の方まで続いて見え",
                              "ることで要旨の行が途中で切れてしまう問題について述べます。読み取りの順序は、表題、著者、要旨、左",
                              "の段、右の段、最後にページ番号となるのが正しいものです。"};
    for (int k = 0; k < 3; ++k) items.push_back({abstract[k], 60, 40 + pitch * (3.8 + k)});
    const double rule = 40 + pitch * 7;
    // Terms at a column's left edge, their descriptions set in by two
    // characters.
    const std::vector<std::vector<std::string>> columns{
        {"update", "紙の文書を写真や読み取り機で取り込んだ画像", "から文字を起こす作業は、事務の現場で毎日の",
         "ように行われています。", "upgrade", "各行の位置を調べ、左右の段の間に縦に走る空",
         "白を見つけます。その空白をまたぐ行は段の外", "にある行として扱います。", "install",
         "段の中の行は左の段から順に読みます。右の段", "はその後に続けて読みます。"},
        {"右の段の最初の行は左の段の最後の行の続きで", "、段落の途中から始まります。", "remove",
         "この方法で読んだところ、段の順序は正しく保", "たれ、要旨の行も一続きのまま読めるようにな", "りました。",
         "purge", "見出しの位置が段ごとに違っていても、読む順", "序は変わりません。以上です。"}};
    const auto term = [](const std::string& line) { return static_cast<unsigned char>(line[0]) < 0x80; };
    double bottom = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        double y = rule + pitch * 0.8;
        for (std::size_t k = 0; k < columns[c].size(); ++k) {
            items.push_back({columns[c][k], 60 + 590.0 * static_cast<double>(c) + (term(columns[c][k]) ? 0 : 44), y});
            const bool paragraphEnds = k + 1 == columns[c].size() || term(columns[c][k + 1]);
            y += pitch * (!term(columns[c][k]) && paragraphEnds ? 1.4 : 1);
        }
        bottom = std::max(bottom, y);
    }
    items.push_back({"3", 614.5, bottom + pitch});
    // A footer at the page's foot, under the left column.
    if (footer) items.push_back({"文書研究所年報 第十二号 二〇二六年", 60, bottom + pitch * 6});
    return test::renderPlaced({.width = 1240,
                               .height = static_cast<int>(bottom + pitch * (footer ? 8 : 3)),
                               .pixelSize = 22,
                               .rules = {{60, rule, 1120, 2}}},
                              items);
}

// The page moved a pixel right and down, its edge repeated: no reader
// would see the change.
RasterImage movedByAPixel(const RasterImage& page) {
    const int w = page.width(), h = page.height(), c = page.channels();
    std::vector<uint8_t> moved(static_cast<std::size_t>(w) * h * c);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = page.pixels() + static_cast<std::ptrdiff_t>(page.rowStride()) * std::max(y - 1, 0);
        for (int x = 0; x < w; ++x) std::copy_n(row + std::max(x - 1, 0) * c, c, &moved[(static_cast<std::size_t>(y) * w + x) * c]);
    }
    return RasterImage::fromPixels(w, h, c, moved);
}

// A grey page as drawn without antialiasing: each pixel the darkest or the
// lightest about it, whichever is nearer.
RasterImage withoutGreyEdges(const RasterImage& fine) {
    const int w = fine.width(), h = fine.height(), c = fine.channels();
    std::vector<uint8_t> in(static_cast<std::size_t>(w) * h * c);
    for (int y = 0; y < h; ++y) {
        std::copy_n(fine.pixels() + static_cast<std::ptrdiff_t>(fine.rowStride()) * y, w * c, &in[std::size_t(y) * w * c]);
    }
    std::vector<uint8_t> hard = in;
    // The page is grey: its first channel tells each pixel's level.
    for (std::ptrdiff_t at = (w + 1) * c; at < static_cast<std::ptrdiff_t>(hard.size()) - (w + 1) * c; at += c) {
        int dark = 255, light = 0;
        for (int d = 0; d < 9; ++d) {
            const int v = in[at + ((d / 3 - 1) * w + d % 3 - 1) * c];
            dark = std::min(dark, v);
            light = std::max(light, v);
        }
        std::fill_n(&hard[static_cast<std::size_t>(at)], c, in[at] - dark <= light - in[at] ? dark : light);
    }
    return RasterImage::fromPixels(w, h, c, hard);
}

}  // namespace

TEST(StandardPassShortLines, SmallImagesOfOneShortLineAreReadNotEmpty) {
    int exact = 0;
    std::string misses;
    for (const test::EvaluationPage& page : test::shortLines()) {
        const std::string text = joined(readLines(page.image));
        EXPECT_FALSE(text.empty()) << page.lines.front() << " in " << page.image.width() << "x" << page.image.height();
        if (test::withoutWhiteSpace(text) == page.lines.front()) {
            exact += 1;
        } else {
            misses += page.lines.front() + " → " + text + "; ";
        }
    }
    EXPECT_GE(exact, 13) << misses;
}

TEST(StandardPassShortLines, LinesAreReadToTheirLastCharacter) {
    for (const test::EvaluationPage& page : {test::twoLinePage(200), test::lineEndPage()}) {
        EXPECT_EQ(readLines(page.image), page.lines) << page.name;
    }
}

TEST(StandardPassTables, EachRowOfATableIsOneLineCellsLeftToRight) {
    // Softened as by a scanner, the automatic layout takes the number
    // column for vertical text.
    test::EvaluationPage page = test::tablePage(150);
    page.image = test::blurred(page.image, 1);
    const std::vector<std::string> read = readLines(page.image);
    const std::string text = joined(read);
    // Cells are separated by a tab.
    for (const char* row : {"1\t申込書の提出", "9\t納税証明書", "10\t在職証明書", "17\tその他必要な書類"}) {
        EXPECT_NE(std::find(read.begin(), read.end(), row), read.end()) << row << " in\n" << text;
    }
    const double ordered = errorRate(page.truth(), text);
    EXPECT_LE(ordered, 0.03) << text;
    EXPECT_LE(ordered, 1.5 * test::orderFreeErrorRate(page.truth(), text) + 0.005) << text;
}

TEST(StandardPassTables, FormLabelsStayWithTheirValues) {
    const test::EvaluationPage page = test::formPage(200);
    const std::vector<std::string> read = readLines(page.image);
    const std::string text = joined(read);
    // The heading first, then each label on the line of its value.
    const std::vector<int> at = positions(page.lines, read);
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ(at[i], static_cast<int>(i)) << page.lines[i] << " in\n" << text;
    }
    EXPECT_LE(errorRate(page.truth(), text), 0.04) << text;
}

TEST(StandardPassTables, TwoColumnProseKeepsColumnOrder) {
    const test::EvaluationPage page = test::twoColumnPage(150);
    const std::vector<std::string> read = readLines(page.image);
    const std::vector<int> at = positions(page.lines, read);
    // Every drawn line is read, and the left column comes first, line by
    // line down the page, although both columns share their baselines. (A
    // lone full stop wrapped onto a line of its own is too short to place.)
    int previous = -1;
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (Unicode::scalars(page.lines[i]).size() < 4) continue;
        EXPECT_GT(at[i], previous) << page.lines[i] << " in\n" << joined(read);
        previous = at[i];
    }
    EXPECT_LE(errorRate(page.truth(), joined(read)), 0.02);
}

TEST(StandardPassLists, NumbersOfATableOfContentsStayBeforeTheirEntries) {
    // Set close line under line, the column of numbers (and the heading
    // over it) is taken for vertical text.
    test::TextLayout layout;
    layout.width = 1300;
    layout.height = 560;
    layout.pixelSize = 34;
    layout.lineAdvance = 1.25;
    layout.family = "IPAMincho";
    const std::vector<std::string> lines{"目次", "2.1.  Debian パッケージビルドのワークフロー", "2.2.  プログラムの選定",
                                         "2.3.  プログラムの入手と検証", "2.4.  単純なビルドシステム",
                                         "2.5.  パッケージ名とバージョン", "2.6.  最初のノンネイティブ Debian パッケージ"};
    const std::vector<std::string> read = readLines(test::renderLines(layout, lines).image);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string entry = test::withoutWhiteSpace(lines[i]);
        EXPECT_NE(std::find_if(read.begin(), read.end(),
                               [&](const std::string& l) { return test::withoutWhiteSpace(l) == entry; }),
                  read.end())
            << lines[i] << " in\n" << joined(read);
    }
    EXPECT_EQ(read.front(), "目次") << joined(read);
}

TEST(StandardPassLanguages, EnglishReadsUnderTheDefaultPairAsUnderEnglishFirst) {
    const test::EvaluationPage page = test::englishPage(150);
    const double defaults = errorRate(page.truth(), joined(readLines(page.image)));
    const double englishFirst =
        errorRate(page.truth(), joined(readLines(page.image, withLanguages({"en-US", "ja-JP"}))));
    EXPECT_LE(defaults, 1.2 * englishFirst + 0.002);
    EXPECT_LE(defaults, 0.005);
}

TEST(StandardPassLanguages, MixedPageReadsEachLanguageWithItsModel) {
    const test::EvaluationPage page = test::mixedPage(200);
    const std::string defaults = joined(readLines(page.image));
    const std::string japaneseOnly = joined(readLines(page.image, withLanguages({"ja-JP"})));
    const std::string englishFirst = joined(readLines(page.image, withLanguages({"en-US", "ja-JP"})));
    const std::string truth = page.truth();
    const double japanese = test::characterErrorRate(test::japanesePart(truth), test::japanesePart(defaults));
    EXPECT_LE(japanese,
              1.1 * test::characterErrorRate(test::japanesePart(truth), test::japanesePart(japaneseOnly)) + 0.003);
    // The English paragraphs read as English first reads them, not as the
    // Japanese model's guesses at Latin letters.
    const double english = test::characterErrorRate(test::latinPart(truth), test::latinPart(defaults));
    EXPECT_LE(english, 1.2 * test::characterErrorRate(test::latinPart(truth), test::latinPart(englishFirst)) + 0.003)
        << defaults;
    // With English first, the Japanese lines are read by the Japanese model.
    EXPECT_LE(test::characterErrorRate(test::japanesePart(truth), test::japanesePart(englishFirst)), 0.05)
        << englishFirst;
}

TEST(StandardPassLanguages, JapaneseBracketsAndColonsAreReadFullWidthAndEnglishOnesHalfWidth) {
    // The recogniser prints （）： as ( ) :, and the wave dash of a range as
    // a lookalike, whatever the page has.
    const std::vector<std::string> lines{
        "■受付：5月14日（水）9:30〜16:00",
        "会場：市民会館（2階）、参加費500円",
        "Open daily (since 2027): 10:00 to 18:00",
        "See https://hall.example.jp/info for more.",
    };
    const test::TextPage page = test::renderLines({.width = 1100, .height = 330, .pixelSize = 30}, lines);
    const std::vector<std::string> read = readLines(page.image);
    const std::string text = joined(read);
    ASSERT_EQ(read.size(), lines.size()) << text;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].find_first_of("()"), std::string::npos) << read[i];
        EXPECT_LE(errorRate(lines[i], read[i]), 0.1) << read[i];
    }
    EXPECT_NE(read[0].find("：5月14日（水）9:30〜16:00"), std::string::npos) << read[0];
    EXPECT_NE(read[1].find("（2階）"), std::string::npos) << read[1];
    EXPECT_NE(read[2].find("(since 2027): 10:00"), std::string::npos) << read[2];
    EXPECT_NE(read[3].find("https://"), std::string::npos) << read[3];
    for (std::size_t i = 2; i < 4; ++i) EXPECT_EQ(read[i].find_first_of("（）：〜"), std::string::npos) << read[i];
}

TEST(StandardPassLanguages, FiguresInAProportionalFaceDoNotMakeItsBracketsHalfWidth) {
    // Amounts and rates are set at one step in a proportional face too; a
    // full-width bracket around a Latin word, whose word is too short to
    // show its face's step, was taken for a spaced half-width one.
    const std::vector<std::string> lines{
        "予算執行額 186,400,000円 計画 205,000,000円",
        "出荷ミス率 0.42% から 0.08% 稼働率 87.5% 2026年",
        "自動倉庫（AS/RS）の据付が完了しました",
        "現場説明会を 6 回開催、延べ 3105 名が参加 1234567",
    };
    const test::TextPage page = test::renderLines({.width = 1000, .height = 360, .pixelSize = 28}, lines);
    const std::vector<std::string> read = readLines(page.image);
    ASSERT_EQ(read.size(), lines.size()) << joined(read);
    EXPECT_NE(read[2].find("（AS/RS）"), std::string::npos) << read[2];
}

TEST(StandardPassTables, BracketsInARuledTableAreAsWideAsTheCellPrintsThem) {
    // The grid is one piece of ink about every cell, which stood beside
    // each bracket as if touching it; and the blank between a bracket
    // closing a cell and the cell's rule is the cell's margin.
    test::TextLayout l{.width = 1000, .height = 250, .pixelSize = 24};
    const std::vector<std::vector<std::string>> rows{{"4月5日(月)", "製品知識（計量機器）", "品質保証部"},
                                                     {"4月6日(火)", "工場見学（厚木工場）", "製造部"},
                                                     {"4月7日(水)", "原価計算（基礎編）", "経理課"}};
    const std::vector<double> stops{20, 220, 600, 900};
    std::vector<test::PlacedText> cells;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The dates flush right, more than a bracket's blank from the rule.
        cells.push_back({rows[r][0], stops[1] - 28, 30 + 60.0 * r, true});
        for (std::size_t c = 1; c < rows[r].size(); ++c) cells.push_back({rows[r][c], stops[c] + 10, 30 + 60.0 * r});
    }
    for (double x : stops) l.rules.push_back(Rect{x, 20, 2, 180});
    for (int r = 0; r <= 3; ++r) l.rules.push_back(Rect{20, 20 + 60.0 * r, 882, 2});
    const std::vector<std::string> read = readLines(test::renderPlaced(l, cells).image);
    ASSERT_EQ(read.size(), rows.size()) << joined(read);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string row = test::withoutWhiteSpace(read[r]);
        for (std::size_t c = 0; c < 2; ++c) EXPECT_NE(row.find(rows[r][c]), std::string::npos) << rows[r][c] << " in " << read[r];
    }
    // A timetable exported from an office suite, its dates set "4月5日(月)".
    VELMORA_REQUIRE_SHARED_FOLDER(VELMORA_OCR_REAL);
    const std::string timetable = test::withoutWhiteSpace(joined(
        readLines(Raster::image(std::string(VELMORA_OCR_REAL) + "/pages/timetable_p1_umeplusp10_office300.png").image)));
    for (const char* cell : {"実施日程（2027年4月）", "4月5日(月)", "製品知識（計量機器）", "工場見学（厚木工場）"}) {
        EXPECT_NE(timetable.find(cell), std::string::npos) << cell << " in\n" << timetable;
    }
}

TEST(StandardPassLanguages, ABlackSquareMarkingAHeadingIsReadAsTheSquare) {
    // The models read ■ as a dense kanji; dense kanji stay what they are.
    const std::vector<std::string> lines{"■申込み・お問い合わせ", "■電力需要の見通し", "鬱蒼とした森に雷鳴が轟く"};
    for (const double size : {24.0, 34.0}) {
        const test::TextPage page = test::renderLines({.width = 800, .height = 300, .pixelSize = size}, lines);
        const std::vector<std::string> read = readLines(page.image);
        ASSERT_EQ(read.size(), lines.size()) << joined(read);
        EXPECT_EQ(read[0].rfind("■", 0), 0u) << read[0];
        EXPECT_EQ(read[1].rfind("■", 0), 0u) << read[1];
        EXPECT_EQ(read[2].find("■"), std::string::npos) << read[2];
        EXPECT_LE(errorRate(joined(lines), joined(read)), 0.1) << joined(read);
    }
}

namespace {

// A table set with tab stops and nothing else: no rules, no frame, the cells
// of each row left-aligned at the same four stops, rows 1.7 lines apart.
struct TabTable {
    test::TextPage page;
    std::vector<std::string> rows;  // cells joined by tabs
};

TabTable tabStopTable() {
    const std::vector<std::vector<std::string>> cells{
        {"品番", "品名", "単価", "在庫"},          {"A-101", "六角ボルト", "1,200", "35"},
        {"A-102", "平座金", "80", "410"},          {"B-230", "ナイロンナット", "96", "1,250"},
        {"C-015", "ばね座金", "45", "78"},         {"D-400", "蝶ボルト", "350", "12"},
    };
    const double size = 28;
    const std::vector<double> stops{40, 40 + 5 * size, 40 + 13 * size, 40 + 18 * size};
    std::vector<test::PlacedText> items;
    TabTable table;
    for (std::size_t r = 0; r < cells.size(); ++r) {
        std::string row;
        for (std::size_t c = 0; c < cells[r].size(); ++c) {
            items.push_back({cells[r][c], stops[c], 40 + r * 1.7 * size});
            row += (c ? "\t" : "") + cells[r][c];
        }
        table.rows.push_back(row);
    }
    table.page = test::renderPlaced({.width = 1000, .height = 420, .pixelSize = size}, items);
    return table;
}

}  // namespace

TEST(StandardPassTables, ATableOfTabStopsReadsRowByRowWithATabBetweenCells) {
    // Laid out alone, the columns are read one after another.
    const TabTable table = tabStopTable();
    const std::vector<std::string> read = readLines(table.page.image);
    const std::string text = joined(read);
    // One line per row, in order, its four cells separated by tabs (the
    // characters themselves may be misread).
    ASSERT_EQ(read.size(), table.rows.size()) << text;
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(std::count(read[i].begin(), read[i].end(), '\t'), 3) << read[i];
        EXPECT_EQ(read[i].substr(0, read[i].find('\t')), table.rows[i].substr(0, table.rows[i].find('\t')));
    }
    std::string truth;
    for (const std::string& row : table.rows) truth += row;
    EXPECT_LE(errorRate(truth, text), 0.03) << text;

    // Prose keeps its lines as they are: no gap in a line of prose is a cell.
    const test::TextPage prose = test::renderParagraphs(
        {.width = 900, .height = 300, .pixelSize = 28},
        {"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で泣いて"
         "いた事だけは記憶している。Tesseract 5.3 reads it, 2027年4月。"});
    const std::string prosed = joined(readLines(prose.image));
    EXPECT_EQ(prosed.find('\t'), std::string::npos) << prosed;
}

TEST(StandardPassTables, ATableWithAColumnOfEquallyWideCellsReadsRowByRow) {
    // Names all as wide as one another make a column that looks like a
    // column of prose, and rows spaced twice their height apart are no
    // paragraph's lines.
    const std::vector<std::vector<std::string>> cells{
        {"列車名", "始発駅", "発車", "到着", "料金"},
        {"はやかぜ81号", "港野", "6:12", "8:47", "2,730円"},
        {"はやかぜ83号", "港野", "7:40", "10:18", "2,730円"},
        {"しおさい51号", "北浜中央", "8:05", "9:52", "1,860円"},
        {"しおさい57号", "北浜中央", "9:30", "11:21", "1,860円"},
        {"やまなみ22号", "高森", "10:15", "13:04", "3,150円"},
        {"はやかぜ85号", "港野", "11:48", "14:26", "2,730円"},
        {"やまなみ24号", "高森", "13:20", "16:11", "3,150円"},
    };
    const double size = 26;
    const std::vector<double> stops{0, 8, 14, 19, 24};
    std::vector<test::PlacedText> items;
    std::vector<std::string> rows;
    for (std::size_t r = 0; r < cells.size(); ++r) {
        std::string row;
        for (std::size_t c = 0; c < cells[r].size(); ++c) {
            items.push_back({cells[r][c], 40 + stops[c] * size, 40 + r * 2.0 * size});
            row += (c ? "\t" : "") + cells[r][c];
        }
        rows.push_back(row);
    }
    const test::TextPage page = test::renderPlaced({.width = 900, .height = 520, .pixelSize = size}, items);
    const std::vector<std::string> read = readLines(page.image);
    const std::string text = joined(read);
    ASSERT_EQ(read.size(), rows.size()) << text;
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(std::count(read[i].begin(), read[i].end(), '\t'), 4) << read[i];
        EXPECT_EQ(read[i].substr(0, read[i].find('\t')), rows[i].substr(0, rows[i].find('\t'))) << text;
    }
    std::string truth;
    for (const std::string& row : rows) truth += row;
    EXPECT_LE(errorRate(truth, text), 0.03) << text;
}

TEST(StandardPassTables, AHeaderRowAboveANarrowColumnOfPricesKeepsItsTabs) {
    // Three columns in a monospaced face, the last a narrow column of prices
    // far to the right, rows two and a half lines apart: the layout reads the
    // rows whole but makes a block of its own of the header row, which stands
    // as far from the first row as the rows from one another.
    const std::vector<std::vector<std::string>> cells{
        {"品目", "仕入先", "単価(円)"},         {"鉛筆12本", "北村文具", "540"},
        {"消しゴム2個", "北村文具", "160"},     {"方眼ノート1冊", "三浦紙工", "230"},
        {"ボールペン10本", "三浦紙工", "880"},  {"定規1本", "青葉商店", "120"},
        {"のり3本", "青葉商店", "270"},         {"はさみ1丁", "谷口刃物", "1,450"},
        {"付箋1kg", "谷口刃物", "310"},         {"クリップ100個", "丸山金物", "190"},
        {"ホチキス1台", "丸山金物", "760"},     {"画用紙20枚", "山の手紙店", "420"},
        {"色鉛筆24色", "西田画材", "1,980"},    {"絵筆3本", "西田画材", "560"},
        {"封筒50枚", "山の手紙工房", "340"},    {"マスキングテープ3巻", "山の手紙店", "650"},
    };
    const std::vector<double> stops{0, 12, 20};
    for (const double size : {40.0, 46.0}) {
        std::vector<test::PlacedText> items;
        std::vector<std::string> rows;
        for (std::size_t r = 0; r < cells.size(); ++r) {
            std::string row;
            for (std::size_t c = 0; c < cells[r].size(); ++c) {
                items.push_back({cells[r][c], 40 + stops[c] * size, 40 + r * 2.5 * size});
                row += (c ? "\t" : "") + cells[r][c];
            }
            rows.push_back(row);
        }
        const int height = static_cast<int>(80 + cells.size() * 2.5 * size);
        const test::TextPage page = test::renderPlaced(
            {.width = static_cast<int>(80 + 25 * size), .height = height, .pixelSize = size,
             .family = "Noto Sans Mono CJK JP"},
            items);
        const std::vector<std::string> read = readLines(page.image);
        const std::string text = joined(read);
        ASSERT_EQ(read.size(), rows.size()) << size << "\n" << text;
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(std::count(read[i].begin(), read[i].end(), '\t'), 2) << size << ": " << read[i];
        }
        std::string truth;
        for (const std::string& row : rows) truth += row;
        EXPECT_LE(errorRate(truth, text), 0.03) << text;
    }
}

TEST(StandardPassTables, ATableOfOneCharacterCellsReadsRowByRowAtLowResolutions) {
    // Row numbers, days and marks of one character each, set with tab stops
    // at 10.5 points on pages of 150 and 200 dpi: the layout makes many
    // small blocks of the cells, and boxes of a narrow digit stand as tall
    // as a column of vertical text would.
    const std::vector<std::vector<std::string>> cells{
        {"回", "講座名", "曜日", "定員", "申込", "可否"},
        {"1", "はじめての書道", "月", "20", "18", "○"},
        {"2", "家庭の園芸", "火", "15", "15", "×"},
        {"3", "やさしい俳句", "水", "12", "7", "○"},
        {"4", "写真の基礎", "木", "20", "20", "×"},
        {"5", "地域の歴史", "金", "30", "22", "○"},
        {"6", "英会話入門", "土", "16", "16", "×"},
        {"7", "料理教室", "日", "10", "9", "○"},
        {"8", "陶芸体験", "月", "8", "8", "×"},
        {"9", "合唱の会", "火", "25", "14", "○"},
    };
    const std::vector<double> stops{0, 3, 13, 17, 21, 25};
    for (const int dpi : {150, 200}) {
        for (const std::string family : {"Noto Serif CJK JP", "Noto Sans CJK JP"}) {
            // An A4 page with margins of 20 mm, rows 1.7 lines apart, a
            // title above the table.
            const double size = 10.5 * dpi / 72, margin = 20 / 25.4 * dpi, pitch = 1.7 * 1.45 * size;
            std::vector<test::PlacedText> items{{"秋季講座の申込状況", margin, margin}};
            std::string truth = items.front().text;
            for (std::size_t r = 0; r < cells.size(); ++r) {
                for (std::size_t c = 0; c < cells[r].size(); ++c) {
                    items.push_back({cells[r][c], margin + stops[c] * size, margin + (r + 2) * pitch});
                    truth += cells[r][c];
                }
            }
            const test::TextPage page = test::renderPlaced({.width = static_cast<int>(8.27 * dpi),
                                                            .height = static_cast<int>(11.69 * dpi),
                                                            .pixelSize = size,
                                                            .family = family},
                                                           items);
            const std::vector<std::string> read = readLines(page.image);
            const std::string text = joined(read);
            SCOPED_TRACE(family + " at " + std::to_string(dpi) + " dpi");
            // Each numbered row is one line in order, its number the first
            // of its six cells.
            std::size_t previous = 0;
            for (std::size_t r = 1; r < cells.size(); ++r) {
                const auto row = std::find_if(read.begin(), read.end(), [&](const std::string& line) {
                    return line.rfind(cells[r][0] + "\t", 0) == 0 && std::count(line.begin(), line.end(), '\t') >= 4;
                });
                ASSERT_NE(row, read.end()) << "row " << r << "\n" << text;
                const auto at = static_cast<std::size_t>(row - read.begin());
                EXPECT_GT(at + 1, previous) << text;
                previous = at + 1;
            }
            // The marks are the model's own trouble (○ read as 〇 or O, × as
            // X or メ), and a row with a Latin letter in it may be read again
            // as English.
            EXPECT_LE(errorRate(truth, text), 0.2) << text;
        }
    }
}

namespace {

// The image with the rectangle painted in the colour, its black ink turned
// white and its grey edges between, as a page's coloured band or sidebar
// shows its text (in black, the negative: white text on a dark box).
RasterImage groundWithin(const RasterImage& image, const Rect& r, const std::array<uint8_t, 3>& colour) {
    const int c = image.channels();
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(image.width()) * image.height() * c);
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.pixels() + static_cast<std::size_t>(y) * image.rowStride();
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            for (int k = 0; k < c; ++k) {
                const int v = row[x * c + k];
                pixels.push_back(inside && k < 3 ? static_cast<uint8_t>(colour[k] + (255 - colour[k]) * (255 - v) / 255)
                                                 : static_cast<uint8_t>(v));
            }
        }
    }
    return RasterImage::fromPixels(image.width(), image.height(), c, pixels);
}

}  // namespace

TEST(StandardPassPolarity, WhiteTextOnADarkPageOrBoxIsRead) {
    // Screenshots of dark pages and banners: the recogniser reads a line
    // that comes out unsure again in its negative, and that second reading
    // must stay on for such lines even though ordinary lines skip it.
    const std::string text =
        "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で泣いて"
        "いた事だけは記憶している。";
    const test::TextPage page = test::renderParagraphs({.width = 900, .height = 260, .pixelSize = 28}, {text});
    const double w = page.image.width(), h = page.image.height();
    const RasterImage dark = groundWithin(page.image, {0, 0, w, h}, {0, 0, 0});
    RasterImage boxed = groundWithin(page.image, {20, 20, w - 40, h - 80}, {0, 0, 0});
    for (const auto& [name, image] : {std::pair{"dark page", dark}, std::pair{"dark box", boxed}}) {
        const std::string read = joined(readLines(image));
        EXPECT_LE(errorRate(text, read), 0.1) << name << ": " << read;
    }
}

namespace {

// The drawn page's black text in the colour of `ink` on a ground shading
// from `top` at the top to `bottom` at the foot.
RasterImage onGradient(const RasterImage& image, const std::array<int, 3>& top, const std::array<int, 3>& bottom,
                       const std::array<int, 3>& ink) {
    const int w = image.width(), h = image.height(), c = image.channels();
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = image.pixels() + static_cast<std::size_t>(y) * image.rowStride();
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k) {
                const int ground = top[k] + (bottom[k] - top[k]) * y / (h - 1);
                pixels[(static_cast<std::size_t>(y) * w + x) * 3 + k] =
                    static_cast<uint8_t>(ground + (ink[k] - ground) * (255 - row[x * c]) / 255);
            }
        }
    }
    return RasterImage::fromPixels(w, h, 3, pixels);
}

}  // namespace

TEST(StandardPassPolarity, LightTextOnAGradientIsReadFromTopToBottom) {
    // A closing slide: a ground shading from dark brown at the top to orange
    // at the foot, a title, two lines and a footer in cream. One threshold
    // parts the ground in two, and the footer stands on its lighter half.
    const std::vector<std::string> lines{"ご清聴ありがとうございました", "お問い合わせ 総務部 内線 3357",
                                         "株式会社やまびこ製作所 総務部"};
    const test::TextPage page = test::renderPlaced({.width = 1280, .height = 720, .pixelSize = 30},
                                                   {{lines[0], 330, 200}, {lines[1], 400, 380}, {lines[2], 60, 640}});
    const std::vector<std::string> read =
        readLines(onGradient(page.image, {70, 35, 20}, {235, 125, 60}, {250, 240, 215}));
    const std::vector<int> at = positions(lines, read);
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ(at[i], static_cast<int>(i)) << lines[i] << " in\n" << joined(read);
    }
    // In white on a ground shading from near white, the title stood a sixteenth of the grey scale off its ground,
    // under what printed letters must, and was lost.
    const std::vector<std::string> pale =
        readLines(onGradient(page.image, {240, 242, 244}, {230, 125, 35}, {255, 255, 255}));
    EXPECT_EQ(positions(lines, pale), (std::vector<int>{0, 1, 2})) << joined(pale);
}

TEST(StandardPassPolarity, ATitleSetLargeOnADarkGradientIsReadOnce) {
    // At 300 dpi the foot of a slide's bold title was read again, surely, as Latin letters over the title.
    const std::vector<std::string> read = readLines(onGradient(
        test::renderPlaced({.width = 4000, .height = 2250, .pixelSize = 183, .family = "IPAPGothic", .markup = true},
                           {{"<b>令和9年度 事業計画説明会</b>", 950, 797}, {"<span size=\"59%\">地域とともに、次の十年へ</span>", 1350, 1155},
                            {"<span size=\"45%\">株式会社あさひ電機 経営企画部</span>", 1378, 1719}}).image,
        {13, 26, 77}, {38, 77, 140}, {255, 255, 255}));
    EXPECT_EQ(read.size(), 3u) << joined(read);
}

TEST(StandardPassPolarity, DarkTextOnAGreyGradientIsRead) {
    // A closing slide shading from mid-grey at the top to light grey at the
    // foot, dark letters throughout: the ground's darker half was set white
    // and its lighter half left grey, which the layout took for a picture.
    const std::vector<std::string> lines{"ご清聴ありがとうございました", "ご質問は下記までお寄せください",
                                         "三陸ロジテック株式会社 推進室"};
    const test::TextPage page = test::renderPlaced({.width = 1500, .height = 844, .pixelSize = 40},
                                                   {{lines[0], 300, 230}, {lines[1], 420, 370}, {lines[2], 70, 770}});
    const std::vector<std::string> read = readLines(onGradient(page.image, {145, 145, 145}, {205, 205, 205}, {30, 30, 30}));
    const std::vector<int> at = positions(lines, read);
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], static_cast<int>(i)) << lines[i] << " in\n" << joined(read);
}

TEST(StandardPassPolarity, DarkTextOnASlideGroundBesideWhiteTextIsRead) {
    // An orange slide whose whole ground is one piece of ink at the page's
    // threshold: a white title and white items, then an item in dark grey on
    // the same ground.
    const std::vector<std::string> lines{"お客様満足度の推移", "満足と答えた方は前年より増えました",
                                         "窓口の待ち時間が課題として残ります", "次回の調査は十月に行う予定です"};
    std::vector<test::PlacedText> placed;
    for (std::size_t i = 0; i < lines.size(); ++i) placed.push_back({lines[i], 60, 40 + 150.0 * static_cast<double>(i)});
    const test::TextPage page = test::renderPlaced({.width = 1280, .height = 720, .pixelSize = 34}, placed);
    const int w = page.image.width(), h = page.image.height(), c = page.image.channels();
    const std::array<int, 3> orange{250, 170, 60};
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = page.image.pixels() + static_cast<std::size_t>(y) * page.image.rowStride();
        const int letters = y >= 450 ? 90 : 255;
        for (int x = 0; x < w * 3; ++x) {
            pixels[static_cast<std::size_t>(y) * w * 3 + x] = static_cast<uint8_t>(
                orange[x % 3] + (letters - orange[x % 3]) * (255 - row[x / 3 * c]) / 255);
        }
    }
    const std::vector<std::string> read = readLines(RasterImage::fromPixels(w, h, 3, pixels));
    const std::vector<int> found = positions(lines, read);
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_GE(found[i], 0) << lines[i] << " in\n" << joined(read);
}

TEST(StandardPassPolarity, ABoldBlackTitleOnADarkGradientIsReadWhole) {
    // A slide shading from dark green at the top to light green at the
    // foot, a bold black title, a white line under it and two cards framed
    // in black: the frames join the ground's dark half into one ground, and
    // the tiles of it the title's strokes fill took them for the ground
    // there, painting the strokes' middles out.
    const std::string title = "地域連携プロジェクト報告";
    test::TextLayout layout{.width = 1654, .height = 931, .pixelSize = 56, .markup = true};
    const auto small = [](const std::string& text) { return "<span size=\"55%\">" + text + "</span>"; };
    const RasterImage white = test::renderPlaced(layout, {{small("作業手順書を全面的に改訂した"), 100, 140}}).image;
    for (const double x : {100.0, 850.0}) {
        const std::array<Rect, 4> frame{Rect{x, 210, 700, 3}, Rect{x, 790, 700, 3}, Rect{x, 210, 3, 583},
                                        Rect{x + 697, 210, 3, 583}};
        layout.rules.insert(layout.rules.end(), frame.begin(), frame.end());
    }
    const RasterImage black = test::renderPlaced(layout, {{"<b>" + title + "</b>", 100, 40},
                                                          {small("・売上高は前期比で増加しました"), 130, 300},
                                                          {small("・年間の維持費を見込む"), 880, 300}})
                                  .image;
    const int w = black.width(), h = black.height();
    const std::array<int, 3> top{46, 125, 80}, foot{150, 215, 150};
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* b = black.pixels() + static_cast<std::size_t>(y) * black.rowStride();
        const uint8_t* l = white.pixels() + static_cast<std::size_t>(y) * white.rowStride();
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k) {
                const int ground = top[k] + (foot[k] - top[k]) * y / (h - 1);
                const int inked = ground + (20 - ground) * (255 - b[x * black.channels()]) / 255;
                pixels[(static_cast<std::size_t>(y) * w + x) * 3 + k] =
                    static_cast<uint8_t>(inked + (255 - inked) * (255 - l[x * white.channels()]) / 255);
            }
        }
    }
    const std::string read = joined(readLines(RasterImage::fromPixels(w, h, 3, pixels)));
    EXPECT_NE(read.find(title), std::string::npos) << read;
}

TEST(StandardPassPolarity, TitlesOnADarkBandAndAColouredSidebarAreReadBeforeTheTextBesideThem) {
    // A help page as a browser shows it: a white title on a dark header
    // band, white page titles on a green sidebar, black text to their right
    // on the rows of the titles.
    const std::vector<std::string> title = {"ベルモラのヘルプ"};
    const std::vector<std::string> side = {"新しいアーカイブ", "ファイルの追加", "キーボード操作"};
    const std::vector<std::string> text = {"以下の手順でアーカイブを作成します。", "ファイルを選んで追加を押します。",
                                           "保存の操作は必要ありません。"};
    std::vector<test::PlacedText> placed = {{title[0], 30, 16}};
    for (std::size_t i = 0; i < side.size(); ++i) {
        placed.push_back({side[i], 16, 100 + 50.0 * static_cast<double>(i)});
        placed.push_back({text[i], 270, 100 + 50.0 * static_cast<double>(i)});
    }
    const test::TextPage page = test::renderPlaced({.width = 900, .height = 300, .pixelSize = 22}, placed);
    const RasterImage banded = groundWithin(groundWithin(page.image, {0, 0, 900, 64}, {0x23, 0x27, 0x2e}),
                                            {0, 64, 240, 236}, {0x3a, 0x7d, 0x5c});
    const std::vector<std::string> lines = readLines(banded);
    std::vector<std::string> truth = title;
    truth.insert(truth.end(), side.begin(), side.end());
    truth.insert(truth.end(), text.begin(), text.end());
    std::string all;
    for (const std::string& t : truth) all += t;
    const std::string read = joined(lines);
    // Each line whole and on its own, in the order of the page.
    ASSERT_EQ(lines.size(), truth.size()) << read;
    for (std::size_t i = 0; i < truth.size(); ++i) EXPECT_LE(errorRate(truth[i], lines[i]), 0.15) << read;
    EXPECT_LE(errorRate(all, read), 0.05) << read;
    // At the right, a box of its own beside the text, the sidebar is read after the text.
    for (std::size_t i = 1; i < placed.size(); i += 2) placed[i].x = 676, placed[i + 1].x = 16;
    const RasterImage right = test::renderPlaced({.width = 900, .height = 300, .pixelSize = 22}, placed).image;
    const std::vector<std::string> mirrored = readLines(groundWithin(
        groundWithin(right, {0, 0, 900, 64}, {0x23, 0x27, 0x2e}), {660, 84, 240, 216}, {0x3a, 0x7d, 0x5c}));
    EXPECT_EQ(positions({text[2], side[0]}, mirrored), (std::vector<int>{3, 4})) << joined(mirrored);
}

namespace {

// A slide in navy: a title (its size in percent of the table's) and a small
// footer in white, a table's head in white on a blue band from `bandTop`,
// its rows 120 pixels apart in black on white and pale blue by turns, the
// cells' text from `textTop` down.
RasterImage tableSlide(const std::string& family, int titleSize, int bandTop, int textTop,
                       const std::vector<std::vector<std::string>>& cells) {
    std::vector<test::PlacedText> placed{
        {"<span size=\"" + std::to_string(titleSize) + "%\">導入前と導入後の比較</span>", 60, 40},
        {"<span size=\"55%\">株式会社みどり電機 業務改革推進室</span>", 60, 860}};
    for (std::size_t r = 0; r < cells.size(); ++r) {
        for (std::size_t k = 0; k < cells[r].size(); ++k) {
            placed.push_back({cells[r][k], std::array{90.0, 590.0, 1130.0}[k], textTop + 120.0 * static_cast<double>(r)});
        }
    }
    const test::TextPage page =
        test::renderPlaced({.width = 1654, .height = 931, .pixelSize = 42, .family = family, .markup = true}, placed);
    const int w = page.image.width(), h = page.image.height(), c = page.image.channels();
    // Each box's ground, with its ink: the later boxes over the earlier.
    struct Painted {
        Rect box;
        std::array<int, 3> ground, ink;
    };
    std::vector<Painted> boxes{{{0, 0, 1654, 931}, {25, 35, 60}, {255, 255, 255}},
                               {{60, double(bandTop), 1534, 120}, {40, 90, 160}, {255, 255, 255}}};
    for (std::size_t r = 1; r < cells.size(); ++r) {
        boxes.push_back({{60, bandTop + 120.0 * static_cast<double>(r), 1534, 120},
                         r % 2 ? std::array{255, 255, 255} : std::array{230, 238, 248},
                         {30, 30, 30}});
    }
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = page.image.pixels() + static_cast<std::size_t>(y) * page.image.rowStride();
        for (int x = 0; x < w; ++x) {
            const Painted* on = nullptr;
            for (const Painted& b : boxes) {
                if (x >= b.box.x && x < b.box.x + b.box.width && y >= b.box.y && y < b.box.y + b.box.height) on = &b;
            }
            for (int k = 0; k < 3; ++k) {
                pixels[(static_cast<std::size_t>(y) * w + x) * 3 + k] = static_cast<uint8_t>(
                    on->ground[k] + (on->ink[k] - on->ground[k]) * (255 - row[x * c]) / 255);
            }
        }
    }
    return RasterImage::fromPixels(w, h, 3, pixels);
}

const std::vector<std::vector<std::string>> comparison{
    {"項目", "導入前", "導入後"}, {"処理時間", "平均 45分", "平均 12分"}, {"ミスの件数", "月 18件", "月 3件"}, {"担当者", "4名", "2名"}};

}  // namespace

TEST(StandardPassPolarity, ATableOnALightPanelOfADarkSlideIsReadBetweenItsTitleAndFooter) {
    // In a Mincho face. The navy is one ground about the table; the layout
    // found only the footer on it, and a panel not quite half the slide's
    // height was taken for a light letter.
    const std::vector<std::string> lines{"導入前と導入後の比較", "項目 導入前 導入後", "処理時間 平均45分 平均12分",
                                         "ミスの件数 月18件 月3件", "担当者 4名 2名", "株式会社みどり電機 業務改革推進室"};
    const std::vector<std::string> read = readLines(tableSlide("IPAMincho", 170, 200, 215, comparison));
    std::vector<std::string> bare;
    for (const std::string& l : read) bare.push_back(test::withoutWhiteSpace(l));
    int previous = -1;
    for (const std::string& line : lines) {
        const int at = positions({test::withoutWhiteSpace(line)}, bare).front();
        EXPECT_GT(at, previous) << line << " in\n" << joined(read);
        previous = std::max(previous, at);
    }
}

TEST(StandardPassTables, ACellTheModelsLeaveOutOfARowIsReadInItsPlace) {
    // The layout takes each row of a table on a dark slide as one line, and
    // the models read its first and last cells and leave the middle one out.
    std::vector<std::vector<std::string>> cells = comparison;
    cells.push_back({"年間費用", "¥3,200,000", "¥1,850,000"});
    const std::vector<std::string> read = readLines(tableSlide("Noto Sans CJK JP", 141, 180, 216, cells));
    for (std::size_t r = 1; r < 4; ++r) {
        const auto row = std::find_if(read.begin(), read.end(), [&](const std::string& l) {
            return l.rfind(cells[r][0], 0) == 0;
        });
        ASSERT_NE(row, read.end()) << cells[r][0] << " in\n" << joined(read);
        const std::string bare = test::withoutWhiteSpace(*row);
        EXPECT_EQ(bare, test::withoutWhiteSpace(cells[r][0] + cells[r][1] + cells[r][2])) << joined(read);
    }
}

TEST(StandardPassPolarity, ColouredBoxesInARowAreReadBoxByBox) {
    // A slide's three steps, white text on boxes of three colours: the
    // grounds' page shows no edge between the boxes, and each row was read
    // across all three as a table's. Below them a footer at the left and
    // the page's number under the last box: each box went before the first
    // line below it, the last one after the footer.
    const std::vector<std::vector<std::string>> steps{{"第1段階", "2027年1月", "現状の調査", "課題の整理"},
                                                      {"第2段階", "2027年2月", "試験運用", "手順の見直し"},
                                                      {"第3段階", "2027年4月", "本番運用", "効果の測定"},
                                                      {"株式会社みどり電機 業務改革推進室", "ページ 6"}};
    std::vector<test::PlacedText> placed{{"導入までの日程", 60, 40}, {steps[3][0], 60, 860}, {steps[3][1], 1400, 860}};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < steps[k].size(); ++i) {
            placed.push_back({steps[k][i], 120 + 520.0 * static_cast<double>(k), 240 + 110.0 * static_cast<double>(i)});
        }
    }
    const test::TextPage page = test::renderPlaced({.width = 1654, .height = 931, .pixelSize = 38}, placed);
    RasterImage slide = page.image;
    const std::array<std::array<uint8_t, 3>, 3> colours{{{200, 90, 60}, {40, 120, 90}, {50, 80, 160}}};
    for (std::size_t k = 0; k < colours.size(); ++k) slide = groundWithin(slide, {60 + 520.0 * k, 200, 480, 560}, colours[k]);
    const std::vector<std::string> read = readLines(slide);
    int previous = -1;
    for (const auto& step : steps) {
        for (const std::string& line : step) {
            const int at = positions({line}, read).front();
            EXPECT_GT(at, previous) << line << " in\n" << joined(read);
            previous = std::max(previous, at);
        }
    }
}

TEST(StandardPassPolarity, SmallWhiteTextOnADarkPageIsReadAtTheSizeOfItsLetters) {
    // A page in dark colours, its text at a screen's size: the letters on
    // the ground, not the ground, tell the size to read the page at.
    const std::string text = "以下の手順でアーカイブマネージャーを使って新しいアーカイブを作成します。保存の操作は必要ありません。";
    const test::TextPage page = test::renderParagraphs({.width = 560, .height = 120, .pixelSize = 10}, {text});
    const RasterImage dark = groundWithin(page.image, {0, 0, 560, 120}, {0x1e, 0x1e, 0x1e});
    const std::string read = joined(readLines(dark));
    EXPECT_LE(errorRate(text, read), 0.1) << read;
    // A navy slide: a large bold title, the body on white cards, which size the page, a last line below them.
    const std::vector<std::string> slide{"顧客満足度調査の結果", "受注件数は前年より増えました", "窓口の待ち時間を短くします",
                                         "説明会は四月に開きます", "結果は来月に報告します"};
    const std::vector<test::PlacedText> placed{{"<span size=\"200%\"><b>" + slide[0] + "</b></span>", 100, 30},
        {slide[1], 120, 220}, {slide[2], 630, 220}, {slide[3], 1140, 220}, {slide[4], 100, 720}};
    const test::TextLayout layout{.width = 1654, .height = 931, .pixelSize = 32, .family = "IPAGothic", .markup = true};
    RasterImage cards = test::renderPlaced(layout, placed).image;
    for (const Rect& r : {Rect{0, 0, 1654, 190}, Rect{0, 650, 1654, 281}, Rect{0, 190, 100, 460},
                          Rect{560, 190, 50, 460}, Rect{1070, 190, 50, 460}, Rect{1580, 190, 74, 460}})
        cards = groundWithin(cards, r, {0x1b, 0x26, 0x5a});
    EXPECT_LE(errorRate(joined(slide), joined(readLines(cards))), 0.1) << joined(readLines(cards));
}

TEST(StandardPassPaper, TheAbstractAboveTwoColumnsIsReadWholeBeforeThem) {
    // The layout cuts the abstract's lines where the gutter below them runs
    // (at a comma's blank), and reads the pieces apart.
    const test::TextPage page = paperPage();
    std::vector<std::string> lines;
    for (const test::DrawnLine& l : page.lines) lines.push_back(l.text);
    const std::vector<std::string> read = readLines(page.image);
    const std::vector<int> at = positions(lines, read);
    int previous = -1;
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (Unicode::scalars(lines[i]).size() < 4) continue;
        EXPECT_GT(at[i], previous) << lines[i] << " in\n" << joined(read);
        previous = at[i];
    }
    EXPECT_EQ(at.front(), 0) << joined(read);
    EXPECT_EQ(read.back(), "3") << joined(read);
    EXPECT_LE(errorRate(joined(lines), joined(read)), 0.02) << joined(read);
}

TEST(StandardPassPaper, AFooterUnderTheLeftColumnIsReadAfterBothColumns) {
    const test::TextPage page = paperPage(true);
    const std::vector<std::string> read = readLines(page.image);
    ASSERT_FALSE(read.empty());
    EXPECT_LE(errorRate(page.lines.back().text, read.back()), 0.1) << joined(read);
}

// The head of an order form: the title, the form's number and date at the
// top right, then the addressee's block of two lines at the left beside the
// issuer's of five at the right, a wide blank between them, and a line
// across the page. The drawn lines in reading order.
test::TextPage formHeadPage() {
    const double pitch = 24 * 1.4;
    std::vector<test::PlacedText> items{{"発注書", 560, 30},
                                        {"発注番号 HK-3051-0042", 1130, 100, true},
                                        {"発注日 2031年3月18日", 1130, 100 + pitch, true}};
    const double top = 100 + pitch * 3.2;
    for (const char* line : {"有限会社あさひ工業 御中", "資材課 大川 智 様"}) {
        items.push_back({line, 70, top + pitch * static_cast<double>(items.size() - 3)});
    }
    int k = 0;
    for (const char* line : {"株式会社こだま商事 調達部", "〒730-0011", "広島県広島市中区基町5番44号",
                             "電話 082-555-0193", "担当 森下 里美"}) {
        items.push_back({line, 700, top + pitch * k++});
    }
    items.push_back({"以下のとおり発注いたします。納期までにご納品ください。", 70, top + pitch * 6.5});
    return test::renderPlaced({.width = 1200, .height = static_cast<int>(top + pitch * 8), .pixelSize = 24}, items);
}

TEST(StandardPassTables, BoxesSideBySideAreReadBoxByBoxBelowWhatStandsAboveThem) {
    const test::TextPage page = formHeadPage();
    std::vector<std::string> lines;
    for (const test::DrawnLine& l : page.lines) lines.push_back(l.text);
    const std::vector<std::string> read = readLines(page.image);
    const std::vector<int> at = positions(lines, read);
    int previous = -1;
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_GT(at[i], previous) << lines[i] << " in\n" << joined(read);
        previous = at[i];
    }
}

TEST(StandardPassTables, TwoFramedCardsSideBySideAreReadCardByCard) {
    // A slide comparing two years: a card at the left and one at the right,
    // each in a frame or on a fill of its own, their lines on shared rows.
    const std::vector<std::string> lines{"導入前の実績", "出荷までの平均日数は四日", "誤出荷率は前年の三倍",
                                         "導入後の見込み", "出荷までの平均日数は一日", "誤出荷率は前年の半分"};
    std::vector<test::PlacedText> items;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        items.push_back({lines[k], k < 3 ? 90.0 : 690.0, 130 + 60.0 * static_cast<double>(k % 3)});
    }
    std::vector<Rect> rules;
    for (const double left : {60.0, 660.0}) {
        for (const Rect& r : {Rect{left, 100, 540, 3}, Rect{left, 320, 540, 3}, Rect{left, 100, 3, 223},
                              Rect{left + 537, 100, 3, 223}}) {
            rules.push_back(r);
        }
    }
    const test::TextPage page =
        test::renderPlaced({.width = 1280, .height = 420, .pixelSize = 30, .rules = rules}, items);
    // The frames drawn in black, and in a light grey that no threshold
    // between the letters and the paper keeps.
    const int w = page.image.width(), h = page.image.height(), c = page.image.channels();
    std::vector<uint8_t> light(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = page.image.pixels() + static_cast<std::size_t>(y) * page.image.rowStride();
        for (int x = 0; x < w; ++x) {
            const bool rule = std::any_of(rules.begin(), rules.end(), [&](const Rect& r) {
                return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            });
            for (int k = 0; k < 3; ++k) light[(static_cast<std::size_t>(y) * w + x) * 3 + k] = rule ? 200 : row[x * c];
        }
    }
    // The cards set apart by their fills alone, no frame drawn: pale blue
    // cards on white paper, the fills taking up most of the blank between
    // the cards' letters (read as drawn and once saved as a JPEG), and white
    // cards on paper a little darker than white.
    const test::TextPage unframed = test::renderPlaced({.width = 1280, .height = 420, .pixelSize = 30}, items);
    const auto onGrounds = [&](std::array<int, 3> card, int paper) {
        std::vector<uint8_t> filled(light.size());
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = unframed.image.pixels() + static_cast<std::size_t>(y) * unframed.image.rowStride();
            for (int x = 0; x < w; ++x) {
                const bool inside = y >= 100 && y < 323 && ((x >= 60 && x < 600) || (x >= 660 && x < 1200));
                const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3;
                for (int k = 0; k < 3; ++k) {
                    filled[at + k] = static_cast<uint8_t>(row[x * c] * (inside ? card[k] : paper) / 255);
                }
            }
        }
        return RasterImage::fromPixels(w, h, 3, filled);
    };
    const RasterImage cards = onGrounds({0xd8, 0xe8, 0xf8}, 255);
    for (const RasterImage& image :
         {page.image, RasterImage::fromPixels(w, h, 3, light), cards, test::jpegged(cards, 90),
          onGrounds({255, 255, 255}, 240)}) {
        const std::vector<std::string> read = readLines(image);
        const std::vector<int> at = positions(lines, read);
        int previous = -1;
        for (std::size_t i = 0; i < at.size(); ++i) {
            EXPECT_GT(at[i], previous) << lines[i] << " in\n" << joined(read);
            previous = at[i];
        }
    }
}

TEST(StandardPassPolarity, CardsWithShortWrappedLinesOnADarkSlideAreReadCardByCard) {
    // Three white cards on a dark slide, two headed by coloured bars, their
    // items wrapped: the first card's short lines were taken for notes in a
    // margin beside the second card's rows.
    const std::vector<std::string> lines{"・在庫回転率を3.2回から4.0", "回へ改善", "・外部委託先との契約を見", "直す", "以上",
                                         "・システム移行は段階的に", "進めます", "・経費精算の締め日を毎月2", "0日に統一",
                                         "・安全点検を週1回実施する", "・紙の帳票を電子化し保管", "費用を削減",
                                         "・返品率を0.8%以下に抑え", "る", "・参加者の満足度は平均4.3"};
    std::vector<test::PlacedText> placed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        placed.push_back({lines[i], 112 + 502.0 * double(i / 5) + 12.0 * double(i % 5 % 2), 290 + 49.0 * double(i % 5)});
    }
    for (int k = 0; k < 3; ++k) placed.push_back({std::array{"体制", "主な成果", "費用の見込み"}[k], 115 + 500.0 * k, 205});
    RasterImage slide = test::renderPlaced({.width = 1654, .height = 931, .pixelSize = 22}, placed).image;
    slide = groundWithin(groundWithin(slide, {100, 190, 450, 70}, {51, 76, 140}), {600, 190, 450, 70}, {204, 102, 26});
    for (const Rect& r : {Rect{0, 0, 1654, 190}, Rect{0, 770, 1654, 161}, Rect{0, 190, 100, 580},
                          Rect{550, 190, 50, 580}, Rect{1050, 190, 50, 580}, Rect{1550, 190, 104, 580}})
        slide = groundWithin(slide, r, {0x26, 0x26, 0x26});
    const std::vector<std::string> read = readLines(slide);
    expectInOrder(lines, read, positions(lines, read));
    // The orange bar, lighter than the slide, was left grey and lost with its heading.
    EXPECT_NE(joined(read).find("主な成果"), std::string::npos) << joined(read);
}

TEST(StandardPassPolarity, ACardsHeadingOnABarOfTheSlidesColourIsReadWithItsCardAndThePageNumberLast) {
    // Two white cards on a teal slide, the second headed by a dark bar the slide's ground runs into: its heading
    // was read before the first card's items. On navy, each card headed by a bar, the headings were read as one.
    const std::vector<std::string> lines{"令和8年度 事業計画の概要", "対象者", "・研修時間は1回あたり90分です",
                                         "・在庫回転率を3.2回から4.0回へ改善", "期待される効果", "・各部署の担当者を一名ずつ選任する",
                                         "・参加者の満足度は平均4.3点でした", "18"};
    std::vector<test::PlacedText> placed{{lines[0], 110, 70}, {lines[7], 1500, 860}};
    for (int card = 0; card < 2; ++card) {
        const std::string heading = "<span size=\"125%\" weight=\"bold\">" + lines[1 + 3 * card] + "</span>";
        placed.push_back({heading, 120 + 754.0 * card, 185});
        for (int k = 1; k < 3; ++k) placed.push_back({lines[1 + 3 * card + k], 120 + 754.0 * card, 185 + 60.0 * k});
    }
    const RasterImage plain =
        test::renderPlaced({.width = 1654, .height = 931, .pixelSize = 26, .markup = true}, placed).image;
    for (const bool bars : {false, true}) {
        RasterImage slide = groundWithin(plain, {854, 170, 700, 60}, bars ? std::array<uint8_t, 3>{0xcc, 0x66, 0x1a}
                                                                          : std::array<uint8_t, 3>{0x4d, 0x4d, 0x4d});
        if (bars) slide = groundWithin(slide, {100, 170, 700, 60}, {0x4d, 0x4d, 0x4d});
        for (const Rect& r : {Rect{0, 0, 1654, 170}, Rect{0, 740, 1654, 191}, Rect{0, 170, 100, 570},
                              Rect{800, 170, 54, 570}, Rect{1554, 170, 100, 570}})
            slide = groundWithin(slide, r, bars ? std::array<uint8_t, 3>{0x0b, 0x30, 0x49}
                                                : std::array<uint8_t, 3>{0x1a, 0x73, 0x66});
        const std::vector<std::string> read = readLines(slide);
        expectInOrder(lines, read, positions(lines, read));
    }
}

TEST(StandardPassPolarity, ASlidesBlackCircleBulletsAreReadAsCirclesOnPaperAndInWhiteOnADarkGround) {
    // A slide's items headed by "●" as tall as their characters: the models read each as letters ("人@"). White on
    // navy at a slide's full size, the circles were taken for panels of paper on the ground and lost.
    const std::vector<std::string> items{"● 紙の帳票を電子化します", "● 在庫回転率を改善する", "● 返品率を0.8%以下に抑える"};
    std::vector<test::PlacedText> placed{{"<b>第3四半期 営業報告</b>", 120, 60}};
    for (std::size_t k = 0; k < items.size(); ++k) placed.push_back({items[k], 120, 200 + 90.0 * k});
    const RasterImage paper =
        test::renderPlaced({.width = 1654, .height = 931, .pixelSize = 56, .markup = true}, placed).image;
    for (const RasterImage& slide : {paper, groundWithin(paper, {0, 0, 1654, 931}, {0x0b, 0x30, 0x49})}) {
        const std::vector<std::string> read = readLines(slide);
        for (const std::string& item : items) {
            // The circle, then the item's first character: no letter read over the circle is left.
            EXPECT_TRUE(std::any_of(read.begin(), read.end(), [&](const std::string& l) {
                return test::withoutWhiteSpace(l).rfind(test::withoutWhiteSpace(item).substr(0, 6), 0) == 0 &&
                       errorRate(item, l) <= 0.1;
            })) << item << " in\n" << joined(read);
        }
    }
}

TEST(StandardPassPolarity, ACardsHeadingBesideAnotherOnABarIsReadWithItsCard) {
    // Two framed cards, the first headed in white on a dark bar, the second by a dark heading on its paper: the
    // second heading, standing above the first card's items, was read before both cards.
    const std::vector<std::string> lines{"令和8年度 事業計画の概要", "目的", "・システム移行は段階的に進めます",
                                         "・2拠点で試験運用を行う", "残る課題", "・在庫回転率を改善", "・返品率を抑える"};
    std::vector<Rect> rules;
    std::vector<test::PlacedText> placed{{"<span size=\"150%\" weight=\"bold\">" + lines[0] + "</span>", 100, 60}};
    for (int card = 0; card < 2; ++card) {
        const double left = 100 + 752.0 * card;
        rules.insert(rules.end(),
                     {{left, 190, 700, 2}, {left, 768, 700, 2}, {left, 190, 2, 580}, {left + 698, 190, 2, 580}});
        placed.push_back({"<b>" + lines[1 + 3 * card] + "</b>", left + 40, 205});
        for (int k = 1; k < 3; ++k) placed.push_back({lines[1 + 3 * card + k], left + 40, 245 + 55.0 * k});
    }
    const test::TextLayout layout{.width = 1654, .height = 931, .pixelSize = 30, .markup = true, .rules = rules};
    const RasterImage page = test::renderPlaced(layout, placed).image;
    const std::vector<std::string> read = readLines(groundWithin(page, {102, 192, 696, 70}, {0x4d, 0x4d, 0x4d}));
    expectInOrder(lines, read, positions(lines, read));
}

TEST(StandardPassTables, ThreeCardsInARowAreReadCardByCard) {
    // The cards' lines, placed from each card's left edge at the height the
    // item's index gives, and those the reading must keep in order.
    std::vector<std::string> lines;
    const auto place = [&](const std::vector<std::vector<std::string>>& cards, double left, double pitch,
                           const auto& height, bool firstHeading) {
        std::vector<test::PlacedText> placed;
        lines.clear();
        for (std::size_t c = 0; c < cards.size(); ++c) {
            for (std::size_t i = 0; i < cards[c].size(); ++i) {
                if (c + i > 0 || firstHeading) lines.push_back(cards[c][i]);
                placed.push_back({cards[c][i], left + pitch * double(c), height(i)});
            }
        }
        return placed;
    };
    // A 300 dpi slide's three white cards on navy, the first one's items
    // wrapped at heights of their own, the other two's on shared rows: the
    // first was parted from the others, whose rows were then read across
    // both cards. (The first card's heading on an orange bar is not read
    // right.)
    const std::vector<std::vector<std::string>> navyCards{
        {"改善案", "・参加者の満足度は平均4.3", "点でした", "・詳細は担当窓口までお問い", "合わせください",
         "・対象となる店舗は全国で42", "店舗"},
        {"対象者", "・作業手順書を全面的に改訂", "した", "・安全点検を週1回実施する"},
        {"実施内容", "・導入後3か月で効果を検証し", "ます", "・受注件数は前年同期比で12"}};
    const test::TextLayout navyLayout{.width = 3308, .height = 1862, .pixelSize = 50, .family = "IPAPGothic"};
    const auto navyRow = [](std::size_t i) { return i == 0 ? 350.0 : 450 + 65.0 * double(i - 1) - 5.0 * (i % 2 == 0); };
    RasterImage navy = groundWithin(test::renderPlaced(navyLayout, place(navyCards, 225, 1005, navyRow, false)).image,
                                    {200, 330, 900, 100}, {204, 102, 26});
    for (const Rect& r : {Rect{0, 0, 3308, 330}, Rect{0, 1485, 3308, 377}, Rect{0, 330, 195, 1155},
                          Rect{1105, 330, 100, 1155}, Rect{2110, 330, 100, 1155}, Rect{3115, 330, 193, 1155}})
        navy = groundWithin(navy, r, {0x0b, 0x30, 0x4b});
    const std::vector<std::string> read = readLines(navy);
    expectInOrder(lines, read, positions(lines, read));
    // Three white cards on a cream slide, a grey shadow under each one's
    // right and bottom edges, their headings well above their wrapped items
    // on shared rows: the layout made a block of each card, and their rows
    // were read across as a table's, their headings as a band before them.
    const std::vector<std::vector<std::string>> creamCards{
        {"今後の予定", "・説明会は毎月第2水曜日に", "開催します", "・申込は前日までに受付窓", "口へ提出"},
        {"対象範囲", "・新しい勤怠管理の仕組みを", "全社に展開", "・旧システムのデータは年内", "に移行します",
         "・操作手順は社内サイトに", "掲載しています"},
        {"必要な費用", "・初年度の導入費用は約320", "万円です", "・保守費用は年額で48万円", "を見込みます",
         "・研修は各部署で2回ずつ行", "います"}};
    const test::TextLayout creamLayout{.width = 1654, .height = 931, .pixelSize = 28, .family = "Noto Serif CJK JP"};
    const auto creamRow = [](std::size_t i) { return i == 0 ? 210.0 : 250 + 48.0 * double(i); };
    const RasterImage text = test::renderPlaced(creamLayout, place(creamCards, 116, 500, creamRow, true)).image;
    std::vector<uint8_t> cream(static_cast<std::size_t>(text.width()) * text.height() * 3);
    for (std::size_t i = 0; i < cream.size(); ++i) {
        const int x = int(i / 3) % text.width(), y = int(i / 3) / text.width(), k = int(i % 3);
        const int across = (x - 100) % 500, down = y - 190;
        const bool card = x >= 100 && x < 1550 && across < 450 && down >= 0 && down < 580;
        const bool shadow = !card && x >= 106 && x < 1556 && across < 456 && down >= 6 && down < 586;
        const int ground = card ? 255 : shadow ? std::array{166, 155, 133}[k] : std::array{255, 238, 204}[k];
        cream[i] = uint8_t(text.pixels()[y * text.rowStride() + x * text.channels() + k] * ground / 255);
    }
    const std::vector<std::string> onCream = readLines(RasterImage::fromPixels(text.width(), text.height(), 3, cream));
    expectInOrder(lines, onCream, positions(lines, onCream));
}

TEST(StandardPassTables, ThreeBoxesInARowAreReadBoxByBox) {
    // A slide's schedule, three pale grey boxes on white, items set two
    // lines apart: the blank that parts the first two boxes is the widest
    // on some rows and the one that parts the last two on others.
    const std::vector<std::vector<std::string>> boxes{{"第1期 4月から6月", "要件定義", "現行業務の調査", "課題の洗い出し"},
                                                      {"第2期 7月から9月", "設計と開発", "画面設計の確定", "帳票の試作"},
                                                      {"第3期 10月から12月", "導入と定着", "操作研修の実施", "本番稼働と振り返り"}};
    std::vector<test::PlacedText> placed{{"導入スケジュール", 80, 50}};
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        for (std::size_t i = 0; i < boxes[b].size(); ++i) {
            placed.push_back({boxes[b][i], 85 + 470.0 * static_cast<double>(b), 225 + 70.0 * static_cast<double>(i)});
        }
    }
    const test::TextPage page = test::renderPlaced({.width = 1500, .height = 844, .pixelSize = 31}, placed);
    const int w = page.image.width(), h = page.image.height(), c = page.image.channels();
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = page.image.pixels() + static_cast<std::size_t>(y) * page.image.rowStride();
        for (int x = 0; x < w * 3; ++x) {
            const int bx = x / 3 - 60;
            const bool filled = y >= 195 && y < 615 && bx >= 0 && bx % 470 < 445 && bx < 3 * 470;
            pixels[static_cast<std::size_t>(y) * w * 3 + x] = static_cast<uint8_t>(row[x / 3 * c] * (filled ? 240 : 255) / 255);
        }
    }
    const std::vector<std::string> read = readLines(RasterImage::fromPixels(w, h, 3, pixels));
    std::vector<std::string> lines;
    for (const auto& box : boxes) lines.insert(lines.end(), box.begin(), box.end());
    expectInOrder(lines, read, positions(lines, read));
}

TEST(StandardPassTables, ABlockFramedBesideAnAddresseesIsReadAfterItAndBeforeTheTableBelow) {
    // An application form's head at 150 dpi: its number and date at the top
    // right, the organiser's address at the left beside the event's outline
    // in a frame, their lines on rows of their own; then a heading and a
    // ruled table. The layout joined the rows of both blocks across the
    // frame, and once they were read apart, took the blocks for two
    // columns running from the number down into the table.
    const std::vector<std::string> lines{"受付番号 AP-2026-0419",
                                         "申込日 2026年12月8日",
                                         "一般社団法人 北陸中小企業経営研究会",
                                         "セミナー事務局 御中",
                                         "FAX 076-222-5081",
                                         "Mail seminar@hokuriku-keiken.example.jp",
                                         "開催概要",
                                         "日時：2027年1月22日（金） 13:30〜17:00",
                                         "会場：金沢市異業種交流プラザ 3階 大ホール",
                                         "参加費（税抜）：会員 ¥5,000／一般 ¥8,000",
                                         "定員：80名（先着順）",
                                         "申込者情報",
                                         "貴社名 株式会社 白山電子工業",
                                         "フリガナ ハクサンデンシコウギョウ",
                                         "所在地 〒920-0961 石川県金沢市香林坊二丁目4番30号"};
    const std::vector<std::array<std::string, 2>> cells{
        {"貴社名", "株式会社 白山電子工業"}, {"フリガナ", "ハクサンデンシコウギョウ"}, {"所在地", "〒920-0961 石川県金沢市香林坊二丁目4番30号"}};
    std::vector<test::PlacedText> placed{{lines[0], 1150, 193, true}, {lines[1], 1150, 223, true}};
    for (const double y : {283.0, 332.0, 364.0, 393.0}) placed.push_back({lines[placed.size()], 90, y});
    for (const double y : {293.0, 323.0, 351.0, 382.0, 412.0}) placed.push_back({lines[placed.size()], 641, y});
    placed.push_back({lines[11], 90, 468});
    for (std::size_t r = 0; r < cells.size(); ++r) {
        placed.push_back({cells[r][0], 103, 515 + 47.0 * static_cast<double>(r)});
        placed.push_back({cells[r][1], 300, 515 + 47.0 * static_cast<double>(r)});
    }
    std::vector<Rect> rules{{620, 272, 530, 2}, {620, 440, 530, 2}, {620, 272, 2, 170}, {1148, 272, 2, 170}, {90, 310, 440, 1.5}};
    for (int r = 0; r <= 3; ++r) rules.push_back({89, 502 + 47.0 * r, 1061, 2});
    for (const double x : {89.0, 280.0, 1148.0}) rules.push_back({x, 502, 2, 143});
    const test::TextPage page = test::renderPlaced(
        {.width = 1240, .height = 700, .pixelSize = 22, .family = "IPAPGothic", .rules = rules}, placed);
    // The order is in question here, not the widths of the brackets.
    const auto folded = [](std::vector<std::string> texts) {
        for (std::string& t : texts) {
            for (const auto& [wide, narrow] : {std::pair{"（", "("}, {"）", ")"}, {"：", ":"}, {"／", "/"}}) {
                for (std::size_t at = t.find(wide); at != std::string::npos; at = t.find(wide)) t.replace(at, 3, narrow);
            }
        }
        return texts;
    };
    const std::vector<std::string> read = readLines(page.image);
    expectInOrder(lines, read, positions(folded(lines), folded(read)));
}

TEST(StandardPassTables, BlocksSideBySideOnRowsOfTheirOwnAreReadBlockByBlock) {
    // A quotation's head at 150 dpi, its addressee's block and its issuer's
    // set with a table of no rules: the addressee's name is larger and
    // underlined, the issuer's lines stand closer, so that no row of one
    // meets a row of the other. The layout joined each row of one with the
    // nearest of the other and read the joins as strokes.
    const std::vector<std::string> lines{"〒231-0023",
                                         "神奈川県横浜市中区山下町74番地1",
                                         "大和マリンテック株式会社 御中",
                                         "技術部 設計課 野口 英明 様",
                                         "株式会社ハヤセ計装",
                                         "〒222-0033",
                                         "神奈川県横浜市港北区新横浜二丁目5番14号",
                                         "TEL 045-476-2290 FAX 045-476-2291",
                                         "担当：営業二課 佐伯 亮"};
    std::vector<test::PlacedText> placed{{lines[0], 110, 238},
                                         {lines[1], 110, 263},
                                         {"<span size=\"125%\" weight=\"bold\">" + lines[2] + "</span>", 110, 297},
                                         {lines[3], 110, 343},
                                         {"<span size=\"115%\" weight=\"bold\">" + lines[4] + "</span>", 665, 250}};
    for (int k = 0; k < 4; ++k) placed.push_back({lines[5 + k], 665, 282 + 26.0 * k});
    const test::TextPage page = test::renderPlaced({.width = 1240,
                                                    .height = 420,
                                                    .pixelSize = 22,
                                                    .family = "IPAMincho",
                                                    .markup = true,
                                                    .rules = {{110, 330, 512, 1.5}}},
                                                   placed);
    const std::vector<std::string> read = readLines(page.image);
    expectInOrder(lines, read, positions(lines, read));
}

TEST(StandardPassTables, AnIssuersNameBesideATableOfAFormsTermsIsReadOnce) {
    // A quotation's head: its terms' table read again over a box holding the issuer's name, garbled by the seal.
    const std::vector<std::string> terms{"件名：倉庫管理システム導入一式", "納期：ご発注後 45日", "支払条件：検収月末締め翌月末払い",
                                         "有効期限：発行日より30日間", "受渡場所：貴社札幌物流センター"};
    const std::vector<std::string> issuer{"〒060-0042", "札幌市中央区大通西八丁目2番", "TEL 011-222-7788", "担当：ソリューション部 原田 聡"};
    std::vector<test::PlacedText> placed{{"<span size=\"220%\" weight=\"bold\">見 積 書</span>", 1000, 180},
                                         {"No. E-26-0815", 2250, 345, true}, {"発行日 2026年11月18日", 2250, 415, true},
                                         {"<span foreground=\"#808080\" size=\"120%\">印</span>", 2185, 560},
                                         {"<span size=\"135%\" weight=\"bold\">北星ロジテック株式会社 御中</span>", 233, 498},
                                         {"<span size=\"110%\" weight=\"bold\">株式会社みなみ情報システム</span>", 1500, 541}};
    std::string drawn = "見積書No.E-26-0815発行日2026年11月18日印北星ロジテック株式会社御中株式会社みなみ情報システム";
    for (std::size_t k = 0; k < terms.size(); ++k) {
        const std::size_t colon = terms[k].find("：") + std::string_view("：").size();
        placed.push_back({terms[k].substr(0, colon), 233, 625 + 81.0 * static_cast<double>(k)});
        placed.push_back({terms[k].substr(colon), 542, 625 + 81.0 * static_cast<double>(k)});
        if (k < issuer.size()) placed.push_back({issuer[k], 1500, 627 + 81.0 * static_cast<double>(k)});
        drawn += terms[k] + (k < issuer.size() ? issuer[k] : "");
    }
    const test::TextLayout layout{.width = 2480, .height = 1100, .pixelSize = 44, .family = "IPAMincho", .markup = true,
                                  .rules = {{233, 573, 1017, 4}, {2142, 508, 142, 4}, {2142, 646, 142, 4},
                                            {2142, 508, 4, 142}, {2280, 508, 4, 142}}};
    const std::string read = joined(readLines(test::renderPlaced(layout, placed).image));
    const auto count = [](const std::string& text) { return Unicode::scalars(test::withoutWhiteSpace(text)).size(); };
    EXPECT_LE(count(read), count(drawn) + 2) << read;
}

TEST(StandardPassShortLines, TwoNamesInTheMarginBesideOneLineAreBothReadBeforeIt) {
    // A documented source's page: two names set apart in the left margin on
    // the row of a paragraph's first line. Moved one at a time before that
    // line, each took the other's place in turn, and the reading never ended.
    const std::vector<std::string> text{"この命令は与えられた文字列を画面の左上から順に表示します。",
                                        "表示の位置と大きさは二つの引数で指定することができます。",
                                        "引数を省略したときは直前の設定がそのまま使われます。",
                                        "戻り値は表示した文字の数で、失敗したときは負の値です。"};
    std::vector<test::PlacedText> placed;
    for (std::size_t k = 0; k < text.size(); ++k) placed.push_back({text[k], 330, 40 + 48.0 * static_cast<double>(k)});
    placed.push_back({"表示", 30, 88});
    placed.push_back({"位置", 190, 88});
    const test::TextPage page = test::renderPlaced({.width = 1500, .height = 260, .pixelSize = 24}, placed);
    const std::vector<std::string> read = readLines(page.image);
    const std::vector<int> at = positions({"表示", "位置", text[1]}, read);
    EXPECT_EQ(at, (std::vector<int>{1, 2, 3})) << joined(read);
}

TEST(StandardPassShortLines, APageNumberUnderLinesScannedAskewIsRead) {
    // Askew, the boxes of long lines grow taller than their characters, and
    // a lone digit under them is less than half as tall as they are.
    const int pixelSize = 24;
    std::vector<test::PlacedText> items;
    const std::string text = "新しい制度は来年四月から始まります。申請の手続きは窓口またはウェブサイトで受け付けます。";
    for (int k = 0; k < 6; ++k) items.push_back({text, 60, 60 + k * pixelSize * 1.8});
    items.push_back({"9", 600, 60 + 9 * pixelSize * 1.8});
    const test::TextPage page = test::renderPlaced({.width = 1240, .height = 560, .pixelSize = pixelSize}, items);
    for (double angle : {1.0, 1.5}) {
        const std::vector<std::string> read = readLines(test::rotated(page.image, angle));
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read.back(), "9") << angle << "°:\n" << joined(read);
    }
}

TEST(StandardPassShortLines, TheRowsOfAHeadingSetSolidAreEachReadWhole) {
    // Set solid, a heading's characters touch the row below: the layout
    // gives its lines boxes that run into one another (with a sliver of a
    // row as a line of its own), reads a row as garbage or leaves the last
    // one out.
    struct Heading {
        std::string family;
        int size;
        double advance;
        std::vector<std::string> rows;
    };
    const std::vector<std::string> three{"7.11. パッケージ状態の unknown、", "install、remove、purge、hold というの",
                                         "は何ですか?"};
    const std::vector<std::string> two{"7.12. パッケージを保留 (hold) しておく", "方法は?"};
    const std::string text = "こういったフラグはユーザがパッケージについてどう要求したのかを示します。";
    for (const Heading& h : {Heading{"Noto Sans CJK JP", 30, 0.9, three}, Heading{"Noto Serif CJK JP", 30, 0.9, two},
                             Heading{"Noto Serif CJK JP", 36, 0.85, two}}) {
        std::vector<test::PlacedText> items;
        for (std::size_t k = 0; k < h.rows.size(); ++k) items.push_back({h.rows[k], 40, 40 + k * h.size * h.advance});
        items.push_back({text, 40, 40 + 3.6 * h.size});
        const test::TextPage page =
            test::renderPlaced({.width = 1400, .height = 240, .pixelSize = double(h.size), .family = h.family}, items);
        const std::vector<std::string> read = readLines(page.image);
        const std::string where = h.family + " " + std::to_string(h.size) + ":\n" + joined(read);
        ASSERT_EQ(read.size(), h.rows.size() + 1) << where;
        for (std::size_t k = 0; k < h.rows.size(); ++k) EXPECT_LE(errorRate(h.rows[k], read[k]), 0.1) << where;
        EXPECT_LE(errorRate(text, read.back()), 0.05) << where;
    }
}

TEST(StandardPassPaper, ColumnsUnderAHeadingWithABarAreReadColumnByColumnWhereverTheFooterStands) {
    // A notice: a title, a heading with a bar at its left standing as near
    // the columns as their lines stand to one another, two columns of prose
    // a wide gutter apart and a footer. How far below the footer stands
    // changes how the layout makes its blocks, never the order.
    const double size = 22, pitch = size * 1.7;
    const std::vector<std::vector<std::string>> columns{
        {"本年の年末年始は、下記の期間を", "休業とさせていただきます。期間", "中の急ぎのご用件は、総務課の当",
         "番までお電話ください。休業中は", "建物の出入りができません。"},
        {"休業中に本社ビルの電気設備の点", "検を行います。点検の日は午前九", "時から午後五時まで停電となりま",
         "す。サーバー室の機器は前日まで", "に停止してください。"}};
    for (const double footerGap : {60.0, 120.0}) {
        std::vector<test::PlacedText> items{{"年末年始の休業と設備点検のお知らせ", 330, 80},
                                            {"休業期間と連絡先について", 90, 158}};
        for (std::size_t c = 0; c < columns.size(); ++c) {
            for (std::size_t k = 0; k < columns[c].size(); ++k) {
                const double x = 70 + 570.0 * static_cast<double>(c);
                items.push_back({columns[c][k], x, 220 + pitch * static_cast<double>(k)});
            }
        }
        const double footer = 220 + pitch * 5 + footerGap;
        items.push_back({"総務部 総務課 内線 2210", 70, footer});
        const test::TextPage page = test::renderPlaced(
            {.width = 1240, .height = static_cast<int>(footer + 80), .pixelSize = size, .rules = {{60, 150, 8, 44}}},
            items);
        std::vector<std::string> lines;
        for (const test::DrawnLine& l : page.lines) lines.push_back(l.text);
        const std::vector<std::string> read = readLines(page.image);
        const std::vector<int> at = positions(std::vector<std::string>(lines.begin() + 2, lines.end()), read);
        int previous = -1;
        for (std::size_t i = 0; i < at.size(); ++i) {
            EXPECT_GT(at[i], previous) << lines[i + 2] << " in\n" << joined(read);
            previous = at[i];
        }
    }
}

namespace {

// A framed table whose last column wraps over two or three lines, its short
// cells centred on their rows (as a browser prints one) or at their tops (as
// an office document sets one). The rows in reading order, cells joined by
// tabs.
std::pair<RasterImage, std::vector<std::string>> wrappedTable(bool centred) {
    const std::vector<std::vector<std::string>> rows{
        {"電源", "必須", "本体に付属する専用の", "アダプターを使用して", "ください。"},
        {"通信", "任意", "無線と有線のどちらにも", "対応しています。"},
        {"表示", "必須", "明るさは設定画面から", "五段階で変えられます。"},
        {"保存", "任意", "外部の記憶装置にも", "記録を書き出せます。"},
    };
    const double size = 28, pitch = 1.3 * size;
    std::vector<test::PlacedText> items;
    std::vector<std::string> truth;
    double top = 50;
    for (const std::vector<std::string>& row : rows) {
        const double middle = centred ? top + (row.size() - 3) * pitch / 2 : top;
        items.push_back({row[0], 50, middle});
        items.push_back({row[1], 50 + 5 * size, middle});
        std::string cells = row[0] + "\t" + row[1] + "\t";
        for (std::size_t k = 2; k < row.size(); ++k) {
            items.push_back({row[k], 50 + 9 * size, top + (k - 2) * pitch});
            cells += row[k];
        }
        truth.push_back(cells);
        top += (row.size() - 2) * pitch + 0.6 * size;
    }
    test::TextLayout layout{.width = 800, .height = static_cast<int>(top) + 60, .pixelSize = size,
                            .family = "IPAMincho"};
    layout.rules = {{30, 30, 720, 2}, {30, top + 10, 720, 2}, {30, 30, 2, top - 18}, {748, 30, 2, top - 18}};
    return {test::renderPlaced(layout, items).image, truth};
}

}  // namespace

TEST(StandardPassTables, CellsOfSeveralLinesAreReadWholeRowByRow) {
    // Laid out alone, the rows are joined across the columns, or the
    // columns read one after another.
    for (const bool centred : {true, false}) {
        const auto [smooth, truth] = wrappedTable(centred);
        // The same page drawn without antialiasing: every pixel black or white.
        std::vector<uint8_t> pixels;
        for (int y = 0; y < smooth.height(); ++y) {
            for (int x = 0; x < smooth.width() * smooth.channels(); ++x) {
                const uint8_t v = smooth.pixels()[static_cast<std::ptrdiff_t>(y) * smooth.rowStride() + x];
                pixels.push_back(v < 192 ? 0 : 255);
            }
        }
        const RasterImage aliased = RasterImage::fromPixels(smooth.width(), smooth.height(), smooth.channels(), pixels);
        for (const RasterImage* image : {&smooth, &aliased}) {
            const std::vector<std::string> read = readLines(*image);
            const std::string text = joined(read);
            ASSERT_EQ(read.size(), truth.size()) << text;
            for (std::size_t i = 0; i < read.size(); ++i) {
                EXPECT_EQ(std::count(read[i].begin(), read[i].end(), '\t'), 2) << read[i];
                EXPECT_LE(errorRate(truth[i], read[i]), 0.15) << read[i];
            }
        }
    }
}

TEST(StandardPassTables, ATablesLastRowsStayWholeWhereTheLayoutRunsThemIntoTheTextBelow) {
    // A printed manual's table of wrapped cells, and the same page moved a
    // pixel right and down: there the layout puts the last row's second
    // line in one block with the paragraph below the table.
    VELMORA_REQUIRE_SHARED_FOLDER(VELMORA_OCR_REAL);
    const RasterImage page =
        Raster::image(std::string(VELMORA_OCR_REAL) + "/pages/maint_advanced-p06_h_ipamincho_300.png").image;
    const int w = page.width(), h = page.height(), n = page.channels();
    std::vector<uint8_t> moved(static_cast<std::size_t>(w) * h * n, 255);
    for (int y = 1; y < h; ++y) {
        std::copy_n(page.pixels() + static_cast<std::ptrdiff_t>(y - 1) * page.rowStride(), (w - 1) * n,
                    moved.begin() + (static_cast<std::ptrdiff_t>(y) * w + 1) * n);
    }
    for (const RasterImage& image : {page, RasterImage::fromPixels(w, h, n, moved)}) {
        const std::vector<std::string> read = readLines(image);
        for (const std::string cell : {"プログラムのドキュメンテーションファイル", "インタープリターで実行されるプログラムファイル"}) {
            EXPECT_TRUE(std::any_of(read.begin(), read.end(), [&](const std::string& line) {
                return line.find("foreign") != std::string::npos && line.find(cell) != std::string::npos;
            })) << cell << "\n" << joined(read);
        }
    }
}

TEST(StandardPassShortLines, LinesOfAParagraphWhoseBoxesRunTogetherAreEachReadWhole) {
    // A printed manual's paragraph under a list: the layout gives its first
    // line a box over two rows and its third one a box reaching up into the
    // second, and the starts of the second and third rows were lost.
    VELMORA_REQUIRE_SHARED_FOLDER(VELMORA_OCR_REAL);
    const RasterImage page =
        Raster::image(std::string(VELMORA_OCR_REAL) + "/pages/faq_pkgbasics-p03_h_ipamincho_300.png").image;
    const std::string text = joined(readLines(page));
    for (const char* start : {"は上流の開発者により", "形式には標準化", "「19990513」と"}) {
        EXPECT_NE(text.find(start), std::string::npos) << start << "\n" << text;
    }
}

TEST(StandardPassShortLines, ASlidesSmallPageNumberBesideLargeTypeIsRead) {
    // The layout leaves the page number at the slide's foot out, and its
    // row is less than half as tall as the slide's characters.
    VELMORA_REQUIRE_SHARED_FOLDER(VELMORA_OCR_REAL);
    const RasterImage page =
        Raster::image(std::string(VELMORA_OCR_REAL) + "/pages/slides_p7-closing_umeplusp32_office300.png").image;
    const std::vector<std::string> read = readLines(page);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(test::withoutWhiteSpace(read.back()), "7/7") << joined(read);
}

TEST(StandardPassShortLines, LinesTheLayoutReadsUnsurelyAreReadAgainWhole) {
    // A page of a manual scanned at 200 dpi: the layout reads some of its
    // lines as garbage, with little confidence, where each read alone as
    // one line is read right.
    VELMORA_REQUIRE_SHARED_FOLDER(VELMORA_OCR_REAL);
    const RasterImage page =
        Raster::image(std::string(VELMORA_OCR_REAL) + "/pages/aptsecure_umepmincho9.5_scan200.jpg").image;
    const std::string text = test::withoutWhiteSpace(joined(readLines(page)));
    for (const char* line : {"安全でないことを許可する", "どのAPTクライアントでもエラー", "パッケージの新バージョン"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST(StandardPassTables, PagesMovedByAPixelGainNoStrayMarks) {
    // A shade of a dark gradient slide was read as a full stop; one of a
    // pair of a gothic face's nearly straight parentheses as an angle.
    VELMORA_REQUIRE_SHARED_FOLDER(VELMORA_OCR_REAL);
    const auto read = [](const char* name) {
        return readLines(movedByAPixel(Raster::image(std::string(VELMORA_OCR_REAL) + "/pages/" + name).image));
    };
    const std::vector<std::string> slide = read("slides_p1-title_notosans36_office300.png");
    ASSERT_FALSE(slide.empty());
    EXPECT_EQ(slide.front(), "物流センター自動化プロジェクト") << joined(slide);
    const std::string text = joined(read("timetable_p1_umeplusp10_office300.png"));
    EXPECT_EQ(text.find("⟨"), std::string::npos) << text;
    EXPECT_EQ(text.find("⟩"), std::string::npos) << text;
    EXPECT_NE(text.find("4月5日(月)"), std::string::npos) << text;
    // An extension number across a cell's border from the address the
    // layout read alone, lost when read as one line with it.
    EXPECT_NE(text.find("3,105"), std::string::npos) << text;
    // A square bullet's edge between two pixels, read as a sliver of a letter after it; and a digit before a
    // word, which the Japanese model reads joined to the word and the English one, reading the word, without it.
    const std::vector<std::string> items = read("slides_p5-issues_umeplusp28_office300.png");
    for (const char* item : {"■課題1", "■課題2WMS", "■課題3"}) {
        EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const std::string& l) {
            return test::withoutWhiteSpace(l).rfind(item, 0) == 0;
        })) << item << " in\n" << joined(items);
    }
}

TEST(StandardPassShortLines, FragmentsOfLinesReadAsLinesOfTheirOwnAreReadWithTheirRows) {
    // An invoice's bold heading, set letter-spaced: the layout reads the top
    // and the foot of 請 as lines of their own ("=主", "月").
    std::vector<test::PlacedText> items;
    for (std::size_t k = 0; k < 3; ++k) {
        items.push_back({"<b>" + std::string("請求書").substr(k * 3, 3) + "</b>", 1125 + 112.5 * static_cast<double>(k), 110});
    }
    items.push_back({"<span size=\"53%\">請求番号 SK-2026-11087</span>", 2280, 400, true});
    items.push_back({"<span size=\"53%\">株式会社ひかり食品 御中</span>", 200, 480});
    const std::vector<std::string> heading =
        readLines(test::renderPlaced({.width = 2480, .height = 600, .pixelSize = 75, .markup = true}, items).image);
    ASSERT_FALSE(heading.empty());
    EXPECT_EQ(test::withoutWhiteSpace(heading.front()), "請求書") << joined(heading);
    // An invoice saved as JPEG: the top of an address read again, inside
    // its line's box, as "YYヤヤアイ".
    VELMORA_REQUIRE_SHARED_FOLDER(VELMORA_OCR_REAL);
    const RasterImage page =
        Raster::image(std::string(VELMORA_OCR_REAL) + "/pages/invoice_p1_notosans9.5_office300.png").image;
    gchar* jpeg = nullptr;
    gsize size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(page.pixbuf(), &jpeg, &size, "jpeg", nullptr, "quality", "90", nullptr));
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(jpeg), size, nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    const RasterImage saved = RasterImage::adopt(GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader))));
    g_object_unref(loader);
    g_free(jpeg);
    const std::vector<std::string> lines = readLines(saved);
    const auto postcode = std::find(lines.begin(), lines.end(), "〒221-0056");
    ASSERT_NE(postcode, lines.end()) << joined(lines);
    ASSERT_NE(postcode + 1, lines.end());
    EXPECT_EQ(postcode[1].substr(0, std::string("神奈").size()), "神奈") << joined(lines);
    // Moved by a pixel, its heading's middle kanji left out of the line and
    // the top of the first read as a line of its own ("三圭" over "請書").
    const std::vector<std::string> moved = readLines(movedByAPixel(page));
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(test::withoutWhiteSpace(moved.front()), "請求書") << joined(moved);
}

TEST(StandardPassTables, FramedCardsWithItemsSetFarApartAreReadCardByCard) {
    // A slide's two framed cards under its title, their items set two and a
    // half lines apart behind bullets: the layout reads each row across both
    // cards as one line, and lines so far apart made no stack to part. Each
    // item is found by words the models read well.
    const int size = 75;
    const std::vector<std::string> lines{"現行システム", "受注入力は紙の伝票で行う", "在庫の照会に半日かかる", "月末の締めは三日間",
                                         "新システム", "受注はタブレットで入力", "在庫は画面ですぐ分かる", "月末の締めは当日中"};
    const std::vector<std::string> words{"現行", "紙の伝票", "半日", "三日間", "新シス", "タブレット", "画面", "当日中"};
    std::vector<test::PlacedText> items{{"<span size=\"167%\">システム刷新の比較</span>", 120, 80}};
    std::vector<Rect> rules;
    for (int card = 0; card < 2; ++card) {
        const double left = 120 + card * 1580;
        for (const Rect& r : {Rect{left, 360, 1480, 6}, Rect{left, 1474, 1480, 6}, Rect{left, 360, 6, 1120},
                              Rect{left + 1474, 360, 6, 1120}}) {
            rules.push_back(r);
        }
        for (int k = 0; k < 4; ++k) {
            const std::string& line = lines[static_cast<std::size_t>(card * 4 + k)];
            items.push_back({k == 0 ? "<span size=\"133%\">" + line + "</span>" : "● " + line, left + 60,
                             420 + k * 2.5 * size});
        }
    }
    const test::TextPage page = test::renderPlaced(
        {.width = 3308, .height = 1862, .pixelSize = size, .markup = true, .rules = rules}, items);
    const std::vector<std::string> read = readLines(page.image);
    int previous = -1;
    for (const std::string& word : words) {
        const auto at = std::find_if(read.begin(), read.end(),
                                     [&](const std::string& line) { return line.find(word) != std::string::npos; });
        ASSERT_NE(at, read.end()) << word << " in\n" << joined(read);
        EXPECT_GT(at - read.begin(), previous) << word << " in\n" << joined(read);
        previous = static_cast<int>(at - read.begin());
    }
}

TEST(StandardPassShortLines, ASlidesThinSlashBetweenPageNumbersStaysASlash) {
    // At 150 dpi the slash of a slide's "3 / 7" is thin and light, and its
    // ink falls apart into flecks; the Japanese model reads it as a 7. At
    // 300 dpi drawn without grey edges (each pixel the darkest or the
    // lightest about it, the nearer) it falls apart too, into strokes each
    // shorter than the digits.
    VELMORA_REQUIRE_SHARED_FOLDER(VELMORA_OCR_REAL);
    const std::string pages = std::string(VELMORA_OCR_REAL) + "/pages/slides_p3-progress_notosans28_office";
    for (const RasterImage& page : {Raster::image(pages + "150.png").image,
                                    withoutGreyEdges(Raster::image(pages + "300.png").image)}) {
        const std::vector<std::string> read = readLines(page);
        ASSERT_FALSE(read.empty());
        const std::string last = test::withoutWhiteSpace(read.back());
        EXPECT_EQ(last.substr(last.size() - 3), "3/7") << joined(read);
    }
}

TEST(StandardPassShortLines, PageNumbersAtThePagesFootAreReadAsNumbers) {
    // Moved by a pixel, the Japanese model read "3 / 7" as the slash alone;
    // re-encoded as JPEG, "7 / 7" so unsurely that it was left out.
    VELMORA_REQUIRE_SHARED_FOLDER(VELMORA_OCR_REAL);
    const std::string pages = std::string(VELMORA_OCR_REAL) + "/pages/slides_p";
    const std::pair<RasterImage, std::string> slides[] = {
        {movedByAPixel(Raster::image(pages + "3-progress_notosans28_office150.png").image), "3/7"},
        {test::jpegged(Raster::image(pages + "7-closing_umeplusp32_office150.png").image, 90), "7/7"},
    };
    for (const auto& [page, number] : slides) {
        const std::vector<std::string> read = readLines(page);
        ASSERT_FALSE(read.empty());
        const std::string last = test::withoutWhiteSpace(read.back());
        EXPECT_TRUE(last.ends_with(number)) << joined(read);
    }
    // In a gothic face the Japanese model read "5 / 14" as digits alone
    // ("57 8"), its slash as a digit; a number between dashes, centred
    // under the text, as a kanji between them.
    const std::pair<const char*, test::PlacedText> feet[] = {
        {"IPAGothic", {"<span size=\"60%\">5 / 14</span>", 1140, 522, true}},
        {"IPAMincho", {"<span size=\"60%\">- 12 -</span>", 570, 522}},
    };
    for (const auto& [face, number] : feet) {
        const std::vector<test::PlacedText> items{{"会議資料の概要と今後の予定について説明します", 60, 60},
                                                  {"各部門の担当者は内容を確認してください", 60, 104},
                                                  {"株式会社みどり電機 業務改革推進室", 60, 520}, number};
        const std::vector<std::string> read = readLines(
            test::renderPlaced({.width = 1200, .height = 600, .pixelSize = 22, .family = face, .markup = true}, items).image);
        ASSERT_FALSE(read.empty());
        const std::string digits = number.text.substr(number.text.find('>') + 1, number.text.rfind('<') - number.text.find('>') - 1);
        EXPECT_TRUE(test::withoutWhiteSpace(read.back()).ends_with(test::withoutWhiteSpace(digits))) << joined(read);
    }
    // A Mincho number the Japanese model reads right stays: the English
    // model reads its 5 as a 9, as surely.
    const std::vector<std::string> manual =
        readLines(Raster::image(std::string(VELMORA_OCR_REAL) + "/pages/ltjc_p035_h_haranoajimincho_300.png").image);
    ASSERT_FALSE(manual.empty());
    EXPECT_EQ(manual.back(), "35") << joined(manual);
}

TEST(StandardPassLists, AManualPageWithoutGreyEdgesKeepsItsBulletsAndParagraphEndsInPlace) {
    // Drawn without grey edges, a white bullet was read twice, with its
    // item and as a line of letters of its own; and a paragraph's last
    // line of two characters, which the layout made a block of its own, was
    // read three lines early.
    VELMORA_REQUIRE_SHARED_FOLDER(VELMORA_OCR_REAL);
    const std::vector<std::string> read = readLines(
        withoutGreyEdges(Raster::image(std::string(VELMORA_OCR_REAL) + "/pages/maint_advanced-p06_h_ipamincho_300.png").image));
    const auto end = std::find_if(read.begin(), read.end(), [](const std::string& l) { return l.ends_with("調整しま"); });
    ASSERT_NE(end, read.end()) << joined(read);
    ASSERT_NE(end + 1, read.end());
    EXPECT_EQ(end[1], "す。") << joined(read);
    for (const std::string& line : read) {
        const std::string text = test::withoutWhiteSpace(line);
        EXPECT_FALSE(text.size() <= 2 && std::all_of(text.begin(), text.end(), [](char ch) { return std::isalpha(ch); }))
            << line << " in\n" << joined(read);
    }
}

TEST(StandardPassPolarity, AShadedHeaderRowsCellsWithWhiteBordersAreEachRead) {
    // Each cell shaded, white borders between, the grid's black rules joining
    // them to the rows below: the band held no one ground and was read as a
    // row of marks, its words and the first row's quantity lost.
    test::TextLayout l{.width = 1240, .height = 330, .pixelSize = 18};
    const std::vector<double> stops{90, 255, 495, 600, 750, 945, 1065};
    const std::vector<std::string> rows{"ID", "品目", "数量", "単価", "売上金額", "前年比",
                                        "A-01", "キーボード", "103", "¥7,600", "¥782,800", "101.7%",
                                        "A-02", "トナー", "38", "¥980", "¥37,240", "93.0%"};
    std::vector<test::PlacedText> cells;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t c = i % 6;
        const bool right = c >= 2 && i >= 6;
        cells.push_back({rows[i], right ? stops[c + 1] - 9 : stops[c] + 9, 139 + 30.0 * (i / 6), right});
    }
    for (double x : stops) l.rules.push_back(Rect{x, 135, 1, 91});
    for (double y : {135, 195, 225}) l.rules.push_back(Rect{90, y, 976, 1});
    const std::string read = test::withoutWhiteSpace(
        joined(readLines(groundWithin(test::renderPlaced(l, cells).image, {90, 135, 976, 30}, {31, 56, 100}))));
    EXPECT_NE(read.find("ID品目数量単価売上金額前年比A-01キーボード103¥7,600"), std::string::npos) << read;
}

namespace {

const std::vector<std::vector<std::string>> quotedItems{
    {"品名", "数量", "単位", "単価", "金額"},
    {"LED照明器具 天井直付型", "12", "台", "￥18,500", "￥222,000"},
    {"配線工事（一式）", "1", "式", "￥96,000", "￥96,000"},
    {"調光スイッチ", "8", "個", "￥4,200", "￥33,600"},
    {"非常用照明 バッテリー内蔵", "4", "台", "￥27,800", "￥111,200"},
    {"撤去・処分費", "1", "式", "￥35,000", "￥35,000"},
    {"現場管理費", "1", "式", "￥22,000", "￥22,000"}};

// An A4 quotation at `dpi`: the addressee and the issuer side by side, the
// items in a ruled table, narrow columns of quantities and units.
RasterImage quotation(const std::string& family, double dpi,
                      const std::vector<std::vector<std::string>>& items = quotedItems) {
    const double s = dpi / 72, left = 50 * s, right = 545 * s, top = 258 * s, row = 20 * s;
    std::vector<test::PlacedText> placed{{"<span size=\"171%\">御 見 積 書</span>", 240 * s, 60 * s},
                                         {"<span size=\"114%\">株式会社 東和設備 御中</span>", left, 100 * s},
                                         {"下記のとおりお見積り申し上げます。", left, 200 * s},
                                         {"<span size=\"114%\">お見積金額（税込）</span>", left, 224 * s},
                                         {"<span size=\"133%\">￥571,780</span>", left + 150 * s, 224 * s}};
    const std::vector<std::string> issuer{"見積番号 Q-2027-0315", "発行日 2027年3月15日", "北斗電工株式会社",
                                          "〒231-0023 横浜市中区山下町4-2", "TEL 045-210-7731"};
    for (std::size_t i = 0; i < issuer.size(); ++i) {
        placed.push_back({issuer[i], right - 200 * s, (100 + 16 * static_cast<double>(i)) * s});
    }
    const std::vector<double> columns{left, left + 210 * s, left + 270 * s, left + 310 * s, left + 390 * s, right};
    std::vector<Rect> rules{{left, 118 * s, 220 * s, std::max(1.0, s / 2)}};
    for (std::size_t r = 0; r < items.size(); ++r) {
        for (std::size_t k = 0; k < 5; ++k) {
            const double at = r == 0 ? (columns[k] + columns[k + 1]) / 2 - 10 * s
                              : k == 0 ? columns[k] + 4 * s
                                       : columns[k + 1] - 4 * s;
            placed.push_back({items[r][k], at, top + static_cast<double>(r) * row + 4 * s, r > 0 && k > 0});
        }
    }
    const double width = std::max(1.0, 0.75 * s), height = static_cast<double>(items.size()) * row;
    for (std::size_t r = 0; r <= items.size(); ++r) {
        rules.push_back({left, top + static_cast<double>(r) * row, right - left, width});
    }
    for (const double x : columns) rules.push_back({x, top, width, height});
    double y = top + height + 10 * s;
    for (const auto& [label, sum] : {std::pair{"小計", "￥519,800"}, {"消費税（10%）", "￥51,980"}, {"合計", "￥571,780"}}) {
        placed.push_back({label, columns[3], y});
        placed.push_back({sum, right - 4 * s, y, true});
        y += 18 * s;
    }
    for (const char* note : {"備考", "・有効期限：発行日より30日間", "・お支払条件：月末締め翌月末払い",
                             "・工期は受注後約2週間を予定しております。"}) {
        placed.push_back({note, left, y + 14 * s});
        y += 17 * s;
    }
    return test::renderPlaced({.width = int(595 * s), .height = int(842 * s), .pixelSize = 10.5 * s,
                               .family = family, .markup = true, .rules = rules},
                              placed)
        .image;
}

}  // namespace

TEST(StandardPassTables, ShortCellsTheModelsLeaveOutOfARuledRowAreRead) {
    // Moved by a pixel, the layout took each item's row as one line and the
    // models left its unit out, a character between two rules.
    const std::string read = joined(readLines(movedByAPixel(quotation("Noto Serif CJK JP", 300))));
    for (std::size_t r = 1; r < quotedItems.size(); ++r) {
        const std::string cells = quotedItems[r][1] + quotedItems[r][2] + quotedItems[r][3];
        EXPECT_NE(test::withoutWhiteSpace(read).find(cells), std::string::npos) << cells << " in\n" << read;
    }
}

TEST(StandardPassTables, ARuleBesideACellIsNoBracket) {
    // The rule before a right-aligned quantity was read as a closing bracket.
    const std::string read = joined(readLines(quotation("IPAMincho", 300)));
    EXPECT_EQ(read.find("］"), std::string::npos) << read;
    EXPECT_EQ(read.find("]"), std::string::npos) << read;
}

TEST(StandardPassTables, AMinchoQuotationsYenAndPercentSignsAreReadAsTheSigns) {
    // The Japanese model read the yen sign as a kana and a backslash (the
    // kana stayed before the sign), and the percent sign with the bracket
    // after it as one kana or as nothing.
    const std::string read = test::withoutWhiteSpace(joined(readLines(quotation("IPAMincho", 150))));
    EXPECT_EQ(read.find("ぎ"), std::string::npos) << read;
    EXPECT_NE(read.find("消費税（10%）"), std::string::npos) << read;
    for (std::size_t r = 1; r < quotedItems.size(); ++r) {
        EXPECT_NE(read.find(quotedItems[r][3] + quotedItems[r][4]), std::string::npos) << quotedItems[r][3] << " in " << read;
    }
}

TEST(StandardPassTables, AMinchoYenSignReadAsAKanjiAndAOneReadAsABracketAreTheSignAndTheDigit) {
    // The Japanese model read the sign as 半 or 壮, a kanji of a like frame,
    // which the figures' English reading never saw; a date's 年 stays.
    const std::vector<std::vector<std::string>> items{{"品名", "数量", "単位", "単価", "金額"},
                                                      {"ノートパソコン 14型", "20", "台", "￥128,000", "￥2,560,000"},
                                                      {"液晶モニター 24型", "20", "台", "￥19,800", "￥396,000"},
                                                      {"データ移行支援", "1", "式", "￥180,000", "￥180,000"},
                                                      {"梱包・配送費 2027年4月", "1", "式", "￥15,000", "￥15,000"}};
    const std::string read = test::withoutWhiteSpace(joined(readLines(quotation("IPAPMincho", 200, items))));
    for (const char* kanji : {"半", "壮", "並", "普"}) EXPECT_EQ(read.find(kanji), std::string::npos) << read;
    EXPECT_NE(read.find("2027年4月"), std::string::npos) << read;
    std::size_t signs = 0;
    for (const std::string yen : {"¥", "￥"}) {
        for (std::size_t at = read.find(yen); at != std::string::npos; at = read.find(yen, at + 1)) ++signs;
    }
    EXPECT_EQ(signs, 2 * (items.size() - 1) + 4) << read;
    // A quantity of 1 by the rule of its cell was read as a bracket.
    EXPECT_NE(read.find("配送費2027年4月1式"), std::string::npos) << read;
}

namespace {

// A quotation's head as an office suite lays it out, the issuer's lines at
// the right half a line off the rows of the terms at the left and ending
// above them, and its ruled table of items below, amounts flush right.
const std::vector<std::string> quotationHead{
    "No. Q-2027-0518", "発行日 2027年5月18日", "東和精機株式会社 御中", "下記の通りお見積り申し上げます。",
    "件名 工作機械部品の加工", "納期 ご注文後 3週間", "支払条件 月末締め翌月末払い", "有効期限 発行日より30日間",
    "株式会社みどり製作所", "〒460-0008", "愛知県名古屋市中区栄3-5-7", "TEL 052-123-4567", "担当：小林 健一"};

// Where a suite may set the head: its text size in points, and the top and
// the pitch of the issuer's lines.
struct HeadPlaces {
    double size = 10, issuerTop = 140, issuerStep = 15;
    bool seal = false;  // a seal's square frame beside the issuer's name
};

RasterImage officeQuotation(const std::string& family, double dpi, const std::vector<std::vector<std::string>>& items,
                            double unit = 1, HeadPlaces head = {},
                            const std::vector<std::string>& lines = quotationHead,
                            const std::vector<std::string>& notes = {}) {
    const double s = dpi / 72;
    std::vector<test::PlacedText> placed{
        {"<span size=\"200%\">御 見 積 書</span>", 230 * s, 50 * s}, {lines[0], 400 * s, 90 * s},
        {lines[1], 400 * s, 106 * s}, {"<span size=\"130%\">" + lines[2] + "</span>", 50 * s, 130 * s},
        {lines[3], 50 * s, 162 * s}};
    for (int k = 0; k < 4; ++k) {
        const std::string& term = lines[4 + static_cast<std::size_t>(k)];
        const std::size_t space = term.find(' ');
        placed.push_back({term.substr(0, space), 50 * s, (190 + 16 * k) * s});
        placed.push_back({term.substr(space + 1), 115 * s, (190 + 16 * k) * s});
    }
    for (int k = 0; k < 5; ++k) {
        placed.push_back({lines[8 + static_cast<std::size_t>(k)], 360 * s, (head.issuerTop + head.issuerStep * k) * s});
    }
    const double rule = std::max(1.0, s / 2), top = 310 * s, row = 20 * s;
    const auto rows = static_cast<int>(items.size());
    std::vector<Rect> rules{{50 * s, 150 * s, 210 * s, rule}};
    if (head.seal) {
        const double x = 505 * s, y = (head.issuerTop - 5) * s, side = 32 * s;
        rules.insert(rules.end(),
                     {{x, y, side, rule}, {x, y + side, side, rule}, {x, y, rule, side}, {x + side, y, rule, side}});
        placed.push_back({"<span size=\"90%\">印</span>", 513 * s, (head.issuerTop + 3) * s});
    }
    const std::vector<double> columns{50, 80, 260, 310, 345, 420, 545};
    for (int r = 0; r < rows; ++r) {
        const std::vector<std::string>& cells = items[static_cast<std::size_t>(r)];
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const bool right = k == 2 || k >= 4;
            placed.push_back({cells[k], (right ? columns[k + 1] - 4 : columns[k] + 4) * s, top + (r * 20 + 4) * s, right});
        }
        rules.push_back({50 * s, top + r * row, 495 * s, rule});
    }
    rules.push_back({50 * s, top + rows * row, 495 * s, rule});
    for (const double x : columns) rules.push_back({x * s, top, rule, rows * row});
    for (std::size_t k = 0; k < notes.size(); ++k) {
        placed.push_back({notes[k], 50 * s, top + rows * row + (8 + 16 * static_cast<double>(k)) * s});
    }
    const test::TextLayout layout{.width = static_cast<int>(595 * s), .height = static_cast<int>((360 + 20 * rows) * s),
                                  .pixelSize = head.size * s, .family = family, .markup = true, .rules = rules,
                                  .unit = unit};
    return test::renderPlaced(layout, placed).image;
}

// A repair's items as a quotation lists them: a head row and five works
// priced in full-width yen.
const std::vector<std::vector<std::string>> repairWorks{
    {"No.", "品名", "数量", "単位", "単価", "金額"}, {"1", "現地調査費", "1", "式", "￥35,000", "￥35,000"},
    {"2", "配管部材", "12", "本", "￥4,850", "￥58,200"}, {"3", "取付工事費", "1", "式", "￥120,000", "￥120,000"},
    {"4", "試運転調整", "1", "式", "￥28,000", "￥28,000"}, {"5", "諸経費", "1", "式", "￥15,500", "￥15,500"}};

}  // namespace

TEST(StandardPassTables, AnOfficeQuotationIsReadBlockByBlockWithItsYenSigns) {
    // The layout joined a term's row with the issuer's last line, or read
    // the issuer's block among the terms; the Japanese model read a Mincho
    // yen sign before an amount as ぎ, with no backslash after it for the
    // figures' reading to take for the sign.
    using Items = std::vector<std::vector<std::string>>;
    Items parts;
    for (int r = 0; r < 6; ++r) {
        const std::string n = std::to_string(r);
        parts.push_back({n, "部品 A-" + n, n + "0", "個", n + ",200", n + "2,000"});
    }
    Items works = repairWorks;
    // Laid out in points, its glyphs set on whole points, the page had the
    // issuer's lines joined with those at their left a line height and more
    // from the rows first found joined, and read cut apart.
    Items totalled = works;
    totalled.insert(totalled.end(), {{"", "", "", "", "小計", "￥256,700"},
                                     {"", "", "", "", "消費税（10%）", "￥25,670"},
                                     {"", "", "", "", "合計", "￥282,370"}});
    for (const auto& [family, dpi, items, unit] :
         {std::tuple{"IPAGothic", 300.0, &parts, 1.0}, {"Noto Sans CJK JP", 150.0, &parts, 1.0},
          {"Noto Sans CJK JP", 300.0, &parts, 1.0}, {"IPAMincho", 150.0, &works, 1.0},
          {"IPAMincho", 300.0, &totalled, 300.0 / 72}}) {
        const std::vector<std::string> read = readLines(officeQuotation(family, dpi, *items, unit));
        SCOPED_TRACE(family + std::to_string(dpi));
        expectInOrder(quotationHead, read, positions(quotationHead, read));
        const std::string all = test::withoutWhiteSpace(joined(read));
        for (std::size_t r = 1; items != &parts && r < items->size(); ++r) {
            EXPECT_NE(all.find((*items)[r][4] + (*items)[r][5]), std::string::npos) << (*items)[r][4] << " in " << all;
        }
    }
}

TEST(StandardPassTables, YenSignsInSerifAndLatinFacesAreTheSignsInTheirWidths) {
    // Drawn hard, a serif sign (its stem ending on a bar) was read as ま, き
    // or a backslash and a kana on its right half, a Mincho one as 王 or 潤;
    // before narrow Latin digits a full-width sign was taken for a half one.
    std::vector<std::vector<std::string>> full(repairWorks.begin(), repairWorks.begin() + 5);
    auto half = full;
    for (std::size_t r = 1; r < half.size(); ++r) {
        for (const std::size_t k : {4, 5}) half[r][k] = "¥" + half[r][k].substr(std::string("￥").size());
    }
    for (const auto& [family, size, hard, items] :
         {std::tuple{"Noto Serif CJK JP", 8.5, true, &full}, {"IPAMincho", 10.0, true, &full},
          {"DejaVu Sans, Noto Sans CJK JP", 10.5, false, &full}, {"DejaVu Sans, Noto Sans CJK JP", 10.5, false, &half}}) {
        const RasterImage page = officeQuotation(family, 150, *items, 1, {.size = size});
        std::string read = test::withoutWhiteSpace(joined(readLines(hard ? withoutGreyEdges(page) : page)));
        // Drawn hard, the sign is to be read, in either width.
        for (std::size_t at = read.find("¥"); hard && at != std::string::npos; at = read.find("¥", at)) {
            read.replace(at, 2, "￥");
        }
        for (std::size_t r = 1; r < items->size(); ++r) {
            EXPECT_NE(read.find((*items)[r][4] + (*items)[r][5]), std::string::npos) << family << ": " << read;
        }
    }
}

TEST(StandardPassTables, AQuotationsBlocksOffEachOthersRowsAreReadBlockByBlock) {
    // Set larger, the issuer's lines lower, the layout took a term's row,
    // the issuer's line beside it and a piece of the next for one line
    // three rows tall, its term read as letters at no row's height; or
    // joined the rows in pairs, and the blocks, beginning and ending less
    // than two lines apart, passed for a table's columns. With a seal, it
    // drew the issuer's name up to the frame, so close under the date that
    // the number and date were read among the issuer's lines; or drew the
    // addressee's line over the gutter, its characters all at the left.
    const std::vector<std::string> hikari{
        "No. Q-2026-0413", "発行日 2026年11月21日", "青葉市役所 総務課 御中", "下記の通りお見積り申し上げます。",
        "件名 会議室家具の入替", "納期 ご発注後 2週間", "支払条件 月末締め翌月末払い", "有効期限 発行日より30日間",
        "株式会社ひかり家具", "〒530-0012", "大阪府大阪市北区芝田2-4-6", "TEL 06-9876-5432", "担当：鈴木 花子"};
    for (const auto& [family, dpi, head, lines, rows] :
         {std::tuple{"IPAGothic", 150.0, HeadPlaces{11, 148, 16}, &hikari, 4L},
          {"IPAMincho", 300.0, {11, 148, 16}, &hikari, 4L},
          {"Noto Sans CJK JP", 150.0, {.size = 10.5, .seal = true}, &quotationHead, 3L},
          {"Noto Serif CJK JP", 150.0, {.size = 10.5, .seal = true}, &quotationHead, 3L},
          {"Noto Sans CJK JP", 150.0, {9.5, 144, 17, true}, &quotationHead, 3L}}) {
        const std::vector<std::vector<std::string>> table(repairWorks.begin(), repairWorks.begin() + rows);
        const std::vector<std::string> read = readLines(officeQuotation(family, dpi, table, 1, head, *lines));
        SCOPED_TRACE(std::string(family) + " " + std::to_string(head.size));
        expectInOrder(*lines, read, positions(*lines, read));
    }
}

TEST(StandardPassTables, AFormsNumberAndDateJustAboveTheIssuersBlockAreReadBeforeBothBlocks) {
    // Less than a line above the issuer's name, the number and the date were
    // read after the addressee's block beside it, with the issuer's lines,
    // in the layout's order or as the top of the issuer's column; the
    // issuer's name, a little above the addressee's, stays in its block.
    for (const auto& [family, dpi, top] : {std::tuple{"IPAPMincho", 150.0, 120.0}, {"IPAGothic", 150.0, 120.0},
                                           {"Noto Serif CJK JP", 300.0, 122.0}, {"IPAMincho", 300.0, 120.0}}) {
        const std::vector<std::string> read = readLines(
            officeQuotation(family, dpi, {repairWorks.begin(), repairWorks.begin() + 3}, 1, {10.5, top, 15}));
        const std::vector<std::string> heads{quotationHead[0], quotationHead[1], quotationHead[2], quotationHead[8]};
        SCOPED_TRACE(std::string(family) + " " + std::to_string(dpi));
        expectInOrder(heads, read, positions(heads, read));
    }
}

TEST(StandardPassTables, NotesUnderATableAreReadWithoutCellsInThemAndItsRowsWithTheirs) {
    // The recogniser boxed お of a note under the table too narrow, leaving a
    // gap as wide as a cell's before 願, under a gutter of the table.
    const std::vector<std::string> notes{"・振込手数料は貴社にてご負担くださいますようお願いいたします。",
                                         "・本書の有効期限は発行日より30日間です。"};
    const std::vector<std::string> read =
        readLines(officeQuotation("IPAPGothic", 300, repairWorks, 1, {10.5}, quotationHead, notes));
    int notesRead = 0, rows = 0;
    for (const std::string& l : read) {
        const bool note = l.find("手数料") != std::string::npos || l.find("有効期限は") != std::string::npos;
        notesRead += note ? 1 : 0;
        EXPECT_TRUE(!note || l.find('\t') == std::string::npos) << l;
        rows += std::count(l.begin(), l.end(), '\t') >= 3 ? 1 : 0;
    }
    EXPECT_EQ(notesRead, 2) << joined(read);
    EXPECT_GE(rows, 5) << joined(read);
}

TEST(StandardPassTables, SmallPrintAfterAnAmountSetLargeIsRead) {
    // Read with the amount at its size, 「（税込）」 came out as 「>)」 or 「⑯め」 (the amount
    // itself is not at issue here: a Gothic 4,016 may be read 4.016).
    for (const auto& [family, dpi] :
         {std::pair{"IPAPGothic", 150.0}, {"Noto Serif CJK JP", 150.0}, {"Noto Sans CJK JP", 300.0}}) {
        const double s = dpi / 72;
        const std::vector<test::PlacedText> placed{{"<b>御見積金額</b>", 50 * s, 40 * s},
                                                   {"<span size=\"150%\"><b>￥4,016,210-</b></span>", 230 * s, 36 * s, true},
                                                   {"<span size=\"80%\">（税込）</span>", 236 * s, 42 * s}};
        const test::TextLayout layout{.width = static_cast<int>(400 * s), .height = static_cast<int>(90 * s),
                                      .pixelSize = 10.5 * s, .family = family, .markup = true};
        const std::string read = joined(readLines(test::renderPlaced(layout, placed).image));
        EXPECT_NE(read.find("210-（税込）"), std::string::npos) << family << " " << dpi << ": " << read;
    }
}

TEST(StandardPassTables, AFormsSpacedLabelsAndTheirValuesTheLayoutLeavesOutAreReadWhole) {
    // Terms the layout left unread: spaced labels read a character at a time, ご of 「ご相談」 cut off.
    std::vector<std::string> lines = quotationHead;
    lines[4] = "件　名 空調設備更新工事";
    lines[5] = "納　期 ご相談";
    const std::string read = test::withoutWhiteSpace(joined(readLines(
        officeQuotation("IPAMincho", 150, {repairWorks.begin(), repairWorks.begin() + 3}, 1, {10.5}, lines))));
    EXPECT_NE(read.find("件名空調設備更新工事納期ご相談"), std::string::npos) << read;
}

TEST(StandardPassTables, LongVowelMarksAndAmountsInARuledTableStay) {
    // The grid about the cells is one piece of ink over every symbol of a
    // row, and a long vowel mark whose box stood off its own bar was taken
    // for a piece of a rule and left out; a small Mincho one before digits
    // was taken for a wave dash, and so was the ink of two digits run
    // together, read again with the row's rules, which the model read as a
    // dash.
    const std::vector<std::vector<std::string>> items{{"No.", "品名", "数量", "単位", "単価", "金額"},
                                                      {"1", "業務用ノートパソコン", "3", "台", "148,000", "444,000"},
                                                      {"2", "液晶モニター 24型", "3", "台", "32,500", "97,500"},
                                                      {"3", "無線ルーター", "2", "台", "18,800", "37,600"},
                                                      {"4", "保守サポート（1年）", "1", "式", "60,000", "60,000"}};
    for (const char* family : {"IPAGothic", "IPAPMincho"}) {
        const std::string read = test::withoutWhiteSpace(joined(readLines(officeQuotation(family, 150, items))));
        for (const char* name : {"ノートパソコン", "モニター24型", "ルーター", "サポート", "148,000444,000"}) {
            EXPECT_NE(read.find(name), std::string::npos) << family << ": " << name << " in " << read;
        }
    }
}

TEST(StandardPassFigures, CommasOfAmountsDrawnWithoutGreyEdgesStayCommas) {
    // Drawn without antialiasing in a small Mincho, a thousands separator
    // is a fleck two pixels wide and four tall reaching a pixel below the
    // digits, or one little taller than wide, and both models read it as a
    // full stop; the largest fleck between two digits may be a piece of one
    // of them, high up, or stand under a digit's box; and a 7 that lost its
    // bar is no slash.
    const std::vector<std::string> figures{"24,800", "248,000", "39,900", "159,600", "256,700",
                                           "1,077,700", "32,500", "97,500", "18,800", "684,100"};
    const std::vector<std::string> lines{"1 事務用チェア 10 脚 " + figures[0] + " " + figures[1],
                                         "3 書類キャビネット 4 台 " + figures[2] + " " + figures[3],
                                         "小計 ￥" + figures[4] + " 合計 ￥" + figures[5],
                                         "2 液晶モニター 3 台 " + figures[6] + " " + figures[7] + " 4 無線 " + figures[8] + " " + figures[9]};
    for (const auto& [face, size] : {std::pair{"IPAPMincho", 22}, {"IPAPMincho", 26}, {"IPAMincho", 20}}) {
        const test::TextPage drawn =
            test::renderLines({.width = 760, .height = 240, .pixelSize = double(size), .family = face}, lines);
        const std::string read = test::withoutWhiteSpace(joined(readLines(withoutGreyEdges(drawn.image))));
        for (const std::string& f : figures) {
            EXPECT_NE(read.find(f), std::string::npos) << face << size << ": " << f << " in " << read;
        }
    }
}

TEST(StandardPassTables, AFormsLinesTheLayoutCutOrJoinedAreReadAgainWhole) {
    // The foot of 談 read alone stood for a line 「ご相談」 ran on from; a number joined to a large amount, cut out
    // with the address above, was read as "os2231-44ss".
    const test::TextPage form =
        test::renderPlaced({.width = 640, .height = 180, .pixelSize = 22, .family = "Noto Serif CJK JP"},
                           {{"有効期限", 40, 40}, {"本書発行後30日", 160, 40}, {"納　期", 40, 110}, {"ご相談", 160, 110}});
    const GreyPage grey = GreyPage::from(form.image);
    StandardPass::Reader reader(grey, {"jpn", true, {}});
    std::vector<StandardPass::Line> ls = reader.area({0, 0, 640, 90}, tesseract::PSM_SINGLE_BLOCK, 0);
    const Rect v = form.lines[3].ink;
    const StandardPass::PixelBox f{int(v.x + v.width * 2 / 3), int(v.y + v.height / 2), int(v.maxX()), int(v.maxY())};
    ls.push_back(reader.area(f, tesseract::PSM_SINGLE_LINE, 1).at(0));
    StandardPass::readUnreadInk(ls, reader, {grey.inkMask(), grey.inkPieces(), grey.width, grey.height}, false);
    std::string read;
    for (const StandardPass::Line& l : ls) read += test::withoutWhiteSpace(l.assembled.text) + "\n";
    EXPECT_NE(read.find("納期\nご相談\n"), std::string::npos) << read;
    const GreyPage sheet = GreyPage::from(withoutGreyEdges(
        test::renderPlaced({.width = 1240, .height = 520, .pixelSize = 21, .family = "IPAPMincho", .markup = true},
                           {{"名古屋市中区丸の内三丁目5番10号", 757, 399}, {"TEL 052-231-4455", 757, 430},
                            {"<span size=\"120%\">御見積金額</span>", 134, 418}, {"（消費税込）", 520, 420},
                            {"<span size=\"150%\">￥2,178,000 -</span>", 300, 412}}).image));
    ls = StandardPass::Reader(sheet, {"jpn", true, {}}).page(tesseract::PSM_AUTO);
    StandardPass::readLatinRuns(ls, sheet, {sheet.inkMask(), sheet.inkPieces(), sheet.width, sheet.height},
                                {"eng", true, {}}, [](const StandardPass::Line&) { return false; });
    for (const StandardPass::Line& l : ls) read += test::withoutWhiteSpace(l.assembled.text);
    EXPECT_TRUE(read.find("TEL052-231") != std::string::npos && read.find("4455") != std::string::npos) << read;
}

TEST(StandardPassTables, AFormsRowsTheLayoutCutInTwoOrJoinedAcrossAreReadOnceAndWhole) {
    // A note the layout cut in two (the first half, as its re-read left it, ending in part of ご; neither holding
    // 注) was read with ご twice; an issuer's name joined to an addressee's set large, read as one mark, not at all.
    const test::TextPage note = test::renderPlaced({.width = 800, .height = 60, .pixelSize = 19.8, .family = "IPAPMincho"},
                                                   {{"※ 本書の有効期限内にご注文くださいますようお願いいたします。", 30, 18}});
    const GreyPage grey = GreyPage::from(note.image);
    StandardPass::Reader reader(grey, {"jpn", true, {}});
    const Rect r = note.lines[0].ink;
    const int top = int(r.y) - 2, bottom = int(r.maxY()) + 2, left = int(r.x);
    std::vector<StandardPass::Line> ls{reader.area({left - 2, top, left + 213, bottom}, tesseract::PSM_SINGLE_LINE, 0).at(0),
                                       reader.area({left + 240, top, int(r.maxX()) + 2, bottom}, tesseract::PSM_SINGLE_LINE, 1).at(0)};
    StandardPass::readLineEnds(ls, reader, grey, {grey.inkMask(), grey.inkPieces(), grey.width, grey.height},
                               [](const StandardPass::Line& l) { return l.block == 0; });
    std::string halves;
    for (const StandardPass::Line& l : ls) halves += test::withoutWhiteSpace(l.assembled.text);
    EXPECT_TRUE(halves.find("注文くださいますよう") != std::string::npos && halves.find("こご") == std::string::npos &&
                halves.find("ご注") == halves.rfind("ご注")) << halves;
    const test::TextPage form = test::renderPlaced(
        {.width = 900, .height = 140, .pixelSize = 20, .family = "IPAPMincho", .markup = true},
        {{"<span size=\"130%\">株式会社みどり製作所 御中</span>", 40, 30}, {"東和精機株式会社", 600, 52}, {"〒716-0534", 600, 84}});
    const GreyPage sheet = GreyPage::from(form.image);
    StandardPass::Reader formReader(sheet, {"jpn", true, {}});
    const Rect a = form.lines[0].ink, b = form.lines[1].ink;
    const auto line = [&](const Rect& r, double right) {
        return formReader.area({int(r.x) - 4, int(r.y) - 4, int(right), int(r.maxY()) + 4}, tesseract::PSM_SINGLE_LINE, 0)
            .at(0);
    };
    StandardPass::Line mark = line(b, b.x + b.height);
    mark.hasBaseline = false;  // the layout laid the joined line's baseline along the large name's
    ls = {StandardPass::joined(line(a, a.maxX() + 4), std::move(mark))};
    ls.front().box.right = int(b.maxX());
    StandardPass::readRowsJoinedAcross(ls, formReader, {sheet.inkMask(), sheet.inkPieces(), sheet.width, sheet.height});
    EXPECT_TRUE(std::any_of(ls.begin(), ls.end(), [](const StandardPass::Line& l) {
        return test::withoutWhiteSpace(l.assembled.text) == "東和精機株式会社";
    }));
    // An addressee's name set large, joined to two rows of the issuer's read as two marks between them, stayed joined;
    // standing higher, it was read apart under the top the layout gave the join, and garbled; read as letters the
    // layout was sure of, the issuer's rows read apart, an address in Latin among them, were less sure, and left out.
    const auto readJoin = [](double nameTop, double issuerTop, int cut, const char* row = "〒716-0534", float sure = 0) {
        const test::TextPage form = test::renderPlaced(
            {.width = 1100, .height = 220, .pixelSize = 20, .family = "IPAPMincho", .markup = true},
            {{"<span size=\"210%\">株式会社みどり製作所 御中</span>", 40, nameTop}, {"東和精機株式会社", 720, issuerTop},
             {row, 720, issuerTop + 38}, {"下記のとおりご請求申し上げます。", 40, 130}, {"ご請求金額（税込）", 40, 170}});
        const GreyPage page = GreyPage::from(form.image);
        StandardPass::Reader reader(page, {"jpn", true, {}});
        const auto box = [&](std::size_t k) {
            const Rect r = form.lines[k].ink;
            return StandardPass::PixelBox{int(r.x) - 4, int(r.y) - 4, int(r.maxX()) + 4, int(r.maxY()) + 4};
        };
        const StandardPass::PixelBox name = box(0), first = box(1), second = box(2);
        StandardPass::Line marks = reader.area({first.left, first.top, first.left + 44, first.bottom},
                                               tesseract::PSM_SINGLE_LINE, 0).at(0);
        marks.box.bottom = second.bottom;  // the marks stand over both rows
        for (StandardPass::PixelBox& b : marks.symbolBoxes) b.top = first.top + 4, b.bottom = second.bottom - 4;
        for (std::size_t k = 0; sure > 0 && k < marks.symbolTexts.size(); ++k) StandardPass::replaceSymbol(marks, k, "M");
        std::vector<StandardPass::Line> ls{
            StandardPass::joined(reader.area(name, tesseract::PSM_SINGLE_LINE, 0).at(0), std::move(marks))};
        ls.front().box = {name.left, std::min(name.top, first.top) + cut, first.right, second.bottom};
        if (sure > 0) ls.front().confidence = sure;
        for (const std::size_t k : {3, 4}) ls.push_back(reader.area(box(k), tesseract::PSM_SINGLE_LINE, 1).at(0));
        StandardPass::readRowsJoinedAcross(ls, reader, {page.inkMask(), page.inkPieces(), page.width, page.height});
        std::string read;
        for (const StandardPass::Line& l : ls) read += test::withoutWhiteSpace(l.assembled.text) + "\n";
        return read;
    };
    for (const std::string& read :
         {readJoin(36, 30, 0), readJoin(30, 44, 10), readJoin(36, 30, 0, "info@hinata.example.jp", 0.9f)})
        EXPECT_NE(read.find("株式会社みどり製作所御中\n東和精機株式会社\n"), std::string::npos) << read;
}

TEST(StandardPassTables, RowsJoinedAcrossArePartedWhereNoneOfTheirInkStands) {
    // A short line joined to a row of the list beside it, a line above reaching into them: they were parted in the
    // middle of the short line's blank, through the long line's last characters, read again as fragments.
    const test::TextPage page = test::renderPlaced(
        {.width = 900, .height = 120, .pixelSize = 20, .family = "IPAGothic"},
        {{"・紙の帳票を電子化し保管費を", 40, 20}, {"1. 外部講師による実践的な演習", 420, 20}, {"削減", 70, 48},
         {"2. 担当部署：総務部企画課", 420, 68}});
    const GreyPage sheet = GreyPage::from(page.image);
    StandardPass::Reader reader(sheet, {"jpn", true, {}});
    const auto line = [&](std::size_t k) {
        const Rect r = page.lines[k].ink;
        const StandardPass::PixelBox box{int(r.x) - 3, int(r.y) - 3, int(r.maxX()) + 3, int(r.maxY()) + 3};
        return reader.area(box, tesseract::PSM_SINGLE_LINE, 0).at(0);
    };
    std::vector<StandardPass::Line> ls{StandardPass::joined(line(0), line(1)), StandardPass::joined(line(2), line(3))};
    ls[0].box.bottom = ls[1].box.top + 6;
    for (StandardPass::Line& l : ls) l.hasBaseline = false;  // the layout's baselines run level
    StandardPass::readRowsJoinedAcross(ls, reader, {sheet.inkMask(), sheet.inkPieces(), sheet.width, sheet.height});
    std::string read;
    for (const StandardPass::Line& l : ls) read += test::withoutWhiteSpace(l.assembled.text) + "\n";
    EXPECT_NE(read.find("紙の帳票を電子化し保管費を\n"), std::string::npos) << read;
}

TEST(StandardPassTables, BlocksSharingRowsWithAnIssuersBlockByChanceAreNoTable) {
    // Read apart from the issuer's frame, the addressee's block and the issuer's shared rows by chance and were read
    // again as one table, each row joined across the frame's side. Shifted by a pixel, an amount's label, the amount
    // set large and the issuer's telephone number, each a block of its own, stood on one row and did the same.
    const auto linesAfter = [](const std::vector<test::PlacedText>& placed, const std::vector<Rect>& rules,
                               const std::vector<int>& blocks) {
        const test::TextLayout layout{
            .width = 1000, .height = 210, .pixelSize = 20, .family = "IPAGothic", .markup = true, .rules = rules};
        const test::TextPage form = test::renderPlaced(layout, placed);
        const GreyPage sheet = GreyPage::from(form.image);
        StandardPass::Reader reader(sheet, {"jpn", true, {}});
        std::vector<StandardPass::Line> ls;
        for (const auto& [text, r] : form.lines) {
            const StandardPass::PixelBox box{int(r.x) - 4, int(r.y) - 4, int(r.maxX()) + 4, int(r.maxY()) + 4};
            ls.push_back(reader.area(box, tesseract::PSM_SINGLE_LINE, blocks[ls.size()]).at(0));
        }
        const StandardPass::PageInk ink{sheet.inkMask(), sheet.inkPieces(), sheet.width, sheet.height};
        return StandardPass::readTables(std::move(ls), reader, ink, false).size();
    };
    std::vector<test::PlacedText> framed{{"〒279-0015", 40, 30}, {"愛知県名古屋市中区栄3-5-7", 40, 70},
                                         {"青葉電機株式会社 御中", 40, 110}, {"購買部 伊藤 大輔 様", 40, 150}},
        amount{{"ご請求金額（税込）", 40, 90}, {"<span size=\"130%\">￥3,427,270</span>", 250, 84}};
    for (const char* t : {"株式会社北斗システム", "〒560-0798", "TEL 074-645-1782", "登録番号 T9281020098405"}) {
        framed.push_back({t, 560, 30 + 40.0 * static_cast<double>(framed.size() - 4)});
        amount.push_back({t, 560, 30 + 30.0 * static_cast<double>(amount.size() - 2)});
    }
    const std::vector<Rect> frame{{540, 15, 440, 2}, {540, 190, 442, 2}, {540, 15, 2, 177}, {980, 15, 2, 177}};
    EXPECT_EQ(linesAfter(framed, frame, {0, 0, 0, 0, 1, 1, 1, 1}), 8u);
    EXPECT_EQ(linesAfter(amount, {}, {0, 1, 2, 2, 2, 2}), 6u);
}

TEST(StandardPassTables, ARowTheLayoutJoinedToAFramedAmountWithNoCharacterOfItsOwnIsReadApart) {
    // Shifted by a pixel, the layout read a framed amount and the issuer's telephone number beside it as one line
    // whose characters all stood in the frame, the number left as two letters in it: the frame was not read apart.
    // The line under the number, its middle beside the frame and its foot below it, was read cut at the frame's foot.
    const std::vector<Rect> frame{{40, 20, 540, 2}, {40, 76, 540, 2}, {40, 20, 2, 58}, {578, 20, 2, 58}};
    const test::TextPage form = test::renderPlaced(
        {.width = 1000, .height = 100, .pixelSize = 20, .family = "IPAPMincho", .markup = true, .rules = frame},
        {{"ご請求金額　<span size=\"150%\">￥1,561,230-</span>", 56, 34}, {"TEL 070-352-3408", 700, 30},
         {"担当 高橋 誠", 700, 63}});
    const GreyPage sheet = GreyPage::from(form.image);
    StandardPass::Reader reader(sheet, {"jpn", true, {}});
    std::vector<StandardPass::Line> ls{reader.area({44, 24, 576, 74}, tesseract::PSM_SINGLE_LINE, 0).at(0),
                                       reader.area({696, 60, 850, 90}, tesseract::PSM_SINGLE_LINE, 1).at(0)};
    ls.front().box.right = int(form.lines[1].ink.maxX());
    for (StandardPass::Line& l : ls) l.confidence = 1.0f;  // however sure of the join, the parts stand apart
    StandardPass::readFramedBlocks(ls, reader, {sheet.inkMask(), sheet.inkPieces(), sheet.width, sheet.height});
    std::string read;
    for (const StandardPass::Line& l : ls) read += test::withoutWhiteSpace(l.assembled.text) + "\n";
    EXPECT_NE(read.find("070-352-3408"), std::string::npos) << read;
    EXPECT_NE(read.find("561,230"), std::string::npos) << read;
    EXPECT_NE(read.find("担当高橋誠"), std::string::npos) << read;
}

TEST(StandardPassTables, ShadowedCardsWhoseRowsTheLayoutJoinedAreReadApartThoughItMadeMarksOfADarkBar) {
    // Two framed cards, each with a drop shadow along its right and bottom sides, the second under a dark bar:
    // the layout read the first card's heading with marks it made of the bar, and each row across both cards.
    std::vector<Rect> rules{{520, 20, 460, 40}};
    for (const double x : {20.0, 520.0}) {
        rules.insert(rules.end(), {{x, 20, 460, 2}, {x, 278, 460, 2}, {x, 20, 2, 260}, {x + 458, 20, 2, 260},
                                   {x + 460, 24, 3, 259}, {x + 4, 280, 459, 3}});
    }
    const test::TextPage page = test::renderPlaced(
        {.width = 1000, .height = 300, .pixelSize = 24, .family = "IPAMincho", .rules = rules},
        {{"対象者", 35, 30}, {"・第2期以降の計画は別途ご報告します", 30, 80}, {"・対象となる店舗は全国で42店舗", 30, 115},
         {"・在庫回転率を3.2回から4.0回へ改善", 535, 80}, {"・売上高は前期比108.5%となりました", 535, 115}});
    const GreyPage sheet = GreyPage::from(page.image);
    StandardPass::Reader reader(sheet, {"jpn", true, {}});
    std::vector<StandardPass::Line> ls{reader.area({30, 24, 980, 62}, tesseract::PSM_SINGLE_LINE, 0).at(0)};
    for (const int top : {76, 111}) {
        ls.push_back(reader.area({26, top, 960, top + 32}, tesseract::PSM_SINGLE_LINE, 1).at(0));
    }
    StandardPass::readFramedBlocks(ls, reader, {sheet.inkMask(), sheet.inkPieces(), sheet.width, sheet.height});
    std::string read;
    for (const StandardPass::Line& l : ls) read += test::withoutWhiteSpace(l.assembled.text) + "\n";
    const std::string firstCard = "対象者\n・第2期以降の計画は別途ご報告します\n・対象となる店舗は全国で42店舗\n";
    EXPECT_NE(read.find(firstCard), std::string::npos) << read;
}

TEST(StandardPassLists, TwoListsSideBySideWhoseItemsShareRowsAreReadListByList) {
    // A slide's two columns of items under their headings, nothing drawn between them, each item on the row of
    // one in the other column: the rows were read across both lists as a table's. The items' diamonds are read too.
    const std::vector<std::string> lines{"前回との比較", "現場の意見を毎月集約して反映", "月額6,600円で利用可能",
                                         "成果", "稼働率を目標に運用する", "外部講師による実践的な演習"};
    std::vector<test::PlacedText> placed;
    for (int i = 0; i < 6; ++i) {
        const double x = 110 + 800.0 * (i / 3), y = 180 + 62.0 * (i % 3);
        placed.push_back({i % 3 ? lines[i] : "<b>" + lines[i] + "</b>", i % 3 ? x + 50 : x, y});
        if (i % 3) placed.push_back({i < 3 ? "◆" : "■", x, y});
    }
    const std::vector<std::string> read =
        readLines(test::renderPlaced({.width = 1654, .height = 600, .pixelSize = 30, .markup = true}, placed).image);
    expectInOrder(lines, read, positions(lines, read));
    // The models read the diamonds as 「ぐ」 or not at all.
    EXPECT_EQ(std::count_if(read.begin(), read.end(), [](const std::string& l) { return l.starts_with("◆"); }), 2);
}

TEST(StandardPassLists, ADashOrANumberOpensAnItemAndAFigureDoesNot) {
    // Two lists side by side were read across as a table's columns where one was numbered, or opened with a
    // proportional face's full-width dash, over seven tenths of its narrow pitch, on a line whose box the layout
    // stretched down to the next row.
    const GreyPage sheet = GreyPage::from(
        test::renderPlaced({.width = 480, .height = 140, .pixelSize = 19, .family = "IPAPGothic"},
                           {{"－ 利用者アンケートの回答率", 20, 20}, {"1.  外部講師による実践的な演習", 20, 60},
                            {"3.5%の増加を見込む", 20, 100}})
            .image);
    StandardPass::Reader reader(sheet, {"jpn", true, {}});
    const StandardPass::PageInk ink{sheet.inkMask(), sheet.inkPieces(), sheet.width, sheet.height};
    const auto opens = [&](int top, int reach) {
        StandardPass::Line line = reader.area({10, top - 8, 470, top + 28}, tesseract::PSM_SINGLE_LINE, 0).at(0);
        line.box.bottom += reach;
        return StandardPass::opensWithMark(line, ink, 0);
    };
    EXPECT_TRUE(opens(20, 0) && opens(20, 16) && opens(60, 0));
    EXPECT_FALSE(opens(100, 0));
}

TEST(StandardPassLists, TrianglesOpeningItemsInAFrameAreReadAsTriangles) {
    // The models read a slide's black triangles as digits or 「>」; the frame about the items, its middle on the last
    // item's row, was taken for that item's first piece of ink.
    const std::vector<std::string> items{"担当部署は総務部企画課", "申込締切は3月7日まで", "問い合わせ件数を削減",
                                         "第2期までに全拠点へ展開"};
    std::vector<test::PlacedText> placed;
    for (int i = 0; i < 4; ++i) placed.insert(placed.end(), {{"▶", 40, 40 + 40.0 * i}, {items[i], 80, 40 + 40.0 * i}});
    const std::vector<Rect> frame{{20, 20, 480, 2}, {20, 314, 480, 2}, {20, 20, 2, 296}, {498, 20, 2, 296}};
    const GreyPage sheet = GreyPage::from(test::renderPlaced(
        {.width = 520, .height = 340, .pixelSize = 18, .family = "IPAGothic", .rules = frame}, placed).image);
    std::vector<StandardPass::Line> ls = StandardPass::Reader(sheet, {"jpn", true, {}}).page(tesseract::PSM_AUTO);
    StandardPass::readBullets(ls, {sheet.inkMask(), sheet.inkPieces(), sheet.width, sheet.height});
    std::string read;
    for (const StandardPass::Line& l : ls) read += test::withoutWhiteSpace(l.assembled.text) + "\n";
    for (const std::string& item : items) EXPECT_NE(read.find("▶" + item), std::string::npos) << read;
}

TEST(StandardPassPolarity, HeadingsOnBarsOverCardsOnADiagonalGradientAreReadWithTheirCards) {
    // Two cream cards in drop shadows, headed by dark bars, on a slide shading from pale at the top left to dark at
    // the foot right: the gradient's darker part, its corners light, was one ground with the bars, and its lines (both
    // headings and the page number) were read together before the cards' items.
    const std::vector<std::string> lines{"目的", "在庫回転日数を7日短縮する", "申込締切は11月13日まで",
                                         "実施内容", "取引先36社と連携して実施", "説明会は4月6日に開催", "22"};
    std::vector<test::PlacedText> placed{{lines[6], 1580, 870}};
    for (int i = 0; i < 6; ++i) placed.push_back({lines[i], 130 + 770.0 * (i / 3), i % 3 ? 280 + 70.0 * (i % 3) : 255});
    const RasterImage text = test::renderPlaced({.width = 1654, .height = 931, .pixelSize = 36}, placed).image;
    const RasterImage slide = test::makeImage(1654, 931, 3, [&](int x, int y, uint8_t* p) {
        const double t = (x / 1654.0 + y / 931.0) / 2;
        std::array<int, 3> ground{int(235 - 195 * t), int(240 - 130 * t), int(245 - 75 * t)}, ink{255, 255, 255};
        const int cx = (x - 100) % 770, cy = y - 240;  // within a card's box, and its shadow's 10 pixels further
        if (x >= 100 && x < 1560 && cx < 690 && cy >= 0 && cy < 650) {
            if (cx < 680 && cy < 75) ground = {32, 48, 64};
            else if (cx < 680 && cy < 640) ground = {252, 246, 228}, ink = {34, 34, 34};
            else if (cx >= 10 && cy >= 10) ground = {153, 153, 153};
        }
        const int v = 255 - text.pixels()[static_cast<std::size_t>(y) * text.rowStride() + x * text.channels()];
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(ground[k] + (ink[k] - ground[k]) * v / 255);
    });
    const std::vector<std::string> read = readLines(slide);
    expectInOrder(lines, read, positions(lines, read));
}

TEST(StandardPassTables, AnUnruledTablesLastColumnOfWordsIsReadWithItsRows) {
    // The layout joined each row's first three cells into a line and made a block of the last column's words, as wide
    // as one another: both blocks looked like prose, and the words were read after the table.
    const std::vector<std::string> cells{"1月1日(火)　　清掃委託　　11:30", "4月24日(月)　　営業部　　16:30",
                                         "4月13日(水)　　複合機リース　　11:00", "1月25日(金)　　開発部　　10:00",
                                         "前回との比較", "スケジュール", "主な変更点", "スケジュール"};
    std::vector<test::PlacedText> placed;
    for (int k = 0; k < 8; ++k) placed.push_back({cells[k], k < 4 ? 40.0 : 700.0, 30 + 45.0 * (k % 4)});
    const GreyPage sheet = GreyPage::from(
        test::renderPlaced({.width = 960, .height = 215, .pixelSize = 22, .family = "IPAGothic"}, placed).image);
    StandardPass::Reader reader(sheet, {"jpn", true, {}});
    std::vector<StandardPass::Line> ls;
    for (int k = 0; k < 8; ++k) {  // the rows' first cells, three in a block and one alone, then the last column
        const StandardPass::PixelBox box{k < 4 ? 30 : 690, 24 + 45 * (k % 4), k < 4 ? 680 : 940, 60 + 45 * (k % 4)};
        ls.push_back(reader.area(box, tesseract::PSM_SINGLE_LINE, k < 4 ? k / 3 : 2).at(0));
    }
    const StandardPass::PageInk ink{sheet.inkMask(), sheet.inkPieces(), sheet.width, sheet.height};
    ls = StandardPass::readTables(std::move(ls), reader, ink, false);
    EXPECT_TRUE(std::any_of(ls.begin(), ls.end(), [](const StandardPass::Line& l) {
        return test::withoutWhiteSpace(l.assembled.text).ends_with("営業部16:30スケジュール");
    }));
}

TEST(StandardPassTables, ADigitTheJapaneseModelTookInWithTheYenSignIsReadAgain) {
    // In one face the Japanese model read 「¥75」 as one 5 as wide as the three: the English model's 7 was left out.
    const GreyPage sheet = GreyPage::from(test::renderPlaced(
        {.width = 640, .height = 80, .pixelSize = 22, .family = "IPAGothic"}, {{"保守点検 ¥75,400 税込", 30, 25}}).image);
    std::vector<StandardPass::Line> ls = StandardPass::Reader(sheet, {"jpn", true, {}}).page(tesseract::PSM_AUTO);
    const std::vector<std::string>& symbols = ls.at(0).symbolTexts;
    const auto seven = std::find(symbols.begin(), symbols.end(), "7") - symbols.begin();
    ASSERT_EQ(symbols.at(seven + 1), "5");
    for (const auto k : {seven - 1, seven}) StandardPass::replaceSymbol(ls[0], k, "");
    ls[0].symbolBoxes[seven + 1].unite(ls[0].symbolBoxes[seven - 1]);
    StandardPass::readFigures(ls, sheet, {sheet.inkMask(), sheet.inkPieces(), sheet.width, sheet.height}, {"eng", true, {}});
    EXPECT_NE(test::withoutWhiteSpace(ls[0].assembled.text).find("75,400"), std::string::npos) << ls[0].assembled.text;
}

TEST(StandardPassLists, DiamondsAPixelOffTheirMiddleAndAnItemsLastCharacterOnItsOwnRowStayWithTheirList) {
    // A small diamond's points fall a pixel beside its box's middle column; and the last line of a wrapped item, a
    // kanji of one stroke, was taken for a frame about itself and read after the list beside it.
    const std::vector<std::string> left{"在庫回転日数を7日短縮", "申込締切は11月13日まで", "旧システムは2027年12月に停"};
    std::vector<test::PlacedText> placed{{"止", 90, 236}, {"作業時間を一人あたり週16時", 460, 150},
                                         {"取引先36社と連携して実施", 460, 181}};
    for (int i = 0; i < 3; ++i) placed.push_back({left[i], 90, 150 + 31.0 * i});
    const RasterImage text = test::renderPlaced({.width = 900, .height = 320, .pixelSize = 20}, placed).image;
    const RasterImage page = test::makeImage(900, 320, 3, [&](int x, int y, uint8_t* p) {
        const int row = (y - 150) % 31 - 5, column = x - 58;  // 19 rows, 18 columns, the points in the ninth
        const bool diamond = y >= 150 && y < 243 && row >= 0 && column >= 0 && column < 18 &&
                             std::abs(column - 8) <= 9 - std::abs(row - 9);
        const std::size_t at = static_cast<std::size_t>(y) * text.rowStride() + x * text.channels();
        std::fill_n(p, 3, diamond ? 0 : text.pixels()[at]);
    });
    std::string read;
    for (const std::string& l : readLines(page)) read += test::withoutWhiteSpace(l) + "\n";
    EXPECT_NE(read.find("◆" + left[0] + "\n◆" + left[1] + "\n◆" + left[2] + "\n止\n作業"), std::string::npos) << read;
}

TEST(StandardPassPolarity, AHeaderRowsCellsShadedApartByLightRulesAreReadOnWhiteAndOnADarkSlide) {
    // Each cell a ground of its own, parted from the next by a light grey rule as thin as an edge's blur: on a dark
    // slide the slide's ground just beyond them passed for a gradient fading past them, and a cell of a word of two
    // letters held too few to be a ground; taken, the cells' dark boxes were read as a line of marks with the first
    // row. On the dark slide the table of two rows was no panel, its header a third of it; and a row of words of two
    // kanji, read again whole by the English model, came out in Latin letters.
    const std::vector<std::string> cells{"<b>品番</b>", "<b>品名</b>", "<b>価格</b>", "<b>備考</b>",
                                         "A-935", "交通費", "35,000", "税込", "A-308", "通信費", "84,300", "税込"};
    std::vector<test::PlacedText> placed{{"<b>採用活動の振り返り</b>", 100, 40}};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        placed.push_back({cells[i], 112 + 287.0 * (i % 4), 160 + 44.0 * (i / 4)});
    }
    const test::TextLayout layout{.width = 1300, .height = 320, .pixelSize = 21, .family = "IPAMincho", .markup = true};
    const RasterImage text = test::renderPlaced(layout, placed).image;
    for (const bool dark : {false, true}) {
        const RasterImage page = test::makeImage(1300, 320, 3, [&](int x, int y, uint8_t* p) {
            const int v = 255 - text.pixels()[static_cast<std::size_t>(y) * text.rowStride() + x * text.channels()];
            const bool table = x >= 100 && x < 1250 && y >= 150 && y < 284;
            const bool rule = table && ((x - 100) % 287 < 2 || (y - 150) % 44 < 2 || x >= 1248 || y >= 282);
            std::array<int, 3> ground{255, 255, 255}, ink{0, 0, 0};
            if (table && y < 194) ground = {46, 62, 80}, ink = {255, 255, 255};
            if (!table && dark) ground = {23, 92, 52}, ink = {255, 255, 255};
            if (rule) ground = ink = {191, 191, 191};
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(ground[k] + (ink[k] - ground[k]) * v / 255);
        });
        const std::string read = test::withoutWhiteSpace(joined(readLines(page)));
        const std::string where = dark ? " on the dark slide: " : " on white: ";
        for (const char* row : {"採用活動の振り返り品番品名価格備考", "A-935交通費35,000税込", "A-308通信", "84,300税込"}) {
            EXPECT_NE(read.find(row), std::string::npos) << row << where << read;
        }
        EXPECT_EQ(read.find("A-935"), read.rfind("A-935")) << "the first row read twice" << where << read;
    }
}

TEST(StandardPassLists, SmallDotsOpeningAListsItemsAreReadAndASpeckBesideOneLineIsNot) {
    // A slide's list of 「・」 set a character before each item, each dot a fifth of the characters' height: the models
    // left every one out. A speck as small before one line of a scan is no list.
    const std::vector<std::string> items{"現場の意見を毎月集約する", "在庫回転日数を20日短縮", "受付窓口を一本化する"};
    std::vector<test::PlacedText> placed{{"申込締切は11月13日まで", 300, 260}};
    for (int i = 0; i < 3; ++i) placed.push_back({items[i], 90, 40 + 50.0 * i});
    const RasterImage text = test::renderPlaced({.width = 700, .height = 320, .pixelSize = 22}, placed).image;
    const RasterImage page = test::makeImage(700, 320, 3, [&](int x, int y, uint8_t* p) {
        const int top = y < 200 ? (y - 56) % 50 : y - 276;  // the lines' middles
        const bool dot = x >= (y < 200 ? 60 : 270) && x < (y < 200 ? 64 : 274) && top >= 0 && top < 4;
        const std::size_t at = static_cast<std::size_t>(y) * text.rowStride() + x * text.channels();
        std::fill_n(p, 3, dot ? 0 : text.pixels()[at]);
    });
    std::string read;
    for (const std::string& l : readLines(page)) read += test::withoutWhiteSpace(l) + "\n";
    for (const std::string& item : items) EXPECT_NE(read.find("・" + item), std::string::npos) << read;
    EXPECT_NE(read.find("\n申込締切"), std::string::npos) << read;
}

TEST(StandardPassLists, ListsSideBySideUnderTheirHeadingsAreReadListByList) {
    // Three lists of a slide, nothing drawn between them, their rows mostly level, a wrapped item shifting the rest of
    // its list: the 「○」 were read as the kanji for zero and no list's mark, and the last two lists row by row.
    const std::vector<std::vector<std::string>> lists{
        {"今後の対応", "○ 不具合の再発防止策を策定", "○ 対象：全社員（約1,324名）", "○ 現場の意見を集約して反映"},
        {"今後の対応", "○ 第2期までに全拠点へ展開", "○ 紙の帳票を電子化し保管費を", "削減", "○ 利用者の回答率26.1%",
         "○ 受付窓口を一本化"},
        {"現状の課題", "■ 受付窓口を一本化する", "■ 売上高は前年比35.6%の増", "加", "■ 取引先33社と連携して実施",
         "■ 在庫回転日数を34日短縮"}};
    std::vector<test::PlacedText> placed;
    std::string expected;
    for (std::size_t c = 0; c < lists.size(); ++c) {
        for (std::size_t i = 0, y = 90; i < lists[c].size(); ++i) {
            const bool wrapped = lists[c][i].size() <= 3;
            y += i == 0 ? 0 : i == 1 ? 96 : wrapped ? 45 : 69;
            const double x = 60 + 780.0 * c + (i == 0 || wrapped ? 60 : 0);
            placed.push_back({i == 0 ? "<b>" + lists[c][i] + "</b>" : lists[c][i], x, static_cast<double>(y)});
            expected += lists[c][i];
        }
    }
    const test::TextLayout layout{
        .width = 2400, .height = 600, .pixelSize = 39, .family = "IPAPMincho", .markup = true};
    const std::string read = joined(readLines(test::renderPlaced(layout, placed).image));
    EXPECT_LE(errorRate(expected, read), 0.04) << read;
}
