// The order of a page's lines where the layout reads a page in two columns
// block by block in turns: lines placed as on a scanned two-column manual
// page at 200 dpi, in the order the layout gave them.
#include <gtest/gtest.h>

#include <array>
#include <span>

#include "recognition/standard/Bullets.hpp"
#include "recognition/standard/ReadingOrder.hpp"
#include "recognition/standard/UnreadInk.hpp"
#include "support/TextPages.hpp"

using namespace velmora;
using namespace velmora::StandardPass;

namespace {

// A line whose text is its name, its characters `height` pixels tall.
Line placed(const std::string& name, int block, int left, int top, int right, int height) {
    Line line;
    line.block = block;
    line.box = {left, top, right, top + height};
    LineText::Word word;
    const int step = (right - left) / static_cast<int>(name.size());
    for (std::size_t k = 0; k < name.size(); ++k) {
        const std::string symbol(1, name[k]);
        const int x = left + static_cast<int>(k) * step;
        word.symbols.push_back(symbol);
        line.symbolTexts.push_back(symbol);
        line.symbolBoxes.push_back({x, top, x + step, top + height});
        line.symbolConfidences.push_back(0.9f);
    }
    line.words = {word};
    assemble(line);
    return line;
}

// Lines of a column block, one under the other.
void column(std::vector<Line>& ls, const std::string& name, int block, int left, int right, int top, int count) {
    for (int k = 0; k < count; ++k) {
        ls.push_back(placed(name + std::to_string(k), block, left, top + 42 * k, right, 26));
    }
}

// A page of 1700 × 2200 pixels with no ink but the lines' own.
struct BlankPage {
    std::vector<uint8_t> mask = std::vector<uint8_t>(1700 * 2200, 0);
    std::vector<GreyPage::InkPiece> pieces;
    PageInk ink{mask, pieces, 1700, 2200};
};

std::vector<std::string> texts(const std::vector<Line>& ls) {
    std::vector<std::string> out;
    for (const Line& l : ls) out.push_back(l.assembled.text);
    return out;
}

}  // namespace

TEST(ReadingOrder, TwoColumnsAreReadColumnByColumnBetweenTheLinesAcrossThePage) {
    std::vector<Line> ls;
    ls.push_back(placed("title", 1, 460, 130, 1140, 50));
    ls.push_back(placed("author", 2, 620, 280, 960, 23));
    // The heading over the abstract stands where the gutter runs below.
    ls.push_back(placed("H", 3, 771, 344, 839, 34));
    ls.push_back(placed("abstract0", 4, 150, 400, 1470, 26));
    column(ls, "leftA", 10, 150, 777, 480, 5);
    column(ls, "rightA", 15, 850, 1470, 465, 5);
    column(ls, "leftB", 22, 150, 777, 690, 4);
    // A heading of two characters closing the left column.
    ls.push_back(placed("F", 22, 150, 858, 200, 26));
    ls.push_back(placed("7", 40, 800, 1000, 815, 26));
    column(ls, "rightB", 29, 850, 1470, 675, 5);
    std::vector<std::string> expected{"title", "author", "H", "abstract0"};
    for (const char* name : {"leftA", "leftB"}) {
        for (int k = 0; k < (std::string(name) == "leftB" ? 4 : 5); ++k) expected.push_back(name + std::to_string(k));
    }
    expected.push_back("F");
    for (const char* name : {"rightA", "rightB"}) {
        for (int k = 0; k < 5; ++k) expected.push_back(name + std::to_string(k));
    }
    expected.push_back("7");
    const BlankPage page;
    orderColumns(ls, page.ink);
    EXPECT_EQ(texts(ls), expected);

    // A narrow sidebar beside the text is no column of a paper: its order
    // stays the layout's.
    std::vector<Line> sidebar;
    column(sidebar, "text", 1, 400, 1240, 100, 6);
    column(sidebar, "side", 2, 40, 290, 100, 6);
    const std::vector<std::string> before = texts(sidebar);
    orderColumns(sidebar, page.ink);
    EXPECT_EQ(texts(sidebar), before);

    // Two cards side by side, each headed less than a line above its
    // items: each heading is read with its card, not both before them.
    std::vector<Line> cards{placed("L", 1, 150, 400, 220, 34), placed("R", 2, 850, 400, 920, 34)};
    column(cards, "left", 3, 150, 777, 450, 5);
    column(cards, "right", 4, 850, 1470, 450, 5);
    std::vector<std::string> byCard{"L"};
    for (int k = 0; k < 5; ++k) byCard.push_back("left" + std::to_string(k));
    byCard.push_back("R");
    for (int k = 0; k < 5; ++k) byCard.push_back("right" + std::to_string(k));
    orderColumns(cards, page.ink);
    EXPECT_EQ(texts(cards), byCard);
}

TEST(ReadingOrder, ABlockAtTheTopRightIsReadBeforeTheBandsBelowIt) {
    // The head of an order form at 150 dpi as the layout read it: the
    // addressee's block, the issuer's, then the form's number and date,
    // which stand above both at the right.
    std::vector<Line> ls;
    ls.push_back(placed("title", 0, 512, 111, 728, 39));
    ls.push_back(placed("addressee", 2, 126, 274, 386, 21));
    ls.push_back(placed("issuer", 3, 646, 300, 1003, 19));
    ls.push_back(placed("number", 5, 905, 190, 1121, 19));
    ls.push_back(placed("date", 5, 895, 215, 1119, 19));
    ls.push_back(placed("text", 7, 120, 439, 938, 19));
    std::vector<Line> closer = ls;
    const BlankPage page;
    orderBands(ls, page.ink);
    EXPECT_EQ(texts(ls), (std::vector<std::string>{"title", "number", "date", "addressee", "issuer", "text"}));
    // A quotation sets its blocks a line and a half below the date.
    closer[1].box.top = closer[2].box.top = 264;
    orderBands(closer, page.ink);
    EXPECT_EQ(texts(closer), (std::vector<std::string>{"title", "number", "date", "addressee", "issuer", "text"}));
}

TEST(ReadingOrder, AQuotationsBlocksSideBySideAreReadBlockByBlock) {
    // The head of a quotation at 150 dpi as the layout read it: the
    // issuer's lines joined with the addressee's block's at one height or
    // half a line off it, the number and date over the issuer's block
    // nearer the addressee than a band's gap, and the amount in a box under
    // the addressee's block. Most rows line up; three of the issuer's seven
    // lines stand at heights of their own.
    const auto across = [](Line left, Line right) { return joined(std::move(left), std::move(right)); };
    std::vector<Line> ls{placed("title", 0, 470, 106, 770, 41),
                         placed("number", 1, 834, 191, 997, 17),
                         placed("date", 1, 834, 220, 1060, 20),
                         placed("addressee", 2, 105, 266, 424, 30),
                         placed("name", 3, 751, 271, 947, 20),
                         across(placed("greeting", 4, 106, 318, 440, 20), placed("postcode", 4, 753, 318, 857, 20)),
                         across(placed("subject", 4, 105, 350, 436, 20), placed("address", 4, 751, 350, 1002, 20)),
                         across(placed("delivery", 4, 105, 382, 392, 20), placed("phone", 4, 751, 392, 925, 20)),
                         across(placed("payment", 4, 106, 414, 436, 20), placed("person", 4, 751, 414, 913, 20)),
                         placed("validity", 4, 105, 446, 414, 20),
                         placed("place", 4, 105, 478, 420, 20),
                         placed("amount", 5, 120, 510, 600, 35)};
    std::vector<uint8_t> mask(1240 * 1754, 0);
    const std::vector<GreyPage::InkPiece> frame{{103, 500, 510, 56}};
    const PageInk ink{mask, frame, 1240, 1754};
    const std::vector<std::string> blockByBlock{"title",   "number",   "date",  "addressee", "greeting", "subject",
                                                "delivery", "payment", "validity", "place",   "name",     "postcode",
                                                "address",  "phone",   "person",   "amount"};
    orderBands(ls, ink);
    EXPECT_EQ(texts(ls), blockByBlock);
    // The blocks also pass for two columns, which must keep that order.
    orderColumns(ls, ink);
    EXPECT_EQ(texts(ls), blockByBlock);
}

TEST(ReadingOrder, ARowReadAgainApartFromAJoinStaysAmongItsBlocksLines) {
    // A quotation's terms and its issuer's block after the row the layout
    // had joined across them was read again, each side a block of its
    // own: the term was read after the whole block it stands in.
    std::vector<Line> ls{placed("addressee", 2, 108, 283, 442, 27), placed("name", 3, 775, 304, 976, 20),
                         placed("postcode", 3, 777, 337, 884, 19),  placed("address", 3, 775, 369, 1034, 20),
                         placed("phone", 3, 775, 402, 954, 16),     placed("subject", 4, 109, 411, 450, 21),
                         placed("payment", 4, 110, 476, 449, 20),   placed("validity", 4, 109, 508, 427, 21),
                         placed("delivery", 5, 108, 443, 404, 21),  placed("person", 6, 775, 433, 942, 20)};
    const BlankPage page;
    orderBands(ls, page.ink);
    orderColumns(ls, page.ink);
    EXPECT_EQ(texts(ls), (std::vector<std::string>{"addressee", "subject", "delivery", "payment", "validity", "name",
                                                   "postcode", "address", "phone", "person"}));
}

TEST(ReadingOrder, ATablesColumnsBesideEachOtherOnRowsOfTheirOwnStayRowByRow) {
    // A table of no rules whose one-line cells stand in the middle of
    // their rows beside descriptions of two lines, as blocks side by side
    // stand off each other's rows: its columns begin and end together.
    std::vector<Line> table;
    for (int row = 0; row < 3; ++row) {
        const int top = 600 + 84 * row;
        table.push_back(placed("name" + std::to_string(row), 3, 120, top + 21, 500, 26));
        table.push_back(placed("first" + std::to_string(row), 3, 600, top, 1400, 26));
        table.push_back(placed("second" + std::to_string(row), 3, 600, top + 42, 1100, 26));
    }
    const std::vector<std::string> rows = texts(table);
    const BlankPage page;
    orderBands(table, page.ink);
    EXPECT_EQ(texts(table), rows);
}

TEST(ReadingOrder, AFormIsReadAsPrintedWhateverBlocksAndEdgesTheLayoutAndRecogniserMake) {
    // A quotation at 150 dpi as the layout read it: the number (its "No."
    // a block of its own) and date a line and a quarter over the issuer's
    // block, the recogniser's boxes of the date's first characters padded,
    // its ink tight; a framed note whose last line is a block of its own.
    std::vector<Line> quote{
        placed("title", 1, 517, 109, 722, 41),    placed("addressee", 0, 126, 268, 438, 26),
        placed("person", 3, 126, 321, 318, 22),   placed("No", 10, 850, 190, 880, 24),
        placed("number", 11, 891, 189, 1124, 24), placed("date", 11, 909, 224, 1122, 22),
        placed("name", 12, 730, 273, 948, 22),    placed("zip", 12, 733, 311, 840, 17),
        placed("address", 13, 730, 343, 1082, 22), placed("phone", 13, 729, 381, 1102, 16),
        placed("staff", 30, 730, 413, 966, 22),   placed("total", 31, 790, 1010, 1120, 22),
        placed("hours", 33, 143, 1200, 516, 22),  placed("heading", 35, 143, 1125, 273, 22),
        placed("body", 36, 143, 1162, 865, 22)};
    BlankPage page;
    const PixelBox& date = quote[5].box;
    for (int y = date.top; y < date.bottom; ++y) std::fill_n(&page.mask[y * 1700 + date.left], date.width(), 1);
    for (PixelBox& padded : std::span(quote[5].symbolBoxes).first(3)) {
        padded.top = 217;
        padded.bottom = 253;
    }
    orderBands(quote, page.ink);
    EXPECT_EQ(texts(quote),
              (std::vector<std::string>{"title", "No", "number", "date", "addressee", "person", "name", "zip", "address",
                                        "phone", "staff", "total", "heading", "body", "hours"}));
    // A delivery note's head: the two blocks start on one row at their own
    // pitches, their third rows half a line apart; each row joined across.
    std::vector<Line> note{joined(placed("a0", 1, 126, 270, 330, 18), placed("b0", 1, 709, 271, 960, 18)),
                           joined(placed("a1", 1, 126, 311, 640, 18), placed("b1", 1, 709, 308, 840, 18)),
                           joined(placed("a2", 1, 126, 353, 520, 18), placed("b2", 1, 709, 346, 1034, 18)),
                           placed("b3", 1, 709, 382, 920, 18)};
    orderBands(note, BlankPage().ink);
    EXPECT_EQ(texts(note), (std::vector<std::string>{"a0", "a1", "a2", "b0", "b1", "b2", "b3"}));
    // Blocks read as columns, the text under both two and a half lines
    // under the issuer's, below a hole in the addressee's side.
    std::vector<Line> blocks{placed("a0", 0, 126, 268, 445, 26), placed("a1", 3, 127, 322, 333, 20)};
    for (int k = 0; k < 5; ++k) blocks.push_back(placed("b" + std::to_string(k), 13, 730, 274 + 35 * k, 1080, 20));
    blocks.push_back(placed("text", 4, 127, 489, 461, 21));
    orderColumns(blocks, page.ink);
    EXPECT_EQ(texts(blocks), (std::vector<std::string>{"a0", "a1", "b0", "b1", "b2", "b3", "b4", "text"}));
}

TEST(ReadingOrder, AFormsNumberAndDateAndItsSealStandApartFromItsBlocksRows) {
    // Quotations' heads, rows joined across: the issuer's name up to the date by the seal's frame; the seal's mark.
    std::vector<Line> head{placed("n", 1, 952, 198, 1199, 25), placed("d", 1, 956, 235, 1196, 22),
                           joined(placed("a0", 7, 137, 299, 254, 35), placed("b0", 7, 734, 299, 1174, 35)),
                           joined(placed("a1", 7, 135, 340, 580, 22), placed("b1", 7, 737, 340, 853, 22)),
                           joined(placed("a2", 7, 134, 373, 472, 27), placed("b2", 7, 734, 373, 935, 27)),
                           placed("a3", 44, 134, 424, 338, 22), placed("b3", 45, 734, 417, 928, 18),
                           placed("b4", 7, 735, 452, 954, 21), placed("b5", 7, 734, 489, 961, 22)};
    readBoxesApart(head, BlankPage().ink);
    EXPECT_EQ(texts(head), (std::vector<std::string>{"n", "d", "a0", "a1", "a2", "a3", "b0", "b1", "b2", "b3", "b4", "b5"}));
    std::vector<Line> seal{placed("a0", 2, 149, 339, 625, 35), placed("a1", 3, 149, 411, 519, 24),
                           placed("b0", 5, 841, 346, 1123, 27), placed("b1", 5, 844, 393, 967, 21),
                           placed("b2", 7, 841, 434, 1254, 24), placed("s", 9, 1265, 606, 1288, 25),
                           joined(placed("a2", 7, 149, 460, 741, 40), placed("b3", 7, 840, 470, 1055, 20)),
                           joined(placed("a3", 8, 149, 520, 504, 34), placed("b4", 8, 841, 527, 1037, 22)),
                           placed("a4", 8, 149, 579, 373, 24), placed("a5", 8, 150, 628, 477, 24)};
    BlankPage page;
    page.pieces.push_back({1240, 585, 72, 70});
    orderBands(seal, page.ink);
    EXPECT_EQ(texts(seal), (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "a5", "b0", "b1", "b2", "b3", "b4", "s"}));
}

TEST(ReadingOrder, AFormsNumberAndDateLessThanALineAboveTheIssuersBlockAreReadBeforeBothBlocks) {
    // An invoice at 150 dpi as the layout read it, the addressee's block
    // first; the number and date, set flush right, stand closer over the
    // issuer's name than its lines stand to each other. The blocks also
    // pass for two columns, which must keep the number and date first.
    std::vector<Line> ls{placed("addressee", 23, 128, 267, 448, 27), placed("person", 25, 127, 325, 338, 21),
                         placed("greeting", 25, 127, 365, 449, 21),
                         placed("number", 3, 867, 182, 1123, 20),  placed("date", 3, 904, 217, 1121, 20),
                         placed("name", 24, 731, 258, 998, 25),    placed("zip", 24, 732, 300, 836, 16),
                         placed("address", 24, 730, 333, 991, 17), placed("phone", 24, 729, 369, 1087, 14),
                         placed("staff", 19, 730, 401, 812, 17),   placed("amount", 19, 124, 444, 641, 36)};
    for (int k = 0; k < 4; ++k) ls.push_back(placed("row" + std::to_string(k), 19, 154, 612 + 42 * k, 1105, 20));
    for (int k = 0; k < 3; ++k) ls.push_back(placed("total" + std::to_string(k), 19, 754, 795 + 42 * k, 1100, 20));
    ls.push_back(placed("notes", 19, 124, 976, 186, 25));
    ls.push_back(placed("note", 20, 124, 1013, 743, 25));
    std::vector<std::string> printed{"number", "date",    "addressee", "person", "greeting", "amount",
                                     "name",   "zip",     "address",   "phone",  "staff"};
    for (std::size_t k = 11; k < ls.size(); ++k) printed.push_back(ls[k].assembled.text);
    const BlankPage page;
    orderBands(ls, page.ink);
    orderColumns(ls, page.ink);
    EXPECT_EQ(texts(ls), printed);
}

TEST(ReadingOrder, AnUnderlineReadAsLettersIsLeftOutAndAKanaInAThinBoxKept) {
    // An addressee's underline read as "TT" on the row of the issuer's
    // telephone number, which made the blocks look like a table's rows; a
    // dark header cell whose "コ" got a box four pixels high; in a ruled
    // table, the 1 of "(10" one piece of ink with its bracket, and the grid
    // read as "|" and "1" at its rules, but a 1 one piece with the kanji
    // after it is no rule. A sheet ruled in mid grey and read small, its
    // rules faded under the ink's level (grey levels of a real page): where
    // a row is shaded, the rule down through it read as "|", its box the
    // dot of ink where the rules cross.
    std::vector<uint8_t> mask(1240 * 700, 0);
    for (const auto& [top, bottom, left, right] :
         {std::array{350, 352, 125, 604}, {590, 630, 120, 270}, {400, 402, 700, 1200}, {598, 600, 700, 1200},
          {400, 600, 700, 702}, {400, 600, 900, 902}, {400, 600, 1198, 1200}, {410, 450, 918, 921},
          {415, 445, 935, 937}, {415, 445, 942, 952}, {502, 525, 980, 982}, {500, 525, 982, 984},
          {500, 525, 1005, 1007}, {430, 432, 400, 402}}) {
        for (int y = top; y < bottom; ++y) std::fill_n(&mask[y * 1240 + left], right - left, 1);
    }
    std::vector<uint8_t> grey(mask.size(), 255);
    for (const auto& [top, bottom, left, right, level] :
         {std::array{430, 466, 300, 600, 242}, {421, 490, 400, 401, 169}, {421, 490, 401, 402, 208}}) {
        for (int y = top; y < bottom; ++y) std::fill_n(&grey[y * 1240 + left], right - left, level);
    }
    for (std::size_t i = 0; i < mask.size(); ++i) grey[i] = mask[i] ? 0 : grey[i];
    std::vector<Line> ls(5);
    for (const auto& [line, text, box] :
         {std::tuple{0, "T", PixelBox{132, 349, 200, 352}}, {0, "T", {209, 349, 400, 352}},
          {0, "電", {709, 358, 729, 378}}, {0, "話", {731, 358, 751, 378}}, {1, "商", {140, 600, 160, 620}},
          {1, "コ", {211, 609, 229, 613}}, {1, "ー", {231, 609, 249, 611}}, {1, "ド", {251, 600, 271, 620}},
          {2, "|", {899, 405, 903, 455}}, {2, "（", {918, 410, 931, 450}}, {2, "1", {932, 415, 940, 445}},
          {2, "0", {942, 415, 952, 445}}, {2, "1", {1197, 405, 1201, 455}}, {3, "広", {310, 436, 335, 461}},
          {3, "|", {400, 430, 402, 432}}, {3, "3", {440, 436, 465, 461}}, {4, "週", {950, 500, 975, 525}},
          {4, "1", {979, 500, 984, 526}}, {4, "回", {982, 500, 1007, 525}}}) {
        ls[line].box.unite(box);
        ls[line].words.push_back({{text}});
        ls[line].symbolTexts.push_back(text);
        ls[line].symbolBoxes.push_back(box);
    }
    for (Line& line : ls) assemble(line);
    const std::vector<GreyPage::InkPiece> pieces{
        {700, 400, 500, 200}, {918, 410, 20, 40}, {942, 415, 10, 30}, {980, 500, 27, 25}, {400, 430, 2, 2}};
    dropRules(ls, {mask, pieces, 1240, 700, &grey});
    EXPECT_EQ(ls[0].assembled.text, "電話");
    EXPECT_EQ(ls[1].assembled.text, "商コード");
    EXPECT_EQ(ls[2].assembled.text, "（10");
    EXPECT_EQ(ls[3].assembled.text, "広3");
    EXPECT_EQ(ls[4].assembled.text, "週1回");
}

TEST(ReadingOrder, AnAddresseesAndAnIssuersBlocksFarApartAreReadBlockByBlockWhereverTheirRowsStand) {
    // Invoices at 150 dpi as the layout read them: the addressee's lines joined across with the issuer's on one
    // pitch; a name set large, a greeting and an amount among the issuer's lines. A table's rows stay.
    const auto across = [](Line left, Line right) { return joined(std::move(left), std::move(right)); };
    std::vector<Line> lined{across(placed("postcode", 1, 134, 280, 300, 20), placed("issuername", 1, 759, 283, 947, 20)),
                            across(placed("addressline", 1, 132, 311, 420, 20), placed("issuerzip", 1, 759, 315, 880, 20)),
                            across(placed("personname", 1, 132, 342, 340, 20), placed("telephone", 1, 759, 345, 908, 20)),
                            placed("staffname", 1, 759, 376, 879, 20)};
    orderBands(lined, BlankPage().ink);
    EXPECT_EQ(texts(lined), (std::vector<std::string>{"postcode", "addressline", "personname", "issuername",
                                                      "issuerzip", "telephone", "staffname"}));
    std::vector<Line> stepped{placed("issuername", 23, 830, 328, 1012, 21), placed("addressee", 26, 130, 349, 478, 27),
                              placed("issuerzip", 27, 831, 369, 956, 19),   placed("issueraddress", 23, 830, 406, 1194, 21),
                              placed("greeting", 30, 138, 435, 454, 21),    placed("amountline", 30, 117, 500, 647, 29),
                              placed("telephone", 31, 828, 447, 1033, 18),  placed("staffname", 31, 829, 485, 978, 21)};
    orderBands(stepped, BlankPage().ink);
    EXPECT_EQ(texts(stepped), (std::vector<std::string>{"addressee", "greeting", "amountline", "issuername", "issuerzip",
                                                        "issueraddress", "telephone", "staffname"}));
    // At 300 dpi: the name and the amount set large, each of the three lines half-way between two of the issuer's.
    std::vector<Line> sized{placed("addressee", 0, 106, 307, 450, 27),  placed("issuernm", 3, 661, 288, 866, 22),
                            placed("issuerzip", 3, 663, 325, 791, 19),  placed("issueraddr", 23, 661, 359, 1009, 21),
                            placed("greeting", 34, 107, 386, 426, 20),  placed("amountbig", 34, 107, 448, 508, 32),
                            placed("telephone", 35, 660, 396, 865, 18), placed("facsimile", 35, 662, 432, 865, 17),
                            placed("staffname", 35, 661, 465, 807, 21)};
    orderBands(sized, BlankPage().ink);
    EXPECT_EQ(texts(sized), (std::vector<std::string>{"addressee", "greeting", "amountbig", "issuernm", "issuerzip",
                                                      "issueraddr", "telephone", "facsimile", "staffname"}));
    // Aliased: the greeting and the amount each on one of the issuer's rows, every second one, the issuer's lines of
    // kanji and of digits standing their middles a little apart.
    std::vector<Line> skipped{placed("issuername", 26, 776, 318, 931, 17),  placed("greeting", 29, 118, 352, 385, 17),
                              placed("issuerzip", 30, 778, 349, 884, 15),   placed("issueraddr", 26, 776, 380, 1052, 18),
                              across(placed("amountline", 26, 119, 415, 459, 18), placed("telephone", 26, 775, 411, 945, 22)),
                              placed("mailaddress", 26, 777, 448, 978, 18), placed("staffname", 26, 776, 478, 879, 17)};
    orderBands(skipped, BlankPage().ink);
    EXPECT_EQ(texts(skipped), (std::vector<std::string>{"greeting", "amountline", "issuername", "issuerzip", "issueraddr",
                                                        "telephone", "mailaddress", "staffname"}));
    // The issuer's framed block begun two lines above the addressee's, less than a line under the date: the number
    // and date were read after the addressee's block, a seal's foot read under them.
    BlankPage page;
    for (int y = 287; y < 358; ++y) {
        for (int x = 986; x < 1059; ++x) page.mask[y * 1700 + x] = y < 289 || y >= 356 || x < 988 || x >= 1057;
    }
    page.pieces.push_back({986, 287, 73, 71});
    std::vector<Line> heads{placed("quotenumber", 1, 991, 201, 1212, 20), placed("quotedate", 1, 991, 240, 1209, 20),
                            placed("postcodeline", 38, 119, 321, 226, 19), placed("addressline", 38, 117, 358, 394, 20),
                            placed("addresseename", 38, 118, 396, 348, 21), placed("personname", 38, 116, 435, 327, 20),
                            placed("issuername", 39, 774, 282, 994, 21), placed("issuerzip", 39, 776, 303, 1059, 37),
                            placed("L_", 39, 986, 340, 1059, 18), placed("issueraddress", 39, 760, 357, 1119, 24),
                            placed("telephone", 39, 774, 398, 951, 17), placed("registered", 39, 760, 434, 1029, 24),
                            placed("staffname", 39, 760, 471, 951, 24)};
    for (PixelBox& b : heads[7].symbolBoxes) b.top = 321;  // the seal's frame drew the box up from its characters
    const std::vector<std::string> read = texts(heads);
    orderBands(heads, page.ink);
    EXPECT_EQ(texts(heads), read);
    std::vector<Line> table{placed("productone", 5, 120, 600, 400, 26), placed("describedone", 5, 600, 600, 1300, 26),
                            placed("producttwo", 5, 120, 642, 400, 26), placed("describedtwo", 5, 600, 642, 1300, 26),
                            placed("continuedtwo", 5, 600, 684, 1100, 26),
                            placed("productthree", 5, 120, 726, 400, 26), placed("describedthree", 5, 600, 726, 1300, 26)};
    const std::vector<std::string> rows = texts(table);
    orderBands(table, BlankPage().ink);
    EXPECT_EQ(texts(table), rows);
}

TEST(ReadingOrder, AKanjisPartTheLayoutReadAsAColumnIsLeftOutAndAColumnOfCharactersKept) {
    // The 言 of 請 cut from a number, or a title set large, or a title cut into columns of stray marks but one, read
    // as a column of letters kept the layout's order. A column of characters stays beside a shorter one.
    std::vector<Line> ls{placed("title", 11, 681, 116, 848, 44), placed("FEW", 13, 1159, 243, 1167, 21),
                         placed("number", 14, 1168, 242, 1401, 22), placed("ABC", 20, 60, 600, 80, 66),
                         placed("=((116", 10, 665, 117, 679, 43), placed("DEF", 12, 850, 110, 870, 100),
                         placed("bodytextofthepage", 15, 100, 300, 600, 21), placed("GH", 21, 88, 600, 104, 44),
                         placed("XYZ", 16, 300, 1000, 318, 41), placed("qH", 17, 318, 998, 343, 44)};
    for (std::size_t i : {1, 3, 4, 5, 7, 8, 9}) ls[i].horizontal = false;
    dropHollowLines(ls);
    EXPECT_EQ(texts(ls), (std::vector<std::string>{"title", "number", "ABC", "DEF", "bodytextofthepage"}));
}

TEST(ReadingOrder, ASealsFrameReadWithTheIssuersNameIsLeftOutAndANumberBoxedAloneKept) {
    // A quotation read at half size: the seal's frame and mark beside the issuer's name read as "|*" with it, its
    // box stretched down over the next rows so that the issuer's block passed for a column of text.
    BlankPage page;
    for (const auto& [left, top, side] : {std::array{1040, 300, 70}, {300, 900, 60}}) {
        for (int y = top; y < top + side; ++y) {
            for (int x = left; x < left + side; ++x) {
                page.mask[y * 1700 + x] = y < top + 2 || y >= top + side - 2 || x < left + 2 || x >= left + side - 2;
            }
        }
        page.pieces.push_back({left, top, side, side});
    }
    std::vector<Line> ls{joined(placed("issuer", 36, 742, 297, 915, 20), placed("|*", 36, 1042, 300, 1080, 70)),
                         placed("7", 40, 316, 912, 344, 24)};
    dropRules(ls, page.ink);
    EXPECT_EQ(texts(ls), (std::vector<std::string>{"issuer", "7"}));
    EXPECT_LE(ls[0].box.right, 915);
    EXPECT_EQ(ls[0].box.bottom, 317);
}

TEST(ReadingOrder, ALabelTheLayoutReadAgainOverItsLineIsLeftOutAndALineOnAnotherRowOfAJoinKept) {
    // An invoice's framed amount read as its line and again as "|り半" over its label, which reading the label's
    // ends then made a second line of; beside it, a join two rows tall over a line of the lower row.
    const std::string joinedRows = "postcodejoinedacrossthetwoblocks";
    std::vector<Line> ls{placed("amountlabelandfigure", 26, 137, 423, 871, 22), placed("|xy", 26, 121, 422, 463, 20),
                         placed(joinedRows, 6, 139, 200, 1150, 55), placed("nextrow", 6, 145, 243, 789, 14)};
    for (Line& l : ls) l.confidence = 0.9f;
    dropHollowLines(ls);
    EXPECT_EQ(texts(ls), (std::vector<std::string>{"amountlabelandfigure", joinedRows, "nextrow"}));
}

TEST(ReadingOrder, TheEdgeOfABarCutByTilesReadAsMarksIsLeftOutAndHeavyKanjiReadUnsurelyKept) {
    // A card's heading bar on a gradient slide at 300 dpi: its top strip, inked in some of the tiles the ground
    // about it is judged in and not in others, read with no confidence as 「ーー還mー」」. Beside it, bold kanji set
    // small, whose strokes run together, read as unsurely.
    BlankPage page;
    const RasterImage heavy = test::renderPlaced({.width = 400, .height = 40, .pixelSize = 10, .markup = true},
                                                 {{"<b>鬱議麗驚警欝</b>", 2, 10}}).image;
    int top = 40, bottom = 0, right = 0;
    for (int i = 0; i < 400 * 40; ++i) {
        const int x = i % 400, y = i / 400;
        if (heavy.pixels()[static_cast<std::size_t>(y) * heavy.rowStride() + x * heavy.channels()] >= 128) continue;
        page.mask[(300 + y) * 1700 + 100 + x] = 1;
        top = std::min(top, y), bottom = std::max(bottom, y + 1), right = std::max(right, x + 1);
    }
    // The strip, 16 pixels high, blank where a tile took it for ground.
    for (int i = 0; i < 16 * 600; ++i) page.mask[(600 + i / 600) * 1700 + 100 + i % 600] = i % 600 % 140 >= 50;
    std::vector<Line> ls{placed("heavy", 1, 100, 300 + top, 100 + right, bottom - top),
                         placed("strip", 2, 110, 600, 700, 16)};
    ls[0].confidence = 0.1f;  // the strip's is none
    dropSolidLines(ls, page.ink);
    EXPECT_EQ(texts(ls), std::vector<std::string>{"heavy"});
}

TEST(ReadingOrder, ShadowedCardsUnderATitleAreReadCardByCardThoughAMarkOfNoInkStandsInTheirGutter) {
    // Two white cards on cream, a drop shadow along each one's right edge, a title above, their rows joined
    // across; a mark the models made of nothing in the gutter left the blank between their letters too narrow.
    BlankPage page;
    std::vector<uint8_t> grey(page.mask.size(), 239);
    for (int y = 150; y < 450; ++y) {
        for (const int left : {100, 740}) {
            std::fill_n(&grey[y * 1700 + left], 580, 255);
            std::copy_n(std::array<uint8_t, 4>{215, 156, 156, 232}.begin(), 4, &grey[y * 1700 + left + 580]);
            page.mask[y * 1700 + left + 581] = page.mask[y * 1700 + left + 582] = 1;
        }
    }
    const auto inked = [&](Line l) {
        for (const PixelBox& b : l.symbolBoxes) {
            for (int y = b.top + 4; y < b.bottom - 4; ++y) std::fill_n(&page.mask[y * 1700 + b.left + 2], 4, 1);
        }
        return l;
    };
    std::vector<Line> ls{inked(placed("title", 0, 120, 80, 600, 50))};
    for (int row = 0; row < 4; ++row) {
        const int top = 200 + 42 * row;
        Line left = inked(placed("a" + std::to_string(row), 1, 120, top, row == 1 ? 660 : 400, 26));
        if (row == 1) left = joined(std::move(left), placed("*", 1, 705, top, 713, 26));
        ls.push_back(joined(std::move(left), inked(placed("b" + std::to_string(row), 1, 760, top, 1040, 26))));
    }
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = page.mask[i] ? 0 : grey[i];
    page.ink.grey = &grey;
    readBoxesApart(ls, page.ink);
    EXPECT_EQ(texts(ls), (std::vector<std::string>{"title", "a0", "a1 *", "a2", "a3", "b0", "b1", "b2", "b3"}));
}

TEST(ReadingOrder, ListsSideBySideEachUnderItsHeadingAreReadListByList) {
    // Three lists, each under its heading a blank of two lines above it, each item opening with a square mark the
    // layout left out of its line: the headings were read first, as a band of their own.
    BlankPage page;
    std::vector<Line> ls;
    std::vector<std::string> expected;  // each heading, then its list
    for (int k = 0; k < 12; ++k) {
        const int left = 140 + 540 * (k / 4), top = k % 4 ? 196 + 44 * (k % 4) : 160;
        expected.push_back(std::string(1, char('A' + k / 4)) + (k % 4 ? "item" + std::to_string(k % 4) : ""));
        ls.push_back(placed(expected.back(), k / 4 + 1, left, top, left + (k % 4 ? 360 : 60), 26));
        // The item's mark, left out of its line, and its first character.
        if (k % 4) page.pieces.insert(page.pieces.end(), {{left - 40, top + 2, 22, 22}, {left, top + 2, 22, 22}});
        for (int y = top + 2; k % 4 && y < top + 24; ++y) std::fill_n(page.mask.begin() + y * 1700 + left - 40, 62, 1);
    }
    orderBands(ls, page.ink);
    EXPECT_EQ(texts(ls), expected);
}
