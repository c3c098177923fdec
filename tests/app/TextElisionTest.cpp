// Elision that never cuts a number: a text is whole, or its start (its end) with "…", and
// the cut moves off any number it would split.
#include "app/TextElision.h"

#include <QApplication>
#include <QFontMetrics>

#include <gtest/gtest.h>

using namespace Tervane3;

namespace {

const QString kEllipsis(QChar(0x2026));

TEST(TextElisionTest, NumbersAreToldFromOtherTexts)
{
    const struct {
        const char* text;
        bool number;
    } cases[] = {
        {"1000000", true},       {"-1.23457e-05", true},  {"40.46 ± 3.05", true}, {"12.5%", true},
        {"nan", true},           {"-inf", true},          {" 0.02857 ", true},    {"n/a", false},
        {"ns", false},           {"Mann-Whitney U", false}, {"FL-1", false},      {"", false},
        {"e", false},            {"(omnibus)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isNumberText(QString::fromUtf8(c.text)), c.number);
    }
}

TEST(TextElisionTest, TheCutNeverSplitsANumber)
{
    const QFontMetrics metrics(QApplication::font());
    // Each case gives the room of Qt's own elision to a given start (or end) of the text and
    // what stays when no number may be split.
    const struct {
        const char* name;
        const char* text;
        const char* qtKeeps; // Qt's elision keeps this (before or after "…")
        Qt::TextElideMode mode;
        const char* kept;
    } cases[] = {
        {"a cut between words stays", "Median frame background brightness [a.u.]", "Median frame ", Qt::ElideRight,
         "Median frame "},
        {"a cut inside the threshold goes before it", "Sig. (α*=0.01667)", "Sig. (α*=0.01", Qt::ElideRight,
         "Sig. (α*="},
        {"a cut inside an exponent goes before the number", "1.28e+05 ± 1e+03", "1.28e+05 ± 1e", Qt::ElideRight,
         "1.28e+05 ± "},
        {"a cut after the channel number stays", "FL-1 distance between two first peaks [µs]", "FL-1 ",
         Qt::ElideRight, "FL-1 "},
        {"a cut inside the channel number takes it away", "FL-12 distance", "FL-1", Qt::ElideRight, "FL"},
        {"a number that is all the text goes whole", "-0.000117284", "-0.0001", Qt::ElideRight, ""},
        {"the end is kept after the number it cuts", "1.28e+05 ± 1e+03", "5 ± 1e+03", Qt::ElideLeft, " ± 1e+03"},
        {"the end is kept as it is between words", "Median frame background brightness [a.u.]",
         "brightness [a.u.]", Qt::ElideLeft, "brightness [a.u.]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        const QString qtKeeps = QString::fromUtf8(c.qtKeeps);
        const QString expected = c.mode == Qt::ElideLeft ? kEllipsis + QString::fromUtf8(c.kept)
                                                         : QString::fromUtf8(c.kept) + kEllipsis;
        // Room for what Qt keeps and half the next character.
        const QChar next = c.mode == Qt::ElideLeft ? text.at(text.size() - qtKeeps.size() - 1) : text.at(qtKeeps.size());
        const int room = metrics.horizontalAdvance(c.mode == Qt::ElideLeft ? kEllipsis + qtKeeps : qtKeeps + kEllipsis)
                         + metrics.horizontalAdvance(next) / 2;
        ASSERT_EQ(metrics.elidedText(text, c.mode, room), c.mode == Qt::ElideLeft ? kEllipsis + qtKeeps : qtKeeps + kEllipsis);
        const QString shown = elideOutsideNumbers(text, metrics, room, c.mode);
        EXPECT_EQ(shown, expected);
        EXPECT_LE(metrics.horizontalAdvance(shown), room);
    }
}

TEST(TextElisionTest, AWholeTextOrNothingWhenThereIsNoRoomForTheMark)
{
    const QFontMetrics metrics(QApplication::font());
    const QString number = QStringLiteral("1000000");
    EXPECT_EQ(elideOutsideNumbers(number, metrics, metrics.horizontalAdvance(number)), number);
    // Qt hands back a text of one character as it is, however narrow the room.
    EXPECT_EQ(elideOutsideNumbers(QStringLiteral("3"), metrics, 0), QString());
    EXPECT_EQ(elideOutsideNumbers(QStringLiteral("Median"), metrics, metrics.horizontalAdvance(kEllipsis) - 1),
              QString());
    EXPECT_EQ(elideOutsideNumbers(QStringLiteral("1.5 and more"), metrics, metrics.horizontalAdvance(kEllipsis)),
              kEllipsis);
}

} // namespace
