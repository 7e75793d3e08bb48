#pragma once

#include <vector>

#include "recognition/standard/StandardPassLine.hpp"

namespace velmora::StandardPass {

// A block of text in a frame of its own beside text outside it (an
// issuer's block framed beside the addressee's, an event's outline beside
// the organiser's address): the layout takes the rows of both sides for
// one block and joins them across the frame into lines whose halves stand
// at different heights, and reads them as garbage. Where a line runs from
// outside a plain frame (four sides, no rule across it) into it, the frame's
// inside and the page beside it on those rows are each read as blocks of
// their own, the side before the frame first, and their lines take the
// place of those read across.
void readFramedBlocks(std::vector<Line>& ls, Reader& reader, const PageInk& ink);

// The insides of the page's plain frames, sized by the lines' characters.
std::vector<PixelBox> plainFrames(const std::vector<Line>& ls, const PageInk& ink);

// Whether the piece of ink frames the box: its box holds the box's (which
// the layout may stretch to the frame's sides).
bool frames(const GreyPage::InkPiece& p, const PixelBox& b);
// Whether each box is held by a piece of ink that does not hold the other,
// and holds two of the lines one above the other: two cards side by side,
// each in a frame or a shadow of its own, where a table's grid or the
// page's border holds all its cells and a dark heading cell one line.
bool inCardsOfTheirOwn(const PixelBox& a, const PixelBox& b, const std::vector<Line>& ls, const PageInk& ink);

// Blocks side by side without frames (an addressee's block beside an
// issuer's, set with a table of no rules), each on rows of its own: the
// layout joins a row of one with the row of the other nearest it, across
// the blank between them, and reads the join at the height of neither.
// Where lines run across a blank a line and a half wide, no rule in it,
// the characters on either side standing a third of a line apart in
// height or more (the runs next to the blank up to the next one, measured
// along the page's slant), the rows about them are read again on either
// side of the blank, each as a block, as a frame's are. Two such lines
// are needed, or one across a blank six lines wide: the last rows of two
// blocks that end at different heights are joined once.
void readRowsJoinedAcross(std::vector<Line>& ls, Reader& reader, const PageInk& ink);

}  // namespace velmora::StandardPass
