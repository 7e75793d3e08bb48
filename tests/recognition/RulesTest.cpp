// Rules of tables and frames read as characters, on a page whose grey levels
// are taken from real ones: a sheet ruled in mid grey and read at the size of
// its letters, its rules faded to a grey the ink's level leaves out, and a
// card's frame about a line whose one stands against a kanji.
#include <gtest/gtest.h>

#include "recognition/page/GreyPage.hpp"
#include "recognition/standard/Bullets.hpp"

using namespace velmora;
using namespace velmora::StandardPass;

namespace {

Line line(const std::vector<std::string>& symbols, const std::vector<PixelBox>& boxes) {
    Line l;
    l.box = {boxes[0].left, boxes[1].top, boxes[2].right, boxes[2].bottom};
    l.words = {{symbols}};
    l.symbolTexts = symbols;
    l.symbolBoxes = boxes;
    l.symbolConfidences.assign(symbols.size(), 0.9f);
    assemble(l);
    return l;
}

}  // namespace

TEST(Rules, ALightRuleAcrossAShadedRowIsNoBarAndAOneAgainstAKanjiInAFrameStays) {
    GreyPage page;
    page.width = 200;
    page.height = 170;
    page.pixels.assign(static_cast<std::size_t>(page.width) * page.height, 255);
    // A shaded row between light rules, a light rule down through it across
    // two columns, ink only where the rules cross (the model's box for the
    // "|" it read there); a frame about "週1回", the one joined to the kanji
    // after it. Characters are strokes every third column.
    const auto fill = [&](int left, int top, int right, int bottom, int level, int step = 1) {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; x += step) page.pixels[y * page.width + x] = static_cast<uint8_t>(level);
        }
    };
    for (const auto& [left, top, right, bottom, level] : std::vector<std::array<int, 5>>{
             {10, 20, 190, 56, 242}, {10, 20, 190, 21, 173}, {10, 56, 190, 57, 173}, {100, 10, 101, 80, 169},
             {101, 10, 102, 80, 208}, {100, 20, 102, 22, 90}, {100, 56, 102, 58, 90}, {5, 90, 195, 166, 0},
             {6, 91, 194, 165, 255}, {50, 112, 52, 135, 0}, {52, 110, 77, 135, 0}, {54, 112, 75, 133, 255}}) {
        fill(left, top, right, bottom, level);
    }
    for (const auto& [x, y] : {std::pair{20, 26}, {130, 26}, {20, 110}}) fill(x + 2, y + 2, x + 23, y + 23, 0, 3);
    std::vector<Line> ls{line({"広", "|", "3"}, {{20, 26, 45, 51}, {100, 20, 102, 22}, {130, 26, 155, 51}}),
                         line({"週", "1", "回"}, {{20, 110, 45, 135}, {49, 110, 54, 136}, {52, 110, 77, 135}})};
    const std::vector<uint8_t> mask = page.inkMask();
    const std::vector<GreyPage::InkPiece> pieces = page.inkPieces();
    dropRules(ls, {mask, pieces, page.width, page.height, &page.pixels});
    EXPECT_EQ(ls[0].assembled.text, "広3");
    EXPECT_EQ(ls[1].assembled.text, "週1回");
}
