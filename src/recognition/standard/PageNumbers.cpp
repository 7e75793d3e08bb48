#include "recognition/standard/PageNumbers.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "foundation/Unicode.hpp"

namespace velmora::StandardPass {

namespace {

// Specks and the grain of a scan are no part of a row; rules and frames
// taller or wider than these shares of the page are no text.
constexpr int leastPiece = 4;
constexpr int ruleShare = 10;
// A group's pieces stand at most this many of their heights apart (the
// spaces about a page number's slash, which falls apart into flecks at
// small sizes); a page number is at most this many times as wide as tall,
// and has this many of its heights blank on either side of it (or the
// page's edge).
constexpr int join = 2;
constexpr int leastHeight = 6;
constexpr int widest = 5;
constexpr int apart = 3;
// The English reading stands this sure; the Japanese one, of no digit, this
// sure keeps its word.
constexpr float sureEnglish = 0.7f;
constexpr float sureWord = 0.8f;
// The height in pixels a group is enlarged to, and by at most so many.
constexpr int readHeight = 32;
constexpr int mostScale = 6;

bool digit(char c) { return c >= '0' && c <= '9'; }
// A kana or kanji, of a word.
bool fillsCell(const std::string& s) {
    const std::vector<char32_t> c = Unicode::scalars(s);
    return c.size() == 1 && LineText::isCJK(c[0]) && !LineText::isWidePunctuation(c[0]);
}

// Digits, or two numbers with a slash between them, with a dash or a
// bracket at either end: two digits at least (a lone digit the English
// model reads poorly on an image of its own).
bool pageNumber(const std::string& text) {
    std::size_t i = 0, digits = 0;
    const auto end = [&](const std::string& marks) {
        if (i < text.size() && marks.find(text[i]) != std::string::npos) ++i;
    };
    const auto number = [&] {
        const std::size_t start = i;
        while (i < text.size() && digit(text[i])) ++i;
        digits += i - start;
        return i > start;
    };
    end("-(");
    if (!number()) return false;
    if (i < text.size() && text[i] == '/') {
        ++i;
        if (!number()) return false;
    }
    end("-)");
    return i == text.size() && digits >= 2;
}

// The page's rows of ink from top to bottom: bands of rows where pieces
// overlap.
std::vector<std::vector<PixelBox>> rowsOf(const PageInk& ink) {
    std::vector<PixelBox> pieces;
    for (const GreyPage::InkPiece& p : ink.pieces) {
        if (std::max(p.width, p.height) < leastPiece) continue;
        if (p.height * ruleShare > ink.height || p.width * ruleShare > ink.width) continue;
        pieces.push_back({p.x, p.y, p.x + p.width, p.y + p.height});
    }
    std::sort(pieces.begin(), pieces.end(), [](const PixelBox& a, const PixelBox& b) { return a.top < b.top; });
    std::vector<std::vector<PixelBox>> rows;
    int bottom = -1;
    for (const PixelBox& p : pieces) {
        if (rows.empty() || p.top >= bottom) rows.emplace_back();
        rows.back().push_back(p);
        bottom = std::max(bottom, p.bottom);
    }
    return rows;
}

// The row's groups, left to right, two characters' blank or more apart, with
// the blank before and after each (the page's edge where nothing stands).
struct Group {
    PixelBox box;
    int pieces = 0;
    int before = 0, after = 0;
};

std::vector<Group> groupsOf(std::vector<PixelBox> row, int width) {
    std::sort(row.begin(), row.end(), [](const PixelBox& a, const PixelBox& b) { return a.left < b.left; });
    std::vector<Group> groups;
    for (const PixelBox& p : row) {
        const int h = groups.empty() ? 0 : std::max(groups.back().box.height(), p.height());
        if (!groups.empty() && p.left - groups.back().box.right <= join * h) {
            groups.back().box.unite(p);
            groups.back().pieces += 1;
        } else {
            groups.push_back({p, 1});
        }
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i].before = i == 0 ? groups[i].box.left : groups[i].box.left - groups[i - 1].box.right;
        groups[i].after = i + 1 == groups.size() ? width - groups[i].box.right : groups[i + 1].box.left - groups[i].box.right;
    }
    return groups;
}

// The symbols the lines read inside the group: the line and its symbols'
// indices; no line where none did, or where they are not one line's run.
struct Read {
    Line* line = nullptr;
    std::size_t first = 0, last = 0;
    bool several = false;
};

Read readIn(std::vector<Line>& ls, const PixelBox& group) {
    const int margin = group.height() / 3;
    const PixelBox grown{group.left - margin, group.top - margin, group.right + margin, group.bottom + margin};
    Read out;
    for (Line& l : ls) {
        const auto inked = [&](std::size_t k) { return !l.symbolBoxes[k].empty() && !LineText::isBlank(l.symbolTexts[k]); };
        std::size_t inside = 0, first = 0, last = 0, between = 0;
        for (std::size_t k = 0; k < l.symbolTexts.size() && k < l.symbolBoxes.size(); ++k) {
            const PixelBox& b = l.symbolBoxes[k];
            if (!inked(k) || !grown.contains((b.left + b.right) / 2, (b.top + b.bottom) / 2)) continue;
            first = inside++ == 0 ? k : first;
            last = k;
        }
        if (inside == 0) continue;
        for (std::size_t k = first; k <= last; ++k) between += inked(k) ? 1 : 0;
        // Symbols of the line between them that stand outside: no run.
        out = {&l, first, last, out.line != nullptr || out.several || between != inside};
    }
    return out;
}

// The group with a margin about it, on an image of its own enlarged to the
// size the models read best at: a page number is set small, and read at its
// own size the English model is unsure of the digits it reads right (under a
// tenth, drawn without grey edges). Boxes in the page's pixels.
std::vector<Line> readAlone(const PixelBox& group, const GreyPage& page, const PageInk& ink,
                            const TesseractEngines::Configuration& english) {
    const int h = group.height();
    const int scale = std::clamp((readHeight + h - 1) / h, 1, mostScale);
    const int margin = h / 2;
    const PixelBox region = ink.clipped({group.left - margin, group.top - margin, group.right + margin, group.bottom + margin});
    GreyPage crop;
    crop.width = region.width();
    crop.height = region.height();
    for (int y = region.top; y < region.bottom; ++y) {
        const auto row = page.pixels.begin() + static_cast<std::ptrdiff_t>(y) * page.width;
        crop.pixels.insert(crop.pixels.end(), row + region.left, row + region.right);
    }
    // Bilinear, so that the strokes keep their grey edges.
    GreyPage big = crop.scaled(scale);
    big.resolution = page.resolution * scale;
    std::vector<Line> out = Reader(big, english).page(tesseract::PSM_SINGLE_LINE);
    const auto back = [&](PixelBox& b) {
        b = {region.left + b.left / scale, region.top + b.top / scale, region.left + (b.right + scale - 1) / scale,
             region.top + (b.bottom + scale - 1) / scale};
    };
    for (Line& l : out) {
        back(l.box);
        for (PixelBox& b : l.symbolBoxes) {
            if (!b.empty()) back(b);
        }
        l.hasBaseline = false;
    }
    return out;
}

}  // namespace

void readPageNumbers(std::vector<Line>& ls, const GreyPage& page, const PageInk& ink,
                     const TesseractEngines::Configuration& english) {
    if (ls.empty()) return;
    const std::vector<std::vector<PixelBox>> rows = rowsOf(ink);
    if (rows.size() < 2) return;
    // The blank between the last row and the one above it: a footer stands
    // apart, a table's last row does not.
    PixelBox foot, above;
    for (const PixelBox& p : rows.back()) foot.unite(p);
    for (const PixelBox& p : rows[rows.size() - 2]) above.unite(p);
    const int blank = foot.top - above.bottom;
    for (const Group& g : groupsOf(rows.back(), ink.width)) {
        const int h = g.box.height();
        if (blank * 2 < h * 3 || g.pieces < 2 || h < leastHeight || g.box.width() > widest * h) continue;
        if (g.before < apart * h || g.after < apart * h) continue;
        const Read japanese = readIn(ls, g.box);
        if (japanese.several) continue;
        std::vector<Line> again = readAlone(g.box, page, ink, english);
        if (again.size() != 1 || again.front().confidence < sureEnglish) continue;
        Line& reading = again.front();
        // The English model reads the hyphens about a number as dashes now
        // and then, which a page number's size does not tell apart.
        for (std::size_t k = 0; k < reading.symbolTexts.size(); ++k) {
            if (reading.symbolTexts[k] == "–" || reading.symbolTexts[k] == "—") replaceSymbol(reading, k, "-");
        }
        assemble(reading);
        std::string number;
        for (const std::string& t : reading.symbolTexts) number += LineText::isBlank(t) ? "" : t;
        if (!pageNumber(number)) continue;
        if (japanese.line == nullptr) {
            // After the line to its left on its row (a footer's text), else
            // at the page's end.
            const auto beside = [&](const Line& l) {
                const int shared = std::min(l.box.bottom, g.box.bottom) - std::max(l.box.top, g.box.top);
                return shared * 2 >= std::min(l.height(), h) && l.box.right <= g.box.left;
            };
            const auto at = std::find_if(ls.rbegin(), ls.rend(), beside);
            reading.block = (at != ls.rend() ? *at : ls.back()).block;
            ls.insert(at != ls.rend() ? at.base() : ls.end(), std::move(reading));
            continue;
        }
        Line& line = *japanese.line;
        std::string own;
        float sure = 1;
        bool digits = false, word = false;
        for (std::size_t k = japanese.first; k <= japanese.last; ++k) {
            const std::string& t = line.symbolTexts[k];
            if (t.empty() || LineText::isBlank(t)) continue;
            own += t;
            sure = std::min(sure, line.symbolConfidences[k]);
            digits = digits || std::any_of(t.begin(), t.end(), digit);
            word = word || std::isalpha(static_cast<unsigned char>(t[0])) || fillsCell(t);
        }
        // A number the Japanese model read as one, its digits and marks
        // where the English reading has them, stands: the English model
        // reads a Mincho 5 as a 9 now and then, as surely. One read with a
        // digit for the slash, or without a dash, does not.
        const auto shape = [](std::string t) {
            std::replace_if(t.begin(), t.end(), digit, '0');
            return t;
        };
        if ((pageNumber(own) && shape(own) == shape(number)) || (word && !digits && sure >= sureWord)) continue;
        replaceSymbols(line, japanese.first, japanese.last + 1, reading);
        assemble(line);
    }
}

}  // namespace velmora::StandardPass
