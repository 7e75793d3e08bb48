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

}  // namespace velmora::StandardPass
