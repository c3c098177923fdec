// Session form of the combine plot export settings.
#include "windows/CombineExportSettings.h"

#include "app/SavedStateReader.h"

#include <cmath>

namespace Tervane3 {

// The keys written here are the ones fromJson reads, so a session saved and loaded again restores
// each field; a key renamed on one side only would load that field as its default.
QJsonObject CombineExportSettings::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("tickLabelSize"), tickLabelSize);
    object.insert(QStringLiteral("axisLabelSize"), axisLabelSize);
    object.insert(QStringLiteral("showTitle"), showTitle);
    object.insert(QStringLiteral("titleSize"), titleSize);
    object.insert(QStringLiteral("titleBold"), titleBold);
    object.insert(QStringLiteral("titleUseColor"), titleUseColor);
    object.insert(QStringLiteral("plotWidthMm"), plotWidthMm);
    object.insert(QStringLiteral("plotHeightMm"), plotHeightMm);
    object.insert(QStringLiteral("pointSize"), pointSize);
    object.insert(QStringLiteral("axisLineWidth"), axisLineWidth);
    object.insert(QStringLiteral("showGrid"), showGrid);
    object.insert(QStringLiteral("showRightTopAxes"), showRightTopAxes);
    object.insert(QStringLiteral("uniformColor"), uniformColor.name());
    return object;
}

CombineExportSettings CombineExportSettings::fromJson(const QJsonObject& object, const CombineExportSettings& current,
                                                     SavedStateReader& read)
{
    // A default-built struct supplies the fallback of every field except the colour, which falls
    // back to `current` instead.
    const CombineExportSettings defaults;
    // The suffix ends each note the reader records, so a message names the export settings as the
    // place of the odd value.
    const QString of = QStringLiteral(" of the export settings");
    CombineExportSettings s;
    s.tickLabelSize = read.whole(object, "tickLabelSize", defaults.tickLabelSize, 4, 24, of);
    s.axisLabelSize = read.whole(object, "axisLabelSize", defaults.axisLabelSize, 4, 24, of);
    s.showTitle = read.boolean(object, "showTitle", defaults.showTitle, of);
    s.titleSize = read.whole(object, "titleSize", defaults.titleSize, 4, 24, of);
    s.titleBold = read.boolean(object, "titleBold", defaults.titleBold, of);
    s.titleUseColor = read.boolean(object, "titleUseColor", defaults.titleUseColor, of);
    // The size boxes hold whole millimetres.
    const NumberBoxShape millimetres{50.0, 600.0, 0};
    s.plotWidthMm = read.boxNumber(object, "plotWidthMm", defaults.plotWidthMm, millimetres, of);
    s.plotHeightMm = read.boxNumber(object, "plotHeightMm", defaults.plotHeightMm, millimetres, of);
    s.pointSize = read.whole(object, "pointSize", defaults.pointSize, 1, 20, of);
    // The box steps by halves.
    s.axisLineWidth = read.boxNumber(object, "axisLineWidth", defaults.axisLineWidth, {0.5, 5.0, 1, 1.0, 0.5}, of);
    s.showGrid = read.boolean(object, "showGrid", defaults.showGrid, of);
    s.showRightTopAxes = read.boolean(object, "showRightTopAxes", defaults.showRightTopAxes, of);
    // An empty name keeps the current colour, as the format says.
    s.uniformColor = object.value(QStringLiteral("uniformColor")) == QJsonValue(QString())
                         ? current.uniformColor
                         : read.colour(object, "uniformColor", current.uniformColor, of);
    return s;
}

// Built once, on the first call, and kept for the program's life, so callers may hold the returned
// reference; the order here is the combo's item order.
const std::vector<UniformColorChoice>& uniformColorChoices()
{
    static const std::vector<UniformColorChoice> choices = {
        {QStringLiteral("Black"), QColor(Qt::black)},      {QStringLiteral("Gray"), QColor(Qt::darkGray)},
        {QStringLiteral("Blue"), QColor(Qt::blue)},        {QStringLiteral("Red"), QColor(Qt::red)},
        {QStringLiteral("Green"), QColor(Qt::darkGreen)},  {QStringLiteral("Purple"), QColor(Qt::darkMagenta)},
    };
    return choices;
}

} // namespace Tervane3
