#pragma once

#include <vector>

#include "recognition/standard/StandardPassLine.hpp"

namespace velmora::StandardPass {

// The marks of list items. The models read a bullet "•" as "・", "=", "m"
// or leave it out, and an en dash "–" set as a bullet as the prolonged
// sound mark "ー"; no context tells them apart, but their shapes do. At the
// start of a line (or up to two characters before it), with a blank after it, a piece of ink that is round, as
// wide as tall, about a quarter to three fifths of the line's characters high,
// solid (a disc fills about four fifths of its box) and standing in the
// middle of the line, with a blank after it of more than half a character,
// is a bullet; the middle dot "・" of Japanese, as large in some faces, has
// less blank on its side, that of its own cell; a ring so placed, its
// middle blank, is the white bullet "◦" of a nested item (read as "s", "o"
// or "°"). A solid round mark as tall as the item's characters, its
// box's corners blank, is a slide's black circle "●", and one half
// filling its box, its corners blank and its middle row and column inked
// across, a black diamond "◆". A solid bar there, thin, about half a
// character long and in the middle of the line is the en dash; "ー" runs
// nearly a whole character. The mark is put in place of the symbol read
// over it or, where none was, before the line's first symbol.
void readBullets(std::vector<Line>& ls, const PageInk& ink);

// Whether the line opens, at or right of `from`, with the mark of a list
// item, by its shape whatever the models read: a bullet or en dash as
// readBullets finds them, or a solid mark of another shape (a square, a
// diamond, a triangle, a middle dot) an eighth of a line to a character
// either way, about as wide as tall, at least half filled, in the middle of
// the line, a third of a character or more before the item. A digit is
// narrower or hollower, a kanji or kana of one piece hollower; a minus
// sign stands against its number. The layout may leave the mark out of
// the line's box: it is looked for up to two characters before it. A
// numbered item opens with its number as read ("1.", "2)"), a third of a
// character or more before the item.
bool opensWithMark(const Line& line, const PageInk& ink, int from);

// The rules of a ruled table and the frame of a boxed listing are lines, not
// text, but the models read their upright strokes as "|" (or "l", "I", "1").
// A symbol whose ink is all of a piece that stands taller than the line, and
// none of the text's own, is such a stroke and is left out; a "|" of the
// text is a piece of its own, as tall as the line. An underline read as
// letters is left out too: no letter is two characters wide and as thin. So
// is a seal's frame beside a name, with its mark, read with the name.
void dropRules(std::vector<Line>& ls, const PageInk& ink);

}  // namespace velmora::StandardPass
