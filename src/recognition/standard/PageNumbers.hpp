#pragma once

#include <vector>

#include "recognition/standard/StandardPassLine.hpp"

namespace velmora::StandardPass {

// A page's number at its foot ("3 / 7", "- 12 -", "12/40"), set small and
// apart from whatever shares its row, is digits the Japanese model reads
// poorly on their own: as a letter and a kana ("3J子"), as the slash alone,
// or so unsurely that the reading of the ink the layout left out turns it
// down; which of these changes with a pixel's shift. The last row of ink on
// the page, where a blank stands between it and the rows above, is taken
// in groups two characters' blank apart: a group of two pieces or more, at
// most a few digits wide, with a wide blank on either side, is read again
// with the English model, enlarged, and its reading stands where it is sure
// and is a page number (digits, or two numbers with a slash between them,
// with a dash or a bracket about them) and the Japanese model read the
// group as no word it was sure of, nor as a number of as many digits and
// marks, where the English reading has them. It replaces what the
// Japanese model read there, or is added after the line beside it where
// nothing was read.
void readPageNumbers(std::vector<Line>& ls, const GreyPage& page, const PageInk& ink,
                     const TesseractEngines::Configuration& english);

}  // namespace velmora::StandardPass
