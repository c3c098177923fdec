// The status line of a report that names what a load or an import replaced or left out.
#pragma once

#include <QString>
#include <QStringList>

class QLabel;

namespace Tervane3 {

// Report lines the status line shows before it counts the rest.
constexpr int kReportLinesInStatusLine = 5;

// Shows `lead` (a calculation's result; empty for none) followed by the report's lines, one
// after the other. A report longer than kReportLinesInStatusLine lines shows its first ones
// and counts the rest ("… and 12 more (all in the tooltip and the log)."); the label's
// tooltip then lists every line, one per line. The callers log each line.
void showReportInStatusLine(QLabel* label, const QString& lead, const QStringList& lines);

} // namespace Tervane3
