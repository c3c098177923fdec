// The one rule for texts that may not fit where they are shown: a text is shown whole or
// shortened and marked with "…", never inside a number (a number goes whole or not at all),
// and the whole text is offered as the tooltip wherever it was shortened. Shared by the
// tables' cells and headers, the rich-text lists and the eliding label. GUI thread only.
#pragma once

#include <QString>
#include <Qt>

#include <functional>
#include <vector>

class QAbstractItemView;
class QStringList;
class QFontMetrics;
class QHelpEvent;
class QModelIndex;
class QRect;

namespace Tervane3 {

// Whether the text shows numbers only ("1000000", "-1.23e-05", "40.5 ± 3.05", "12%", "nan"):
// such a text is never elided, its column grows instead.
bool isNumberText(const QString& text);

// Whether a cut between the characters position - 1 and position splits a number of the
// text ("-1.5e-05", "0.16", "1,000"; the "-1" of "FL-1" counts as one).
bool cutsNumber(const QString& text, int position);

// The text when it fits `width` pixels in these metrics; otherwise its start with "…" (with
// Qt::ElideLeft: "…" with its end; with Qt::ElideMiddle: both ends, "…" between them), each
// cut moved off any number it would split. An empty text when not even "…" fits.
QString elideOutsideNumbers(const QString& text, const QFontMetrics& metrics, int width,
                            Qt::TextElideMode mode = Qt::ElideRight);
// The same where `fits` tells whether a text fits (a header asks its style how wide a
// section must be for it, since a style sheet may draw it in another font).
QString elideOutsideNumbers(const QString& text, const std::function<bool(const QString&)>& fits,
                            Qt::TextElideMode mode = Qt::ElideRight);

// Where each of the texts first differs from every other one: the length of the longest
// start it shares with another (its whole length when another is equal or begins with it).
// A name cut at its end hides what tells it from the others when they begin alike
// ("Synthetic blood sample (seed 42)", "… (seed 7)").
std::vector<int> firstDifferences(const QStringList& texts);
// Where `text` first differs from each of `others` (a list that may hold the text itself once).
int firstDifference(const QString& text, const QStringList& others);

// The parts of a text of `length` characters that a shortened text keeps: its start up to
// `headEnd`, "…" (unless the start reaches `from`), then `from` .. `to`, and "…" unless `to` is
// the end. Whole: headEnd == from and to == length.
struct KeptParts
{
    int headEnd = 0;
    int from = 0;
    int to = 0;
};

// The text when it fits; otherwise shortened so that it keeps the word or number at
// `differsAt` where it differs from its siblings (with the word before a number: "seed 42"),
// then as much of its start and of what follows as fits, alike, never cutting a number:
// "Synthetic b…seed 42) (0.16 µL/s…". With no difference inside the text (`differsAt` 0 or
// the text's length) it is cut at its end, as elideOutsideNumbers does. `fits` tells whether
// the text shortened to these parts fits.
KeptParts keepDifference(const QString& text, int differsAt, const std::function<bool(const KeptParts&)>& fits);
// The text shortened to the parts.
QString shortenedTo(const QString& text, const KeptParts& parts);
QString elideKeepingDifference(const QString& text, int differsAt, const QFontMetrics& metrics, int width);

// Fits `rect` along `orientation` to the part of it inside `shown` (what a scrolled view
// shows of an item its edge cuts) and tells where a text fitted to that part is cut: at its
// start when the view's edge hides the rect's start (scrolling on shows more of the text),
// at its end otherwise.
Qt::TextElideMode fitToShownPart(QRect& rect, const QRect& shown, Qt::Orientation orientation = Qt::Horizontal);

// The tooltip of a text shown cut: the whole text, with the own tooltip of its item or widget
// on a line below it when that has one other than the text itself; shown as written (see
// plainToolTip).
QString wholeTextTip(const QString& whole, const QString& own);

// Shows the tooltip of a cell whose text `whole` is shown cut: the whole text, with the
// item's own tooltip on a line below it when it has one. True when it showed it.
bool showWholeTextTip(QHelpEvent* event, QAbstractItemView* view, const QModelIndex& index, const QString& whole);

// Shows the own tooltip of a cell shown whole, as written (it may be a name or a path with
// "<" in it); false when the cell has none.
bool showOwnTip(QHelpEvent* event, QAbstractItemView* view, const QModelIndex& index);

} // namespace Tervane3
