#include "recognition/standard/Bullets.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "foundation/Unicode.hpp"
#include "recognition/standard/PunctuationWidth.hpp"

namespace velmora::StandardPass {

namespace {

enum class Mark { none, dot, bullet, ring, circle, disc, diamond, triangle, dash };

// A seal's frame is two lines high and more, up to six; it holds a mark or
// two, which the models may read as a few symbols with its sides, and the
// name read with it holds as many characters at least.
constexpr int sealSides = 6;
constexpr std::size_t sealSymbols = 3;
// How much darker than the paper beside it a light rule is, in grey levels:
// a light grey hairline drawn across two columns is about twice this.
constexpr int faintRuleContrast = 20;

long inkIn(const PixelBox& b, const PageInk& ink) {
    long n = 0;
    for (int y = b.top; y < b.bottom; ++y) {
        for (int x = b.left; x < b.right; ++x) n += ink.at(x, y) ? 1 : 0;
    }
    return n;
}

// The ink in the box's four corners, each a `part`th of its width and
// height, and one corner's area.
std::pair<long, long> cornerInk(const PixelBox& p, const PageInk& ink, int part) {
    const int cw = std::max(1, p.width() / part), ch = std::max(1, p.height() / part);
    long corners = 0;
    for (const int x : {p.left, p.right - cw}) {
        for (const int y : {p.top, p.bottom - ch}) corners += inkIn({x, y, x + cw, y + ch}, ink);
    }
    return {corners, static_cast<long>(cw) * ch};
}

// A letter or digit of any script, kanji and kana among them, but none of
// those printed as a bar ("一", "ー").
bool letterLike(const std::string& symbol) {
    const std::vector<char32_t> c = Unicode::scalars(symbol);
    return c.size() == 1 && c[0] != U'一' && c[0] != U'ー' && u_isalnum(static_cast<UChar32>(c[0]));
}

// How many rows of the box hold ink.
int inkedRows(const PixelBox& b, const PageInk& ink) {
    int rows = 0;
    for (int y = b.top; y < b.bottom; ++y) {
        for (int x = b.left; x < b.right; ++x) {
            if (ink.at(x, y)) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

// The middle of the line's characters: the median of their boxes'
// middles. The line's box may reach down to a row joined below it.
int middleOf(const Line& line) {
    std::vector<int> middles;
    for (const PixelBox& b : characterBoxes(line)) middles.push_back((b.top + b.bottom) / 2);
    return middles.empty() ? (line.box.top + line.box.bottom) / 2 : median(middles);
}

// Whether ink runs across the box's middle row, or down its middle column,
// over nine tenths of it: any of the three middle ones, as a small shape's
// point may stand a pixel off its box's middle.
bool inkedThroughMiddle(const PixelBox& p, const PageInk& ink, bool down) {
    const int middle = down ? (p.left + p.right) / 2 : (p.top + p.bottom) / 2;
    const long length = down ? p.height() : p.width();
    const int from = down ? p.left : p.top, to = down ? p.right : p.bottom;
    for (int at = std::max(middle - 1, from); at <= middle + 1 && at < to; ++at) {
        const PixelBox line = down ? PixelBox{at, p.top, at + 1, p.bottom} : PixelBox{p.left, at, p.right, at + 1};
        if (inkIn(line, ink) * 10 >= length * 9) return true;
    }
    return false;
}

Mark shape(const PixelBox& p, const Line& line, int em, const PageInk& ink) {
    const int h = line.textHeight();
    const int middle = middleOf(line);
    const int cy = (p.top + p.bottom) / 2;
    if (std::abs(cy - middle) * 4 > h) return Mark::none;
    const long area = static_cast<long>(p.width()) * p.height();
    if (area <= 0) return Mark::none;
    const long filled = inkIn(p, ink) * 100 / area;
    const bool round = p.width() * 4 >= p.height() * 3 && p.height() * 4 >= p.width() * 3;
    if (round && p.height() * 4 >= h && p.height() * 5 <= h * 3 && filled >= 65 && filled <= 93) return Mark::bullet;
    // A list's middle dot (・), smaller, set a character before its item
    // (the models leave it out).
    if (round && p.height() * 4 < h && p.height() * 8 >= h && filled >= 60) return Mark::dot;
    // The white bullet of a nested item: a ring, its middle blank.
    const int cx = (p.left + p.right) / 2;
    const PixelBox hole{cx - p.width() / 8, cy - p.height() / 8, cx + p.width() / 8 + 1, cy + p.height() / 8 + 1};
    if (round && p.height() * 4 >= h && p.height() * 5 <= h * 3 && filled >= 25 && filled < 65 && inkIn(hole, ink) == 0) {
        return Mark::ring;
    }
    // A white circle set as a full-width character (「○」, a Japanese
    // list's mark) as tall as the item's characters: a thin ring, closed
    // across each side's middle, its corners and the middle half of its box
    // blank, as no kana's (コ, ロ) are (the models read it as the kanji for
    // zero).
    if (round && p.height() * 5 > h * 3 && p.height() * 5 <= h * 6 && filled >= 10 && filled < 45) {
        const int qw = std::max(1, p.width() / 4), qh = std::max(1, p.height() / 4);
        const auto [corners, corner] = cornerInk(p, ink, 6);
        const int mx = (p.left + p.right) / 2, my = (p.top + p.bottom) / 2;
        const bool closed = inkIn({mx - 1, p.top, mx + 2, p.top + qh}, ink) > 0 &&
                            inkIn({mx - 1, p.bottom - qh, mx + 2, p.bottom}, ink) > 0 &&
                            inkIn({p.left, my - 1, p.left + qw, my + 2}, ink) > 0 &&
                            inkIn({p.right - qw, my - 1, p.right, my + 2}, ink) > 0;
        const PixelBox inside{p.left + qw, p.top + qh, p.right - qw, p.bottom - qh};
        if (closed && corners * 5 <= corner && inkIn(inside, ink) == 0) return Mark::circle;
    }
    // A black circle set as a full-width character ("●", a slide's
    // bullet) stands as tall as the item's characters. A kanji as dense
    // as it at a small size (画) fills its box's corners; the circle leaves
    // them blank, and its middle solid.
    if (round && p.height() * 5 > h * 3 && p.height() * 5 <= h * 6 && filled >= 65 && filled <= 93) {
        const auto [corners, corner] = cornerInk(p, ink, 6);
        const PixelBox middle{p.left + p.width() / 4, p.top + p.height() / 4, p.right - p.width() / 4,
                              p.bottom - p.height() / 4};
        const long inMiddle = static_cast<long>(middle.width()) * middle.height();
        if (corners * 5 <= 4 * corner && inkIn(middle, ink) * 20 >= inMiddle * 19) return Mark::disc;
    }
    // The middle row inked across, as a diamond's and a triangle's are.
    const bool row = inkedThroughMiddle(p, ink, false);
    // A black diamond (◆), set as a full-width character, half to six
    // fifths of the line's height: about half its box filled, its corners
    // blank, its middle row and column inked across (the models read it
    // as a kana, 「ぐ」).
    if (round && p.height() * 2 >= h && p.height() * 5 <= h * 6 && filled >= 40 && filled <= 62) {
        const auto [corners, corner] = cornerInk(p, ink, 4);
        if (corners * 20 <= 4 * corner && row && inkedThroughMiddle(p, ink, true)) return Mark::diamond;
    }
    // A black triangle pointing right (▶), as tall: its left side inked
    // down, its point the middle of its right side, half its box filled
    // (the models read it as a digit or 「>」).
    if (p.height() * 2 >= h && p.height() * 5 <= h * 6 && p.width() * 2 >= p.height() && p.width() <= p.height() &&
        filled >= 40 && filled <= 62) {
        const int cw = std::max(1, p.width() / 4), ch = std::max(1, p.height() / 4);
        const long point = inkIn({p.right - cw, p.top, p.right, p.top + ch}, ink) +
                           inkIn({p.right - cw, p.bottom - ch, p.right, p.bottom}, ink);
        bool back = false;
        for (int x = p.left; x < p.left + cw && !back; ++x) {
            back = inkIn({x, p.top, x + 1, p.bottom}, ink) * 10 >= p.height() * 8L;
        }
        if (point * 10 <= 1L * cw * ch && back && row) return Mark::triangle;
    }
    // A dash a third to three quarters of a character long: a proportional
    // face's full-width dash is set on the pitch of its narrow kana, and
    // the pitch measured on misread symbols may come out shorter still.
    const bool bar = p.height() * 6 <= h && p.width() * 10 >= em * 3 && p.width() * 4 <= std::max(em, h) * 3;
    if (bar && filled >= 80) return Mark::dash;
    return Mark::none;
}

// The pieces of ink on the line's band, left to right, from up to two
// characters before it: the layout may leave a bullet out of the line's
// box, and a browser sets it that far before the item. Specks of a poor
// scan there are no ink of the line, nor is a card's frame about it, its
// middle on the line's band.
std::vector<PixelBox> leadingPieces(const Line& line, const PageInk& ink, int em) {
    std::vector<PixelBox> pieces;
    for (const GreyPage::InkPiece& p : ink.pieces) {
        const int cy = p.y + p.height / 2;
        if (cy < line.box.top || cy >= line.box.bottom) continue;
        if (p.x + p.width <= line.box.left - 2 * em || p.x >= line.box.right) continue;
        if (std::max(p.width, p.height) < std::max(2, em / 8) || p.height > 3 * em) continue;
        pieces.push_back({p.x, p.y, p.x + p.width, p.y + p.height});
    }
    std::sort(pieces.begin(), pieces.end(), [](const PixelBox& a, const PixelBox& b) { return a.left < b.left; });
    return pieces;
}

// Whether the models read a dot over the piece already.
bool dotOver(const Line& line, const PixelBox& piece) {
    for (std::size_t k = 0; k < line.symbolTexts.size() && k < line.symbolBoxes.size(); ++k) {
        const PixelBox& b = line.symbolBoxes[k];
        const bool over = b.left < piece.right && piece.left < b.right && b.top < piece.bottom && piece.top < b.bottom;
        if (over && (line.symbolTexts[k] == "・" || line.symbolTexts[k] == "•")) return true;
    }
    return false;
}

// Whether the symbol's box stands within the mark's, give or take.
bool within(const PixelBox& symbol, const PixelBox& mark, int slack) {
    return !symbol.empty() && symbol.left >= mark.left - slack && symbol.right <= mark.right + slack;
}

// Whether ink runs down through the box, about one column, over nine
// tenths of the rows between the top and the bottom (a rule drawn a
// little askew, or broken by the scan).
bool ruleThrough(const PixelBox& b, const PixelBox& rows, const PageInk& ink) {
    for (int x = std::max(b.left - 1, 1); x < std::min(b.right + 1, ink.width - 1); ++x) {
        int inked = 0;
        for (int y = std::max(rows.top, 0); y < std::min(rows.bottom, ink.height); ++y) {
            inked += ink.at(x - 1, y) || ink.at(x, y) || ink.at(x + 1, y) ? 1 : 0;
        }
        if (inked * 10 >= rows.height() * 9) return true;
    }
    return false;
}

// The column of a rule too light to count as ink that runs down through
// the box, or -1: a table ruled in light grey, read as "|" where a row is
// shaded, and where the mask holds only the darker dots at which the rules
// cross. A column darker than the grey a couple of pixels to one side of it
// on nearly all the line's rows, with no ink within those pixels: a stroke
// of the text is ink, and the grey edge beside it is no rule; a rule across
// the row darkens both sides.
int faintRuleThrough(const PixelBox& b, const PixelBox& rows, const PageInk& ink) {
    if (ink.grey == nullptr) return -1;
    const auto grey = [&](int x, int y) {
        return static_cast<int>((*ink.grey)[static_cast<std::size_t>(y) * ink.width + x]);
    };
    const int top = std::max(rows.top, 0), bottom = std::min(rows.bottom, ink.height);
    for (int x = std::max(b.left - 1, 2); x < std::min(b.right + 1, ink.width - 2); ++x) {
        int drawn = 0;
        for (int y = top; y < bottom; ++y) {
            bool clear = true;
            for (int d = -2; d <= 2 && clear; ++d) clear = !ink.at(x + d, y);
            drawn += clear && grey(x, y) + faintRuleContrast <= std::max(grey(x - 2, y), grey(x + 2, y));
        }
        if (bottom > top && drawn * 8 >= (bottom - top) * 7) return x;
    }
    return -1;
}

// Whether the piece is a frame: a rule along each of its four sides.
bool framed(const GreyPage::InkPiece& p, const PageInk& ink) {
    const int edge = std::max(1, std::min(p.width, p.height) / 10);
    const auto drawn = [&](bool across, int from) {
        const int length = across ? p.width : p.height;
        for (int d = 0; d < edge; ++d) {
            int inked = 0;
            for (int t = 0; t < length; ++t) inked += across ? ink.at(p.x + t, from + d) : ink.at(from + d, p.y + t);
            if (inked * 10 >= length * 9) return true;
        }
        return false;
    };
    return drawn(true, p.y) && drawn(true, p.y + p.height - edge) && drawn(false, p.x) &&
           drawn(false, p.x + p.width - edge);
}

// A seal's frame beside an issuer's name, two lines high and more with
// "印" or a company's mark in it, that the layout read with the name (as a
// stroke and a mark, "| *"): no text of the name's, and one that another
// rendering of the page leaves out, the line's box stretched down over the
// next rows or not as it does. Its marks are left out of a line whose other
// characters all stand clear of it; a boxed mark read as a line of its own
// stays.
bool dropSeal(Line& line, const PageInk& ink) {
    const int em = line.textHeight();
    if (em <= 0) return false;
    for (const GreyPage::InkPiece& p : ink.pieces) {
        if (std::min(p.width, p.height) < 2 * em || std::max(p.width, p.height) > sealSides * em) continue;
        if (p.x + p.width <= line.box.left || p.x >= line.box.right || p.y + p.height <= line.box.top ||
            p.y >= line.box.bottom) {
            continue;
        }
        std::vector<std::size_t> inside;
        std::size_t clear = 0;
        bool across = false;
        for (std::size_t k = 0; k < line.symbolBoxes.size() && k < line.symbolTexts.size(); ++k) {
            const PixelBox& b = line.symbolBoxes[k];
            if (b.empty() || LineText::isBlank(line.symbolTexts[k])) continue;
            const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
            if (cx >= p.x && cx < p.x + p.width && cy >= p.y && cy < p.y + p.height) {
                inside.push_back(k);
            } else if (b.right <= p.x || b.left >= p.x + p.width || b.bottom <= p.y || b.top >= p.y + p.height) {
                ++clear;
            } else {
                across = true;
            }
        }
        if (inside.empty() || inside.size() > sealSymbols || clear < sealSymbols || across || !framed(p, ink)) continue;
        for (std::size_t k : inside) replaceSymbol(line, k, "");
        line.box = {};
        return true;
    }
    return false;
}

}  // namespace

bool opensWithMark(const Line& line, const PageInk& ink, int from) {
    if (!line.horizontal || line.symbolBoxes.empty()) return false;
    const int h = line.textHeight();
    if (h < 6) return false;
    const int pitch = characterPitch(line, ink);
    const int em = pitch > 0 ? pitch : h;
    // A numbered item: a number of a digit or two, a full stop or a
    // closing parenthesis, then the blank before the item.
    std::vector<std::size_t> symbols;
    for (std::size_t k = 0; k < line.symbolTexts.size() && k < line.symbolBoxes.size() && symbols.size() < 4; ++k) {
        if (!LineText::isBlank(line.symbolTexts[k]) && !line.symbolBoxes[k].empty()) symbols.push_back(k);
    }
    const auto digit = [&](std::size_t k) {
        const std::string& t = line.symbolTexts[symbols[k]];
        return t.size() == 1 && t[0] >= '0' && t[0] <= '9';
    };
    for (std::size_t close = 1; close <= 2 && close + 1 < symbols.size() && digit(close - 1); ++close) {
        const std::string& t = line.symbolTexts[symbols[close]];
        if (line.symbolBoxes[symbols[0]].left < from || !(t == "." || t == "．" || t == ")" || t == "）")) continue;
        return (line.symbolBoxes[symbols[close + 1]].left - line.symbolBoxes[symbols[close]].right) * 3 >= em;
    }
    std::vector<PixelBox> pieces = leadingPieces(line, ink, em);
    std::erase_if(pieces, [&](const PixelBox& p) { return p.left < std::max(from, line.box.left - 2 * em); });
    if (pieces.size() < 2) return false;
    const PixelBox& p = pieces[0];
    const int gap = pieces[1].left - p.right;
    const Mark mark = shape(p, line, em, ink);
    if (mark == Mark::dash) return gap * 5 >= em;
    if (mark != Mark::none) return gap * 3 >= em;
    const int side = std::max(p.width(), p.height());
    const bool squat = p.width() * 2 >= p.height() && p.height() * 2 >= p.width();
    const int middle = middleOf(line);
    // The pitch measured on a line of misread symbols may come out short.
    return squat && side * 10 <= std::max(em, h) * 11 && side * 8 >= h &&
           std::abs((p.top + p.bottom) / 2 - middle) * 4 <= h &&
           inkIn(p, ink) * 100 >= static_cast<long>(p.width()) * p.height() * 45 && gap * 3 >= em;
}

void readBullets(std::vector<Line>& ls, const PageInk& ink) {
    // Each line's first piece of ink, on its band, the next one, and the
    // mark the first one's shape makes.
    struct Lead {
        Mark mark = Mark::none;
        PixelBox first, next;
        int em = 0;
    };
    std::vector<Lead> leads(ls.size());
    for (std::size_t i = 0; i < ls.size(); ++i) {
        const Line& line = ls[i];
        if (!line.horizontal || line.symbolBoxes.empty() || line.textHeight() < 6) continue;
        const int pitch = characterPitch(line, ink);
        const int em = pitch > 0 ? pitch : line.textHeight();
        const std::vector<PixelBox> pieces = leadingPieces(line, ink, em);
        if (pieces.size() >= 2) leads[i] = {shape(pieces[0], line, em, ink), pieces[0], pieces[1], em};
    }
    // The marks found, each with the line it heads.
    std::vector<std::pair<std::size_t, PixelBox>> marks;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        Line& line = ls[i];
        const Mark mark = leads[i].mark;
        if (mark == Mark::none) continue;
        const int h = line.textHeight(), em = leads[i].em;
        const PixelBox* first = &leads[i].first;
        const PixelBox* next = &leads[i].next;
        // A bullet stands apart from its item, further than the middle dot
        // of Japanese from the character after it (the blank of its cell,
        // under half a character); the dash at least a fifth of one.
        const int gap = next->left - first->right;
        if ((mark == Mark::bullet || mark == Mark::ring) && gap * 100 < h * 62) continue;
        // The circle's, diamond's or triangle's own cell leaves less blank
        // after it.
        const bool large =
            mark == Mark::circle || mark == Mark::disc || mark == Mark::diamond || mark == Mark::triangle;
        if (large && gap * 4 < h) continue;
        // A ring the models read as a Latin letter or digit is that letter
        // (the o of "of" opening a line).
        bool latin = false;
        for (std::size_t k = 0; k < line.symbolBoxes.size() && mark == Mark::circle; ++k) {
            const PixelBox& b = line.symbolBoxes[k];
            const std::string& t = line.symbolTexts[k];
            const int across = std::min(b.right, first->right) - std::max(b.left, first->left);
            const bool letter = t.size() == 1 && std::isalnum(static_cast<unsigned char>(t[0]));
            latin = latin || (across * 2 >= first->width() && letter);
        }
        if (latin) continue;
        if (mark == Mark::dash && gap * 5 < em) continue;
        // A list's dots stand one under another, two thirds of a character
        // or more before their items: a speck of a scan stands alone.
        if (mark == Mark::dot) {
            const auto apart = [](const Lead& l) { return (l.next.left - l.first.right) * 3 >= l.em * 2; };
            bool listed = false;
            for (std::size_t j = 0; j < leads.size() && !listed; ++j) {
                listed = j != i && leads[j].mark == Mark::dot && apart(leads[j]) &&
                         std::abs(leads[j].first.left - first->left) * 2 <= em;
            }
            if (!listed || !apart(leads[i]) || dotOver(line, *first)) continue;
        }
        const std::string text = mark == Mark::dot      ? "・"
                                 : mark == Mark::bullet ? "•"
                                 : mark == Mark::ring ? "◦"
                                 : mark == Mark::circle ? "○"
                                 : mark == Mark::disc ? "●"
                                 : mark == Mark::diamond ? "◆"
                                 : mark == Mark::triangle ? "▶"
                                                      : "–";
        marks.emplace_back(i, *first);
        // The symbol read over it, else the line's first symbol follows it.
        std::size_t over = line.symbolBoxes.size(), after = line.symbolBoxes.size();
        for (std::size_t k = 0; k < line.symbolBoxes.size(); ++k) {
            const PixelBox& sb = line.symbolBoxes[k];
            if (sb.empty() || LineText::isBlank(line.symbolTexts[k])) continue;
            const int across = std::min(sb.right, first->right) - std::max(sb.left, first->left);
            if ((across * 2 >= first->width() || (large && within(sb, *first, em / 4))) &&
                sb.right <= next->left + em / 4) {
                over = k;
            } else if (after == line.symbolBoxes.size()) {
                after = k;
            }
            break;
        }
        if (over < line.symbolBoxes.size()) {
            // The models may read a large mark as two symbols ("人@"): the
            // others over it go with the one replaced.
            bool changed = false;
            for (std::size_t k = over + 1; large && k < line.symbolBoxes.size(); ++k) {
                if (LineText::isBlank(line.symbolTexts[k])) continue;
                if (!within(line.symbolBoxes[k], *first, em / 4)) break;
                replaceSymbol(line, k, "");
                changed = true;
            }
            if (line.symbolTexts[over] == text && !changed) continue;
            replaceSymbol(line, over, text);
        } else {
            insertSymbol(line, after, text, *first);
            // A mark of its own, not part of the item's first word.
            std::size_t word = 0;
            wordSymbol(line, after, &word);
            if (line.words[word].symbols.size() > 1) {
                Line alone;
                alone.words.push_back({{text}, 0, false});
                alone.symbolTexts.push_back(text);
                alone.symbolBoxes.push_back(*first);
                alone.symbolConfidences.push_back(line.confidence);
                replaceSymbols(line, after, after + 1, alone);
            }
        }
        assemble(line);
    }
    // The layout reads a small bullet now and then as a line of its own
    // beside its item too, as letters ("eo" for a white bullet drawn
    // without grey edges): the mark, read with the item, is no text of its
    // own.
    std::vector<bool> gone(ls.size(), false);
    for (std::size_t i = 0; i < ls.size(); ++i) {
        for (const auto& [item, b] : marks) {
            const int edge = std::max(2, b.height() / 4);
            const PixelBox& o = ls[i].box;
            gone[i] = gone[i] || (i != item && o.left >= b.left - edge && o.right <= b.right + edge &&
                                  o.top >= b.top - edge && o.bottom <= b.bottom + edge);
        }
    }
    std::vector<Line> kept;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        if (!gone[i]) kept.push_back(std::move(ls[i]));
    }
    ls = std::move(kept);
}

void dropRules(std::vector<Line>& ls, const PageInk& ink) {
    static const std::vector<std::string> strokes{"|", "｜", "丨", "l", "I", "1", "[", "]", "［", "］", "!", "ー", "一"};
    for (Line& line : ls) {
        if (!line.horizontal || line.symbolBoxes.empty()) continue;
        const int tall = line.height() * 3 / 2;
        bool changed = false;
        for (std::size_t k = 0; k < line.symbolTexts.size() && k < line.symbolBoxes.size(); ++k) {
            // An underline drawn under a name (an addressee's) the models
            // read as letters ("TT", "EE"), each over a stretch of it: no
            // letter, digit or kanji is two characters wide with its ink a
            // bar a quarter of the line's height.
            const int em = line.textHeight();
            const PixelBox bar = ink.clipped(line.symbolBoxes[k]);
            if (!bar.empty() && letterLike(line.symbolTexts[k]) && bar.width() >= 2 * em &&
                inkedRows(bar, ink) * 4 < em) {
                replaceSymbol(line, k, "");
                changed = true;
                continue;
            }
            if (std::find(strokes.begin(), strokes.end(), line.symbolTexts[k]) == strokes.end()) continue;
            const PixelBox& b = line.symbolBoxes[k];
            if (b.empty()) continue;
            bool rule = false, text = false;
            const bool lengthMark = line.symbolTexts[k] == "ー" || line.symbolTexts[k] == "一";
            const int faint = lengthMark ? -1 : faintRuleThrough(b, line.box, ink);
            for (const GreyPage::InkPiece& p : ink.pieces) {
                if (p.x >= b.right || p.x + p.width <= b.left || p.y >= line.box.bottom || p.y + p.height <= line.box.top) {
                    continue;
                }
                if (p.height > tall) {
                    rule = true;
                    continue;
                }
                // The darker dots of a light rule are none of the text's.
                if (faint >= 0 && p.x >= faint - 2 && p.x + p.width <= faint + 3 && p.height * 4 <= line.height()) {
                    continue;
                }
                const int cx = p.x + p.width / 2, cy = p.y + p.height / 2;
                if (cx >= b.left && cx < b.right && cy >= line.box.top && cy < line.box.bottom) text = true;
            }
            rule = rule || faint >= 0;
            if (!rule || text) continue;
            // A one only where the rule runs down through its box and on
            // past the line: a table's grid is one piece about every cell, a
            // one set against a bracket ("(10%)") is one piece with it, its
            // middle outside the digit's box, and so is one set against the
            // kanji beside it, whose strokes run the line's height.
            PixelBox past = line.box;
            past.top -= line.height() / 4;
            past.bottom += line.height() / 4;
            if (line.symbolTexts[k] == "1" && faint < 0 && !ruleThrough(b, past, ink)) continue;
            // A long vowel mark or 一 only where a rule runs along it, well
            // past its box: a table's grid is one piece about every cell,
            // and the model's box may stand off the mark's own bar.
            if (lengthMark) {
                const int reach = line.height();
                bool along = false;
                for (int y = b.top; y < b.bottom && !along; ++y) {
                    along = b.left - reach >= 0 && b.right + reach <= ink.width;
                    for (int x = b.left - reach; x < b.right + reach && along; ++x) along = ink.at(x, y);
                }
                if (!along) continue;
            }
            // A full-width bracket only where a rule runs down through its
            // box: a screen's frame is one piece about everything.
            if (faint < 0 && (line.symbolTexts[k] == "［" || line.symbolTexts[k] == "］")) {
                bool through = false;
                for (int x = b.left; x < b.right && !through; ++x) through = ink.ruleColumn(x, line.box.top, line.box.bottom);
                if (!through) continue;
            }
            replaceSymbol(line, k, "");
            changed = true;
        }
        if (dropSeal(line, ink)) changed = true;
        if (changed) assemble(line);
    }
}

}  // namespace velmora::StandardPass
