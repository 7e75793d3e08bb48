// Rules drawn on a page that the models read as text.
#include <gtest/gtest.h>

#include "recognition/standard/Bullets.hpp"

using namespace velmora;
using namespace velmora::StandardPass;

TEST(Rules, AnUnderlineReadAsLettersIsLeftOutAndAKanaInAThinBoxKept) {
    // At 150 dpi: an addressee's underline read as "TT" on the row of a
    // telephone number; a dark header cell whose "コ" got a box four
    // pixels high, the ground all ink about it.
    std::vector<uint8_t> mask(1240 * 700, 0);
    for (const auto& [top, bottom, left, right] : {std::array{350, 352, 125, 604}, {590, 630, 120, 270}}) {
        for (int y = top; y < bottom; ++y) std::fill_n(&mask[y * 1240 + left], right - left, 1);
    }
    std::vector<Line> ls(2);
    for (const auto& [line, text, box] :
         {std::tuple{0, "T", PixelBox{132, 349, 200, 352}}, {0, "T", {209, 349, 400, 352}},
          {0, "電", {709, 358, 729, 378}}, {0, "話", {731, 358, 751, 378}}, {1, "商", {140, 600, 160, 620}},
          {1, "コ", {211, 609, 229, 613}}, {1, "ー", {231, 609, 249, 611}}, {1, "ド", {251, 600, 271, 620}}}) {
        ls[line].box.unite(box);
        ls[line].words.push_back({{text}});
        ls[line].symbolTexts.push_back(text);
        ls[line].symbolBoxes.push_back(box);
    }
    for (Line& line : ls) assemble(line);
    const std::vector<GreyPage::InkPiece> pieces;
    dropRules(ls, {mask, pieces, 1240, 700});
    EXPECT_EQ(ls[0].assembled.text, "電話");
    EXPECT_EQ(ls[1].assembled.text, "商コード");
}
