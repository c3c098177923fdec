// A label that shows an image at its aspect ratio: the export preview of the combine plot
// window. It asks layouts for its height by its width, but a grid cell in a scroll area may
// give it any shape, so the image is drawn at its ratio, centred, into whatever it is given.
#pragma once

#include <QLabel>

namespace Tervane3 {

class AspectRatioLabel : public QLabel
{
    Q_OBJECT

public:
    // ratio: width / height of the image (a ratio <= 0 counts as 1).
    explicit AspectRatioLabel(double ratio, QWidget* parent = nullptr);
    ~AspectRatioLabel() override;

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override;

    double ratio() const { return aspect; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the image is drawn: the largest rectangle of the ratio in the label, centred.
    QRect pictureRect() const;

    double aspect = 1.0;
};

} // namespace Tervane3
