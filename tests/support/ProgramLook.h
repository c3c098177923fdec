// The program's own look for a widget test that measures what a user reads: the style
// sheet's borders and paddings take width. The application object is prepared by the code
// main() prepares it with (look and input guards); the look is put back (no sheet, the
// previous style and palette) when the guard goes, for the tests that follow in the same
// process. The guards stay: the tests' main() installs them anyway.
#pragma once

#include "app/Startup.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace Tervane3::Test {

class ProgramLook
{
public:
    ProgramLook()
        : styleName(QApplication::style()->objectName())
        , palette(QApplication::palette())
    {
        prepareUserInterface(*static_cast<QApplication*>(QCoreApplication::instance()));
    }
    ~ProgramLook()
    {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(styleName));
        QApplication::setPalette(palette);
    }
    ProgramLook(const ProgramLook&) = delete;
    ProgramLook& operator=(const ProgramLook&) = delete;

private:
    QString styleName;
    QPalette palette;
};

} // namespace Tervane3::Test
