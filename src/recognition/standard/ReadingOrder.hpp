#pragma once

#include <vector>

#include "recognition/standard/StandardPassLine.hpp"

// The order in which the page's lines are read, where the layout's own
// order departs from the printed one.
namespace velmora::StandardPass {

// The least width, in lines of text high, of the blank between two boxes
// side by side (the gap between cells of a table may be as wide).
constexpr int boxGutter = 2;

// On a page set in two columns the layout cuts a line that runs across the
// page (an abstract above the columns) where the gutter runs below it, and
// reads the left pieces of a paragraph's lines before the right ones. Two
// lines on one row, of one size, the second starting at most a character
// after the first ends (the blank a comma leaves), are one printed line and
// are read as one.
void joinSplitRows(std::vector<Line>& ls);

// The layout reads a page by its columns as it finds them, and may read a
// block at the page's top right (a form's number and date) after the blocks
// that stand below it at the left. Blank paper across the whole width of
// the page, a line and a half high, parts the page into bands, which are
// read top to bottom, each band's lines in the layout's order (top to
// bottom where no line stands beside another); but blocks
// side by side in a band whose rows do not line up (an addressee's and an
// issuer's) are read one after the other, a line the layout joined across
// their gutter cut in two, with a block above or boxed below them (the
// number and date, the amount) before or after both. The page's ink shows
// the boxes.
void orderBands(std::vector<Line>& ls, const PageInk& ink);

// On a page set in two columns of text the layout reads the columns' blocks
// in turns, a block of the right column between two of the left. Where a
// gutter with lines of text on either side runs down the page, the lines
// between two lines that cross it are read column by column: the left
// column top to bottom, then the right one. Lines across the gutter (a
// title, an abstract, a page number) stay between the columns' runs, in
// the order they stand on the page. Blank paper across the page ends a run
// of columns: three lines high between lines, or a line and a quarter free
// of all ink along a rule (a frame's side, a table's).
void orderColumns(std::vector<Line>& ls, const PageInk& ink);

// Two boxes side by side (an addressee's block and an issuer's, two framed
// cards on a slide) are laid out as one stack of lines, each row across
// both, as a table's are. Where a blank at least two lines of text wide
// runs down a stack between its lines' characters and the two sides are
// boxes rather than a table's columns (each framed or filled on its own,
// however light its frame, one running on past the other, or both columns
// of prose), the lines are cut at the blank and read box by box: the left
// one top to bottom, then the right one.
void readBoxesApart(std::vector<Line>& ls, const PageInk& ink);

// A paragraph's last line of a character or two ("す。") the layout now and
// then takes for a block of its own and reads before lines that stand above
// it. A short line alone in its block, nothing else on its row, standing
// under a line at the same left edge less than a line's height below it,
// is read right after that line.
void placeParagraphEnds(std::vector<Line>& ls);

}  // namespace velmora::StandardPass
