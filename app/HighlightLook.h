// The look of a button that is highlighted while other datasets differ (bold text in a
// coloured border) and plain otherwise.
#pragma once

class QPushButton;
class QString;

namespace Tervane3 {

// Gives the button the highlighted or the plain style sheet. The button stays as wide as the
// wider of the two looks of its present text: sized by its present look, it widened its row
// or column whenever the highlight came on, and the main window took the width from the
// Datasets dock and left it with the central column or the Filters dock afterwards.
void setHighlightLook(QPushButton* button, bool highlighted, const QString& plainSheet,
                      const QString& highlightedSheet);

} // namespace Tervane3
