// Small helpers shared by the main window and the tool windows: completing a file name
// from the selected filter of a save dialog, the "Keep on Top" entry of a View menu, and the
// size a tool window opens at.
#pragma once

#include <QString>

#include <QSize>

class QAction;
class QMainWindow;
class QMenu;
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

// The window's View menu (title "View" without "&", any case), or a new "&View" menu at
// the end of its menu bar.
QMenu* findOrCreateViewMenu(QMainWindow* window);

// Adds the checkable "Keep on &Top" entry to the window's View menu; null for a null window.
QAction* addKeepOnTopAction(QMainWindow* window);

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
