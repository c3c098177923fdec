// The default prompts on QMessageBox, QFileDialog and QInputDialog, and the global slot.
#include "app/Prompts.h"

#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>

namespace Tervane3 {

namespace {

// Holds the installed implementation for both prompts() and setPrompts(). The static is built on
// the first call and stays empty until prompts() fills it or setPrompts() installs one.
std::unique_ptr<Prompts>& currentPrompts()
{
    static std::unique_ptr<Prompts> current;
    return current;
}

// Information, Warning, Critical and Question map one to one. NoIcon, or any value outside the
// enum, falls through to QMessageBox::NoIcon.
QMessageBox::Icon boxIcon(Prompts::Icon icon)
{
    switch (icon) {
    case Prompts::Icon::Information:
        return QMessageBox::Information;
    case Prompts::Icon::Warning:
        return QMessageBox::Warning;
    case Prompts::Icon::Critical:
        return QMessageBox::Critical;
    case Prompts::Icon::Question:
        return QMessageBox::Question;
    case Prompts::Icon::NoIcon:
        break;
    }
    return QMessageBox::NoIcon;
}

// This is the one label shared by information, warning and critical. It has no "&", so the button
// gets no shortcut letter.
const QString okText = QStringLiteral("OK");

// The texts of the boxes name datasets, groups and files, which are shown as typed: a label
// left to guess would take "Größe <b>" for markup.
void showLabelsAsWritten(QWidget& dialog)
{
    // findChildren searches recursively, so labels nested inside the dialog's own widgets are
    // switched too. Callers run this after setting the label text, once the labels exist.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

// An input dialog's label is the buddy of its field, so "&" in it would mark a shortcut and
// vanish ("A & B" read "A  B"); doubled, it shows as typed.
QString inputLabel(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The QProgressDialog is held by value, so destroying this object closes the window. The range is
// 0 .. maximum.
class DialogProgress : public Prompts::Progress
{
public:
    DialogProgress(QWidget* parent, const QString& label, const QString& cancelText, int maximum)
        : dialog(label, cancelText, 0, maximum, parent)
    {
        dialog.setWindowModality(Qt::WindowModal);
        // With a minimum duration of 0, the setValue(0) at the end of the constructor shows the
        // window at once. It does not wait for the dialog's delay.
        dialog.setMinimumDuration(0);
        // The caller decides when the work is over; the window stays until it is destroyed.
        dialog.setAutoClose(false);
        // Without autoReset, setValue(maximum) leaves the bar full instead of resetting it.
        dialog.setAutoReset(false);
        showLabelsAsWritten(dialog);
        dialog.setValue(0);
    }
    // setLabelText replaces the text of the same label, so later labels keep the plain format set
    // in the constructor.
    void setLabel(const QString& text) override { dialog.setLabelText(text); }
    void setValue(int value) override { dialog.setValue(value); }
    bool wasCancelled() override
    {
        QCoreApplication::processEvents();
        return dialog.wasCanceled();
    }

private:
    QProgressDialog dialog;
};

} // namespace

Prompts::~Prompts() = default;

Prompts::Progress::~Progress() = default;

// Suppose the user types "keep" and complete adds ".TN3". If "keep.TN3" exists and the user
// answers No, the dialog reopens at that full path with the filter last chosen. The loop ends only
// on a cancel or a confirmed name.
QString Prompts::getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                 const QString& filter, const SaveNameCompletion& complete,
                                 QString* selectedFilter)
{
    QString start = directory;
    QString shownFilter = selectedFilter ? *selectedFilter : QString();
    for (;;) {
        // Each round starts from the filter the previous dialog reported, so a reopened dialog
        // shows the user's last choice.
        QString reported = shownFilter;
        const QString chosen = chooseSaveFileName(parent, caption, start, filter, &reported);
        // On cancel, *selectedFilter keeps the caller's value.
        if (chosen.isEmpty())
            return QString();
        // An empty completion function means the chosen name is used as typed.
        const QString path = complete ? complete(chosen, reported) : chosen;
        // Closing the box without a button counts like No: message returns -1, not 0, so the
        // dialog opens again.
        if (confirmReplacing(parent, caption, {path})) {
            if (selectedFilter)
                *selectedFilter = reported;
            return path;
        }
        // As a dialog does after a No: back to it, at the name it asked about.
        start = path;
        shownFilter = reported;
    }
}

bool Prompts::confirmReplacing(QWidget* parent, const QString& title, const QStringList& paths)
{
    QStringList existing;
    for (const QString& path : paths) {
        // Entries are compared by their native form, so a path given twice is listed and counted
        // once.
        const QFileInfo info(path);
        // A folder is not replaced: writing onto it fails and says so.
        const QString shown = QDir::toNativeSeparators(path);
        if (info.exists() && !info.isDir() && !existing.contains(shown))
            existing << shown;
    }
    // An empty list, or one with only folders and absent files, returns true without showing a
    // box.
    if (existing.isEmpty())
        return true;
    QString text;
    if (existing.size() == 1) {
        text = QStringLiteral("The file already exists:\n%1\n\nReplace it?").arg(existing.front());
    } else {
        // For example, 13 existing files give "These 13 files", the first 10 paths, then "and 3
        // more".
        constexpr int kNamed = 10;
        QStringList named = existing.mid(0, kNamed);
        if (existing.size() > kNamed)
            named << QStringLiteral("and %1 more").arg(existing.size() - kNamed);
        text = QStringLiteral("These %1 files already exist:\n%2\n\nReplace them?")
                   .arg(existing.size())
                   .arg(named.join(QLatin1Char('\n')));
    }
    // No is what Enter answers: a second Enter, meant for the dialog before, keeps the file.
    return message(parent, Icon::Question, title, text,
                   {{QStringLiteral("&Yes"), QMessageBox::YesRole},
                    {QStringLiteral("&No"), QMessageBox::NoRole, true}})
           == 0;
}

void Prompts::information(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, Icon::Information, title, text, {{okText, QMessageBox::AcceptRole}});
}

void Prompts::warning(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, Icon::Warning, title, text, {{okText, QMessageBox::AcceptRole}});
}

void Prompts::critical(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, Icon::Critical, title, text, {{okText, QMessageBox::AcceptRole}});
}

// No button is marked default here, so the box picks the one Enter presses by role. A close
// without a button gives -1, which reads as No.
bool Prompts::question(QWidget* parent, const QString& title, const QString& text)
{
    return message(parent, Icon::Question, title, text,
                   {{QStringLiteral("&Yes"), QMessageBox::YesRole},
                    {QStringLiteral("&No"), QMessageBox::NoRole}})
           == 0;
}

// The returned index follows the order of `buttons`. If several are marked default, the last one
// wins.
int DialogPrompts::message(QWidget* parent, Icon icon, const QString& title, const QString& text,
                           const std::vector<Button>& buttons)
{
    QMessageBox box(boxIcon(icon), title, text, QMessageBox::NoButton, parent);
    // No box of the program is written in markup; the names in them are shown as typed.
    box.setTextFormat(Qt::PlainText);
    std::vector<QAbstractButton*> made;
    made.reserve(buttons.size());
    for (const Button& b : buttons) {
        made.push_back(box.addButton(b.text, b.role));
        if (b.isDefault)
            box.setDefaultButton(qobject_cast<QPushButton*>(made.back()));
    }
    box.exec();
    // A clicked button that is none of those added, such as null, leads to -1 below.
    QAbstractButton* clicked = box.clickedButton();
    for (size_t i = 0; i < made.size(); ++i) {
        if (made[i] == clicked)
            return static_cast<int>(i);
    }
    return -1;
}

QStringList DialogPrompts::getOpenFileNames(QWidget* parent, const QString& caption,
                                            const QString& directory, const QString& filter,
                                            QString* selectedFilter)
{
    return QFileDialog::getOpenFileNames(parent, caption, directory, filter, selectedFilter);
}

QString DialogPrompts::getOpenFileName(QWidget* parent, const QString& caption,
                                       const QString& directory, const QString& filter,
                                       QString* selectedFilter)
{
    return QFileDialog::getOpenFileName(parent, caption, directory, filter, selectedFilter);
}

QString DialogPrompts::chooseSaveFileName(QWidget* parent, const QString& caption,
                                          const QString& directory, const QString& filter,
                                          QString* selectedFilter)
{
    // The dialog would ask about the name as typed, before the caller's extension is added;
    // getSaveFileName asks about the completed one instead.
    return QFileDialog::getSaveFileName(parent, caption, directory, filter, selectedFilter,
                                        QFileDialog::DontConfirmOverwrite);
}

QString DialogPrompts::getExistingDirectory(QWidget* parent, const QString& caption,
                                            const QString& directory)
{
    return QFileDialog::getExistingDirectory(parent, caption, directory);
}

QString DialogPrompts::getText(QWidget* parent, const QString& title, const QString& label,
                               const QString& text, bool* ok)
{
    // The dialog is built by hand instead of through QInputDialog::getText, so its labels can be
    // set to plain text and the "&" doubled.
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(inputLabel(label));
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(text);
    showLabelsAsWritten(dialog);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (ok)
        *ok = accepted;
    // A cancel returns an empty string, not `text`. Only ok tells a cancel from an empty answer.
    return accepted ? dialog.textValue() : QString();
}

int DialogPrompts::getItem(QWidget* parent, const QString& title, const QString& label,
                           const QStringList& items, int current)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(inputLabel(label));
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    showLabelsAsWritten(dialog);
    // An out-of-range `current` leaves the dialog's own first selection. setTextValue picks the
    // first item with matching text, so a repeated item needs the index set on the combo below.
    if (current >= 0 && current < items.size())
        dialog.setTextValue(items.at(current));
    // If the combo is not found, the fallback looks up the text: the first of any repeats, or -1
    // when absent.
    auto* combo = dialog.findChild<QComboBox*>();
    if (combo && current >= 0 && current < items.size())
        combo->setCurrentIndex(current);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    // The position, not the text: items may repeat.
    return combo ? combo->currentIndex() : static_cast<int>(items.indexOf(dialog.textValue()));
}

int DialogPrompts::getInt(QWidget* parent, const QString& title, const QString& label, int value,
                          int minimum, int maximum, int step, bool* ok)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(inputLabel(label));
    dialog.setInputMode(QInputDialog::IntInput);
    // The range is set before the value, so the spin box clamps `value` into it. For example, 0
    // with 1..10 shows 1.
    dialog.setIntRange(minimum, maximum);
    dialog.setIntStep(step);
    dialog.setIntValue(value);
    showLabelsAsWritten(dialog);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (ok)
        *ok = accepted;
    // A cancel returns `value` as passed, unclamped.
    return accepted ? dialog.intValue() : value;
}

int DialogPrompts::execDialog(QDialog* dialog)
{
    // A null dialog shows nothing and reads as rejected.
    return dialog ? dialog->exec() : QDialog::Rejected;
}

QColor DialogPrompts::getColor(QWidget* parent, const QColor& initial, const QString& title)
{
    // The argument order differs here: QColorDialog takes the initial colour first, then the
    // parent, then the title.
    return QColorDialog::getColor(initial, parent, title);
}

bool DialogPrompts::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

std::unique_ptr<Prompts::Progress> DialogPrompts::progress(QWidget* parent, const QString& label,
                                                           const QString& cancelText, int maximum)
{
    // The caller owns the window and ends it by dropping the pointer.
    return std::make_unique<DialogProgress>(parent, label, cancelText, maximum);
}

Prompts& prompts()
{
    std::unique_ptr<Prompts>& current = currentPrompts();
    // DialogPrompts is created on first use, and again after setPrompts(nullptr) emptied the slot.
    if (!current)
        current = std::make_unique<DialogPrompts>();
    return *current;
}

std::unique_ptr<Prompts> setPrompts(std::unique_ptr<Prompts> replacement)
{
    // The old object is moved out before the replacement goes in and is handed back, so a test can
    // reinstall it. A reference from an earlier prompts() call stays valid only while that object
    // is still owned.
    std::unique_ptr<Prompts> old = std::move(currentPrompts());
    currentPrompts() = std::move(replacement);
    return old;
}

} // namespace Tervane3
