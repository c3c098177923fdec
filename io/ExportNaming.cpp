// The output-name rule of the export of filtered events.
#include "io/ExportNaming.h"

#include "app/DatasetEntry.h"
#include "core/Metadata.h"

#include <QDir>
#include <QFileInfo>

namespace Tervane3 {

// AVI wins over TSV when both flags are set, and .rtdc is the format when neither is set.
ExportFormat exportFormat(const ExportOptions& options)
{
    if (options.avi)
        return ExportFormat::Avi;
    if (options.tsv)
        return ExportFormat::Tsv;
    return ExportFormat::Rtdc;
}

// The file name gets the prefix "TN3export_". For TSV or AVI, a trailing ".rtdc" is also replaced
// by the new suffix. For example, /data/a.rtdc to TSV gives /data/TN3export_a.tsv, then
// TN3export_a_2.tsv, _3 and so on while `exists` reports a name as taken.
QString exportOutputPath(const QString& sourcePath, const ExportOptions& options,
                         const std::function<bool(const QString&)>& exists)
{
    const QFileInfo source(sourcePath);
    const QString folder = options.customDirectory ? QString::fromStdString(options.directory)
                                                   : source.absolutePath();
    QString name = source.fileName();
    const ExportFormat format = exportFormat(options);
    if (format != ExportFormat::Rtdc) {
        // The ".rtdc" suffix is matched in any letter case. Another suffix stays in place, so b.h5
        // becomes TN3export_b.h5.tsv, and numbering goes before ".tsv".
        if (name.endsWith(QLatin1String(".rtdc"), Qt::CaseInsensitive))
            name.chop(5);
        name += format == ExportFormat::Avi ? QLatin1String(".avi") : QLatin1String(".tsv");
    }
    name.prepend(QLatin1String("TN3export_"));
    const QDir dir(folder);
    QString path = dir.filePath(name);
    if (!exists(path))
        return path;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot); // with its dot
    // The loop has no upper bound; it ends only at a name that `exists` rejects.
    for (int n = 2;; ++n) {
        path = dir.filePath(base + QLatin1Char('_') + QString::number(n) + suffix);
        if (!exists(path))
            return path;
    }
}

// This overload checks names against the file system, where a folder with the name counts as taken
// too.
QString exportOutputPath(const QString& sourcePath, const ExportOptions& options)
{
    return exportOutputPath(sourcePath, options,
                            [](const QString& path) { return QFileInfo::exists(path); });
}

std::string changedSampleName(const Metadata& metadata, const QString& displayName)
{
    // The dataset's name is the sample's without spaces at its ends: no renaming.
    const QString sample = trimmedDatasetName(QString::fromStdString(metadata.value("experiment", "sample")));
    // An empty result means the sample name is unchanged.
    return displayName == sample ? std::string() : displayName.toStdString();
}

} // namespace Tervane3
