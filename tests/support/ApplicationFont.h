// The application's font for a widget test that measures what a user reads, put back when
// the guard goes. The offscreen platform draws in Qt's own default of 12 pt at its 100 dpi
// (17 px), larger than desktops draw by default (9 to 11 pt at 96 dpi: 12 to 15 px); a test
// of a window at a screen's width takes a desktop's size.
#pragma once

#include <QApplication>
#include <QFont>

namespace Tervane3::Test {

class ApplicationFont
{
public:
    explicit ApplicationFont(int pixelSize)
        : previous(QApplication::font())
    {
        QFont font = previous;
        font.setPixelSize(pixelSize);
        QApplication::setFont(font);
    }
    ~ApplicationFont() { QApplication::setFont(previous); }
    ApplicationFont(const ApplicationFont&) = delete;
    ApplicationFont& operator=(const ApplicationFont&) = delete;

private:
    QFont previous;
};

} // namespace Tervane3::Test
