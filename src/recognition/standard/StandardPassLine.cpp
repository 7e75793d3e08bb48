/*
 * Turns Tesseract's recognition results into Line records and then edits and measures those
 * records. Reader sets a grey page on a Tesseract engine and can read the whole page, a rectangle
 * of it, or another image; each read runs recognition and then walks the results with lines().
 * Each Line keeps its symbols twice: once inside its words, and once in the flat vectors
 * symbolTexts, symbolBoxes and symbolConfidences, which share one index order. Every edit here
 * (replace, insert, join, replace a range) rebuilds both copies together, and assemble recomputes
 * the joined text and the character count. The remaining helpers total characters, weight
 * confidences, find gaps between characters, estimate page slant and cut a line's ink into its own
 * image.
 */
#include "recognition/standard/StandardPassLine.hpp"

#include <algorithm>
#include <memory>

#include <tesseract/resultiterator.h>

#include "foundation/Unicode.hpp"
#include "recognition/engine/TextRequest.hpp"
#include "recognition/engine/RecognitionProgress.hpp"

namespace velmora::StandardPass {

// Tesseract reports confidence as a percentage; 87.5 becomes 0.875, and values outside 0–100 are
// pinned to 0 or 1.
float fraction(float percent) { return std::clamp(percent / 100.0f, 0.0f, 1.0f); }

namespace {

// Takes ownership of a buffer Tesseract allocated with new[] and frees it on return; a null
// pointer yields an empty string.
std::string takeText(char* text) {
    std::unique_ptr<char[]> owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

// True only for upright, left-to-right lines; every other orientation or direction counts as not
// horizontal, which pageSlant relies on to skip those lines.
bool horizontalLine(const tesseract::ResultIterator& it) {
    tesseract::Orientation orientation{};
    tesseract::WritingDirection direction{};
    tesseract::TextlineOrder order{};
    float deskew = 0;
    it.Orientation(&orientation, &direction, &order, &deskew);
    return orientation == tesseract::ORIENTATION_PAGE_UP && direction == tesseract::WRITING_DIRECTION_LEFT_TO_RIGHT;
}

}  // namespace

// Returns false when the joined text is empty, and lines() then drops the line. Because the word
// symbols may have been widened, they are copied back into the flat texts in word order first.
bool assemble(Line& line, const std::vector<LineText::Printed>& printed) {
    LineText::widenPunctuation(line.words, printed);
    // The symbols' own texts follow their words'.
    std::size_t k = 0;
    for (const LineText::Word& w : line.words) {
        for (const std::string& symbol : w.symbols) {
            // The guard keeps a word list that holds more symbols than symbolTexts from writing
            // past the end.
            if (k < line.symbolTexts.size()) line.symbolTexts[k] = symbol;
            k += 1;
        }
    }
    line.assembled = LineText::join(line.words);
    if (line.assembled.text.empty()) return false;
    line.characters = 0;
    for (char32_t c : Unicode::scalars(line.assembled.text)) {
        if (c != ' ') line.characters += 1;
    }
    // A line with no box from Tesseract gets the union of the boxes of the symbols that
    // contributed text; symbols with empty ranges, such as blanks, add nothing.
    if (line.box.empty()) {
        for (std::size_t i = 0; i < line.assembled.symbolRanges.size(); ++i) {
            if (line.assembled.symbolRanges[i].length > 0) line.box.unite(line.symbolBoxes[i]);
        }
    }
    return true;
}

// Walks every symbol in reading order, opening a new Line at each text-line start and a new word
// at each word start. Blocks are numbered from firstBlock, so a re-read area can continue the
// numbering of earlier lines.
std::vector<Line> lines(tesseract::TessBaseAPI& api, int firstBlock) {
    std::vector<Line> out;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return out;
    constexpr auto block = tesseract::RIL_BLOCK;
    constexpr auto line = tesseract::RIL_TEXTLINE;
    constexpr auto word = tesseract::RIL_WORD;
    constexpr auto symbol = tesseract::RIL_SYMBOL;

    it->Begin();
    Line pending;
    bool open = false;
    // The first pass always increments, so the first block gets exactly firstBlock.
    int blockNumber = firstBlock - 1;
    auto close = [&] {
        if (open && assemble(pending)) out.push_back(std::move(pending));
    };
    do {
        if (!open || it->IsAtBeginningOf(block)) blockNumber += 1;
        if (!open || it->IsAtBeginningOf(line)) {
            // On a tall page each step of the iterator walks the page from
            // its start, and taking out all the lines lasts seconds.
            RecognitionProgress::stopIfAsked();
            close();
            pending = Line{};
            open = true;
            pending.block = blockNumber;
            pending.horizontal = horizontalLine(*it);
            // The line's confidence, box and baseline are read once, while the iterator sits on
            // the line's first symbol.
            pending.confidence = fraction(it->Confidence(line));
            it->BoundingBox(line, &pending.box.left, &pending.box.top, &pending.box.right, &pending.box.bottom);
            pending.hasBaseline = it->Baseline(line, &pending.baseline[0], &pending.baseline[1],
                                               &pending.baseline[2], &pending.baseline[3]);
        }
        // A line whose first position is not flagged as a word start still gets a word, so
        // words.back() below always exists.
        if (pending.words.empty() || it->IsAtBeginningOf(word)) {
            LineText::Word w;
            w.blanksBefore = it->BlanksBeforeWord();
            pending.words.push_back(std::move(w));
        }
        // Inside a do-while, continue jumps to the Next() test, so empty positions are skipped
        // without ending the walk.
        if (it->Empty(symbol)) continue;
        PixelBox b;
        it->BoundingBox(symbol, &b.left, &b.top, &b.right, &b.bottom);
        std::string text = takeText(it->GetUTF8Text(symbol));
        pending.words.back().symbols.push_back(text);
        pending.symbolTexts.push_back(std::move(text));
        pending.symbolBoxes.push_back(b);
        pending.symbolConfidences.push_back(fraction(it->Confidence(symbol)));
    } while (it->Next(symbol));
    // Flushes the last line, which no following line start would close.
    close();
    return out;
}

int characters(const std::vector<Line>& ls) {
    int n = 0;
    for (const Line& l : ls) n += l.characters;
    return n;
}

// Only non-empty boxes with non-blank text are kept, checked up to the shorter of the two vectors,
// and they are ordered by their left edge.
std::vector<PixelBox> characterBoxes(const Line& line) {
    std::vector<PixelBox> boxes;
    for (std::size_t k = 0; k < line.symbolBoxes.size() && k < line.symbolTexts.size(); ++k) {
        if (!line.symbolBoxes[k].empty() && !LineText::isBlank(line.symbolTexts[k])) boxes.push_back(line.symbolBoxes[k]);
    }
    std::sort(boxes.begin(), boxes.end(), [](const PixelBox& a, const PixelBox& b) { return a.left < b.left; });
    return boxes;
}

// Gaps are measured against the furthest right edge reached so far, so overlapping boxes hide a
// gap. Boxes [0,10], [5,12] and [20,30] give one blank, (12, 20). Zero or one box gives none.
std::vector<std::pair<int, int>> characterBlanks(const Line& line) {
    const std::vector<PixelBox> boxes = characterBoxes(line);
    std::vector<std::pair<int, int>> out;
    int right = boxes.empty() ? 0 : boxes.front().right;
    for (std::size_t k = 1; k < boxes.size(); ++k) {
        if (boxes[k].left > right) out.emplace_back(right, boxes[k].left);
        right = std::max(right, boxes[k].right);
    }
    return out;
}

// A mean weighted by character count: a line at 0.9 with 10 characters and one at 0.5 with 30 give
// (9 + 15) / 40 = 0.6. It is 0 when there are no characters.
float confidence(const std::vector<Line>& ls) {
    double sum = 0;
    int n = 0;
    for (const Line& l : ls) {
        sum += static_cast<double>(l.confidence) * l.characters;
        n += l.characters;
    }
    return n > 0 ? static_cast<float>(sum / n) : 0.0f;
}

// Copies the ink pieces belonging to this line and to the column range [from, to) onto a white
// image with a margin on every side. dx and dy map image coordinates back to the page (page x =
// image x + dx). They are left untouched when no piece qualifies, and an empty image is returned.
GreyPage inkAlone(const Line& line, const GreyPage& page, const PageInk& ink, int from, int to, int margin, int& dx,
                  int& dy) {
    const int h = line.height();
    std::vector<PixelBox> pieces;
    PixelBox region;
    for (const GreyPage::InkPiece& p : ink.pieces) {
        const int cy = p.y + p.height / 2;
        // A piece belongs when its vertical centre lies within a quarter of the line height above
        // or below the box and it is at most twice that height. With h = 20 and a box from 100 to
        // 120, centres from 95 to 124 pass.
        if (cy < line.box.top - h / 4 || cy >= line.box.bottom + h / 4 || p.height > 2 * h) continue;
        const int within = std::min(p.x + p.width, to) - std::max(p.x, from);
        // At least half the piece's width must lie inside the range: a piece at x = 40 of width 10
        // with from = 42 overlaps by 8, and 16 ≥ 10 keeps it.
        if (within * 2 < p.width) continue;
        pieces.push_back({p.x, p.y, p.x + p.width, p.y + p.height});
        region.unite(pieces.back());
    }
    GreyPage alone;
    if (region.empty()) return alone;
    // The image always spans the full line height, even when the chosen ink is shorter.
    region.top = std::min(region.top, line.box.top);
    region.bottom = std::max(region.bottom, line.box.bottom);
    alone.width = region.width() + 2 * margin;
    alone.height = region.height() + 2 * margin;
    alone.resolution = page.resolution;
    alone.pixels.assign(static_cast<std::size_t>(alone.width) * alone.height, 255);
    dx = region.left - margin;
    dy = region.top - margin;
    for (const PixelBox& p : pieces) {
        for (int y = p.top; y < p.bottom; ++y) {
            for (int x = p.left; x < p.right; ++x) {
                // Only pixels marked as ink are copied, so background inside a piece's box stays
                // white.
                if (!ink.at(x, y)) continue;
                alone.pixels[static_cast<std::size_t>(y - dy) * alone.width + (x - dx)] =
                    page.pixels[static_cast<std::size_t>(y) * page.width + x];
            }
        }
    }
    return alone;
}

Reader::Reader(const GreyPage& page, const TesseractEngines::Configuration& configuration)
    : api_(TesseractEngines::engine(configuration)), page_(page) {
    api_.SetPageSegMode(tesseract::PSM_AUTO);
    hold(page);
}

void Reader::hold(const GreyPage& page) {
    // The page is handed over as 8-bit grey, one byte per pixel, with rows exactly width bytes
    // apart.
    api_.SetImage(page.pixels.data(), page.width, page.height, 1, page.width);
    if (page.resolution > 0) api_.SetSourceResolution(page.resolution);
}

Reader::~Reader() {
    api_.SetPageSegMode(tesseract::PSM_AUTO);
    api_.Clear();
}

std::vector<Line> Reader::page(tesseract::PageSegMode mode) {
    api_.SetPageSegMode(mode);
    // The rectangle is reset to the full page because area() may have narrowed it earlier.
    api_.SetRectangle(0, 0, page_.width, page_.height);
    run();
    return lines(api_);
}

std::vector<Line> Reader::area(const PixelBox& box, tesseract::PageSegMode mode, int block) {
    api_.SetPageSegMode(mode);
    api_.SetRectangle(box.left, box.top, box.width(), box.height());
    run();
    return lines(api_, block);
}

std::vector<Line> Reader::image(const GreyPage& other, tesseract::PageSegMode mode, int block) {
    api_.SetPageSegMode(mode);
    // The lines are taken before the page is set again, since setting an image discards the
    // results; their boxes are in the coordinates of other.
    hold(other);
    run();
    std::vector<Line> out = lines(api_, block);
    hold(page_);
    return out;
}

void Reader::run() {
    // A re-read of a part of the page, which may hold no word to look at
    // the stop, looks first.
    RecognitionProgress::stopIfAsked();
    // Any nonzero status from recognition is turned into a RecognizerError.
    if (RecognitionProgress::recognize(api_) != 0) throw RecognizerError("Tesseract failed to recognise the page");
}

// The symbol at the index of all the line's symbols, in its word.
std::string& wordSymbol(Line& line, std::size_t index, std::size_t* word, std::size_t* within) {
    // Maps a flat index onto a word and a position in it: with words of 3 and 2 symbols, index 4
    // is word 1, position 1. An index past all the words throws. The returned reference is
    // invalidated by any insertion into that word.
    std::size_t k = 0;
    for (std::size_t w = 0; w < line.words.size(); ++w) {
        if (index < k + line.words[w].symbols.size()) {
            if (word) *word = w;
            if (within) *within = index - k;
            return line.words[w].symbols[index - k];
        }
        k += line.words[w].symbols.size();
    }
    throw RecognizerError("A symbol of a line is missing from its words");
}

void replaceSymbol(Line& line, std::size_t index, const std::string& text) {
    // Both copies of the text change together, but the box, the confidence and the assembled text
    // stay as they were until assemble is run again.
    wordSymbol(line, index) = text;
    line.symbolTexts[index] = text;
}

// Before the symbol at the index, or after the last one.
void insertSymbol(Line& line, std::size_t index, const std::string& text, const PixelBox& box) {
    // An empty line gets one empty word so there is always a word to append to.
    if (line.words.empty()) line.words.push_back({});
    if (index < line.symbolTexts.size()) {
        std::size_t word = 0, within = 0;
        wordSymbol(line, index, &word, &within);
        auto& symbols = line.words[word].symbols;
        symbols.insert(symbols.begin() + static_cast<std::ptrdiff_t>(within), text);
    } else {
        line.words.back().symbols.push_back(text);
        index = line.symbolTexts.size();
    }
    const auto at = static_cast<std::ptrdiff_t>(index);
    line.symbolTexts.insert(line.symbolTexts.begin() + at, text);
    line.symbolBoxes.insert(line.symbolBoxes.begin() + at, box);
    // An inserted symbol has no confidence of its own, so it takes the line's confidence.
    line.symbolConfidences.insert(line.symbolConfidences.begin() + at, line.confidence);
    line.box.unite(box);
}

// The confidence is computed before merging from each part's own character count, then divided by
// the count assemble finds for the joined line. For example, 0.8 × 10 + 0.6 × 5 over 15 characters
// gives about 0.733. With zero characters, first's confidence stays.
Line joined(Line first, Line second) {
    const double weighted = static_cast<double>(first.confidence) * first.characters +
                            static_cast<double>(second.confidence) * second.characters;
    // At least one blank keeps the last word of first from running into the first word of second.
    if (!second.words.empty()) second.words.front().blanksBefore = std::max(second.words.front().blanksBefore, 1);
    for (LineText::Word& w : second.words) first.words.push_back(std::move(w));
    for (std::string& t : second.symbolTexts) first.symbolTexts.push_back(std::move(t));
    first.symbolBoxes.insert(first.symbolBoxes.end(), second.symbolBoxes.begin(), second.symbolBoxes.end());
    first.symbolConfidences.insert(first.symbolConfidences.end(), second.symbolConfidences.begin(),
                                   second.symbolConfidences.end());
    first.box.unite(second.box);
    first.block = second.block;
    // With two baselines, the joined line runs from first's start point to second's end point.
    // Otherwise second's baseline and its hasBaseline flag are taken whole.
    if (first.hasBaseline && second.hasBaseline) {
        first.baseline[2] = second.baseline[2];
        first.baseline[3] = second.baseline[3];
    } else {
        first.hasBaseline = second.hasBaseline;
        std::copy(std::begin(second.baseline), std::end(second.baseline), std::begin(first.baseline));
    }
    assemble(first);
    if (first.characters > 0) first.confidence = static_cast<float>(weighted / first.characters);
    return first;
}

// Replaces the flat symbol range [from, to) with every symbol of with; out-of-range bounds are
// clamped. Words are rebuilt from per-symbol flags, and the texts come from with's words rather
// than its symbolTexts. The line box and the assembled text are not updated.
void replaceSymbols(Line& line, std::size_t from, std::size_t to, const Line& with) {
    struct Flat {
        std::string text;
        PixelBox box;
        float confidence = 0;
        bool startsWord = false;
        int blanks = 0;
        bool startsCell = false;
    };
    const auto flatten = [](const Line& l) {
        std::vector<Flat> out;
        std::size_t k = 0;
        for (const LineText::Word& w : l.words) {
            for (std::size_t s = 0; s < w.symbols.size(); ++s, ++k) {
                Flat f;
                f.text = w.symbols[s];
                if (k < l.symbolBoxes.size()) f.box = l.symbolBoxes[k];
                if (k < l.symbolConfidences.size()) f.confidence = l.symbolConfidences[k];
                f.startsWord = s == 0;
                f.blanks = s == 0 ? w.blanksBefore : 0;
                f.startsCell = s == 0 && w.startsCell;
                out.push_back(std::move(f));
            }
        }
        return out;
    };
    std::vector<Flat> symbols = flatten(line);
    std::vector<Flat> added = flatten(with);
    from = std::min(from, symbols.size());
    to = std::clamp(to, from, symbols.size());
    if (!added.empty()) {
        added.front().startsWord = true;
        // The new run starts a word and inherits the blanks and cell start of the replaced symbol
        // only if that symbol began a word. Replacing "bc" in words "ab" and "cd" therefore gives
        // "a", "X", "d" with no blanks before X.
        added.front().blanks = from < to && symbols[from].startsWord ? symbols[from].blanks : 0;
        added.front().startsCell = from < to && symbols[from].startsCell;
    }
    // The symbol after the range always starts its own word, so it is never glued to the inserted
    // run.
    if (to < symbols.size()) symbols[to].startsWord = true;
    symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(from), symbols.begin() + static_cast<std::ptrdiff_t>(to));
    symbols.insert(symbols.begin() + static_cast<std::ptrdiff_t>(from), added.begin(), added.end());
    line.words.clear();
    line.symbolTexts.clear();
    line.symbolBoxes.clear();
    line.symbolConfidences.clear();
    for (Flat& f : symbols) {
        if (f.startsWord || line.words.empty()) {
            LineText::Word w;
            w.blanksBefore = f.blanks;
            w.startsCell = f.startsCell;
            line.words.push_back(std::move(w));
        }
        line.words.back().symbols.push_back(f.text);
        line.symbolTexts.push_back(std::move(f.text));
        line.symbolBoxes.push_back(f.box);
        line.symbolConfidences.push_back(f.confidence);
    }
}

double pageSlant(const std::vector<Line>& ls, int h) {
    std::vector<double> slopes;
    for (const Line& l : ls) {
        // Only upright lines with a non-vertical baseline at least four times h wide count, so
        // short lines cannot skew the estimate.
        if (!l.horizontal || !l.hasBaseline || l.baseline[2] == l.baseline[0] || l.box.width() < 4 * h) continue;
        slopes.push_back((l.baseline[3] - l.baseline[1]) / static_cast<double>(l.baseline[2] - l.baseline[0]));
    }
    if (slopes.empty()) return 0;
    // The median slope; with an even count this is the upper middle value, so 0.01, 0.02, 0.03 and
    // 0.05 give 0.03. Image y grows downward, so a positive slope means the baseline falls to the
    // right.
    const auto middle = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2);
    std::nth_element(slopes.begin(), middle, slopes.end());
    return *middle;
}

}  // namespace velmora::StandardPass
