// A number typed into an entry is read as written, or refused with a visible reason naming
// what the entry takes while the entry keeps its value; nothing typed is dropped or added,
// and nothing is judged before the edit ends. One table of typed texts over the kinds of
// entry in the program's windows (whole numbers, decimals, a prefix or suffix, a special
// text, a table cell), typed as a user types: a click into the entry, keys as the window
// system delivers them to the focus, Enter; then Tab to leave.
#include "ProgramWindows.h"

#include "app/NumberEntryGuard.h"
#include "filters/FilterDockWidget.h"
#include "filters/FilterRuleWidget.h"

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolTip>

#include <optional>
#include <ostream>
#include <string>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

enum class Entry
{
    EventBox,       // whole numbers from 0 (main window)
    FilterBound,    // decimals, negative numbers too (a rule row of the filter panel)
    Viscosity,      // decimals with a suffix (the modulus page)
    Temperature,    // one decimal with a suffix (the modulus page)
    Percentile,     // one decimal with a suffix (the summary export dialog)
    GalleryMargin,  // whole numbers with a suffix (the gallery)
    GalleryHigh,    // whole numbers, the manual contrast's "hi"
    GalleryLow,     // whole numbers, the manual contrast's "lo"
    Alpha,          // three decimals (the statistics window)
    ArraySize,      // whole numbers with a special text "auto" (the combine window)
    CrosstalkCell,  // a cell of the spillover matrix
};

struct Case
{
    const char* name;
    Entry entry;
    std::string typed;
    std::optional<double> taken; // none: refused
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kLongNumber(400, '7');

const Case kCases[] = {
    {"EventPlain", Entry::EventBox, "7", 7.0},
    {"EventExponent", Entry::EventBox, "2e1", 20.0},
    {"EventComma", Entry::EventBox, "1,5", std::nullopt},
    {"EventDoubleMinus", Entry::EventBox, "--3", std::nullopt},
    {"EventNegative", Entry::EventBox, "-5", std::nullopt},
    {"EventHugeNegative", Entry::EventBox, "-1e9", std::nullopt},
    {"EventBeyondTheLast", Entry::EventBox, "5000", std::nullopt},
    {"EventNaN", Entry::EventBox, "NaN", std::nullopt},
    {"EventEmpty", Entry::EventBox, "", std::nullopt},
    {"EventLongNumber", Entry::EventBox, kLongNumber, std::nullopt},
    {"BoundNegativeExponent", Entry::FilterBound, "-1e9", -1e9},
    {"BoundCapitalE", Entry::FilterBound, "2.5E1", 25.0},
    {"BoundComma", Entry::FilterBound, "1,5", std::nullopt},
    {"BoundDoubleMinus", Entry::FilterBound, "--3", std::nullopt},
    {"BoundInfinity", Entry::FilterBound, "inf", std::nullopt},
    {"BoundUnfinishedExponent", Entry::FilterBound, "1e", std::nullopt},
    {"BoundEmpty", Entry::FilterBound, "", std::nullopt},
    {"ViscosityPlain", Entry::Viscosity, "1.5", 1.5},
    {"ViscosityExponent", Entry::Viscosity, "2e-3", 0.002},
    {"ViscosityComma", Entry::Viscosity, "1,5", std::nullopt},
    {"ViscosityDoubleMinus", Entry::Viscosity, "--3", std::nullopt},
    {"ViscosityMoreDecimalsThanKept", Entry::Viscosity, "1e-4", std::nullopt},
    {"TemperatureExponent", Entry::Temperature, "2.5e1", 25.0},
    {"TemperatureBeyondRange", Entry::Temperature, "51", std::nullopt},
    {"TemperatureInfinity", Entry::Temperature, "inf", std::nullopt},
    {"PercentileExponent", Entry::Percentile, "9.25e1", 92.5},
    {"PercentileComma", Entry::Percentile, "1,5", std::nullopt},
    {"PercentileNaN", Entry::Percentile, "NaN", std::nullopt},
    {"MarginExponent", Entry::GalleryMargin, "1e1", 10.0},
    {"MarginNegative", Entry::GalleryMargin, "-5", std::nullopt},
    {"HighOverItself", Entry::GalleryHigh, "90", 90.0},
    {"HighFraction", Entry::GalleryHigh, "1.5", std::nullopt},
    {"LowPlain", Entry::GalleryLow, "60", 60.0},
    {"LowComma", Entry::GalleryLow, "6,0", std::nullopt},
    {"AlphaExponent", Entry::Alpha, "5e-3", 0.005},
    {"AlphaComma", Entry::Alpha, "0,01", std::nullopt},
    {"AlphaMoreDecimalsThanKept", Entry::Alpha, "0.0125", std::nullopt},
    {"ArrayAuto", Entry::ArraySize, "auto", 0.0},
    {"ArrayPlain", Entry::ArraySize, "7", 7.0},
    {"ArrayFraction", Entry::ArraySize, "1.5e0", std::nullopt},
    {"CellPlain", Entry::CrosstalkCell, "0.05", 0.05},
    {"CellExponent", Entry::CrosstalkCell, "-2.5e-2", -0.025},
    {"CellBeyondAnyNumber", Entry::CrosstalkCell, "1e400", std::nullopt},
    {"CellComma", Entry::CrosstalkCell, "0,1", std::nullopt},
    {"CellEmpty", Entry::CrosstalkCell, "", std::nullopt},
};

double valueOf(const QAbstractSpinBox* box)
{
    if (const auto* spin = qobject_cast<const QSpinBox*>(box))
        return spin->value();
    return qobject_cast<const QDoubleSpinBox*>(box)->value();
}

QString prefixOf(const QAbstractSpinBox* box)
{
    if (const auto* spin = qobject_cast<const QSpinBox*>(box))
        return spin->prefix();
    return qobject_cast<const QDoubleSpinBox*>(box)->prefix();
}

QString suffixOf(const QAbstractSpinBox* box)
{
    if (const auto* spin = qobject_cast<const QSpinBox*>(box))
        return spin->suffix();
    return qobject_cast<const QDoubleSpinBox*>(box)->suffix();
}

class NumberEntryGuardTest : public ::testing::TestWithParam<Case>
{
protected:
    static void SetUpTestSuite() { windows = new ProgramWindows; }
    static void TearDownTestSuite()
    {
        delete windows;
        windows = nullptr;
    }

    // The spin box of the entry, shown in its active window at a known value.
    QAbstractSpinBox* box(Entry entry)
    {
        ProgramWindows& p = *windows;
        switch (entry) {
        case Entry::EventBox: {
            ProgramWindows::activate(&p.main);
            QSpinBox* spin = Access::eventSpin(p.main);
            spin->setValue(3);
            return spin;
        }
        case Entry::FilterBound: {
            ProgramWindows::activate(&p.main);
            p.raiseDockOf("featureCombo");
            for (auto* row : Access::filterPanel(p.main)->findChildren<FilterRuleWidget*>()) {
                if (row->rule().featureName == "area_um") {
                    auto* spin = row->findChild<QDoubleSpinBox*>(QStringLiteral("minSpin"));
                    spin->setValue(12);
                    bringIntoView(spin);
                    return spin;
                }
            }
            return nullptr;
        }
        case Entry::Viscosity:
        case Entry::Temperature: {
            ProgramWindows::activate(&p.main);
            p.showCalculationPage(QStringLiteral("Young"));
            p.calculations()->findChild<QRadioButton*>(QStringLiteral("manualTemperatureRadio"))->click();
            auto* spin = p.calculations()->findChild<QDoubleSpinBox*>(
                entry == Entry::Viscosity ? QStringLiteral("viscositySpin") : QStringLiteral("temperatureSpin"));
            spin->setValue(entry == Entry::Viscosity ? 1.0 : 23.0);
            return spin;
        }
        case Entry::Percentile: {
            StatSummaryExportDialog* dialog = p.summaryDialog();
            ProgramWindows::activate(dialog);
            auto* spin = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("percentileSpin"));
            spin->setValue(95.0);
            return spin;
        }
        case Entry::GalleryMargin:
        case Entry::GalleryLow:
        case Entry::GalleryHigh: {
            ImageGalleryWindow* gallery = p.gallery();
            ProgramWindows::activate(gallery);
            gallery->findChild<QSpinBox*>(QStringLiteral("galleryLowSpin"))->setValue(50);
            gallery->findChild<QSpinBox*>(QStringLiteral("galleryHighSpin"))->setValue(90);
            auto* spin = gallery->findChild<QSpinBox*>(entry == Entry::GalleryMargin ? QStringLiteral("galleryMarginSpin")
                                                       : entry == Entry::GalleryLow  ? QStringLiteral("galleryLowSpin")
                                                                                     : QStringLiteral("galleryHighSpin"));
            if (entry == Entry::GalleryMargin)
                spin->setValue(5);
            return spin;
        }
        case Entry::ArraySize: {
            CombinePlotWindow* combine = p.combine();
            combine->findChild<QCheckBox*>(QStringLiteral("manualArrayCheck"))->setChecked(true);
            ProgramWindows::activate(combine);
            auto* spin = combine->findChild<QSpinBox*>(QStringLiteral("colsSpin"));
            spin->setValue(3);
            return spin;
        }
        case Entry::Alpha: {
            StatisticalEvalWindow* statistics = p.statistics();
            ProgramWindows::activate(statistics);
            auto* spin = statistics->findChild<QDoubleSpinBox*>(QStringLiteral("alphaSpin"));
            spin->setValue(0.05);
            return spin;
        }
        case Entry::CrosstalkCell:
            return nullptr;
        }
        return nullptr;
    }

    // What the refusal's tooltip must say, and that it fits on the screen.
    static void expectReason(const QString& reason)
    {
        ASSERT_TRUE(QToolTip::isVisible()) << "no reason shown";
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_EQ(QToolTip::text().toStdString(), reason.toStdString());
        const QFontMetrics metrics(QToolTip::font());
        const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
        for (const QString& line : QToolTip::text().split(QLatin1Char('\n')))
            EXPECT_LT(metrics.horizontalAdvance(line), screenWidth) << "a line of the reason runs off the screen";
    }

    static ProgramWindows* windows;
};

ProgramWindows* NumberEntryGuardTest::windows = nullptr;

TEST_P(NumberEntryGuardTest, TypedNumberIsReadAsWrittenOrRefusedWithItsReason)
{
    // Regression: "1,5" became 15 and "--3" became 3, "-1e9" in the event box became event
    // 19,999, the gallery's hi box corrected each keystroke, "1e400" in a matrix cell went back
    // silently: every keystroke a box could not take was dropped or read as another number.
    const Case& c = GetParam();
    const QString typed = QString::fromStdString(c.typed);
    QToolTip::hideText();
    ProgramWindows& p = *windows;

    if (c.entry == Entry::CrosstalkCell) {
        ProgramWindows::activate(&p.main);
        p.showCalculationPage(QStringLiteral("Crosstalk"));
        auto* table = p.calculations()->findChild<QTableWidget*>(QStringLiteral("crosstalkTable"));
        ASSERT_EQ(table->rowCount(), 2);
        table->item(0, 1)->setText(QStringLiteral("0.0"));
        clickOn(table->viewport(), table->visualRect(table->model()->index(0, 1)).center());
        pressKey(table, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr) << "no cell editor";
        pressKey(table, Qt::Key_A, Qt::ControlModifier);
        pressKey(table, Qt::Key_Backspace);
        typeText(table, typed);
        EXPECT_EQ(editor->text(), typed) << "a typed character was dropped or added";
        pressKey(table, Qt::Key_Return);
        if (c.taken) {
            EXPECT_EQ(table->item(0, 1)->text(), typed);
            EXPECT_DOUBLE_EQ(p.calculations()->crosstalkMatrix()(0, 1), *c.taken);
            return;
        }
        // Refused: the editor stays open with the text to be corrected, the cell keeps its value.
        ASSERT_EQ(QApplication::focusWidget(), editor);
        EXPECT_EQ(editor->text(), typed);
        const QString reason = NumberEntryGuard::refusalText(editor, typed);
        expectReason(reason);
        EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("0.0"));
        QToolTip::hideText();
        pressKey(table, Qt::Key_Tab);
        EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("0.0"));
        EXPECT_DOUBLE_EQ(p.calculations()->crosstalkMatrix()(0, 1), 0.0);
        waitUntil([] { return QToolTip::isVisible(); }, 5000);
        expectReason(reason);
        return;
    }

    QAbstractSpinBox* entry = box(c.entry);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    ASSERT_FALSE(entry->isReadOnly());
    const double before = valueOf(entry);
    const int lowBefore = p.gallery()->findChild<QSpinBox*>(QStringLiteral("galleryLowSpin"))->value();
    const int highBefore = p.gallery()->findChild<QSpinBox*>(QStringLiteral("galleryHighSpin"))->value();
    QSignalSpy changes(entry, SIGNAL(editingFinished()));
    const auto valueChanges = [entry] {
        if (auto* spin = qobject_cast<QSpinBox*>(entry))
            return std::make_unique<QSignalSpy>(spin, QOverload<int>::of(&QSpinBox::valueChanged));
        return std::make_unique<QSignalSpy>(qobject_cast<QDoubleSpinBox*>(entry),
                                            QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    }();

    clickOn(entry, QPoint(entry->width() / 4, entry->height() / 2));
    ASSERT_TRUE(entry->hasFocus());
    // As a user empties a box: select all (the number between prefix and suffix), delete.
    pressKey(entry, Qt::Key_A, Qt::ControlModifier);
    pressKey(entry, Qt::Key_Backspace);
    typeText(entry, typed);
    const QString shown = prefixOf(entry) + typed + suffixOf(entry);
    // Nothing dropped or added, and nothing judged while typing.
    EXPECT_EQ(entry->text(), shown) << "a typed character was dropped or added";
    EXPECT_EQ(valueChanges->count(), 0) << "the value changed before the edit ended";
    EXPECT_EQ(valueOf(entry), before);
    if (c.entry == Entry::GalleryHigh || c.entry == Entry::GalleryLow) {
        // The other limit is not corrected for a half-typed number ("9" of "90").
        EXPECT_EQ(p.gallery()->findChild<QSpinBox*>(QStringLiteral("galleryLowSpin"))->value(), lowBefore);
        EXPECT_EQ(p.gallery()->findChild<QSpinBox*>(QStringLiteral("galleryHighSpin"))->value(), highBefore);
    }
    pressKey(entry, Qt::Key_Return);

    if (c.taken) {
        EXPECT_DOUBLE_EQ(valueOf(entry), *c.taken);
        EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
        switch (c.entry) {
        case Entry::EventBox:
            EXPECT_EQ(Access::entry(p.main, 0).currentEventIndex, static_cast<int>(*c.taken));
            break;
        case Entry::FilterBound: {
            bool found = false;
            for (const FilterRule& rule : Access::entry(p.main, 0).filter.rules)
                found = found || (rule.featureName == "area_um" && rule.minValue == *c.taken);
            EXPECT_TRUE(found) << "the rule did not get the typed bound";
            break;
        }
        case Entry::GalleryHigh:
            EXPECT_EQ(p.gallery()->findChild<QSpinBox*>(QStringLiteral("galleryLowSpin"))->value(), lowBefore);
            break;
        default:
            break;
        }
        return;
    }
    // Refused: the value stays, the text stays to be corrected, the reason is shown at the box.
    EXPECT_EQ(valueOf(entry), before);
    EXPECT_EQ(valueChanges->count(), 0);
    EXPECT_TRUE(entry->hasFocus()) << "Enter was taken as accepting the window";
    EXPECT_EQ(entry->text(), shown);
    const QString reason = NumberEntryGuard::refusalText(entry, typed);
    expectReason(reason);
    if (c.entry == Entry::EventBox) {
        EXPECT_EQ(Access::entry(p.main, 0).currentEventIndex, static_cast<int>(before));
    }
    // Leaving the box keeps the value, shows it again and the reason once more.
    QToolTip::hideText();
    pressKey(entry, Qt::Key_Tab);
    EXPECT_FALSE(entry->hasFocus());
    EXPECT_EQ(valueOf(entry), before);
    EXPECT_EQ(valueChanges->count(), 0);
    EXPECT_NE(entry->text(), shown);
    waitUntil([] { return QToolTip::isVisible(); }, 5000);
    expectReason(reason);
}

INSTANTIATE_TEST_SUITE_P(Entries, NumberEntryGuardTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(NumberEntryReasonTest, AReasonNamesWhatTheBoxTakesAndQuotesALongTextShortened)
{
    // Catches a reason that names no rule, and one whose quoted digits push it off the screen.
    prepareApplicationAsMainDoes();
    QDoubleSpinBox decimals;
    decimals.setRange(0.0, 100.0);
    decimals.setDecimals(1);
    decimals.setSuffix(QStringLiteral("%"));
    QSpinBox whole;
    whole.setRange(0, 39);
    const struct
    {
        const QWidget* entry;
        QString typed;
        QString reason;
    } cases[] = {
        {&decimals, QStringLiteral("1,5"),
         QStringLiteral("\"1,5\" was not taken: a decimal point is needed, not a comma.\nThis box takes numbers from 0 "
                        "to 100 with at most 1 decimal.\nWrite a decimal point (1.5); an exponent may follow (2e-3).")},
        {&whole, QStringLiteral("-5"),
         QStringLiteral("\"-5\" was not taken: it lies beyond the range.\nThis box takes whole numbers from 0 to 39.")},
        {&whole, QString(400, QLatin1Char('7')),
         QStringLiteral("\"7777777777\u20267777777777\" (400 characters) was not taken: it lies beyond the range.\n"
                        "This box takes whole numbers from 0 to 39.")},
        {&whole, QString(), QStringLiteral("An empty entry was not taken.\nThis box takes whole numbers from 0 to 39.")},
        {&decimals, QStringLiteral("50%"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(NumberEntryGuard::refusalText(c.entry, c.typed), c.reason);
    }
}

} // namespace
