#include "recognition/standard/Frames.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

namespace velmora::StandardPass {

namespace {

// Of each side of a frame, the share in percent of its length that is ink;
// a dashed or broken frame parts nothing from the page about it.
constexpr int solidSide = 95;
// A rule across a frame runs at least this share, in percent, of its
// inside: a table's, a form's field lines. A line of text leaves blanks
// between its characters, an underline beneath a name stops short.
constexpr int crossingRule = 60;
// A blank this many lines of text wide, halfway through a line, is wider
// than a line of its own leaves between its halves (a heading's, a
// formula's) or a table between its columns: blocks that far apart are
// read apart on one joined row, and the engine's doubt over a short part
// read alone does not keep them joined.
constexpr int farBlank = 6;
// The least pieces of ink of a row of characters the models made one mark
// of: a short cell's one character is two or three.
constexpr std::size_t rowPieces = 6;

// The longest run of ink from one point to another along a row (down a
// column where `down`), the end excluded.
int inkRun(const PageInk& ink, int at, int from, int to, bool down = false) {
    int longest = 0, run = 0;
    for (int k = from; k < to; ++k) {
        run = (down ? ink.at(at, k) : ink.at(k, at)) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// How many rows the ink between the abscissae stands in within the box's
// height, each parted from the next by a blank and a third of a line tall
// at least (an underline is thinner).
int inkRows(const PageInk& ink, const PixelBox& box, int from, int to, int h) {
    int rows = 0, run = 0;
    const int left = std::max(from, 0), right = std::min(to, ink.width);
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, ink.height); ++y) {
        bool inked = false;
        for (int x = left; x < right && !inked; ++x) inked = ink.at(x, y);
        if (inked) {
            run += 1;
            continue;
        }
        if (run * 3 >= h) rows += 1;
        run = 0;
    }
    return rows + (run * 3 >= h ? 1 : 0);
}

// How thick the frame's side is where ink runs in from its edge at the
// point, stepping by (dx, dy); 0 where no ink is there.
int thickness(const PageInk& ink, const PixelBox& b, int x, int y, int dx, int dy) {
    int t = 0;
    while (b.contains(x + dx * t, y + dy * t) && ink.at(x + dx * t, y + dy * t)) ++t;
    return t;
}

// Whether ink fills the box half a line high, half a line wide or across
// the whole box where it is narrower but still wider than a stroke: a mark
// the models made of a dark bar or a filled cell, or a sliver of one.
bool onFilledArea(const PixelBox& box, const PageInk& ink, int h) {
    const PixelBox b = ink.clipped(box);
    const int side = std::max(h / 2, 2), wide = std::min(side, b.width());
    if (wide * 4 < h || b.height() < side) return false;
    std::vector<int> down(static_cast<std::size_t>(b.width()), 0);
    for (int y = b.top; y < b.bottom; ++y) {
        int across = 0;
        for (int x = b.left; x < b.right; ++x) {
            int& run = down[static_cast<std::size_t>(x - b.left)];
            run = ink.at(x, y) ? run + 1 : 0;
            across = run >= side ? across + 1 : 0;
            if (across >= wide) return true;
        }
    }
    return false;
}

// The inside of the piece of ink where it is a plain frame: four solid
// sides and no rule across its inside; empty otherwise.
PixelBox plainFrame(const PageInk& ink, const GreyPage::InkPiece& p, int h) {
    const PixelBox b{p.x, p.y, p.x + p.width, p.y + p.height};
    if (b.width() < 6 * h || b.height() < 2 * h) return {};
    // Each side as thick as at its middle: a drop shadow thickens the two
    // sides it falls along.
    const int midX = (b.left + b.right) / 2, midY = (b.top + b.bottom) / 2;
    const std::array<int, 4> reach{
        thickness(ink, b, midX, b.top, 0, 1) + 1, thickness(ink, b, midX, b.bottom - 1, 0, -1) + 1,
        thickness(ink, b, b.left, midY, 1, 0) + 1, thickness(ink, b, b.right - 1, midY, -1, 0) + 1};
    if (std::any_of(reach.begin(), reach.end(), [&](int r) { return r == 1 || (r - 1) * 4 > h; })) return {};
    const auto solid = [&](int covered, int length) { return covered * 100 >= length * solidSide; };
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int x = b.left; x < b.right; ++x) {
        top += ink.inColumn(x, b.top, b.top + reach[0]) ? 1 : 0;
        bottom += ink.inColumn(x, b.bottom - reach[1], b.bottom) ? 1 : 0;
    }
    for (int y = b.top; y < b.bottom; ++y) {
        left += inkRun(ink, y, b.left, b.left + reach[2]) > 0 ? 1 : 0;
        right += inkRun(ink, y, b.right - reach[3], b.right) > 0 ? 1 : 0;
    }
    if (!solid(top, b.width()) || !solid(bottom, b.width()) || !solid(left, b.height()) || !solid(right, b.height())) {
        return {};
    }
    const PixelBox inside{b.left + reach[2], b.top + reach[0], b.right - reach[3], b.bottom - reach[1]};
    if (inside.width() < 4 * h || inside.height() < h) return {};
    for (int y = inside.top; y < inside.bottom; ++y) {
        if (inkRun(ink, y, inside.left, inside.right) * 100 >= inside.width() * crossingRule) return {};
    }
    for (int x = inside.left; x < inside.right; ++x) {
        if (inkRun(ink, x, inside.top, inside.bottom, true) * 100 >= inside.height() * crossingRule) return {};
    }
    return inside;
}

// Whether the piece of ink is of a character's size, or a stroke's of one.
bool textSized(const GreyPage::InkPiece& p, int h) {
    const int side = std::max(p.width, p.height);
    return 3 * side >= h && side <= 2 * h;
}

// Whether the line has characters inside the frame and others outside it,
// beside it on the frame's rows; or ink outside it that the line's box
// reaches over: the layout may join a row beside the frame (the issuer's
// telephone number beside a framed amount) and the models make no
// character of it, or one they set in the frame.
bool runsInto(const Line& l, const PixelBox& frame, const PixelBox& inside, const PageInk& ink, int h) {
    const int shared = std::min(l.box.bottom, inside.bottom) - std::max(l.box.top, inside.top);
    if (shared * 2 < l.textHeight()) return false;
    bool in = false, out = false;
    for (std::size_t k = 0; k < l.symbolBoxes.size() && k < l.symbolTexts.size(); ++k) {
        const PixelBox& s = l.symbolBoxes[k];
        if (s.empty() || LineText::isBlank(l.symbolTexts[k])) continue;
        const int cx = (s.left + s.right) / 2;
        in = in || (cx > inside.left && cx < inside.right);
        out = out || cx < frame.left || cx >= frame.right;
    }
    if (!in || out) return in && out;
    return std::any_of(ink.pieces.begin(), ink.pieces.end(), [&](const GreyPage::InkPiece& p) {
        const int cx = p.x + p.width / 2, cy = p.y + p.height / 2;
        return (cx < frame.left || cx >= frame.right) && l.box.contains(cx, cy) && textSized(p, h);
    });
}

// The part grown by up to the margin on each side, as far as the page is
// blank there: the engine misreads a character its image's edge touches
// (a label flush with the part's left, a line's foot on its bottom).
PixelBox withMargin(const PageInk& ink, PixelBox part, int margin) {
    const auto blankRow = [&](int y) {
        for (int x = part.left; x < part.right; ++x) {
            if (ink.at(x, y)) return false;
        }
        return true;
    };
    const auto blankColumn = [&](int x) { return !ink.inColumn(x, part.top, part.bottom); };
    for (int k = 0; k < margin && part.top > 0 && blankRow(part.top - 1); ++k) --part.top;
    for (int k = 0; k < margin && part.bottom < ink.height && blankRow(part.bottom); ++k) ++part.bottom;
    for (int k = 0; k < margin && part.left > 0 && blankColumn(part.left - 1); ++k) --part.left;
    for (int k = 0; k < margin && part.right < ink.width && blankColumn(part.right); ++k) ++part.right;
    return part;
}

// The rows grown over the lines that reach into them, which are read with
// them rather than cut: a part clipped through a line reads it as junk.
void takeLinesReachingIn(const std::vector<Line>& ls, PixelBox& rows) {
    for (bool grew = true; grew;) {
        grew = false;
        for (const Line& l : ls) {
            const bool into = std::min(l.box.bottom, rows.bottom) > std::max(l.box.top, rows.top) &&
                              std::min(l.box.right, rows.right) > std::max(l.box.left, rows.left);
            if (!l.horizontal || !into || (l.box.top >= rows.top && l.box.bottom <= rows.bottom)) continue;
            rows.unite(l.box);
            grew = true;
        }
    }
}

// The rows grown over the characters their top or foot cuts through: the
// layout's box of a joined line may stop short of a row's tallest
// characters, which read cut are garbled.
void takeCharactersCut(const PageInk& ink, PixelBox& rows, int h) {
    PixelBox grown = rows;
    for (const GreyPage::InkPiece& p : ink.pieces) {
        if (!textSized(p, h) || p.x + p.width <= rows.left || p.x >= rows.right) continue;
        const int top = p.y, bottom = p.y + p.height;
        if (top < rows.top && bottom > rows.top) grown.top = std::min(grown.top, top);
        if (top < rows.bottom && bottom > rows.bottom) grown.bottom = std::max(grown.bottom, bottom);
    }
    rows = grown;
}

// The page's parts read each as a block of their own, in turn, in place
// of the lines whose middles stand in the rows: where the parts hold what
// was read across them, and no less surely, or, far apart, the same
// characters, or, where a row was lost across them (`rowLost`), half as
// many again. Whether they did.
bool readApart(std::vector<Line>& ls, Reader& reader, const PageInk& ink, const PixelBox& rows,
               const std::vector<PixelBox>& parts, int& nextBlock, int h, bool farApart = false,
               bool rowLost = false) {
    const auto within = [&](const Line& l) {
        const int cx = (l.box.left + l.box.right) / 2, cy = (l.box.top + l.box.bottom) / 2;
        return l.horizontal && rows.contains(cx, cy);
    };
    const auto first = std::find_if(ls.begin(), ls.end(), within);
    if (first == ls.end()) return false;
    std::vector<Line> replaced;
    for (const Line& l : ls) {
        if (within(l)) replaced.push_back(l);
    }
    // What was read across, each part once: the layout reads a piece of a
    // joined row now and then a second time, as a line of its own inside
    // the join, and the parts would be held to twice their characters.
    int readAcross = 0;
    std::map<std::string, int> acrossSymbols;
    for (const Line& l : replaced) {
        const bool twice = std::any_of(replaced.begin(), replaced.end(), [&](const Line& o) {
            const int w = std::min(o.box.right, l.box.right) - std::max(o.box.left, l.box.left);
            const int ht = std::min(o.box.bottom, l.box.bottom) - std::max(o.box.top, l.box.top);
            return &o != &l && o.characters > l.characters && w > 0 && ht > 0 &&
                   2 * static_cast<long>(w) * ht >= static_cast<long>(l.box.width()) * l.box.height();
        });
        if (twice) continue;
        readAcross += l.characters;
        for (std::size_t k = 0; k < l.symbolTexts.size(); ++k) {
            const bool filled = k < l.symbolBoxes.size() && !LineText::isBlank(l.symbolTexts[k]) &&
                                onFilledArea(l.symbolBoxes[k], ink, h);
            if (filled) {
                readAcross -= 1;
                continue;
            }
            acrossSymbols[l.symbolTexts[k]] += 1;
        }
    }
    // Parts far apart that read the same characters as the join: only
    // their order changes, however much less sure the engine is of a short
    // part alone (a telephone number in Latin beside a block of kanji).
    // Not so between a table's columns, whose rows the join may have read
    // better.
    const auto same = [&](const std::vector<Line>& again) {
        if (!farApart) return false;
        std::map<std::string, int> unmatched = acrossSymbols;
        int shared = 0;
        for (const Line& l : again) {
            for (const std::string& symbol : l.symbolTexts) {
                int& n = unmatched[symbol];
                if (n > 0) {
                    --n;
                    ++shared;
                }
            }
        }
        return shared * 10 >= readAcross * 9;
    };
    // Each part read as one block and as the layout finds its blocks: an
    // underline beneath a name, a seal's square beside it, throw either off.
    std::vector<Line> read;
    for (const tesseract::PageSegMode mode : {tesseract::PSM_SINGLE_BLOCK, tesseract::PSM_AUTO}) {
        std::vector<Line> again;
        for (const PixelBox& part : parts) {
            if (part.width() < h || part.height() < h / 2) continue;
            std::vector<Line> lines = reader.area(withMargin(ink, part, h / 2), mode, nextBlock++);
            std::erase_if(lines, [](const Line& l) { return l.characters == 0; });
            for (Line& l : lines) again.push_back(std::move(l));
        }
        // A row the join lost, read again, weighs on the parts' mean
        // confidence as none of the join's characters do: half as many
        // characters again are the row found.
        const bool found = rowLost && 2 * characters(again) >= 3 * readAcross;
        if (characters(again) * 10 < readAcross * 9 ||
            (confidence(again) < confidence(replaced) && !same(again) && !found)) {
            continue;
        }
        if (read.empty() || confidence(again) > confidence(read)) read = std::move(again);
    }
    if (read.empty()) return false;
    const auto at = first - ls.begin();
    std::erase_if(ls, within);
    ls.insert(ls.begin() + at, std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return true;
}

// Whether a character of the line stands between the abscissae.
bool inkAcross(const Line& l, int from, int to) {
    const std::vector<PixelBox> boxes = characterBoxes(l);
    return std::any_of(boxes.begin(), boxes.end(), [&](const PixelBox& b) { return b.right > from && b.left < to; });
}

int lineHeight(const std::vector<Line>& ls, int& nextBlock) {
    std::vector<int> heights;
    for (const Line& l : ls) {
        if (l.horizontal && l.characters > 0) heights.push_back(l.textHeight());
        nextBlock = std::max(nextBlock, l.block + 1);
    }
    return heights.empty() ? 0 : std::max(median(heights), 1);
}

}  // namespace

bool frames(const GreyPage::InkPiece& p, const PixelBox& b) {
    return p.x <= b.left && p.y <= b.top && p.x + p.width >= b.right && p.y + p.height >= b.bottom;
}

bool inCardsOfTheirOwn(const PixelBox& a, const PixelBox& b, const std::vector<Line>& ls, const PageInk& ink) {
    const auto card = [&](const GreyPage::InkPiece& p) {
        std::vector<const Line*> held;
        for (const Line& l : ls) {
            if (frames(p, l.box)) held.push_back(&l);
        }
        return std::any_of(held.begin(), held.end(), [&](const Line* upper) {
            return std::any_of(held.begin(), held.end(),
                               [&](const Line* l) { return l->box.top >= upper->box.bottom; });
        });
    };
    const auto alone = [&](const PixelBox& own, const PixelBox& other) {
        return std::any_of(ink.pieces.begin(), ink.pieces.end(), [&](const GreyPage::InkPiece& p) {
            return frames(p, own) && !frames(p, other) && card(p);
        });
    };
    return alone(a, b) && alone(b, a);
}

std::vector<PixelBox> plainFrames(const std::vector<Line>& ls, const PageInk& ink) {
    int nextBlock = 0;
    const int h = lineHeight(ls, nextBlock);
    std::vector<PixelBox> out;
    if (h == 0) return out;
    for (const GreyPage::InkPiece& p : ink.pieces) {
        const PixelBox inside = plainFrame(ink, p, h);
        if (!inside.empty()) out.push_back(inside);
    }
    return out;
}

void readFramedBlocks(std::vector<Line>& ls, Reader& reader, const PageInk& ink) {
    int nextBlock = 0;
    const int h = lineHeight(ls, nextBlock);
    if (h == 0) return;
    for (const GreyPage::InkPiece& p : ink.pieces) {
        const PixelBox inside = plainFrame(ink, p, h);
        if (inside.empty()) continue;
        const PixelBox frame{p.x, p.y, p.x + p.width, p.y + p.height};
        // The rows read across: the frame's and those of the lines that
        // run into it.
        PixelBox rows = frame;
        bool across = false;
        for (const Line& l : ls) {
            if (!l.horizontal || !runsInto(l, frame, inside, ink, h)) continue;
            rows.unite(l.box);
            across = true;
        }
        if (!across) continue;
        takeLinesReachingIn(ls, rows);
        // A frame's side parts what it holds from the page as surely as a
        // wide blank does: the engine's doubt over a part read alone keeps
        // no line joined across it.
        readApart(ls, reader, ink, rows,
                  {ink.clipped({rows.left, rows.top, frame.left, rows.bottom}), inside,
                   ink.clipped({frame.right, rows.top, rows.right, rows.bottom})},
                  nextBlock, h, true);
    }
}

void readRowsJoinedAcross(std::vector<Line>& ls, Reader& reader, const PageInk& ink) {
    int nextBlock = 0;
    const int h = lineHeight(ls, nextBlock);
    if (h == 0) return;
    // Each line joined across a blank: the blank, where its two sides'
    // characters stand at heights a third of a line apart or more.
    struct Join {
        PixelBox line;
        int from, to;
        // Two rows of ink at one side: the line read across holds one.
        bool rowLost = false;
    };
    std::vector<Join> joins;
    const double slant = pageSlant(ls, h);
    for (const Line& l : ls) {
        if (!l.horizontal || l.characters < 4) continue;
        const std::vector<PixelBox> boxes = characterBoxes(l);
        std::vector<int> heights;
        for (const PixelBox& b : boxes) heights.push_back(b.height());
        const bool twoRows = 2 * l.box.height() >= 5 * h;
        const bool pageSized = !heights.empty() && 2 * median(heights) <= 3 * h;
        // The blanks wide enough to part two blocks, no rule down them (a
        // table's, between its cells).
        std::vector<std::pair<int, int>> blanks;
        for (const auto& [from, to] : characterBlanks(l)) {
            if ((to - from) * 2 < 3 * h) continue;
            bool clear = false;
            for (int x = from; x < to && !clear; ++x) clear = !ink.inColumn(x, l.box.top, l.box.bottom);
            if (clear) blanks.emplace_back(from, to);
        }
        // The middles of the characters between two abscissae, measured
        // along the page's slant: a page scanned askew rises across. Not
        // along the line's own baseline, which the layout lays through both
        // halves of a join, tilted to meet them halfway.
        const auto middles = [&](int from, int to) {
            std::vector<int> m;
            for (const PixelBox& b : boxes) {
                const int cx = (b.left + b.right) / 2;
                if (cx > from && cx < to) m.push_back(b.top + b.bottom - static_cast<int>(std::lround(2 * slant * cx)));
            }
            return m;
        };
        // Each blank set against the run of characters on either side of
        // it up to the next such blank, not against all the line holds: a
        // label's blank from its value, beside the blank the join crosses,
        // has the other block's characters on its far side, but not next
        // to it.
        const auto inkMiddles = [&](const Line& line, int from, int to) {
            std::vector<int> m;
            for (const GreyPage::InkPiece& p : ink.pieces) {
                const int cx = p.x + p.width / 2, cy = p.y + p.height / 2;
                if (cx <= from || cx >= to || cy < line.box.top || cy >= line.box.bottom) continue;
                if (!textSized(p, h)) continue;
                m.push_back(2 * p.y + p.height - static_cast<int>(std::lround(2 * slant * cx)));
            }
            return m;
        };
        int widest = 0;
        for (const auto& [from, to] : blanks) widest = std::max(widest, to - from);
        for (std::size_t k = 0; k < blanks.size(); ++k) {
            const auto [from, to] = blanks[k];
            const int start = k == 0 ? l.box.left - 1 : blanks[k - 1].second - 1;
            const int end = k + 1 == blanks.size() ? l.box.right + 1 : blanks[k + 1].first + 1;
            std::vector<int> before = middles(start, from + 1), after = middles(to - 1, end);
            // A line two rows tall and more, of characters no taller than
            // the page's or with one side's ink in two rows, across its
            // widest blank, wider than any one line leaves: the layout took
            // rows of both blocks for one line, and the few characters it
            // made of one side, misread, stand at no row's height. (An
            // addressee's name set large stands at the border of the
            // page's size, which a pixel's change of the page moves.)
            const bool inkInRows =
                twoRows && (inkRows(ink, l.box, start, from, h) >= 2 || inkRows(ink, l.box, to, end, h) >= 2);
            const bool rowsBeside = twoRows && (pageSized || inkInRows);
            if (rowsBeside && !before.empty() && !after.empty() && to - from == widest && to - from >= farBlank * h) {
                joins.push_back({l.box, from, to, inkInRows});
                continue;
            }
            // The models may make one mark or none of a whole row of
            // another size they read at the other side's height (a company's
            // name beside the addressee's set large), far across: its ink
            // shows where it stands. A short cell reads as one character.
            if (to - from >= farBlank * h) {
                for (auto [side, a, b] : {std::tuple{&before, start, from + 1}, {&after, to - 1, end}}) {
                    std::vector<int> pieces = inkMiddles(l, a, b);
                    if (side->size() < 2 && pieces.size() >= rowPieces) *side = std::move(pieces);
                }
            }
            if (before.size() < 2 || after.size() < 2) continue;
            if (std::abs(median(before) - median(after)) * 3 >= 2 * h) joins.push_back({l.box, from, to});
        }
    }
    // The joins about one blank, each with its rows and the part of the
    // page either side of the blank.
    std::vector<bool> done(joins.size(), false);
    for (std::size_t i = 0; i < joins.size(); ++i) {
        if (done[i]) continue;
        PixelBox rows = joins[i].line;
        int from = joins[i].from, to = joins[i].to;
        bool rowLost = joins[i].rowLost;
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t j = 0; j < joins.size(); ++j) {
                if (done[j] || j == i) continue;
                const Join& o = joins[j];
                const int gap = std::max(o.line.top - rows.bottom, rows.top - o.line.bottom);
                if (std::min(to, o.to) - std::max(from, o.from) < h / 2 || gap > 2 * h) continue;
                from = std::max(from, o.from), to = std::min(to, o.to);
                rowLost = rowLost || o.rowLost;
                rows.unite(o.line);
                done[j] = grew = true;
            }
        }
        done[i] = true;
        // The lines about them that run across the same blank (rows of the
        // two blocks that the layout joined at one height) are read again
        // with them, as far off as the joins themselves gather: an office
        // suite sets its lines half a line apart and more.
        for (bool grew = true; grew;) {
            grew = false;
            for (const Line& l : ls) {
                if (!l.horizontal || (l.box.top >= rows.top && l.box.bottom <= rows.bottom)) continue;
                const int gap = std::max(l.box.top - rows.bottom, rows.top - l.box.bottom);
                const int quarter = (to - from) / 4;
                if (gap > 2 * h || l.box.left >= from || l.box.right <= to ||
                    inkAcross(l, from + quarter, to - quarter)) {
                    continue;
                }
                rows.unite(l.box);
                grew = true;
            }
        }
        takeLinesReachingIn(ls, rows);
        takeCharactersCut(ink, rows, h);
        // One line is too little to tell two blocks from a line of its own
        // whose halves stand apart (a heading, a formula), unless the blank
        // is wider than any such line leaves: the last rows of two blocks
        // that end at different heights are joined once.
        std::size_t joined = 0;
        for (std::size_t j = 0; j < joins.size(); ++j) {
            const PixelBox& line = joins[j].line;
            if (!rows.contains((line.left + line.right) / 2, (line.top + line.bottom) / 2)) continue;
            joined += 1;
            done[j] = true;
        }
        if (joined < 2 && (to - from) < farBlank * h) continue;
        // The blank of one join may be wider than the gutter where the rows
        // gathered with it have characters in it (a short line's blank
        // beside a long one): the rows are parted in the middle of the
        // widest stretch of it that no ink of theirs crosses.
        int cut = from + (to - from) / 2, clearFrom = from, widestClear = 0;
        for (int x = from; x <= to; ++x) {
            if (x < to && !ink.inColumn(x, rows.top, rows.bottom)) continue;
            if (x - clearFrom > widestClear) widestClear = x - clearFrom, cut = clearFrom + widestClear / 2;
            clearFrom = x + 1;
        }
        readApart(ls, reader, ink, rows,
                  {ink.clipped({rows.left, rows.top, cut, rows.bottom}),
                   ink.clipped({cut, rows.top, rows.right, rows.bottom})},
                  nextBlock, h, to - from >= farBlank * h, rowLost);
    }
}

}  // namespace velmora::StandardPass
