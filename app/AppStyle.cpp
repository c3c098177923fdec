// Palette and style sheet of the application.
#include "app/AppStyle.h"

#include "resources/Resources.h"

#include <QApplication>
#include <QColor>
#include <QStyleFactory>

namespace Tervane3 {

// Builds the palette from a default QPalette: each role gets one brush shared by every colour
// group, and then the Disabled group gets a grey for its three text roles. The RGB values match
// hex colours in styleSheet(), so changing a colour here means changing its twin there too.
QPalette AppStyle::palette()
{
    QPalette p;
    // Setting QPalette::All writes the Active, Inactive and Disabled groups together, so a window
    // that loses focus keeps the same colours.
    const auto all = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setBrush(QPalette::All, role, QBrush(color));
    };
    // Equals #23262e (35, 38, 46) in the style sheet. It is used for window, tool-tip, field,
    // button and selected text, so every text role shares one dark colour.
    const QColor text(35, 38, 46);
    // Equals #f5f6f8, the background the sheet gives QMainWindow and QDialog, so unstyled areas
    // match the styled ones.
    all(QPalette::Window, QColor(245, 246, 248));
    all(QPalette::WindowText, text);
    all(QPalette::Base, Qt::white);
    all(QPalette::AlternateBase, QColor(240, 242, 245));
    all(QPalette::ToolTipBase, QColor(255, 255, 255));
    all(QPalette::ToolTipText, text);
    all(QPalette::Text, text);
    all(QPalette::Button, QColor(238, 240, 243));
    all(QPalette::ButtonText, text);
    all(QPalette::BrightText, QColor(210, 60, 60));
    // Links and the selection both use the accent (0, 171, 173), which is #00abad in the sheet's
    // focus frames, checked boxes and progress chunks.
    all(QPalette::Link, QColor(0, 171, 173));
    all(QPalette::Highlight, QColor(0, 171, 173));
    // Selected text in the dark of the text on the accent: white there reads at 2.8 : 1, the
    // dark at 5.4 : 1 (the least the eye needs is 4.5 : 1).
    all(QPalette::HighlightedText, text);
    all(QPalette::Light, QColor(255, 255, 255));
    all(QPalette::Midlight, QColor(235, 237, 240));
    all(QPalette::Mid, QColor(200, 203, 208));
    all(QPalette::Dark, QColor(160, 164, 170));
    all(QPalette::Shadow, QColor(120, 124, 130));
    // Equals Dark (160, 164, 170), which is #a0a4aa in the sheet's QPushButton:disabled rule, so
    // disabled text is the same grey in palette-drawn and sheet-drawn widgets.
    const QColor disabled(160, 164, 170);
    // These Disabled overrides must come after the all() calls: all() also writes the Disabled
    // group, so running it later would put the normal text colour back on disabled widgets.
    p.setBrush(QPalette::Disabled, QPalette::Text, QBrush(disabled));
    p.setBrush(QPalette::Disabled, QPalette::ButtonText, QBrush(disabled));
    p.setBrush(QPalette::Disabled, QPalette::WindowText, QBrush(disabled));
    return p;
}

// Returns the whole application style sheet as one literal built at compile time. Its rules name
// images by ":/" resource paths, which load only after apply() has registered the resources. A
// widget whose own sheet sets a border or padding replaces these focus rules and needs focusRule()
// to restore them.
QString AppStyle::styleSheet()
{
    return QStringLiteral(R"css(
QMainWindow, QDialog { background-color: #f5f6f8; }
QToolTip { background-color: #ffffff; color: #23262e; border: 1px solid #c8cbd0; padding: 4px 8px; border-radius: 4px; }
QMenuBar { background-color: #f5f6f8; border-bottom: 1px solid #dcdee2; padding: 2px 0; }
QMenuBar::item { padding: 5px 10px; border-radius: 4px; }
QMenuBar::item:selected { background-color: #e4e6ea; }
QMenu { background-color: #ffffff; border: 1px solid #d0d2d6; border-radius: 6px; padding: 4px 0; }
QMenu::item { padding: 6px 28px 6px 20px; }
/* Selected entries and rows: the text's dark on the light accent (9.5 : 1; the accent's teal
   on it read at 1.8 : 1). */
QMenu::item:selected { background-color: #a6d7d5; color: #23262e; }
QMenu::separator { height: 1px; background-color: #e4e6ea; margin: 4px 12px; }
QPushButton { background-color: #eaecef; border: 1px solid #c8cbd0; border-radius: 5px; padding: 5px 14px; min-height: 20px; }
QPushButton:hover { background-color: #dfe1e5; border-color: #b0b4ba; }
QPushButton:pressed { background-color: #d0d3d8; }
QPushButton:disabled { background-color: #f0f1f3; color: #a0a4aa; border-color: #dcdee2; }
QPushButton:focus { border: 2px solid #00abad; padding: 4px 13px; }
QComboBox { border: 1px solid #c8cbd0; border-radius: 5px; padding: 4px 4px 4px 8px; background-color: #ffffff; min-height: 20px; }
QComboBox:hover { border-color: #00abad; }
QComboBox:focus { border: 2px solid #00abad; padding: 3px 3px 3px 7px; }
/* A styled box draws no arrow of its own: without these two rules it looks like a text field. */
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 20px; border: none; }
QComboBox::down-arrow { image: url(:/arrow-down.svg); width: 10px; height: 10px; }
QComboBox QAbstractItemView { background-color: #ffffff; border: 1px solid #d0d2d6; border-radius: 4px; selection-background-color: #a6d7d5; selection-color: #23262e; }
QComboBox QAbstractItemView:focus { border: 1px solid #d0d2d6; }
QCheckBox { spacing: 6px; }
QCheckBox::indicator { width: 16px; height: 16px; border-radius: 3px; border: 1px solid #b0b4ba; background-color: #ffffff; }
QCheckBox::indicator:checked { background-color: #00abad; border-color: #00abad; image: url(:/checkmark.svg); }
QCheckBox::indicator:hover { border-color: #00abad; }
/* Keyboard focus: a tint behind the box and its text, the box framed as the fields are. */
QCheckBox:focus, QRadioButton:focus, QSlider:focus { background-color: #c6e7e7; border-radius: 4px; }
QCheckBox::indicator:focus { border: 2px solid #00abad; width: 14px; height: 14px; }
QCheckBox::indicator:checked:focus { border-color: #00787a; }
QSpinBox, QDoubleSpinBox { border: 1px solid #c8cbd0; border-radius: 5px; padding: 2px 4px; background-color: #ffffff; min-height: 20px; }
QSpinBox:hover, QDoubleSpinBox:hover { border-color: #00abad; }
QSpinBox:focus, QDoubleSpinBox:focus { border: 2px solid #00abad; padding: 1px 3px; }
QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 20px; border-left: 1px solid #dcdee2; border-top-right-radius: 4px; background-color: #eaecef; }
QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover { background-color: #dfe1e5; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(:/arrow-up.svg); width: 10px; height: 10px; }
QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 20px; border-left: 1px solid #dcdee2; border-bottom-right-radius: 4px; background-color: #eaecef; }
QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover { background-color: #dfe1e5; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(:/arrow-down.svg); width: 10px; height: 10px; }
QGroupBox { font-weight: 600; border: 1px solid #dcdee2; border-radius: 6px; margin-top: 8px; padding-top: 14px; }
QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 4px; }
QDockWidget { font-weight: 600; titlebar-close-icon: none; }
QDockWidget::title { background-color: #eceef1; padding: 6px 10px; border-bottom: 1px solid #dcdee2; }
QTreeWidget, QListWidget { border: 1px solid #dcdee2; border-radius: 5px; background-color: #ffffff; alternate-background-color: #f8f9fa; }
QTreeWidget::item, QListWidget::item { padding: 3px 4px; }
QTreeWidget::item:selected, QListWidget::item:selected { background-color: #a6d7d5; color: #23262e; }
QTreeView:focus, QListView:focus, QTableView:focus, QTextEdit:focus, QPlainTextEdit:focus, QScrollArea:focus, QwtPlotCanvas:focus { border: 2px solid #00abad; }
QHeaderView::section { background-color: #eceef1; border: none; border-right: 1px solid #dcdee2; border-bottom: 1px solid #dcdee2; padding: 5px 8px; font-weight: 600; }
QScrollBar:vertical { background-color: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background-color: #c0c4ca; border-radius: 5px; min-height: 30px; }
QScrollBar::handle:vertical:hover { background-color: #a0a4aa; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar:horizontal { background-color: transparent; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background-color: #c0c4ca; border-radius: 5px; min-width: 30px; }
QScrollBar::handle:horizontal:hover { background-color: #a0a4aa; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }
QSplitter::handle { background-color: #dcdee2; }
QSplitter::handle:horizontal { width: 2px; }
QSplitter::handle:vertical { height: 2px; }
QTabWidget::pane { border: 1px solid #dcdee2; border-radius: 5px; background-color: #ffffff; }
QTabBar::tab { background-color: #eaecef; border: 1px solid #dcdee2; border-bottom: none; border-top-left-radius: 5px; border-top-right-radius: 5px; padding: 6px 14px; margin-right: 2px; }
QTabBar::tab:selected { background-color: #ffffff; border-bottom: 2px solid #00abad; }
QTabBar::tab:selected:focus { background-color: #c6e7e7; }
QLineEdit { border: 1px solid #c8cbd0; border-radius: 5px; padding: 4px 8px; background-color: #ffffff; min-height: 20px; }
QLineEdit:hover { border-color: #00abad; }
QLineEdit:focus { border: 2px solid #00abad; padding: 3px 7px; }
QProgressBar { border: 1px solid #dcdee2; border-radius: 5px; text-align: center; background-color: #eceef1; }
QProgressBar::chunk { background-color: #00abad; border-radius: 4px; }
)css");
}

// Builds a single ":focus" rule as text. For example, focusRule("QPushButton#run", "4px 13px",
// "#00787a") gives "QPushButton#run:focus { border: 2px solid #00787a; padding: 4px 13px; }". The
// default colour gives the sheet's #00abad.
QString AppStyle::focusRule(const QString& selector, const QString& padding, const QString& colour)
{
    // ":focus" is appended once, to the end of the selector text as given. A selector is therefore
    // expected to name a single widget type or name, not a comma-separated list.
    QString rule = selector + QStringLiteral(":focus { border: 2px solid ") + colour + QStringLiteral(";");
    // With an empty padding, no padding declaration is written, so the focused widget keeps the
    // padding its other rules give it.
    if (!padding.isEmpty())
        rule += QStringLiteral(" padding: ") + padding + QStringLiteral(";");
    return rule + QStringLiteral(" }");
}

// Sets the look of the whole application and is called once with the running QApplication.
void AppStyle::apply(QApplication& app)
{
    // Registers the compiled-in resources first, so the sheet's ":/" images are found when widgets
    // are first drawn.
    initResources();
    // QApplication::setStyle sets the application palette back to its initial or default colours.
    // For that reason the style comes before setPalette, which would otherwise be undone.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette());
    // The sheet goes on last, on top of the Fusion style and the palette. Its rules take
    // precedence over both wherever they set a property, and palette colours show through
    // everywhere else.
    app.setStyleSheet(styleSheet());
}

} // namespace Tervane3
