// Small helpers shared by the main window and the tool windows: completing a file name
// from the selected filter of a save dialog, the "Keep on Top" entry of a View menu, the keys
// that close a tool window, the way
// a name the user typed enters the texts that Qt or Qwt read as markup, and the size a tool
// window opens at.
#pragma once

#include <QString>

#include <QSize>

class QAction;
class QDialog;
class QMainWindow;
class QMenu;
class QwtText;
class QWidget;

namespace Tervane3 {

// Appends the first extension of the selected filter ("PNG Images (*.png)") unless the
// name already ends with one of the filter's extensions (case-insensitive). An empty name
// and a filter without extensions ("All Files (*)") leave the name unchanged.
QString ensureFilterExtension(const QString& fileName, const QString& selectedFilter);

// For dialogs whose file's format follows its extension: a name that already ends with an
// extension of any offered filter (the dialog's whole ";;"-separated filter text) keeps it,
// so a typed "plot.pdf" is a PDF while the type box still says PNG; any other name is
// completed as by ensureFilterExtension from the selected filter.
QString ensureOfferedExtension(const QString& fileName, const QString& selectedFilter, const QString& offeredFilters);

// Enter in a number box of the dialog ends the entry there (the box takes the typed number)
// and presses no button: a number typed and confirmed with Enter is one setting among the
// dialog's others, not the end of the dialog. Elsewhere in the dialog Enter presses its
// default button as before.
void keepEnterInNumberBoxes(QDialog* dialog);

// The window's View menu (title "View" without "&", any case), or a new "&View" menu at
// the end of its menu bar.
QMenu* findOrCreateViewMenu(QMainWindow* window);

// Adds the checkable "Keep on &Top" entry to the window's View menu; null for a null window.
QAction* addKeepOnTopAction(QMainWindow* window);

// Esc and the platform's Close keys (Ctrl+W, Ctrl+F4) close the tool window, as Esc closes a
// dialog. `closeEntry`, the window's "&Close" menu entry where it has one, takes the keys;
// otherwise an action of the window without a menu entry does. Returns that action.
QAction* addCloseKeys(QWidget* window, QAction* closeEntry = nullptr);

// Names (of datasets, filter groups, categories) are text: "Größe <b>", "CD4<CD8", "A & B"
// and "<1 h" are shown as typed. Qt takes a string for rich text when its first line looks
// like markup, and then drops or obeys what it reads as tags; every place where a name joins
// rich text goes through these.

// The name as a piece of rich text (HTML): every character shown as typed, spaces in a row
// too.
QString nameAsRichText(const QString& name);

// A plot's title, legend entry, axis or scale label that shows `text` as written: plain
// text, whatever it contains. Font, colour and weight are set on the QwtText, never through
// the text's characters.
QwtText plainPlotText(const QString& text);
// The same for a text that takes the place of a plot's or axis' title: the title's font (Qwt
// gives axis titles a bold one), colour and wrapping stay.
QwtText withPlainText(QwtText title, const QString& text);

// A tooltip that shows `text` as written, on the lines it has: unchanged where Qt shows it
// as plain text anyway, otherwise as rich text with the characters escaped.
QString plainToolTip(const QString& text);
// The size a top-level window opens at: `wanted`, but no larger than the available area of
// the screen it opens on less the frame the window system puts around it, so that the
// window does not open larger than the screen; never below the window's minimum size.
QSize openingSize(const QWidget* window, const QSize& wanted);

// Gives a top-level window its opening size for `wanted` and, when it is first shown at that
// size and the window system has put its frame around it, fits it once more and moves it
// onto the screen's available area, so that no part of it (the end of a settings bar) lies
// beyond the screen's edge. A size given before the first show is left as it is.
void openWithinScreen(QWidget* window, const QSize& wanted);

} // namespace Tervane3
