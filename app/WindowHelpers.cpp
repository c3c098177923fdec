// Implementation of the shared window helpers.
#include "app/WindowHelpers.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QWidget>

#include <qwt_text.h>

#include <algorithm>

namespace Tervane3 {

namespace {

// The extensions a filter names, in its order: "Images (*.png *.jpg)" gives ".png", ".jpg".
QStringList filterExtensions(const QString& filter)
{
    // Matches each "*." followed by letters, digits and dots. A bare "*" (All Files) gives
    // nothing, and "*.tar.gz" is captured whole as "tar.gz".
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9.]+)"));
    QStringList extensions;
    QRegularExpressionMatchIterator it = pattern.globalMatch(filter);
    while (it.hasNext()) {
        QString ext = QLatin1Char('.') + it.next().captured(1).toLower();
        // Trailing dots are chopped, so "*.png." gives ".png". A capture of dots only chops down
        // to an empty string, which the size check drops, as it drops duplicates.
        while (ext.endsWith(QLatin1Char('.')))
            ext.chop(1);
        if (ext.size() > 1 && !extensions.contains(ext))
            extensions << ext;
    }
    return extensions;
}

bool endsWithAny(const QString& fileName, const QStringList& extensions)
{
    // Only the name needs lowering, because filterExtensions already returns lower-case
    // extensions, so "PLOT.PNG" matches ".png".
    const QString lower = fileName.toLower();
    return std::any_of(extensions.begin(), extensions.end(),
                       [&lower](const QString& ext) { return lower.endsWith(ext); });
}

// Fits its window onto the screen at the window's first show, then goes.
class FitOnFirstShow : public QObject
{
public:
    // Parented to the window, so it is destroyed with a window that is never shown. The size
    // recorded here is the one openWithinScreen has just given.
    explicit FitOnFirstShow(QWidget* fitted)
        : QObject(fitted)
        , window(fitted)
        , opening(fitted->size())
    {
        fitted->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Removing the filter and deleteLater make the fit happen only once. The Show event itself
        // still goes on to the window.
        if (watched == window && event->type() == QEvent::Show) {
            window->removeEventFilter(this);
            fit();
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fit()
    {
        // A size given after the opening one (a restored or a chosen one) is kept.
        const QScreen* screen = window->screen();
        if (!screen || window->size() != opening || window->isMaximized() || window->isFullScreen())
            return;
        const QRect available = screen->availableGeometry();
        // Sized again now that the frame exists, so openingSize measures the real frame instead of
        // the style's estimate.
        window->resize(openingSize(window, window->size()));
        const QRect frame = window->frameGeometry();
        // Clamps the frame into the available area. With available left 0 and right 1919, and a
        // frame 800 wide at left 1500: min(1500, 1920 − 800 = 1120) gives 1120, and max(0, 1120)
        // gives 1120, so the window moves 380 to the left. A frame wider than the area ends up at
        // its left edge.
        const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
        const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
        if (x != frame.left() || y != frame.top())
            window->move(x, y);
    }

    QWidget* window;
    QSize opening;
};

// Takes an Enter that a number box of its dialog passed on, before the dialog presses its
// default button with it.
class NumberBoxEnter : public QObject
{
public:
    explicit NumberBoxEnter(QDialog* dialog) : QObject(dialog), owner(dialog) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only key presses arriving at the dialog itself are looked at. An Enter that the focused
        // child did not accept reaches the dialog here.
        if (watched != owner || event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // Walks up from the focus widget to the dialog, so an Enter from inside a spin box, or
        // from a spin box within a group box, is caught as well.
        for (QWidget* w = owner->focusWidget(); w && w != owner; w = w->parentWidget()) {
            if (qobject_cast<QAbstractSpinBox*>(w)) {
                // Accepted and filtered, so the dialog never handles it and presses no button.
                key->accept();
                return true;
            }
        }
        return false;
    }

private:
    QDialog* owner;
};

} // namespace

void keepEnterInNumberBoxes(QDialog* dialog)
{
    // The filter is parented to the dialog and is destroyed with it.
    if (dialog)
        dialog->installEventFilter(new NumberBoxEnter(dialog));
}

QString ensureFilterExtension(const QString& fileName, const QString& selectedFilter)
{
    if (fileName.isEmpty())
        return fileName;
    const QStringList extensions = filterExtensions(selectedFilter);
    // With "Images (*.png *.jpg)", the name "a.JPG" stays as it is, and "a" becomes "a.png".
    if (extensions.isEmpty() || endsWithAny(fileName, extensions))
        return fileName;
    return fileName + extensions.first();
}

QString ensureOfferedExtension(const QString& fileName, const QString& selectedFilter, const QString& offeredFilters)
{
    // A name ending in any offered extension is kept. Every other name, including an empty one, is
    // handled as ensureFilterExtension handles it.
    if (!fileName.isEmpty() && endsWithAny(fileName, filterExtensions(offeredFilters)))
        return fileName;
    return ensureFilterExtension(fileName, selectedFilter);
}

QMenu* findOrCreateViewMenu(QMainWindow* window)
{
    QMenuBar* bar = window->menuBar();
    const QList<QAction*> actions = bar->actions();
    for (QAction* action : actions) {
        QMenu* menu = action->menu();
        if (!menu)
            continue;
        // The "&" that marks the shortcut letter is removed, so "&View" and "Vie&w" both match.
        QString title = menu->title();
        title.remove(QLatin1Char('&'));
        if (title.compare(QLatin1String("View"), Qt::CaseInsensitive) == 0)
            return menu;
    }
    return bar->addMenu(QStringLiteral("&View"));
}

QAction* addKeepOnTopAction(QMainWindow* window)
{
    if (!window)
        return nullptr;
    QMenu* viewMenu = findOrCreateViewMenu(window);
    auto* action = new QAction(QStringLiteral("Keep on &Top"), window);
    action->setCheckable(true);
    action->setChecked(false);
    action->setToolTip(QStringLiteral("Keep this window above the main window."));
    viewMenu->addAction(action);
    QObject::connect(action, &QAction::toggled, window, [window](bool on) {
        // Changing a window flag hides the window; show it again where it was.
        const QPoint position = window->pos();
        const QSize size = window->size();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        window->show();
        window->resize(size);
        window->move(position);
    });
    return action;
}

QAction* addCloseKeys(QWidget* window, QAction* closeEntry)
{
    if (!window)
        return nullptr;
    // A given closeEntry keeps its own triggered connection. Only a new action is connected to
    // close() here, and it is added to the window so that its keys work without a menu.
    QAction* action = closeEntry;
    if (!action) {
        action = new QAction(QStringLiteral("&Close"), window);
        action->setObjectName(QStringLiteral("closeKeysAction"));
        window->addAction(action);
        QObject::connect(action, &QAction::triggered, window, &QWidget::close);
    }
    // The platform's Close bindings come first and Escape after, so the primary shortcut a menu
    // shows is the platform's one.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    keys << QKeySequence(Qt::Key_Escape);
    action->setShortcuts(keys);
    return action;
}

QString nameAsRichText(const QString& name)
{
    // HTML folds a row of spaces into one.
    QString html;
    html.reserve(name.size() + 8);
    // Starting as if after a line break turns a leading space into &nbsp; too. In each later run
    // of spaces the first stays a space and the rest become &nbsp;, so "a   b" gives "a
    // &nbsp;&nbsp;b".
    QChar previous = QLatin1Char('\n');
    for (const QChar c : name) {
        if (c == QLatin1Char(' ') && (previous == QLatin1Char(' ') || previous == QLatin1Char('\n')))
            html += QStringLiteral("&nbsp;");
        else if (c == QLatin1Char('<'))
            html += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            html += QStringLiteral("&gt;");
        else if (c == QLatin1Char('&'))
            html += QStringLiteral("&amp;");
        else if (c == QLatin1Char('"'))
            html += QStringLiteral("&quot;");
        else
            html += c;
        previous = c;
    }
    return html;
}

QwtText plainPlotText(const QString& text)
{
    return QwtText(text, QwtText::PlainText);
}

QwtText withPlainText(QwtText title, const QString& text)
{
    title.setText(text, QwtText::PlainText);
    return title;
}

QString plainToolTip(const QString& text)
{
    // A text that Qt::mightBeRichText judges plain is returned as it is, because Qt shows it as
    // plain text anyway.
    if (!Qt::mightBeRichText(text))
        return text;
    // Not wrapped: a plain tooltip keeps its lines too.
    return QStringLiteral("<p style=\"white-space:pre\">") + nameAsRichText(text) + QStringLiteral("</p>");
}

QSize openingSize(const QWidget* window, const QSize& wanted)
{
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        return wanted;
    // The frame is known once the window has been shown; before, a title bar and a border
    // of the style's frame width are expected.
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    if (frame.isNull()) {
        // Across: two borders. Down: two borders plus the title bar. With a frame width of 1 and a
        // title bar of 20, the frame is 2 by 22.
        const int border = 2 * window->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, window);
        frame = QSize(border, border + window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
    }
    const QSize room = screen->availableGeometry().size() - frame;
    // Bounded by the room first, then raised to the minimum size hint and the minimum size, so a
    // minimum larger than the screen wins. For example, wanted 1600x1200 with room 1918x1058 gives
    // 1600x1058.
    return wanted.boundedTo(room).expandedTo(window->minimumSizeHint()).expandedTo(window->minimumSize());
}

void openWithinScreen(QWidget* window, const QSize& wanted)
{
    if (!window)
        return;
    window->resize(openingSize(window, wanted));
    // The helper deletes itself after the first show. A window that is never shown keeps it until
    // the window itself is destroyed.
    new FitOnFirstShow(window);
}

} // namespace Tervane3
