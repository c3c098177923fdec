// The status line of a load's or an import's report.
#include "mainwindow/ReportLines.h"

#include <QLabel>

namespace Tervane3 {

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
}

} // namespace Tervane3
