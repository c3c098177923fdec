// The highlighted and plain looks of the all-datasets buttons at one width.
#include "app/HighlightLook.h"

#include <QPushButton>
#include <QString>
#include <QVariant>

#include <algorithm>

namespace Tervane3 {

namespace {
// The text and sheets the reserved width was measured for: measuring restyles the button
// twice, so it is done again only when one of them changed.
constexpr const char* measuredForProperty = "tervane3HighlightLookMeasuredFor";
} // namespace

void setHighlightLook(QPushButton* button, bool highlighted, const QString& plainSheet,
                      const QString& highlightedSheet)
{
    if (!button)
        return;
    const QString measuredFor = button->text() + QChar(0x1f) + plainSheet + QChar(0x1f) + highlightedSheet;
    if (button->property(measuredForProperty).toString() != measuredFor) {
        button->setStyleSheet(highlightedSheet);
        const int highlightedWidth = button->sizeHint().width();
        button->setStyleSheet(plainSheet);
        const int plainWidth = button->sizeHint().width();
        button->setMinimumWidth(std::max(highlightedWidth, plainWidth));
        button->setProperty(measuredForProperty, measuredFor);
    }
    const QString& sheet = highlighted ? highlightedSheet : plainSheet;
    if (button->styleSheet() != sheet)
        button->setStyleSheet(sheet);
}

} // namespace Tervane3
