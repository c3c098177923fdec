// The status line of a load's or an import's report.
#include "mainwindow/ReportLines.h"

#include <QEvent>
#include <QLabel>

namespace Tervane3 {

namespace {

// The status line's text is set from many places; the report's list belongs to the text that
// shows the report. Once another message has taken the line, hovering it shows nothing.
class ReportToolTipGuard : public QObject
{
public:
    explicit ReportToolTipGuard(QLabel* statusLabel) : QObject(statusLabel), label(statusLabel) {}
    QString reportText;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == label && event->type() == QEvent::ToolTip && !label->toolTip().isEmpty()
            && label->text() != reportText) {
            label->setToolTip(QString());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel* label;
};

} // namespace

void showReportInStatusLine(QLabel* label, const QString& lead, const QStringList& lines)
{
    QStringList parts;
    if (!lead.isEmpty())
        parts << lead;
    const bool counted = lines.size() > kReportLinesInStatusLine;
    parts << (counted ? QStringList(lines.mid(0, kReportLinesInStatusLine)) : lines);
    if (counted)
        parts << QStringLiteral("\u2026 and %1 more (all in the tooltip and the log).")
                     .arg(lines.size() - kReportLinesInStatusLine);
    label->setText(parts.join(QLatin1Char(' ')));
    // A tooltip of an earlier report must not outlive it.
    label->setToolTip(counted ? lines.join(QLatin1Char('\n')) : QString());
    ReportToolTipGuard* guard = nullptr;
    for (QObject* child : label->children()) {
        if ((guard = dynamic_cast<ReportToolTipGuard*>(child)))
            break;
    }
    if (!guard) {
        guard = new ReportToolTipGuard(label);
        label->installEventFilter(guard);
    }
    guard->reportText = label->text();
}

} // namespace Tervane3
