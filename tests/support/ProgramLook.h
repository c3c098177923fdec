// The program's own look for a widget test that measures what a user reads: the style
// sheet's borders and paddings take width. Put back (no sheet, the previous style and
// palette) when the guard goes, for the tests that follow in the same process.
#pragma once

#include "app/AppStyle.h"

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
        AppStyle::apply(*static_cast<QApplication*>(QCoreApplication::instance()));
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
