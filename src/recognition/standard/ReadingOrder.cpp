#include "recognition/standard/ReadingOrder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <utility>

#include "recognition/standard/Bullets.hpp"
#include "recognition/standard/Frames.hpp"

namespace velmora::StandardPass {

namespace {

// Lines of text on either side of a gutter before it counts as one
// between two columns.
constexpr std::size_t leastColumnLines = 3;
// A line fills its column when it is at least this share of the column's
// width, in percent (the last line of a paragraph, a heading, need not).
constexpr int fullLine = 60;
// The narrower column is at least this share of the wider one's width, in
// percent: the columns of a paper share one measure, whereas a sidebar,
// the terms of a list or the labels of a form are far narrower than the
// text beside them.
constexpr int columnLikeness = 60;
// Blank paper across both columns this many lines of text high ends them.
constexpr int columnsEnd = 3;
// Blank paper across the whole page this high, in percent of a line of
// text, parts two bands of the page (paragraphs stand closer; a form's
// number and date stand a line and a half above the blocks below them).
constexpr int bandGap = 150;
// Lines across the page above two boxes that may stand as near them as
// their lines stand to one another (a title, a heading).
constexpr std::size_t acrossAbove = 2;
// Lines of text high by which one of two blocks side by side begins before
// the other or ends after it, where a table's columns begin and end
// together.
constexpr int runsOn = 2;
// An address's lines, a name with its title, hold at least this many
// characters each (as the median of a block's lines); a form's labels hold
// fewer. Blocks of such lines this many lines of text high apart are two
// blocks, though their rows line up.
constexpr int blockLine = 7;
constexpr int blocksApart = 4;
// Lines of one side of a table stand at one pitch, their steps down the
// page within this share of each other, in percent.
constexpr int unevenSteps = 115;
// A block's lines set in sizes this far apart, in percent, are no table's.
constexpr int unevenSizes = 125;
// An address's lines stand at one pitch, their steps down the page within
// this share of each other, in percent, though lines of digits and lines of
// kanji stand their characters' middles a little apart; a table's rows of
// cells wrapped over lines stand further apart than the lines within a cell.
constexpr int addressPitch = 125;
// A line of prose is at least this many times as long as its characters
// are high; a table's cells are shorter.
constexpr int proseLine = 12;
// A seal's frame holds one or two characters ("印", a company's mark),
// and is at most this many lines of text high and wide.
constexpr int sealMarks = 2;
constexpr int sealSize = 6;
// The least difference in grey between a box's edge and the paper beside
// it.
constexpr int edgeContrast = 16;
// The least difference in grey between two stretches of one grey each side
// by side: a white card on paper a little darker than white differs from
// it by less than an edge from paper, and a flat fill keeps its grey far
// closer than that.
constexpr int greyStep = 8;
// The share of an abscissa's pixels down a stack, in percent, within that
// difference of their middle grey for the abscissa to be of one grey.
constexpr int oneGrey = 97;

// Whether the largest of the values is more than `percent` % of the
// smallest; not for fewer than two values.
bool spread(const std::vector<int>& values, int percent) {
    if (values.size() < 2) return false;
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    return static_cast<long>(*most) * 100 > static_cast<long>(*least) * percent;
}

int medianTextHeight(const std::vector<Line>& ls) {
    std::vector<int> heights;
    for (const Line& l : ls) heights.push_back(l.textHeight());
    return heights.empty() ? 0 : median(heights);
}

// Two lines on one row, the second beginning where the first ends.
bool continues(const Line& first, const Line& second) {
    if (!first.horizontal || !second.horizontal || first.block == second.block) return false;
    const int a = first.textHeight(), b = second.textHeight();
    const int h = std::max(a, b);
    if (h <= 0 || std::min(a, b) * 3 < h * 2) return false;
    const int gap = second.box.left - first.box.right;
    const int meet = (first.box.right + second.box.left) / 2;
    if (std::abs(first.baselineAt(meet) - second.baselineAt(meet)) * 3 > h) return false;
    return gap <= h && gap * 2 >= -h;
}

// The line nearest above the line, over some of its width; the number of
// lines for none.
std::size_t lineAbove(const std::vector<Line>& ls, const Line& line) {
    const int h = line.textHeight();
    std::size_t best = ls.size();
    for (std::size_t k = 0; k < ls.size(); ++k) {
        const PixelBox& b = ls[k].box;
        if (std::min(b.right, line.box.right) <= std::max(b.left, line.box.left)) continue;
        // By the middles: a line joined from pieces askew is as tall as
        // their rise across the page.
        const int middle = b.top + b.bottom;
        if (middle + h > line.box.top + line.box.bottom) continue;
        if (best == ls.size() || middle >= ls[best].box.top + ls[best].box.bottom) best = k;
    }
    return best;
}

// The lines of one run between two lines across the gutter, split by it.
struct Run {
    std::vector<std::size_t> left, right;
};

PixelBox extent(const std::vector<Line>& ls, const std::vector<std::size_t>& which) {
    PixelBox b;
    for (std::size_t i : which) b.unite(ls[i].box);
    return b;
}

std::size_t fullLines(const std::vector<Line>& ls, const std::vector<std::size_t>& which, int width) {
    return static_cast<std::size_t>(std::count_if(which.begin(), which.end(), [&](std::size_t i) {
        return ls[i].box.width() * 100 >= width * fullLine;
    }));
}

// Whether a frame holds the line's characters and no other of the lines
// (an amount boxed under the addressee's block). A blank stands between a
// frame and what it holds: the piece of a character drawn in one stroke
// (止) is its box, and frames nothing.
bool framedAlone(const Line& line, const std::vector<Line>& ls, const PageInk& ink) {
    PixelBox b;
    for (const PixelBox& c : characterBoxes(line)) b.unite(c);
    if (b.empty()) return false;
    b = {b.left - 2, b.top - 2, b.right + 2, b.bottom + 2};
    return std::any_of(ink.pieces.begin(), ink.pieces.end(), [&](const GreyPage::InkPiece& p) {
        if (!frames(p, b)) return false;
        return std::none_of(ls.begin(), ls.end(), [&](const Line& o) {
            const int middle = (o.box.top + o.box.bottom) / 2;
            return &o != &line && p.x <= o.box.left && p.x + p.width >= o.box.right && p.y <= middle &&
                   p.y + p.height >= middle;
        });
    });
}

// Two columns of text side by side: enough lines filling each, of like
// widths, standing beside each other rather than one above the other.
bool twoColumns(const std::vector<Line>& ls, const Run& run) {
    const PixelBox l = extent(ls, run.left), r = extent(ls, run.right);
    if (l.empty() || r.empty()) return false;
    if (std::min(l.width(), r.width()) * 100 < std::max(l.width(), r.width()) * columnLikeness) return false;
    if (fullLines(ls, run.left, l.width()) < leastColumnLines) return false;
    if (fullLines(ls, run.right, r.width()) < leastColumnLines) return false;
    const int shared = std::min(l.bottom, r.bottom) - std::max(l.top, r.top);
    return shared * 2 >= std::min(l.height(), r.height());
}

// Where a line's characters begin (`top`) or end: the middle of their
// ink's edges, not the line's box, which a stray piece of ink read with
// the line (a seal's frame beside a name) stretches. Nor the characters'
// boxes: the recogniser pads some of a line's by a third of their height,
// more or fewer of them as the glyphs' edges fall.
int textEdge(const Line& line, bool top, const PageInk& ink) {
    std::vector<int> edges;
    for (const PixelBox& character : characterBoxes(line)) {
        const PixelBox b = ink.clipped(character);
        const auto inked = [&](int y) {
            for (int x = b.left; x < b.right; ++x) {
                if (ink.at(x, y)) return true;
            }
            return false;
        };
        int y = top ? b.top : b.bottom - 1;
        while (y >= b.top && y < b.bottom && !inked(y)) y += top ? 1 : -1;
        if (y >= b.top && y < b.bottom) edges.push_back(top ? y : y + 1);
    }
    if (edges.empty()) return top ? line.box.top : line.box.bottom;
    return median(edges);
}

// Lines at the head of one column, above the other's first line and parted
// from the rest of their column by blank paper a band's gap high between
// their characters (a form's number and date over the issuer's block,
// beside which the addressee's begins), and lines at its foot, below the
// other's last line, from the first that a frame holds alone on (an amount
// boxed under the addressee's block): blocks of their own, taken out of the
// run and given back, heads then feet, to be read before the columns and
// after them. A column's last paragraph below the other's end, parted by
// blank paper only, is not: the text runs on down the column. Blocks side
// by side (`blocks`) are set closer: a head is parted by a line's height
// that is also a quarter more than any other gap between the column's
// lines, as the number and date stand over the issuer's block. With
// `bars`, lines beside a bar across the other side stay on theirs.
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> dropEnds(const std::vector<Line>& ls, Run& run, int h,
                                                                     const PageInk& ink, bool blocks = false,
                                                                     bool bars = false) {
    std::vector<std::size_t> heads, feet;
    for (const auto& sides : {std::pair{&run.left, &run.right}, {&run.right, &run.left}}) {
        std::vector<std::size_t>* const side = sides.first;
        const std::vector<std::size_t>* const other = sides.second;
        if (side->empty() || other->empty()) continue;
        const PixelBox columnBox = extent(ls, *other);
        const auto at = [&](std::size_t k) -> const Line& { return ls[(*side)[k]]; };
        std::size_t above = 0;
        while (above < side->size() && at(above).box.bottom <= columnBox.top) ++above;
        const auto gap = [&](std::size_t k) { return textEdge(at(k), true, ink) - textEdge(at(k - 1), false, ink); };
        const auto parted = [&](std::size_t k) {
            if (gap(k) * 100 >= bandGap * h) return true;
            if (!blocks || gap(k) < h) return false;
            for (std::size_t j = 1; j < side->size(); ++j) {
                if (j != k && 4 * gap(k) < 5 * gap(j)) return false;
            }
            return true;
        };
        // Blocks side by side begin on one row, a line apart at most (an
        // addressee's name beside an issuer's): what stands above that row
        // on one side and is not set from the edge of the block under it, a
        // form's number and date set flush right, is read before both,
        // however close above the block. A column's first lines are set
        // from its edge.
        // Nor need the blocks begin on one row where those lines stand
        // wholly over the right half of the block under them, set flush
        // right, not centred over it as a column's heading: the issuer's
        // block may begin a line or two above the addressee's.
        const auto level = [&](std::size_t k) {
            if (k > above) return false;
            int edge = std::numeric_limits<int>::max(), reach = 0;
            for (std::size_t q = k; q < side->size(); ++q) {
                edge = std::min(edge, at(q).box.left);
                reach = std::max(reach, at(q).box.right);
            }
            bool flush = true;
            for (std::size_t q = 0; q < k; ++q) {
                if (at(q).box.left - edge <= h) return false;
                flush = flush && 2 * at(q).box.left >= edge + reach;
            }
            if (k < above && (!flush || at(k).box.left - edge > h)) return false;
            const auto first = std::min_element(other->begin(), other->end(), [&](std::size_t a, std::size_t b) {
                return ls[a].box.top < ls[b].box.top;
            });
            return flush || std::abs(textEdge(at(k), true, ink) - textEdge(ls[*first], true, ink)) <= h;
        };
        // A bar across the other side on their rows heads that side as
        // they head theirs (a card's heading on a bar, read on the page of
        // the grounds): they are no head of both.
        const auto barBeside = [&](std::size_t k) {
            const PixelBox across = ink.clipped(columnBox);
            for (int y = std::max(at(0).box.top, 0); y < std::min(at(k - 1).box.bottom, ink.height); ++y) {
                int inked = 0;
                for (int x = across.left; x < across.right; ++x) inked += ink.at(x, y) ? 1 : 0;
                if (across.width() > 0 && inked * 3 >= across.width() * 2) return true;
            }
            return false;
        };
        for (std::size_t k = std::min(above, side->size() - 1); k > 0; --k) {
            if ((!parted(k) && !level(k)) || (bars && barBeside(k))) continue;
            heads.insert(heads.end(), side->begin(), side->begin() + static_cast<std::ptrdiff_t>(k));
            side->erase(side->begin(), side->begin() + static_cast<std::ptrdiff_t>(k));
            break;
        }
        std::size_t below = side->size();
        while (below > 0 && at(below - 1).box.top >= columnBox.bottom) --below;
        // Nor does a column run on below a hole of blank paper as high as
        // a blank that ends the columns (the text under a form's addressee,
        // below the issuer's longer block).
        const auto hole = [&](std::size_t k) {
            if (gap(k) < columnsEnd * h) return false;
            const PixelBox column = ink.clipped(extent(ls, *side));
            for (int x = column.left; x < column.right; ++x) {
                if (ink.inColumn(x, at(k - 1).box.bottom, at(k).box.top)) return false;
            }
            return true;
        };
        for (std::size_t k = std::max<std::size_t>(below, 1); k < side->size(); ++k) {
            if (!framedAlone(at(k), ls, ink) && !hole(k)) continue;
            feet.insert(feet.end(), side->begin() + static_cast<std::ptrdiff_t>(k), side->end());
            side->erase(side->begin() + static_cast<std::ptrdiff_t>(k), side->end());
            break;
        }
    }
    // Top to bottom, row by row: the layout may make two blocks of one
    // line ("No." and the number after it), the second a pixel higher.
    for (std::vector<std::size_t>* lines : {&heads, &feet}) {
        const auto middle = [&](std::size_t i) { return ls[i].box.top + ls[i].box.bottom; };
        std::stable_sort(lines->begin(), lines->end(),
                         [&](std::size_t a, std::size_t b) { return middle(a) < middle(b); });
        for (auto row = lines->begin(); row != lines->end();) {
            const auto next =
                std::find_if(row, lines->end(), [&](std::size_t i) { return middle(i) - middle(*row) > h; });
            std::stable_sort(row, next, [&](std::size_t a, std::size_t b) { return ls[a].box.left < ls[b].box.left; });
            row = next;
        }
    }
    return {heads, feet};
}

// One column's lines top to bottom: block by block as the layout found
// them, the blocks by where they begin, each block's lines in its order.
// Blocks whose lines stand among each other's in the column (a row read
// again apart from the other side of a join, a block of its own inside
// the one about it) are read as one, line by line from the top.
void orderColumn(const std::vector<Line>& ls, std::vector<std::size_t>& column) {
    std::map<int, PixelBox> blockBox;
    for (std::size_t i : column) {
        const auto [at, added] = blockBox.emplace(ls[i].block, ls[i].box);
        if (!added) at->second.unite(ls[i].box);
    }
    std::map<int, int> group;
    for (const auto& [block, box] : blockBox) group[block] = block;
    for (bool merged = true; merged;) {
        merged = false;
        for (const auto& [a, boxA] : blockBox) {
            for (const auto& [b, boxB] : blockBox) {
                if (group[a] == group[b] || std::min(boxA.bottom, boxB.bottom) <= std::max(boxA.top, boxB.top) ||
                    std::min(boxA.right, boxB.right) <= std::max(boxA.left, boxB.left)) {
                    continue;
                }
                const int from = group[b], to = group[a];
                for (auto& entry : group) {
                    if (entry.second == from) entry.second = to;
                }
                merged = true;
            }
        }
    }
    std::map<int, int> groupTop, blocks;
    std::map<int, std::size_t> groupFirst;
    for (const auto& [block, box] : blockBox) {
        const auto [at, added] = groupTop.emplace(group[block], box.top);
        if (!added) at->second = std::min(at->second, box.top);
        blocks[group[block]] += 1;
    }
    for (std::size_t i : column) groupFirst.emplace(group[ls[i].block], i);
    std::stable_sort(column.begin(), column.end(), [&](std::size_t a, std::size_t b) {
        const int ga = group[ls[a].block], gb = group[ls[b].block];
        if (groupTop[ga] != groupTop[gb]) return groupTop[ga] < groupTop[gb];
        if (ga != gb) return groupFirst[ga] < groupFirst[gb];
        if (blocks[ga] > 1 && ls[a].box.top != ls[b].box.top) return ls[a].box.top < ls[b].box.top;
        return a < b;
    });
}

// A line a few characters long, at the page's size of text or its own.
bool isShort(const Line& l, int shortest) { return l.box.width() < std::max(shortest, 3 * l.textHeight()); }

// Where the gutter runs: the abscissa crossed by the fewest lines with at
// least a few lines wholly on either side; the middle of the widest stretch
// of such abscissae. -1 for none.
int gutter(const std::vector<Line>& ls, int shortest) {
    int from = std::numeric_limits<int>::max(), to = 0;
    for (const Line& l : ls) {
        from = std::min(from, l.box.left);
        to = std::max(to, l.box.right);
    }
    std::size_t fewest = ls.size() + 1;
    int bestStart = -1, bestWidth = 0, start = -1;
    for (int x = from; x <= to; ++x) {
        std::size_t across = 0, left = 0, right = 0;
        for (const Line& l : ls) {
            if (isShort(l, shortest)) continue;
            if (l.box.right <= x) {
                left += 1;
            } else if (l.box.left >= x) {
                right += 1;
            } else {
                across += 1;
            }
        }
        const bool candidate = left >= leastColumnLines && right >= leastColumnLines;
        if (!candidate || across > fewest) {
            start = -1;
            continue;
        }
        if (across < fewest) {
            fewest = across;
            bestStart = -1;
            bestWidth = 0;
            start = -1;
        }
        if (start < 0) start = x;
        if (x - start + 1 > bestWidth) {
            bestWidth = x - start + 1;
            bestStart = start;
        }
    }
    return bestStart < 0 ? -1 : bestStart + bestWidth / 2;
}

// The line's symbols left of the abscissa and those right of it, as two
// lines of the line's block; a symbol goes by its middle.
std::pair<Line, Line> cutAt(const Line& line, int x) {
    Line left, right;
    for (Line* part : {&left, &right}) {
        part->block = line.block;
        part->horizontal = line.horizontal;
        part->confidence = line.confidence;
        part->hasBaseline = line.hasBaseline;
        std::copy(std::begin(line.baseline), std::end(line.baseline), std::begin(part->baseline));
    }
    std::size_t k = 0;
    for (const LineText::Word& w : line.words) {
        LineText::Word pieces[2];
        pieces[0].blanksBefore = w.blanksBefore;
        for (const std::string& symbol : w.symbols) {
            const PixelBox b = k < line.symbolBoxes.size() ? line.symbolBoxes[k] : PixelBox{};
            const bool onRight = !b.empty() ? (b.left + b.right) / 2 >= x : !right.symbolTexts.empty();
            Line& part = onRight ? right : left;
            pieces[onRight ? 1 : 0].symbols.push_back(symbol);
            part.symbolTexts.push_back(symbol);
            part.symbolBoxes.push_back(b);
            part.symbolConfidences.push_back(k < line.symbolConfidences.size() ? line.symbolConfidences[k] : 0.0f);
            if (!LineText::isBlank(symbol)) part.box.unite(b);
            ++k;
        }
        if (!pieces[0].symbols.empty()) left.words.push_back(std::move(pieces[0]));
        if (!pieces[1].symbols.empty()) {
            pieces[1].blanksBefore = right.words.empty() ? 0 : std::max(w.blanksBefore, 1);
            right.words.push_back(std::move(pieces[1]));
        }
    }
    if (!right.words.empty()) right.words.front().startsCell = false;
    for (Line* part : {&left, &right}) {
        part->box.top = line.box.top;
        part->box.bottom = line.box.bottom;
        assemble(*part);
    }
    return {std::move(left), std::move(right)};
}

// Two boxes side by side rather than the columns of a table (each side's
// lines top to bottom): each stands in a frame of its own, or, with no ink
// at all between them (`clear`: no rule of a table parting its rows), one
// runs on past the other by two lines or more while the other's lines all
// stand on its first (or last) rows, as an addressee's block of two lines
// beside an issuer's of five. The columns of a table keep pace with one
// another row by row to its end.
bool apart(const std::vector<Line>& ls, const std::vector<std::size_t>& left, const std::vector<std::size_t>& right,
           bool clear, const PageInk& ink) {
    PixelBox l, r;
    for (std::size_t i : left) l.unite(ls[i].box);
    for (std::size_t i : right) r.unite(ls[i].box);
    const auto framedApart = [&](const PixelBox& own, const PixelBox& other) {
        return std::any_of(ink.pieces.begin(), ink.pieces.end(), [&](const GreyPage::InkPiece& p) {
            return frames(p, own) && !(p.x < other.right && p.x + p.width > other.left);
        });
    };
    if (framedApart(l, r) && framedApart(r, l)) return true;
    if (!clear) return false;
    const std::vector<std::size_t>& shorter = left.size() <= right.size() ? left : right;
    const std::vector<std::size_t>& longer = left.size() <= right.size() ? right : left;
    if (longer.size() < shorter.size() + 2) return false;
    // Where each line of the shorter side stands among the longer's rows.
    // Where each line of the shorter side stands among the longer's rows;
    // sides whose lines mostly stand on no common row are no table.
    std::vector<std::size_t> rows;
    for (std::size_t i : shorter) {
        const PixelBox& a = ls[i].box;
        for (std::size_t k = 0; k < longer.size(); ++k) {
            const PixelBox& b = ls[longer[k]].box;
            const int shared = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
            if (shared * 2 >= std::min(a.height(), b.height())) {
                rows.push_back(k);
                break;
            }
        }
    }
    if (rows.size() * 2 < shorter.size()) return true;
    if (rows.size() < shorter.size()) return false;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        if (rows[k] != rows[k - 1] + 1) return false;
    }
    return rows.front() == 0 || rows.back() + 1 == longer.size();
}

// Whether, between the abscissae and down the rows, two boxes' edges run,
// one on either side of a blank: a frame drawn too light to count as ink,
// or the ground a card is filled with, makes each abscissa of the edge one
// grey down the whole height, and so does the paper between the boxes, in
// a grey of its own, lighter than both edges or darker than both. The
// greys are taken against one another, not against the gutter's commonest
// grey (which, between cards filled nearly up to it, is a card's fill or
// the paper by a few pixels of the letters' edges that bound the gutter),
// and a few pixels off their grey (a JPEG's ringing) leave an abscissa one
// grey. The blank is wider than a rule, so that a light rule between a
// table's columns parts nothing. Without the page's greys, none.
bool edgedApart(const PageInk& ink, int from, int to, int top, int bottom, int h) {
    if (!ink.grey || to - from < 3 || bottom <= top) return false;
    const auto greyAt = [&](int x, int y) { return (*ink.grey)[static_cast<std::size_t>(y) * ink.width + x]; };
    const int rows = bottom - top;
    // Each abscissa's grey, or -1 where it is no one grey down the rows.
    std::vector<int> level(static_cast<std::size_t>(to - from), -1);
    std::vector<uint8_t> column(static_cast<std::size_t>(rows));
    for (int x = from; x < to; ++x) {
        for (int y = top; y < bottom; ++y) column[static_cast<std::size_t>(y - top)] = greyAt(x, y);
        std::vector<uint8_t> sorted = column;
        std::nth_element(sorted.begin(), sorted.begin() + rows / 2, sorted.end());
        const int middle = sorted[static_cast<std::size_t>(rows / 2)];
        const auto near = std::count_if(column.begin(), column.end(),
                                        [&](uint8_t v) { return std::abs(v - middle) < edgeContrast; });
        if (near * 100 >= static_cast<long>(rows) * oneGrey) level[static_cast<std::size_t>(x - from)] = middle;
    }
    // Stretches of abscissae of one grey: (first, end, grey); -1 for a
    // stretch of no one grey.
    struct Stretch {
        int first, end, grey;
    };
    std::vector<Stretch> stretches;
    for (int k = 0; k < to - from; ++k) {
        const int v = level[static_cast<std::size_t>(k)];
        const bool same = !stretches.empty() && (v < 0 ? stretches.back().grey < 0
                                                       : stretches.back().grey >= 0 &&
                                                             std::abs(v - stretches.back().grey) < greyStep);
        if (same) {
            stretches.back().end = k + 1;
        } else {
            stretches.push_back({k, k + 1, v});
        }
    }
    const int blankWidth = std::max(3, h / 3);
    // The box beside the blank on one side: past a line darker than the
    // blank and narrower, where one grey goes on beyond it (a card's drop
    // shadow runs along its edge).
    const auto beside = [&](std::size_t i, bool right) {
        const Stretch& blank = stretches[i];
        std::size_t k = right ? i + 1 : i - 1;
        for (;;) {
            const Stretch& s = stretches[k];
            const bool more = right ? k + 1 < stretches.size() : k > 0;
            if (!more || s.grey < 0 || s.grey >= blank.grey || s.end - s.first >= blankWidth) return s;
            const Stretch& next = stretches[right ? k + 1 : k - 1];
            if (next.grey < 0) return s;
            k = right ? k + 1 : k - 1;
        }
    };
    for (std::size_t i = 1; i + 1 < stretches.size(); ++i) {
        const Stretch& blank = stretches[i];
        if (blank.grey < 0 || blank.end - blank.first < blankWidth) continue;
        const Stretch &before = beside(i, false), &after = beside(i, true);
        if (before.grey < 0 || after.grey < 0) continue;
        // Both edges darker than the blank, or both lighter: paper that
        // shades from one side to the other (a scan's uneven light) steps
        // darker on one side and lighter on the other.
        if ((before.grey > blank.grey) == (after.grey > blank.grey)) return true;
    }
    return false;
}

// The widest blank between two characters of the line.
int widestGap(const Line& line) {
    int widest = 0;
    for (const auto& [from, to] : characterBlanks(line)) widest = std::max(widest, to - from);
    return widest;
}

// The stack's extent, its lines' height and the widest stretch across it
// free of their characters, wider than a gap between words: where two
// boxes side by side part. A mark the models made of no ink (of a pale
// card's edge, say) stands in no blank.
struct Blank {
    PixelBox region;
    int h = 1;
    int from = 0;  // from the region's left
    int width = 0;
};

Blank widestBlank(const std::vector<Line>& ls, const std::vector<std::size_t>& members, const PageInk& ink) {
    Blank blank;
    std::vector<int> heights;
    for (std::size_t i : members) {
        blank.region.unite(ls[i].box);
        heights.push_back(ls[i].textHeight());
    }
    blank.h = std::max(median(heights), 1);
    const PixelBox& region = blank.region;
    std::vector<bool> inked(static_cast<std::size_t>(region.width()), false);
    for (std::size_t i : members) {
        const Line& l = ls[i];
        for (std::size_t k = 0; k < l.symbolBoxes.size() && k < l.symbolTexts.size(); ++k) {
            const PixelBox& b = l.symbolBoxes[k];
            if (b.empty() || LineText::isBlank(l.symbolTexts[k])) continue;
            const PixelBox on = ink.clipped(b);
            bool made = false;
            for (int x = on.left; x < on.right && !made; ++x) made = ink.inColumn(x, on.top, on.bottom);
            if (!made) continue;
            for (int x = std::max(b.left, region.left); x < std::min(b.right, region.right); ++x) {
                inked[static_cast<std::size_t>(x - region.left)] = true;
            }
        }
    }
    for (int x = 0; x < region.width();) {
        if (inked[static_cast<std::size_t>(x)]) {
            ++x;
            continue;
        }
        int end = x;
        while (end < region.width() && !inked[static_cast<std::size_t>(end)]) ++end;
        if (end - x > blank.width) blank.from = x, blank.width = end - x;
        x = end;
    }
    return blank;
}

// The stack's lines box by box, where the blank across it parts two boxes
// side by side rather than a table's columns; each box in turn parted the
// same way, as three or more boxes in a row are. None where the stack is
// one box or a table.
std::optional<std::vector<Line>> boxByBox(const std::vector<Line>& stack, const Blank& blank, const PageInk& ink) {
    if (blank.width < boxGutter * blank.h) return std::nullopt;
    const PixelBox& region = blank.region;
    const int h = blank.h, bestFrom = blank.from, bestWidth = blank.width;
    const int x = region.left + bestFrom + bestWidth / 2;
    std::vector<Line> pieces;
    std::vector<std::size_t> left, right;
    for (const Line& line : stack) {
        auto [l, r] = cutAt(line, x);
        if (l.characters > 0) left.push_back(pieces.size()), pieces.push_back(std::move(l));
        if (r.characters > 0) right.push_back(pieces.size()), pieces.push_back(std::move(r));
    }
    const auto byTop = [&](std::size_t a, std::size_t b) { return pieces[a].box.top < pieces[b].box.top; };
    std::stable_sort(left.begin(), left.end(), byTop);
    std::stable_sort(right.begin(), right.end(), byTop);
    // A blank down the whole stack: the rules of a table cross it.
    bool clear = false;
    for (int gx = region.left + bestFrom; gx < region.left + bestFrom + bestWidth && !clear; ++gx) {
        clear = !ink.inColumn(gx, region.top, region.bottom);
    }
    const bool edged = clear && edgedApart(ink, region.left + bestFrom, region.left + bestFrom + bestWidth,
                                           region.top, region.bottom, h);
    // Columns of prose are read column by column however the layout
    // made its blocks: as blocks of their own beside each other (see
    // readTables) or, as here, as lines joined across the gutter. Their
    // lines run long with no blank of a cell's width in them, and no
    // rule runs down between them.
    const auto prose = [&](const std::vector<std::size_t>& side) {
        const auto longLines = std::count_if(side.begin(), side.end(), [&](std::size_t k) {
            return pieces[k].box.width() >= proseLine * h && widestGap(pieces[k]) < h;
        });
        return static_cast<std::size_t>(longLines) * 2 >= side.size();
    };
    if (left.size() < 2 || right.size() < 2) return std::nullopt;
    const bool columns = clear && prose(left) && prose(right);
    // Lists side by side (a slide's two columns of items, nothing drawn
    // between them) are read list by list though their items share rows:
    // a third of each side's lines or more, two at least, open with a
    // list's mark, as no table's cells do.
    const auto listed = [&](const std::vector<std::size_t>& side, int from) {
        const auto marked = std::count_if(side.begin(), side.end(), [&](std::size_t k) {
            return opensWithMark(pieces[k], ink, from);
        });
        return marked >= 2 && static_cast<std::size_t>(marked) * 3 >= side.size();
    };
    const bool lists = clear && listed(left, region.left - 2 * h) && listed(right, x);
    // A form's number and date over the issuer's block stand in the
    // stack where the row under them reaches up to them (a seal's frame
    // read with the issuer's name): they are read before both blocks, and
    // the blocks are told from a table's columns without them.
    Run sides{left, right};
    const auto [heads, feet] = dropEnds(pieces, sides, h, ink, true);
    if (!(edged || columns || lists || apart(pieces, sides.left, sides.right, clear, ink))) return std::nullopt;
    std::vector<Line> ordered;
    for (const std::vector<std::size_t>* side :
         std::array<const std::vector<std::size_t>*, 4>{&heads, &sides.left, &sides.right, &feet}) {
        std::vector<Line> lines;
        for (std::size_t k : *side) lines.push_back(std::move(pieces[k]));
        std::vector<std::size_t> all(lines.size());
        std::iota(all.begin(), all.end(), std::size_t{0});
        const bool box = side == &sides.left || side == &sides.right;
        std::optional<std::vector<Line>> parted =
            box && lines.size() >= 4 ? boxByBox(lines, widestBlank(lines, all, ink), ink) : std::nullopt;
        for (Line& l : parted ? *parted : lines) ordered.push_back(std::move(l));
    }
    return ordered;
}

// Blocks side by side in one band (an addressee's block beside an
// issuer's) whose rows do not line up: the layout reads them by its own
// blocks, the rows of one among those of the other, and joins two rows that
// stand at one height into one line across the gutter. Where a blank at
// least two lines wide runs down the whole band, no character in it, a few
// lines on either side, over a third of the side with fewer standing at
// heights of their own and one side running on two lines past the other,
// the left side is read before the right one, each top to bottom, a line
// across the blank cut in two, and a block above the other side or boxed
// below it before or after both (see dropEnds). Rows that line up are a
// table's or a form's labels beside their values, read row by row.
bool readBlocksBeside(std::vector<Line>& ls, std::vector<std::size_t>& band, int h, const PageInk& ink) {
    if (h <= 0 || band.size() < 4) return false;
    // Each line's runs of characters, parted where a blank as wide as a
    // gutter stands between two of them.
    std::vector<std::pair<int, int>> spans;
    for (std::size_t i : band) {
        const std::vector<PixelBox> boxes = characterBoxes(ls[i]);
        if (boxes.empty()) {
            spans.emplace_back(ls[i].box.left, ls[i].box.right);
            continue;
        }
        int from = boxes.front().left, reach = boxes.front().right;
        for (const PixelBox& b : boxes) {
            if (b.left - reach >= boxGutter * h) spans.emplace_back(from, reach), from = b.left;
            reach = std::max(reach, b.right);
        }
        spans.emplace_back(from, reach);
    }
    std::sort(spans.begin(), spans.end());
    int gutter = -1, widest = 0, reach = spans.front().second;
    for (const auto& [left, right] : spans) {
        if (left - reach > widest) widest = left - reach, gutter = (left + reach) / 2;
        reach = std::max(reach, right);
    }
    if (gutter < 0 || widest < boxGutter * h) return false;
    // The band's lines on either side, each across the gutter as its two
    // halves; `whole` says which line each part is, or that it is the right
    // half of one (`cut`).
    constexpr std::size_t cut = std::numeric_limits<std::size_t>::max();
    std::vector<Line> parts;
    std::vector<std::size_t> left, right, whole;
    for (std::size_t i : band) {
        const Line& l = ls[i];
        if (l.box.right <= gutter || l.box.left >= gutter) {
            (l.box.right <= gutter ? left : right).push_back(parts.size());
            whole.push_back(i);
            parts.push_back(l);
            continue;
        }
        auto [a, b] = cutAt(l, gutter);
        if (a.characters == 0 && b.characters == 0) return false;
        // A line whose box the layout drew over the gutter, its characters
        // all on one side, stands on that side.
        if (a.characters == 0 || b.characters == 0) {
            (a.characters == 0 ? right : left).push_back(parts.size());
            whole.push_back(i);
            parts.push_back(a.characters == 0 ? std::move(b) : std::move(a));
            continue;
        }
        for (Line* half : {&a, &b}) {
            (half == &a ? left : right).push_back(parts.size());
            whole.push_back(half == &a ? i : cut);
            parts.push_back(std::move(*half));
        }
    }
    // A seal's mark in its frame beside the issuer's block, or the frame
    // read as a mark or two, is no row of it (nor of a table), however far
    // down the frame reaches.
    const auto sealed = [&](const Line& part) {
        PixelBox b;
        for (const PixelBox& c : characterBoxes(part)) b.unite(c);
        return part.characters <= sealMarks && !b.empty() &&
               std::any_of(ink.pieces.begin(), ink.pieces.end(), [&](const GreyPage::InkPiece& p) {
                   return frames(p, b) && std::min(p.width, p.height) * 2 >= 3 * h &&
                          std::max(p.width, p.height) <= sealSize * h;
               });
    };
    std::vector<std::size_t> leftRows, rightRows;
    for (const auto& [side, rowsOf] : {std::pair{&left, &leftRows}, {&right, &rightRows}}) {
        std::copy_if(side->begin(), side->end(), std::back_inserter(*rowsOf),
                     [&](std::size_t k) { return !sealed(parts[k]); });
    }
    if (leftRows.size() < 2 || rightRows.size() < 2) return false;
    const std::vector<std::size_t>& fewer = leftRows.size() < rightRows.size() ? leftRows : rightRows;
    const std::vector<std::size_t>& more = leftRows.size() < rightRows.size() ? rightRows : leftRows;
    // Where each part's characters stand: the middle height of their
    // middles, not the line's baseline, which the two halves of a line the
    // layout joined across the gutter share, their rows half a line apart;
    // measured along the page's slant, since a page scanned askew rises
    // across the gutter.
    const double slant = pageSlant(ls, h);
    std::vector<int> rows;
    for (const Line& part : parts) {
        std::vector<int> middles;
        for (const PixelBox& b : characterBoxes(part)) {
            middles.push_back(b.top + b.bottom - static_cast<int>(std::lround(slant * (b.left + b.right))));
        }
        rows.push_back(middles.empty() ? static_cast<int>(2 * part.baselineY()) : median(middles));
    }
    std::size_t own = 0;
    for (std::size_t i : fewer) {
        const bool lined = std::any_of(more.begin(), more.end(), [&](std::size_t k) {
            return std::abs(rows[k] - rows[i]) * 2 <= h;
        });
        own += lined ? 0 : 1;
    }
    // Two blocks set at their own pitches may start on one row and line up
    // for a line or two, their rows drifting apart down the page: a third
    // of a line or more from the first row to the last, steadily, where a
    // table's rows keep one distance however its cells' glyphs sit.
    std::vector<int> offsets;
    std::vector<std::size_t> down(fewer);
    std::sort(down.begin(), down.end(), [&](std::size_t a, std::size_t b) { return rows[a] < rows[b]; });
    for (std::size_t i : down) {
        const std::size_t k = *std::min_element(more.begin(), more.end(), [&](std::size_t a, std::size_t b) {
            return std::abs(rows[a] - rows[i]) < std::abs(rows[b] - rows[i]);
        });
        offsets.push_back(rows[k] - rows[i]);
    }
    const bool widening = std::is_sorted(offsets.begin(), offsets.end()) ||
                          std::is_sorted(offsets.begin(), offsets.end(), std::greater<>());
    const bool drifting = widening && 3 * std::abs(offsets.back() - offsets.front()) > 2 * h;
    // A table's columns begin and end together, and so may two blocks of
    // text far apart, an addressee's beside an issuer's, which the layout
    // reads one way or the other as an antialiased edge more or less
    // decides. Blocks hold lines of an address's length or a name's, with
    // no rule across the blank between them (a column of a form's labels
    // is of short lines), and either line up with the other's first rows,
    // one block running on past the other (a table's cell of two lines
    // shifts the rows after it), or stand at steps of their own (a
    // greeting and an amount beside the issuer's lines, where a table's
    // one-line cells stand at one pitch).
    const auto characters = [&](const std::vector<std::size_t>& side) {
        std::vector<int> counts;
        for (std::size_t k : side) counts.push_back(static_cast<int>(parts[k].characters));
        return median(counts);
    };
    PixelBox all = extent(parts, leftRows);
    all.unite(extent(parts, rightRows));
    const bool ruled = std::any_of(ink.pieces.begin(), ink.pieces.end(), [&](const GreyPage::InkPiece& p) {
        return p.x < gutter - widest / 2 && p.x + p.width > gutter + widest / 2 && p.y < all.bottom &&
               p.y + p.height > all.top;
    });
    const bool texts = leftRows.size() != rightRows.size() && widest >= blocksApart * h && !ruled &&
                       std::min(characters(leftRows), characters(rightRows)) >= blockLine;
    const auto downward = [&](std::vector<std::size_t> side) {
        std::sort(side.begin(), side.end(), [&](std::size_t a, std::size_t b) { return rows[a] < rows[b]; });
        return side;
    };
    const std::vector<std::size_t> shortDown = downward(fewer), longDown = downward(more);
    // Lines above the rows (a form's number and date over the issuer's
    // block) are no table's rows either.
    std::size_t first = 0;
    while (first < longDown.size() && rows[longDown[first]] < rows[shortDown.front()] - h) ++first;
    bool fromTop = texts && first + shortDown.size() <= longDown.size();
    for (std::size_t k = 0; fromTop && k < shortDown.size(); ++k) {
        fromTop = std::abs(rows[shortDown[k]] - rows[longDown[first + k]]) <= h;
    }
    // The steps from each line of a side to the next, down the page.
    const auto stepsDown = [&](const std::vector<std::size_t>& side) {
        const std::vector<std::size_t> down = downward(side);
        std::vector<int> out;
        for (std::size_t k = 1; k < down.size(); ++k) out.push_back(rows[down[k]] - rows[down[k - 1]]);
        return out;
    };
    const std::vector<int> steps = stepsDown(fewer);
    const bool uneven = texts && spread(steps, unevenSteps);
    // Nor do a table's rows leave a row of one side out between each two
    // of the other's, where that side's lines stand at one pitch: such
    // lines stand at a pitch of their own, twice the other's or more (a
    // greeting and an amount beside an issuer's address), lining up with
    // every second line of it by chance.
    const std::vector<int> longSteps = stepsDown(more);
    bool skipping = texts && shortDown.size() >= 2 && !longSteps.empty() && !spread(longSteps, addressPitch);
    for (std::size_t k = 1; skipping && k < shortDown.size(); ++k) {
        skipping = std::any_of(more.begin(), more.end(), [&](std::size_t m) {
            return rows[m] > rows[shortDown[k - 1]] + h && rows[m] < rows[shortDown[k]] - h;
        });
    }
    // Two cards side by side, each in a frame of its own, are read card by
    // card however their rows line up: a table's grid frames all its cells.
    const PixelBox l = extent(parts, leftRows), r = extent(parts, rightRows);
    const bool cards = inCardsOfTheirOwn(l, r, ls, ink);
    // A table's rows line up, all of them; lines at steps of their own
    // line up with the other block's by chance, not all.
    if (!cards && !drifting && !fromTop && !(uneven && own > 0) && !skipping && own * 3 <= fewer.size()) return false;
    // A table whose cells of one line stand in the middle of their rows
    // beside cells of several lines has rows that do not line up either;
    // but its columns begin and end with its first and last rows, and hold
    // as many lines each once its cells' lines are joined, or lines further
    // apart in one column than in the other; where two blocks' lines, as
    // many as their texts take, are set at one pitch.
    const auto pitch = [&](const std::vector<std::size_t>& side) {
        std::vector<int> gaps = stepsDown(side);
        return median(gaps);
    };
    const int pitchLeft = pitch(leftRows), pitchRight = pitch(rightRows);
    const bool blocks = leftRows.size() != rightRows.size() &&
                        4 * std::max(pitchLeft, pitchRight) < 5 * std::min(pitchLeft, pitchRight);
    // Nor are a table's cells set in sizes of their own down a column, as
    // an addressee's name set large, a greeting and a larger amount are.
    const auto sized = [&](const std::vector<std::size_t>& side) {
        std::vector<int> heights;
        for (std::size_t k : side) heights.push_back(parts[k].textHeight());
        return spread(heights, unevenSizes);
    };
    const bool sizes = texts && (sized(leftRows) || sized(rightRows));
    if (!cards && !blocks && !uneven && !sizes && std::abs(l.top - r.top) < runsOn * h &&
        std::abs(l.bottom - r.bottom) < runsOn * h) {
        return false;
    }
    // Each side top to bottom, row by row, whatever blocks the layout and
    // the rows read again parted its lines into.
    for (std::vector<std::size_t>* side : {&left, &right}) {
        const auto middle = [&](std::size_t i) { return parts[i].box.top + parts[i].box.bottom; };
        std::stable_sort(side->begin(), side->end(), [&](std::size_t a, std::size_t b) { return middle(a) < middle(b); });
        for (auto row = side->begin(); row != side->end();) {
            const auto next = std::find_if(row, side->end(), [&](std::size_t i) { return middle(i) - middle(*row) > h; });
            std::stable_sort(row, next,
                             [&](std::size_t a, std::size_t b) { return parts[a].box.left < parts[b].box.left; });
            row = next;
        }
    }
    Run sides{left, right};
    const auto [heads, feet] = dropEnds(parts, sides, h, ink, true, true);
    const std::array<const std::vector<std::size_t>*, 4> from{&heads, &sides.left, &sides.right, &feet};
    std::array<std::vector<std::size_t>, 4> placed;
    for (std::size_t n = 0; n < placed.size(); ++n) {
        for (std::size_t k : *from[n]) {
            if (whole[k] == cut) {
                placed[n].push_back(ls.size());
                ls.push_back(std::move(parts[k]));
            } else {
                placed[n].push_back(whole[k]);
                ls[whole[k]] = std::move(parts[k]);
            }
        }
    }
    // A side may be blocks side by side in turn: three cards in a row are
    // parted at the wider of their two gutters first.
    readBlocksBeside(ls, placed[1], h, ink);
    readBlocksBeside(ls, placed[2], h, ink);
    band.clear();
    for (const std::vector<std::size_t>& lines : placed) band.insert(band.end(), lines.begin(), lines.end());
    return true;
}

}  // namespace

void joinSplitRows(std::vector<Line>& ls) {
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < ls.size() && !changed; ++i) {
            for (std::size_t j = 0; j < ls.size() && !changed; ++j) {
                if (i == j || !continues(ls[i], ls[j])) continue;
                const int block = (ls[i].characters >= ls[j].characters ? ls[i] : ls[j]).block;
                const std::size_t first = std::min(i, j);
                Line one = joined(std::move(ls[i]), std::move(ls[j]));
                one.block = block;
                ls.erase(ls.begin() + static_cast<std::ptrdiff_t>(std::max(i, j)));
                ls.erase(ls.begin() + static_cast<std::ptrdiff_t>(first));
                // Either piece may have been read in a block of pieces apart
                // from the lines around it: the line goes after the line
                // just above it, or where its first piece was.
                const std::size_t above = lineAbove(ls, one);
                ls.insert(ls.begin() + static_cast<std::ptrdiff_t>(above < ls.size() ? above + 1 : first),
                          std::move(one));
                changed = true;
            }
        }
    }
}

void readBoxesApart(std::vector<Line>& ls, const PageInk& ink) {
    std::vector<std::size_t> lines;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        if (ls[i].horizontal && ls[i].characters > 0 && ls[i].height() <= ls[i].box.width()) lines.push_back(i);
    }
    if (lines.size() < 3) return;
    // Stacks: lines one below the other, each within one and a half line's
    // height of the next and sharing some of its width. A slide's items
    // stand further apart: lines that run across two framed or filled boxes
    // (a blank between their characters with the boxes' edges in it) join
    // within two and a half lines' height where they cross the same blank.
    std::vector<std::vector<std::pair<int, int>>> framedGaps(ls.size());
    for (std::size_t i : lines) {
        const Line& l = ls[i];
        const int h = std::max(l.textHeight(), 1);
        // Every such blank of the line, not only its widest: the lines of
        // three boxes in a row are each widest at one gap or the other.
        for (const auto& [from, to] : characterBlanks(l)) {
            if (to - from >= boxGutter * h && edgedApart(ink, from, to, l.box.top, l.box.bottom, h)) {
                framedGaps[i].emplace_back(from, to);
            }
        }
    }
    const auto crossSameBlank = [&](std::size_t a, std::size_t b) {
        for (const auto& g : framedGaps[a]) {
            for (const auto& k : framedGaps[b]) {
                if (std::min(g.second, k.second) > std::max(g.first, k.first)) return true;
            }
        }
        return false;
    };
    std::vector<std::size_t> parent(ls.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    const auto root = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (std::size_t a = 0; a < lines.size(); ++a) {
        for (std::size_t b = a + 1; b < lines.size(); ++b) {
            const PixelBox& p = ls[lines[a]].box;
            const PixelBox& q = ls[lines[b]].box;
            const int gap = std::max(q.top - p.bottom, p.top - q.bottom);
            const int h = std::max(p.height(), q.height());
            const bool framed = crossSameBlank(lines[a], lines[b]);
            const bool near = gap * 2 <= 3 * h || (framed && gap * 2 <= 5 * h);
            if (std::min(p.right, q.right) > std::max(p.left, q.left) && near) parent[root(lines[b])] = root(lines[a]);
        }
    }
    std::map<std::size_t, std::vector<std::size_t>> stacks;
    for (std::size_t i : lines) stacks[root(i)].push_back(i);
    std::vector<std::pair<std::vector<std::size_t>, std::vector<Line>>> reordered;  // (stack, its lines in order)
    for (const auto& [first, stack] : stacks) {
        if (stack.size() < 3) continue;
        // A title or a heading across the page just above the boxes joins
        // their stack (a bar beside a heading makes its line taller, and
        // with it the reach of the line) and closes the blank between
        // them, or stands where no box's edge runs down beside it: the
        // stack's top lines are left out, one by one, until the boxes part.
        std::vector<std::size_t> members = stack;
        std::optional<std::vector<Line>> ordered;
        for (std::size_t dropped = 0;; ++dropped) {
            std::vector<Line> lines;
            for (std::size_t i : members) lines.push_back(ls[i]);
            ordered = boxByBox(lines, widestBlank(ls, members, ink), ink);
            if (ordered || dropped == acrossAbove || members.size() <= 3) break;
            members.erase(std::min_element(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
                return ls[a].box.top < ls[b].box.top;
            }));
        }
        if (!ordered) continue;
        reordered.emplace_back(members, std::move(*ordered));
    }
    if (reordered.empty()) return;
    // Each stack's lines go where its first line was read.
    std::vector<int> stackOf(ls.size(), -1);
    for (std::size_t s = 0; s < reordered.size(); ++s) {
        for (std::size_t i : reordered[s].first) stackOf[i] = static_cast<int>(s);
    }
    std::vector<Line> out;
    std::vector<bool> placed(reordered.size(), false);
    for (std::size_t i = 0; i < ls.size(); ++i) {
        const int s = stackOf[i];
        if (s < 0) {
            out.push_back(std::move(ls[i]));
            continue;
        }
        if (placed[static_cast<std::size_t>(s)]) continue;
        placed[static_cast<std::size_t>(s)] = true;
        for (Line& l : reordered[static_cast<std::size_t>(s)].second) out.push_back(std::move(l));
    }
    ls = std::move(out);
}

// A band whose lines stand one under another, none beside another (not
// even half a row off, as a table's one-line cell beside two lines), has
// one order, top to bottom; yet the layout now and then makes a block of a
// framed box's last line and reads it before the lines above it, as an
// antialiased edge more or less decides.
bool readStackDown(const std::vector<Line>& ls, std::vector<std::size_t>& band, int h) {
    for (std::size_t a = 0; a < band.size(); ++a) {
        for (std::size_t b = a + 1; b < band.size(); ++b) {
            const PixelBox& x = ls[band[a]].box;
            const PixelBox& y = ls[band[b]].box;
            const int shared = std::min(x.bottom, y.bottom) - std::max(x.top, y.top);
            const bool beside = x.right <= y.left || y.right <= x.left;
            if (shared * 4 > h || (beside && shared > 0)) return false;
        }
    }
    const auto higher = [&](std::size_t a, std::size_t b) { return ls[a].box.top < ls[b].box.top; };
    if (std::is_sorted(band.begin(), band.end(), higher)) return false;
    std::stable_sort(band.begin(), band.end(), higher);
    return true;
}

// The layout reads blocks beside each other in an order of its own, and
// may read first a block that stands below another's: the addressee's
// before a form's number and date over the issuer's block beside it, as an
// antialiased edge more or less decides. A block standing wholly above the
// lines read just before it, not set from the edge of those under it, is
// read before them.
bool readHeadsFirst(const std::vector<Line>& ls, std::vector<std::size_t>& band, int h) {
    const auto at = [&](std::size_t k) -> const PixelBox& { return ls[band[k]].box; };
    // Where the lines [i, m) go: before the whole blocks read just before
    // them that they stand wholly above, what is read before those standing
    // above them in turn (a column's paragraph beside them is no block
    // under them); nowhere (i) where a line under them begins at their
    // edge, as a block's first line does (an issuer's name a little above
    // the addressee's).
    const auto place = [&](std::size_t i, std::size_t m) {
        PixelBox group;
        for (std::size_t k = i; k < m; ++k) group.unite(at(k));
        std::size_t from = i;
        while (from > 0 && ls[band[from - 1]].block != ls[band[i]].block && at(from - 1).top >= group.bottom) --from;
        while (from < i && from > 0 && ls[band[from - 1]].block == ls[band[from]].block) ++from;
        for (std::size_t k = 0; k < from; ++k) {
            if (at(k).bottom > group.top) return i;
        }
        for (std::size_t k = m; k < band.size(); ++k) {
            const PixelBox& b = at(k);
            if (b.top >= group.bottom && b.left < group.right && b.right > group.left &&
                std::abs(b.left - group.left) <= h) {
                return i;
            }
        }
        return from;
    };
    // As many lines as go: the layout may read the number and the date as
    // two blocks, or as one with the issuer's name under them.
    bool moved = false;
    for (std::size_t i = 1; i < band.size(); ++i) {
        // Lines read in order, top to bottom, stay (most do).
        if (ls[band[i - 1]].block == ls[band[i]].block || at(i - 1).top < at(i).bottom) continue;
        for (std::size_t m = band.size(); m > i; --m) {
            const std::size_t from = place(i, m);
            if (from == i) continue;
            std::rotate(band.begin() + static_cast<std::ptrdiff_t>(from), band.begin() + static_cast<std::ptrdiff_t>(i),
                        band.begin() + static_cast<std::ptrdiff_t>(m));
            moved = true;
            i = m - 1;
            break;
        }
    }
    return moved;
}

void orderBands(std::vector<Line>& ls, const PageInk& ink) {
    if (ls.size() < 2 || std::any_of(ls.begin(), ls.end(), [](const Line& l) { return !l.horizontal; })) return;
    const int h = medianTextHeight(ls);
    std::vector<std::size_t> byTop(ls.size());
    std::iota(byTop.begin(), byTop.end(), std::size_t{0});
    std::stable_sort(byTop.begin(), byTop.end(),
                     [&](std::size_t a, std::size_t b) { return ls[a].box.top < ls[b].box.top; });
    // Cards side by side, each heading set well above its items, are one
    // band: two pieces of ink beside each other across the blank that
    // each hold lines below it, their frames or shadows, and one lines
    // above it too (the other's heading may stand on a bar, read on the
    // page of the grounds).
    const auto withinCards = [&](int top, int bottom) {
        std::vector<std::pair<const GreyPage::InkPiece*, bool>> cards;  // and whether headed above the blank
        for (const GreyPage::InkPiece& p : ink.pieces) {
            if (p.y >= top || p.y + p.height <= bottom) continue;
            const auto holds = [&](bool above) {
                return std::any_of(ls.begin(), ls.end(), [&](const Line& l) {
                    return frames(p, l.box) && (above ? l.box.bottom <= top : l.box.top >= bottom);
                });
            };
            if (!holds(false)) continue;
            const bool headed = holds(true);
            for (const auto& [q, qHeaded] : cards) {
                if ((headed || qHeaded) && (q->x + q->width <= p.x || p.x + p.width <= q->x)) return true;
            }
            cards.emplace_back(&p, headed);
        }
        return false;
    };
    // Lists side by side, each under its heading: two headings or more
    // on the row above the blank, the nearest line below each opening
    // with a list's mark. The headings' band is read before the lists'
    // band as they stand; each heading goes before the first line of its
    // list once the lists are ordered.
    using Heads = std::vector<std::pair<std::size_t, std::size_t>>;  // each heading and the first line under it
    const auto headsOverLists = [&](int top, int bottom) {
        Heads heads;
        for (std::size_t i = 0; i < ls.size(); ++i) {
            const PixelBox& head = ls[i].box;
            if (head.bottom > top || head.bottom < top - 2 * h) continue;
            const bool beside = std::all_of(heads.begin(), heads.end(), [&](const auto& other) {
                return std::min(ls[other.first].box.right, head.right) <= std::max(ls[other.first].box.left, head.left);
            });
            std::size_t first = ls.size();
            for (std::size_t k = 0; k < ls.size(); ++k) {
                const PixelBox& b = ls[k].box;
                if (b.top < bottom || b.right <= head.left - h || b.left >= head.right + h) continue;
                if (first == ls.size() || b.top < ls[first].box.top) first = k;
            }
            if (!beside || first == ls.size() || !opensWithMark(ls[first], ink, ls[first].box.left - 2 * h)) {
                return Heads{};
            }
            heads.emplace_back(i, first);
        }
        return heads.size() >= 2 ? heads : Heads{};
    };
    Heads listHeads;
    std::vector<int> band(ls.size(), 0);
    int current = 0, bottom = ls[byTop.front()].box.bottom;
    for (std::size_t i : byTop) {
        if ((ls[i].box.top - bottom) * 100 >= bandGap * h && !withinCards(bottom, ls[i].box.top)) {
            ++current;
            const auto heads = headsOverLists(bottom, ls[i].box.top);
            listHeads.insert(listHeads.end(), heads.begin(), heads.end());
        }
        band[i] = current;
        bottom = std::max(bottom, ls[i].box.bottom);
    }
    std::vector<std::size_t> byBand(ls.size());
    std::iota(byBand.begin(), byBand.end(), std::size_t{0});
    std::stable_sort(byBand.begin(), byBand.end(), [&](std::size_t a, std::size_t b) { return band[a] < band[b]; });
    bool moved = current > 0;
    std::vector<std::size_t> order;
    for (auto first = byBand.begin(); first != byBand.end();) {
        const auto last = std::find_if(first, byBand.end(), [&](std::size_t i) { return band[i] != band[*first]; });
        std::vector<std::size_t> lines(first, last);
        moved = readBlocksBeside(ls, lines, h, ink) || readStackDown(ls, lines, h) || moved;
        moved = readHeadsFirst(ls, lines, h) || moved;
        order.insert(order.end(), lines.begin(), lines.end());
        first = last;
    }
    for (const auto& [head, under] : listHeads) {
        order.erase(std::find(order.begin(), order.end(), head));
        order.insert(std::find(order.begin(), order.end(), under), head);
        moved = true;
    }
    if (!moved) return;
    std::vector<Line> out;
    out.reserve(order.size());
    for (std::size_t i : order) out.push_back(std::move(ls[i]));
    ls = std::move(out);
}

void placeParagraphEnds(std::vector<Line>& ls) {
    if (std::any_of(ls.begin(), ls.end(), [](const Line& l) { return !l.horizontal; })) return;
    const int shortest = 3 * medianTextHeight(ls);
    for (std::size_t i = 0; i < ls.size(); ++i) {
        const Line& end = ls[i];
        const int h = end.textHeight();
        if (!isShort(end, shortest) || h <= 0) continue;
        const auto others = [&](const auto& test) {
            for (std::size_t k = 0; k < ls.size(); ++k) {
                if (k != i && test(ls[k])) return true;
            }
            return false;
        };
        if (others([&](const Line& l) { return l.block == end.block; })) continue;
        if (others([&](const Line& l) {
                const int shared = std::min(l.box.bottom, end.box.bottom) - std::max(l.box.top, end.box.top);
                return shared * 2 >= std::min(l.height(), end.height());
            })) {
            continue;
        }
        // The line it ends: the nearest above it, set from the same edge.
        std::size_t above = ls.size();
        for (std::size_t k = 0; k < ls.size(); ++k) {
            const Line& l = ls[k];
            const int gap = end.box.top - l.box.bottom;
            if (k == i || gap < -h / 4 || gap >= h || std::abs(l.box.left - end.box.left) > h) continue;
            if (l.box.width() <= end.box.width() || std::abs(l.textHeight() - h) * 4 > h) continue;
            if (above == ls.size() || l.box.bottom > ls[above].box.bottom) above = k;
        }
        if (above == ls.size() || above < i) continue;
        std::rotate(ls.begin() + static_cast<std::ptrdiff_t>(i), ls.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    ls.begin() + static_cast<std::ptrdiff_t>(above) + 1);
        --i;
    }
}

void orderColumns(std::vector<Line>& ls, const PageInk& ink) {
    if (ls.size() < 2 * leastColumnLines) return;
    // Vertical text has an order of its own.
    if (std::any_of(ls.begin(), ls.end(), [](const Line& l) { return !l.horizontal; })) return;
    // Short lines (a heading in the gutter, a page number, a speck) say
    // nothing of where the gutter runs; they are placed once the columns
    // are known.
    const int shortest = 3 * medianTextHeight(ls);
    const int x = gutter(ls, shortest);
    if (x < 0) return;
    // Top to bottom; a line across the gutter ends a run.
    std::vector<std::size_t> byTop(ls.size());
    for (std::size_t i = 0; i < ls.size(); ++i) byTop[i] = i;
    std::stable_sort(byTop.begin(), byTop.end(),
                     [&](std::size_t a, std::size_t b) { return ls[a].box.top < ls[b].box.top; });
    // A blank across the lines' width free of all ink, with a rule along
    // its top or foot (a frame's side, a table's rule): its height, or 0.
    PixelBox across;
    for (const Line& l : ls) across.unite(l.box);
    across = ink.clipped(across);
    const auto inked = [&](int y) {
        for (int x = across.left; x < across.right; ++x) {
            if (ink.at(x, y)) return true;
        }
        return false;
    };
    const auto ruled = [&](int y) {
        int run = 0;
        for (int x = across.left; x < across.right && run * 3 < 4 * shortest; ++x) run = ink.at(x, y) ? run + 1 : 0;
        return run * 3 >= 4 * shortest;
    };
    const auto ruledBlank = [&](int from, int to) {
        int longest = 0;
        for (int y = std::max(from, across.top); y < std::min(to, across.bottom);) {
            if (inked(y)) {
                ++y;
                continue;
            }
            int end = y;
            while (end < std::min(to, across.bottom) && !inked(end)) ++end;
            const bool along = (y > across.top && ruled(y - 1)) || (end < across.bottom && ruled(end));
            if (along) longest = std::max(longest, end - y);
            y = end;
        }
        return longest;
    };
    std::vector<Run> runs(1);
    int runBottom = 0;
    for (std::size_t i : byTop) {
        const Line& l = ls[i];
        if (isShort(l, shortest)) continue;
        // Blank paper across the whole page, a few lines high, ends the
        // columns: a footer or a block set below them is not the last line
        // of the column it stands under. So does a blank free of all ink a
        // line and a quarter high along a rule across the page (a frame's
        // side, a table's): a form's blocks side by side stand apart so
        // from a number and date above them and a table below, where the
        // paragraphs of two columns leave blanks between lines of text.
        const bool apart = l.box.top - runBottom > columnsEnd * shortest / 3 ||
                           (runBottom > 0 && ruledBlank(runBottom, l.box.top) * 12 >= shortest * 5);
        if (apart && (!runs.back().left.empty() || !runs.back().right.empty())) runs.emplace_back();
        runBottom = std::max(apart ? 0 : runBottom, l.box.bottom);
        if (l.box.right <= x) {
            runs.back().left.push_back(i);
        } else if (l.box.left >= x) {
            runs.back().right.push_back(i);
        } else if (!runs.back().left.empty() || !runs.back().right.empty()) {
            runs.emplace_back();
        }
    }
    // The order of the lines' indices, changed run by run.
    std::vector<std::size_t> order(ls.size());
    for (std::size_t i = 0; i < ls.size(); ++i) order[i] = i;
    std::vector<bool> inColumns(ls.size(), false);
    bool changed = false;
    for (Run& run : runs) {
        if (!twoColumns(ls, run)) continue;
        dropEnds(ls, run, shortest / 3, ink);
        PixelBox columns = extent(ls, run.left);
        columns.unite(extent(ls, run.right));
        // A short line within the columns' height belongs to the nearer
        // one; so does one closing a column, a row below the other's end,
        // unless it stands in the gutter (a page number), and one heading a
        // column, less than a line above it on its side of the gutter.
        for (std::size_t i = 0; i < ls.size(); ++i) {
            const Line& l = ls[i];
            const int middle = (l.box.top + l.box.bottom) / 2;
            const bool aside = l.box.right <= x || l.box.left >= x;
            const int bottom = columns.bottom + (aside ? shortest / 3 : 0);
            const int top = aside ? columns.top - shortest / 3 - l.height() / 2 : columns.top;
            if (inColumns[i] || !isShort(l, shortest) || middle <= top || middle >= bottom) continue;
            ((l.box.left + l.box.right) / 2 < x ? run.left : run.right).push_back(i);
        }
        orderColumn(ls, run.left);
        orderColumn(ls, run.right);
        std::vector<bool> here(ls.size(), false);
        for (std::size_t i : run.left) here[i] = inColumns[i] = true;
        for (std::size_t i : run.right) here[i] = inColumns[i] = true;
        // The other lines keep their order, those above the columns before
        // them, the others after.
        std::vector<std::size_t> before, after;
        for (std::size_t i : order) {
            if (here[i]) continue;
            const int middle = (ls[i].box.top + ls[i].box.bottom) / 2;
            (middle <= columns.top ? before : after).push_back(i);
        }
        order = std::move(before);
        order.insert(order.end(), run.left.begin(), run.left.end());
        order.insert(order.end(), run.right.begin(), run.right.end());
        order.insert(order.end(), after.begin(), after.end());
        changed = true;
    }
    if (!changed) return;
    std::vector<Line> out;
    out.reserve(ls.size());
    for (std::size_t i : order) out.push_back(std::move(ls[i]));
    ls = std::move(out);
}

}  // namespace velmora::StandardPass
