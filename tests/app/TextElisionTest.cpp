// Elision that never cuts a number: a text is whole, or its start (its end) with "…", and
// the cut moves off any number it would split.
#include "app/TextElision.h"
#include "support/ShownTexts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStringList>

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

TEST(TextElisionTest, FirstDifferencesAreWhereEachTextLeavesItsNearestSibling)
{
    const QStringList texts = {QStringLiteral("Synthetic blood sample (seed 42)"),
                               QStringLiteral("Synthetic blood sample (seed 7)"), QStringLiteral("HL60 control"),
                               QStringLiteral("HL60 control"), QStringLiteral("HL60"), QStringLiteral("Alone")};
    // Equal texts and a text that begins another differ nowhere inside them.
    EXPECT_EQ(firstDifferences(texts), (std::vector<int>{29, 29, 12, 12, 4, 0}));
    EXPECT_EQ(firstDifference(texts[0], texts), 29);
    EXPECT_EQ(firstDifference(QStringLiteral("Zebra"), texts), 0);
}

// Catches names that begin alike shortened to the same text ("Synthetic blood sample (seed …"
// for the seeds 42 and 7): a text too long keeps the word or number where it differs from its
// siblings, never splits a number, and fits its room. Rooms are counted in characters here.
TEST(TextElisionTest, AShortenedNameKeepsWhatTellsItApart)
{
    const QString trial = QStringLiteral("Synthetic blood sample (seed 42) (0.16 µL/s, #1, 10000 events)");
    const QString other = QStringLiteral("Synthetic blood sample (seed 7) (0.16 µL/s, #1, 1000000 events)");
    const struct
    {
        const char* name;
        QString text;
        QString sibling;
        int room;
        QString kept; // must show; empty: the start, as an end cut shows it
    } cases[] = {
        {"the seed in a narrow list", trial, other, 24, QStringLiteral("seed 42")},
        {"the other seed", other, trial, 24, QStringLiteral("seed 7")},
        {"room for the end too", trial, other, 50, QStringLiteral("seed 42) (0.16")},
        {"hardly room for the seed", trial, other, 10, QStringLiteral("seed 42")},
        {"a difference at the start", QStringLiteral("Alpha control of the day"), QStringLiteral("Beta control of the day"), 12, QString()},
        {"an equal sibling", trial, trial, 20, QString()},
        {"a run number", QStringLiteral("HL60 control, run 3 of 5, afternoon"), QStringLiteral("HL60 control, run 12 of 5, afternoon"), 20, QStringLiteral("run 3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int differsAt = firstDifference(c.text, {c.text, c.sibling});
        const auto fits = [&](const KeptParts& parts) { return shortenedTo(c.text, parts).size() <= c.room; };
        const QString shown = shortenedTo(c.text, keepDifference(c.text, differsAt, fits));
        EXPECT_LE(shown.size(), c.room) << shown.toStdString();
        EXPECT_TRUE(shown.contains(kEllipsis)) << shown.toStdString();
        EXPECT_FALSE(Tervane3::Test::elidedInsideNumber(shown, c.text)) << shown.toStdString();
        if (c.kept.isEmpty()) {
            EXPECT_EQ(shown, elideOutsideNumbers(c.text, [&](const QString& t) { return t.size() <= c.room; }));
        } else {
            EXPECT_TRUE(shown.contains(c.kept)) << shown.toStdString();
        }
    }
    // Whole where it fits.
    EXPECT_EQ(elideKeepingDifference(trial, 29, QFontMetrics(QApplication::font()), 100000), trial);
}

} // namespace
