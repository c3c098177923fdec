// The dataset label of the list and the tree.
#include "mainwindow/DatasetLabel.h"

#include "core/RTDCReader.h"
#include "app/DatasetEntry.h"
#include "app/WindowHelpers.h"

#include <QStringList>

namespace Tervane3 {

QString datasetLabel(const DatasetEntry* entry)
{
    if (!entry)
        return QString();
    const Metadata& metadata = entry->metadata;
    QStringList parts;

    // Rounded from the stored value, not from its six-decimal text.
    if (const auto flowRate = metadata.number("setup", "flow rate", MetadataText::WholeNumber))
        parts << QStringLiteral("%1 µL/s").arg(QString::number(*flowRate, 'g', 4));
    const auto region = metadata.setup.find("chip region");
    if (region != metadata.setup.end() && region->second == "reservoir")
        parts << QStringLiteral("Reservoir");
    const auto runIndex = metadata.experiment.find("run index");
    if (runIndex != metadata.experiment.end())
        parts << QLatin1Char('#') + nameAsRichText(QString::fromStdString(runIndex->second));
    const quint64 events = entry->reader ? entry->reader->eventCount() : 0;
    parts << QStringLiteral("%1 events").arg(events);

    // Both placeholders in one pass: a "%1" inside the name must stay text.
    return QStringLiteral("<b>%1</b> (%2)").arg(nameAsRichText(entry->displayName), parts.join(QStringLiteral(", ")));
}

} // namespace Tervane3
