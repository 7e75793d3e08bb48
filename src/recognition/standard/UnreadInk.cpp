#include "recognition/standard/UnreadInk.hpp"

#include <algorithm>
#include <numeric>

namespace velmora::StandardPass {

namespace {

// Below this a reading of ink the layout did not read is taken for
// noise.
constexpr float legible = 0.6f;
// Figures the Japanese model reads less surely (a Mincho's yen sign as a
// kana, as a backslash): a reading mostly of digits is taken this sure;
// the English model reads figures again later.
constexpr float legibleFigures = 0.3f;
constexpr int mostUnreadRows = 48;
// A line read this unsurely, to under a quarter of the characters its
// box would hold, is no reading of its ink.
constexpr float hollowConfidence = 0.2f;
// A page read as nearly empty takes a reading only this sure; a short
// line alone in a small image is often read with little confidence.
constexpr float faint = 0.3f;
// The most characters of a column the layout makes of specks, of a mark or
// two it could not place, or of a scan's grain.
constexpr int speckColumnMost = 2;

int medianHeight(const std::vector<Line>& ls) {
    std::vector<int> heights;
    for (const Line& l : ls) {
        if (l.height() <= 2 * l.box.width()) heights.push_back(l.height());
    }
    if (heights.empty()) return 0;
    return median(heights);
}

// A line laid out as vertical text often starts or ends a few
// characters into its column, the rest of which no line covers: those
// characters, one below the other, run on from it up or down the
// column. Its box grown over them, piece by piece. The column's width
// is its characters' size; a punctuation mark is too small to count as
// a piece, so the gap it leaves may reach one and a half characters.
PixelBox columnOf(PixelBox column, const std::vector<PixelBox>& pieces, int h) {
    const int reach = std::max(h, column.width() * 3 / 2);
    for (bool grew = true; grew;) {
        grew = false;
        for (const PixelBox& p : pieces) {
            const int across = std::min(column.right, p.right) - std::max(column.left, p.left);
            const int gap = std::max(p.top - column.bottom, column.top - p.bottom);
            if (across * 2 < std::min(column.width(), p.width()) || gap > reach) continue;
            if (p.top >= column.top && p.bottom <= column.bottom) continue;
            column.unite(p);
            grew = true;
        }
    }
    return column;
}

// Characters set solid one below the other where no line is: pieces of
// ink that follow one another down the page, each across at least half
// the narrower one's width from the next and less than half a
// character from it, three or more, together at least two and a half
// times as tall as wide. Lines of horizontal text stand a good part of
// a character apart, and the cells of a table's column further.
std::vector<PixelBox> unreadColumns(std::vector<PixelBox> pieces) {
    std::sort(pieces.begin(), pieces.end(), [](const PixelBox& a, const PixelBox& b) { return a.left < b.left; });
    std::vector<std::size_t> parent(pieces.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    const auto root = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const PixelBox& a = pieces[i];
        for (std::size_t j = i + 1; j < pieces.size() && pieces[j].left < a.right; ++j) {
            const PixelBox& b = pieces[j];
            const int across = std::min(a.right, b.right) - std::max(a.left, b.left);
            if (across * 2 < std::min(a.width(), b.width())) continue;
            const int gap = std::max(b.top - a.bottom, a.top - b.bottom);
            const int size = std::max({a.width(), a.height(), b.width(), b.height()});
            if (gap * 2 >= size) continue;
            parent[root(j)] = root(i);
        }
    }
    std::vector<PixelBox> boxes(pieces.size());
    std::vector<int> counts(pieces.size(), 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        boxes[root(i)].unite(pieces[i]);
        counts[root(i)] += 1;
    }
    std::vector<PixelBox> columns;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (counts[i] >= 3 && boxes[i].height() * 2 >= boxes[i].width() * 5) columns.push_back(boxes[i]);
    }
    return columns;
}

// A row of unread ink, for a second reading where it reads unsurely. The
// row holds only pieces of a character's size; the short strokes of a kana
// at its ends (ご's) are too small to count, and a character cut through
// its middle reads as a mark: the row takes in every piece of ink on its
// band that it reaches.
PixelBox grownOver(PixelBox row, const std::vector<GreyPage::InkPiece>& pieces, int h) {
    const int top = row.top - h / 4, bottom = row.bottom + h / 4;
    for (bool grew = true; grew;) {
        grew = false;
        for (const GreyPage::InkPiece& p : pieces) {
            const PixelBox b{p.x, p.y, p.x + p.width, p.y + p.height};
            if (b.top < top || b.bottom > bottom || b.width() > h) continue;
            if (b.left >= row.left && b.right <= row.right) continue;
            if (b.left > row.right + h / 2 || b.right < row.left - h / 2) continue;
            row.left = std::min(row.left, b.left);
            row.right = std::max(row.right, b.right);
            grew = true;
        }
    }
    return row;
}

}  // namespace

std::vector<Line> rescueEmpty(std::vector<Line> ls, Reader& reader, const PageInk& ink) {
    // Specks a few pixels across are dust, not text, however alone
    // they stand on the page.
    int pieces = 0;
    for (const GreyPage::InkPiece& p : ink.pieces) {
        if (std::max(p.height, p.width) >= 5) pieces += 1;
    }
    // A Japanese character is one to a few pieces of ink, a Latin letter
    // one: a reading with fewer characters than a quarter of the pieces
    // has missed most of the page.
    if (pieces == 0 || characters(ls) * 4 >= pieces) return ls;
    auto better = [&](const std::vector<Line>& again) {
        const float floor = std::max(confidence(ls), faint);
        return characters(again) > characters(ls) && confidence(again) >= floor;
    };
    std::vector<Line> block = reader.page(tesseract::PSM_SINGLE_BLOCK);
    if (better(block)) ls = std::move(block);
    if (characters(ls) * 4 >= pieces) return ls;
    // A few pieces of blurred ink may not even make a block: the last
    // try is one line.
    std::vector<Line> line = reader.page(tesseract::PSM_SINGLE_LINE);
    if (better(line)) ls = std::move(line);
    return ls;
}

void dropHollowLines(std::vector<Line>& ls) {
    // Japanese typesetting never begins a line with a full stop or a comma:
    // a line of nothing else is a shape or a speck read.
    const auto stops = [](const Line& l) {
        return std::all_of(l.symbolTexts.begin(), l.symbolTexts.end(), [](const std::string& t) {
            return LineText::isBlank(t) || t == "。" || t == "、" || t == "．" || t == "，";
        });
    };
    // Nor is a column no taller than a line and a half of the page's
    // characters: the layout cuts a kanji's left part (the 言 of 請) from
    // the row it begins, and reads it as a column of marks or letters.
    std::vector<int> heights;
    for (const Line& l : ls) {
        if (l.horizontal && l.characters > 0) heights.push_back(l.textHeight());
    }
    const int h = heights.empty() ? 0 : median(heights);
    // A title's characters stand taller than the page's: its cut-off part
    // is measured by the row it stands against, set close on its rows.
    const auto cutFromRow = [&](const Line& c) {
        return std::any_of(ls.begin(), ls.end(), [&](const Line& r) {
            const int own = r.textHeight();
            if (!r.horizontal || r.characters == 0 || c.box.height() * 2 >= 3 * own) return false;
            const int gap = std::max(r.box.left - c.box.right, c.box.left - r.box.right);
            return gap * 4 <= own && c.box.top * 4 >= r.box.top * 4 - own && c.box.bottom * 4 <= r.box.bottom * 4 + own;
        });
    };
    // Cut from a row, too, the column set close against a column of one or
    // two stray marks as tall as itself on its rows: the layout cut a title
    // set large into columns of its characters' parts, and read most of
    // them as stray marks.
    const auto besideStrayMarks = [&](const Line& c) {
        const int quarter = c.box.height() / 4;
        return std::any_of(ls.begin(), ls.end(), [&](const Line& r) {
            if (&r == &c || r.horizontal || r.characters > speckColumnMost) return false;
            const int gap = std::max(r.box.left - c.box.right, c.box.left - r.box.right);
            return gap <= quarter && std::abs(r.box.top - c.box.top) <= quarter &&
                   std::abs(r.box.bottom - c.box.bottom) <= quarter;
        });
    };
    std::vector<bool> cut;
    for (const Line& l : ls) cut.push_back(!l.horizontal && (cutFromRow(l) || besideStrayMarks(l)));
    // Nor a line read a second time over another's characters, a few marks
    // where that line holds twice as many and more on its row: the layout
    // reads a framed label again, apart from the line it stands in, and
    // reading the label's ends again made a second line of the label. (A
    // line the layout also read, garbled, in a join across the page holds
    // as many characters as the join there, and stays.)
    const auto twice = [&](const Line& l) {
        return l.horizontal && l.characters > 0 && std::any_of(ls.begin(), ls.end(), [&](const Line& o) {
                   if (&o == &l || !o.horizontal) return false;
                   const int across = std::min(o.box.right, l.box.right) - std::max(o.box.left, l.box.left);
                   if (across * 5 < l.box.width() * 4) return false;
                   // Its middle where those characters stand, a quarter
                   // of their height off at most: a join two rows tall
                   // holds the lower row's line too.
                   std::vector<int> middles, sizes;
                   for (const PixelBox& b : characterBoxes(o)) {
                       if (b.right <= l.box.left || b.left >= l.box.right) continue;
                       middles.push_back(b.top + b.bottom);
                       sizes.push_back(b.height());
                   }
                   const int under = static_cast<int>(middles.size());
                   return under > 0 && under >= 2 * l.characters &&
                          std::abs(l.box.top + l.box.bottom - median(middles)) * 4 <= 2 * median(sizes);
               });
    };
    std::vector<bool> second;
    for (const Line& l : ls) second.push_back(twice(l));
    std::vector<Line> first;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        if (!second[i] && !cut[i]) first.push_back(std::move(ls[i]));
    }
    ls = std::move(first);
    std::erase_if(ls, [&](const Line& l) {
        if (l.characters > 0 && stops(l)) return true;
        if (!l.horizontal) return l.characters <= speckColumnMost || l.box.height() * 2 < 3 * h;
        const int own = std::max(l.textHeight(), 1);
        return l.confidence < hollowConfidence && l.characters * own * 4 < l.box.width();
    });
}

void dropSolidLines(std::vector<Line>& ls, const PageInk& ink) {
    std::erase_if(ls, [&](const Line& l) {
        if (!l.horizontal || l.confidence >= hollowConfidence) return false;
        // Text leaves blank in most columns it inks, the heaviest kanji
        // too; a bar's edge inks its columns from top to bottom.
        const PixelBox b = ink.clipped(l.box);
        int inked = 0, solid = 0;
        for (int x = b.left; x < b.right; ++x) {
            int rows = 0;
            for (int y = b.top; y < b.bottom; ++y) rows += ink.at(x, y) ? 1 : 0;
            inked += rows > 0 ? 1 : 0;
            solid += rows * 10 >= b.height() * 9 ? 1 : 0;
        }
        return inked > 0 && solid * 10 >= inked * 9;
    });
}

void readUnreadInk(std::vector<Line>& ls, Reader& reader, const PageInk& ink, bool horizontalLinesOnly) {
    const int h = medianHeight(ls);
    if (h < 6) return;
    // A row two fifths as tall as the page's characters may be text: a
    // lone digit (a page number) stands lower than a kanji, a line's box
    // is taller than its characters, and a slide sets its foot's page
    // number small beside type set large (at half their height, a page
    // number came and went with a pixel's shift).
    std::vector<int> heights;
    for (const Line& l : ls) heights.push_back(l.textHeight());
    const int glyphs = median(heights);
    // A title may stand up to four times as tall as the lines the layout
    // read (a slide's footer, read where its title was not); a picture's
    // large pieces seldom stand in a row of three of a size.
    std::vector<PixelBox> sized;
    for (const GreyPage::InkPiece& p : ink.pieces) {
        if (p.height * 4 < h || p.height > 4 * h || p.width > 3 * std::max(h, p.height)) continue;
        sized.push_back({p.x, p.y, p.x + p.width, p.y + p.height});
    }
    std::vector<PixelBox> covering;
    for (const Line& l : ls) covering.push_back(l.box);
    if (horizontalLinesOnly) {
        for (std::size_t i = 0; i < ls.size(); ++i) {
            if (!ls[i].horizontal) covering[i] = columnOf(ls[i].box, sized, h);
        }
    }
    const auto uncovered = [&] {
        std::vector<PixelBox> out;
        for (const PixelBox& b : sized) {
            const int x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
            const bool covered = std::any_of(covering.begin(), covering.end(), [&](const PixelBox& c) {
                const PixelBox grown{c.left - h / 4, c.top - h / 4, c.right + h / 4, c.bottom + h / 4};
                return grown.contains(x, y);
            });
            if (!covered) out.push_back(b);
        }
        return out;
    };
    std::vector<PixelBox> pieces = uncovered();
    if (horizontalLinesOnly) {
        // The layout may also leave whole columns of vertical text out.
        for (const PixelBox& column : unreadColumns(pieces)) covering.push_back(columnOf(column, sized, h));
        pieces = uncovered();
    }
    if (pieces.empty()) return;
    // Rows: pieces beside one another on a shared band, at most a
    // character and a half apart: a form's short label is set out to its
    // column's width with an ideographic space (「件　名」), a full
    // character and its side bearings between its two.
    std::sort(pieces.begin(), pieces.end(), [](const PixelBox& a, const PixelBox& b) { return a.left < b.left; });
    struct Row {
        PixelBox box;
        int pieces = 1;
    };
    std::vector<Row> rows;
    for (const PixelBox& p : pieces) {
        bool joined = false;
        for (Row& r : rows) {
            const int overlap = std::min(r.box.bottom, p.bottom) - std::max(r.box.top, p.top);
            const int gap = p.left - r.box.right;
            if (overlap * 2 >= std::min(r.box.height(), p.height()) && gap * 2 <= h * 3) {
                r.box.unite(p);
                r.pieces += 1;
                joined = true;
                break;
            }
        }
        if (!joined) rows.push_back({p});
    }
    // Top to bottom, so that each row finds the rows read before it
    // above it.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.box.top != b.box.top ? a.box.top < b.box.top : a.box.left < b.box.left;
    });
    // A row is read in a strip a little wider and taller than its ink.
    const auto stripOf = [&](const PixelBox& r) {
        return ink.clipped({r.left - h / 2, r.top - h / 4, r.right + h / 2, r.bottom + h / 4});
    };
    // A reading taken: a sure one, or one mostly of figures (see legibleFigures).
    const auto sure = [](const std::vector<Line>& found) {
        if (found.size() != 1 || found.front().confidence < legibleFigures) return false;
        if (found.front().confidence >= legible) return true;
        int digits = 0;
        for (const std::string& t : found.front().symbolTexts) digits += t.size() == 1 && t[0] >= '0' && t[0] <= '9';
        return digits >= 2 && digits * 2 >= found.front().characters;
    };
    int reads = 0;
    for (const Row& r : rows) {
        const PixelBox& row = r.box;
        if (row.height() > 2 * h && r.pieces < 3) continue;
        if (row.height() * 5 < glyphs * 2) continue;
        // A picture breaks into many pieces of text size; a page holds
        // only so many lines the layout could have missed.
        if (reads >= mostUnreadRows) break;
        // Ink that runs on from a line on its row is that line's end. A
        // mark or two the layout read over part of a character's height
        // (the lower half of a kanji read as digits) is no such line: the
        // row is read with it, in its place.
        bool lineEnd = false;
        std::vector<std::size_t> fragments;
        PixelBox whole = row;
        for (std::size_t i = 0; i < ls.size() && !lineEnd; ++i) {
            const Line& l = ls[i];
            const int overlap = std::min(l.box.bottom, row.bottom) - std::max(l.box.top, row.top);
            const int gap = std::max(row.left - l.box.right, l.box.left - row.right);
            if (overlap * 2 < row.height() || gap > h) continue;
            lineEnd = l.height() * 3 >= row.height() * 2 || l.characters > 2;
            fragments.push_back(i);
            whole.unite(l.box);
        }
        if (lineEnd) continue;
        const int block = ls.empty() ? 0 : std::max_element(ls.begin(), ls.end(), [](const Line& a, const Line& b) {
                                               return a.block < b.block;
                                           })->block + 1;
        const PixelBox strip = stripOf(whole);
        std::vector<Line> found = reader.area(strip, tesseract::PSM_SINGLE_LINE, block);
        reads += 1;
        if (!sure(found)) {
            // Not a row of type smaller than the page's (ruby over a
            // heading), which it read unsurely as it stands.
            const PixelBox grown = stripOf(grownOver(whole, ink.pieces, h));
            if (row.height() * 3 < glyphs * 2 || (grown.left == strip.left && grown.right == strip.right)) continue;
            found = reader.area(grown, tesseract::PSM_SINGLE_LINE, block);
            if (!sure(found)) continue;
        }
        // In reading order before the first line below it that shares
        // its columns, else before the first line below it. A line on its
        // row to its left (a table's first cells) is read before it, one to
        // its right (a total's amount after its label) after it.
        auto below = [&](const Line& l, bool sameColumns) {
            const bool columns = l.box.left < row.right && l.box.right > row.left;
            const int shared = std::min(l.box.bottom, row.bottom) - std::max(l.box.top, row.top);
            const bool beside = shared * 2 >= std::min(l.height(), row.height());
            if (beside && l.box.right <= row.left) return false;
            if (beside && l.box.left >= row.right) return true;
            return l.box.top >= row.top && (columns || !sameColumns);
        };
        for (auto i = fragments.rbegin(); i != fragments.rend(); ++i) {
            ls.erase(ls.begin() + static_cast<std::ptrdiff_t>(*i));
        }
        auto at = std::find_if(ls.begin(), ls.end(), [&](const Line& l) { return below(l, true); });
        if (at == ls.end()) at = std::find_if(ls.begin(), ls.end(), [&](const Line& l) { return below(l, false); });
        ls.insert(at, std::move(found.front()));
    }
}

}  // namespace velmora::StandardPass
