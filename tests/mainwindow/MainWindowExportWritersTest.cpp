// Every writer of the main window's Export menu (.rtdc, TSV, AVI, statistical summary, plot)
// run from its menu entry on one measurement that holds all three things an export can get
// wrong: attributes on every level (the root, /events, columns, the image and mask stacks, the
// trace group and a trace, one of them a reference no file but the source can hold), values
// the measurement never wrote (four of a column, one image), and an output name that exists
// already. Each file is checked against the source (our reader and plain HDF5 calls, the
// table's cells, the video's frames) and each end box or status line against what happened.
#include "MainWindowTestAccess.h"

#include "../io/ExportTestSupport.h"
#include "core/RTDCReader.h"
#include "io/ExportDialog.h"
#include "io/StatSummaryExportDialog.h"
#include "support/RuleBuilders.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// The source holds 12 events of 4 by 8 pixels. areaOf gives 10 plus the event, and SetUp's rule
// keeps areas 11 to 20, so event 0 (area 10) and event 11 (area 21) fall out. That is why row r of
// every export is event r + 1.
constexpr hsize_t kEvents = 12;
constexpr hsize_t kHeight = 4;
constexpr hsize_t kWidth = 8;
// The filter passes events 1 to 10: the file's rows 0 to 9.
const std::vector<int> kPassing = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// Of them, the measurement never wrote the deformation of events 4 to 7 (rows 3 to 6) and the
// image of event 10 (row 9); the brightness of event 3 (row 2) is a measured not-a-number.
const RowRanges kDeformNever = {RowRange{3, 7}};
// A range runs from its first row to one past its last. writeSource leaves the deformation of
// events 4 to 7 unwritten, which are rows 3 to 6 after the filter, so {3, 7}. The unwritten image
// of event 10 is row 9, so {9, 10}.
const RowRanges kImageNever = {RowRange{9, 10}};

// Each value is computed from the event number, so a check can recompute what the source holds for
// any row from kPassing alone.
double areaOf(int e)
{
    return 10.0 + e;
}
// Rises with the event: event 3 gives 0.04 and event 8 gives 0.09, the two values the summary's
// median check uses.
double deformOf(int e)
{
    return 0.01 * (e + 1);
}
// Event 3's not-a-number was written, unlike the deformation's unwritten rows, so every writer
// must keep the two cases apart.
double brightOf(int e)
{
    return e == 3 ? std::numeric_limits<double>::quiet_NaN() : 100.0 + e;
}
// Event e's pixels span 20 + 13e to 26 + 13e. These ranges never overlap between events and stay
// below 256 for all 12 events (event 11 reaches 169), so a frame matched against the wrong event
// fails. For example, event 1, pixel 5 is 38.
std::uint8_t pixelOf(int e, hsize_t i)
{
    return static_cast<std::uint8_t>(20 + e * 13 + i % 7);
}

// Every object below the root that carries attributes, and what the export cannot write
// again (an object reference).
const std::vector<std::string> kPlaces = {"/events",       "/events/area_um", "/events/deform", "/events/bright_avg",
                                          "/events/image", "/events/mask",    "/events/trace",  "/events/trace/fl1_raw"};
// The exact line the .rtdc and TSV end boxes must list under their metadata heading for the
// reference attribute on /events.
const QString kReferenceNotice = QStringLiteral("/events: attribute 'ref': an object reference, which points into the "
                                                "source file");

// Builds full 12-event arrays, then gives addPartlyWritten the ranges to write: deformation for
// events 0 to 3 and 8 to 11, images for 0 to 9 and 11, each with its own fill value. The mask and
// trace are written whole, and the root and every entry of kPlaces get at least one attribute, as
// the attributes check asserts.
void writeSource(const std::string& path)
{
    RtdcFixture f(path);
    std::vector<double> area;
    std::vector<double> deform;
    std::vector<double> bright;
    std::vector<std::uint8_t> pixels;
    for (hsize_t e = 0; e < kEvents; ++e) {
        area.push_back(areaOf(static_cast<int>(e)));
        deform.push_back(deformOf(static_cast<int>(e)));
        bright.push_back(brightOf(static_cast<int>(e)));
        // The pixel buffer is event-major, height times width bytes per event, matching the
        // {kEvents, kHeight, kWidth} shape of the image dataset.
        for (hsize_t i = 0; i < kHeight * kWidth; ++i)
            pixels.push_back(pixelOf(static_cast<int>(e), i));
    }
    f.addColumn("area_um", area);
    f.addColumn("bright_avg", bright);
    const double fill = 7.0;
    f.addPartlyWritten("/events/deform", H5::PredType::IEEE_F64LE, {kEvents}, 2, {{0, 4}, {8, kEvents}},
                       H5::PredType::NATIVE_DOUBLE, deform.data(), &fill);
    const std::uint8_t fillPixel = 7;
    f.addPartlyWritten("/events/image", H5::PredType::STD_U8LE, {kEvents, kHeight, kWidth}, 1, {{0, 10}, {11, kEvents}},
                       H5::PredType::NATIVE_UINT8, pixels.data(), &fillPixel);
    f.addFrames("mask", std::vector<std::uint8_t>(kEvents * kHeight * kWidth, 1), kEvents, kHeight, kWidth);
    f.addTrace<float>("fl1_raw", std::vector<float>(kEvents * 6, 2.5f), kEvents, 6);

    f.addStringAttribute("experiment:sample", "cells");
    f.addDoubleAttribute("setup:flow rate", 0.0601234567);
    f.addTextAttributeAt("/events", "note", "sorted by area");
    // The one attribute no export can copy: every check expects it named in the end box, never
    // copied.
    f.addReferenceAttributeAt("/events", "ref", "/events/area_um");
    // A non-ASCII unit, compared later against its escaped form in the TSV comment line.
    f.addTextAttributeAt("/events/area_um", "unit", "\xC2\xB5m\xC2\xB2");
    // An array attribute: the .rtdc copy keeps it, while the TSV end box names it as having no
    // text form.
    f.addIntArrayAttributeAt("/events/area_um", "limits", {1, 2, 3});
    f.addTextAttributeAt("/events/deform", "unit", "1");
    // Printed in the TSV comment lines as 0.500000.
    f.addNumberAttributeAt("/events/bright_avg", "scale", 0.5);
    f.addTextAttributeAt("/events/image", "CLASS", "IMAGE");
    f.addTextAttributeAt("/events/mask", "kind", "binary");
    f.addNumberAttributeAt("/events/trace", "sampling rate", 1e6);
    f.addTextAttributeAt("/events/trace/fl1_raw", "channel", "one");
}

// Finds the action by object name; a renamed action gives null, which the trigger that follows
// dereferences.
QAction* action(MainWindow& w, const char* name)
{
    return w.findChild<QAction*>(QLatin1String(name));
}

// Returns the first top-level widget of the given dialog type, or null; run calls it from
// whileOpen, while the modal dialog is showing.
template <typename Dialog>
Dialog* openDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<Dialog*>(widget))
            return dialog;
    return nullptr;
}

// Doubles are compared by bit pattern wherever NaN may appear, since NaN never equals itself under
// EXPECT_EQ, and to match a fill value exactly.
std::uint64_t bitsOf(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The deformation column as plain HDF5 reads it (no reader of ours), and its fill value.
std::vector<double> plainColumn(const std::string& file, const std::string& name, double* fill)
{
    // The lock is held for the whole read, since the file and dataset objects live in this scope.
    // Every element is read as a native double, and the fill value comes from the dataset's
    // creation property list only when fill is given.
    Hdf5Locker lock(hdf5Mutex());
    H5::H5File f(file, H5F_ACC_RDONLY);
    H5::DataSet set = f.openDataSet("/events/" + name);
    std::vector<double> values(static_cast<size_t>(set.getSpace().getSimpleExtentNpoints()));
    set.read(values.data(), H5::PredType::NATIVE_DOUBLE);
    if (fill)
        set.getCreatePlist().getFillValue(H5::PredType::NATIVE_DOUBLE, fill);
    return values;
}

// The tab-separated cells of the lines after the line "#" (the header, then the rows).
std::vector<QStringList> tableRows(const QString& file, QStringList* comments)
{
    // Lines before the first line that is exactly "#" go to comments when it is given; the "#"
    // line itself goes nowhere. After it, empty lines are skipped, so rows[0] is the header. A
    // file with no "#" line gives no rows.
    QFile in(file);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly | QIODevice::Text));
    std::vector<QStringList> rows;
    bool body = false;
    for (const QString& line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'))) {
        if (!body) {
            if (line == QLatin1String("#"))
                body = true;
            else if (comments)
                *comments << line;
            continue;
        }
        if (!line.isEmpty())
            rows.push_back(line.split(QLatin1Char('\t')));
    }
    return rows;
}

// A cell of the table against the source's value: empty for a value never written, "nan" for
// a measured not-a-number, the number itself otherwise.
void expectCell(const QString& cell, double value, bool neverWritten)
{
    // neverWritten is tested first because the source still holds a computed deformation for those
    // rows. NaN is tested before the number because converting "nan" would not compare equal. For
    // example, row 3 (event 4) must be an empty deformation cell, and row 2's brightness must be
    // nan.
    if (neverWritten)
        EXPECT_TRUE(cell.isEmpty()) << cell.toStdString();
    else if (std::isnan(value))
        EXPECT_EQ(cell.toStdString(), "nan");
    else
        EXPECT_EQ(cell.toDouble(), value) << cell.toStdString();
}

// The test runs each Writer once and checks all three Aspects on that one run's files and boxes.
enum class Writer { Rtdc, Tsv, Avi, Summary, Plot };
enum class Aspect { Attributes, NeverWritten, NameExists };

const char* writerName(Writer w)
{
    switch (w) {
    case Writer::Rtdc: return ".rtdc";
    case Writer::Tsv: return "TSV";
    case Writer::Avi: return "AVI";
    case Writer::Summary: return "statistical summary";
    case Writer::Plot: return "plot";
    }
    return "";
}

const char* aspectName(Aspect a)
{
    switch (a) {
    case Aspect::Attributes: return "attributes at every level";
    case Aspect::NeverWritten: return "values never written";
    case Aspect::NameExists: return "a name that exists";
    }
    return "";
}

// Members are built in declaration order, so the environment exists before the window and the
// directory is ready before SetUp writes the source. The window is destroyed first.
class MainWindowExportWritersTest : public ::testing::TestWithParam<Writer>
{
protected:
    // Loads the source, waits for caching, plots area_um against deform, and adds the area rule
    // from 11 to 20 to entry 0's filter, so every export sees events 1 to 10.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        source = dir.filePath(QStringLiteral("cells.rtdc")).toStdString();
        writeSource(source);
        w.resize(1200, 800);
        w.show();
        Access::addDataset(w, QString::fromStdString(source));
        ASSERT_TRUE(waitForCaching(w));
        ASSERT_TRUE(Access::selectKey(Access::combo(w, "xFeatureCombo"), QStringLiteral("area_um")));
        ASSERT_TRUE(Access::selectKey(Access::combo(w, "yFeatureCombo"), QStringLiteral("deform")));
        Access::entry(w, 0).filter.addRule(rangeRule("area_um", 11, 20));
        Access::updatePlot(w);
    }

    QString file(const QString& name) const { return dir.filePath(name); }

    // What a name that exists held before the export: it must hold it afterwards (an
    // export of events takes the next free name) or be replaced only after Yes (a save).
    void occupy(const QString& name)
    {
        // Writes a 14-byte marker that contents() compares later: unchanged after the events
        // exports, replaced after the summary and plot.
        QFile taken(file(name));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("kept as it was");
    }
    QByteArray contents(const QString& name) const
    {
        QFile in(file(name));
        // A missing or unreadable file gives an empty array, which no expected content equals.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Runs the writer from its menu entry, the dialogs answered as a user would.
    void run(Writer writer)
    {
        // Each branch occupies the name its writer would take, queues answers for the prompts it
        // will meet, and triggers the menu action. The three events exports share one dialog,
        // whose format radio the callback sets; raw AVI keeps pixels exact for the frame
        // comparison.
        ScriptedPrompts& prompts = *env.prompts;
        prompts.clear();
        if (writer == Writer::Rtdc || writer == Writer::Tsv || writer == Writer::Avi) {
            // With TN3export_cells taken, the export must write TN3export_cells_2, the path
            // written() returns.
            occupy(QStringLiteral("TN3export_cells") + extension(writer));
            prompts.answerDialog(QDialog::Accepted);
            prompts.whileOpen = [writer](const ScriptedPrompts::Call& call) {
                if (call.kind != ScriptedPrompts::Kind::Dialog)
                    return;
                auto* dialog = openDialog<ExportDialog>();
                // Every feature, and images, masks and traces (checked where the dataset has
                // them) as the dialog offers them.
                const char* format = writer == Writer::Rtdc ? "formatRtdcRadio"
                                     : writer == Writer::Tsv ? "formatTsvRadio"
                                                             : "formatAviRadio";
                dialog->findChild<QRadioButton*>(QLatin1String(format))->setChecked(true);
                dialog->findChild<QRadioButton*>(QStringLiteral("aviRawRadio"))->setChecked(true);
            };
            // Collects the Qt warnings logged while the export runs, for the span of the trigger.
            ExpectQtWarnings log;
            action(w, "exportDataAction")->trigger();
        } else if (writer == Writer::Summary) {
            occupy(QStringLiteral("summary.tsv"));
            const QString output = file(QStringLiteral("summary.tsv"));
            prompts.answerDialog(QDialog::Accepted);
            // Yes answers the replace question that the occupied summary.tsv raises.
            prompts.answerMessage(QStringLiteral("&Yes"));
            prompts.whileOpen = [output](const ScriptedPrompts::Call& call) {
                if (call.kind != ScriptedPrompts::Kind::Dialog)
                    return;
                auto* dialog = openDialog<StatSummaryExportDialog>();
                dialog->findChild<QLineEdit*>(QStringLiteral("outputEdit"))->setText(output);
                // With the IQR box cleared, the summary row checked later holds seven cells: the
                // name, then N and median per feature.
                dialog->findChild<QCheckBox*>(QStringLiteral("iqrCheck"))->setChecked(false);
            };
            action(w, "exportStatSummaryAction")->trigger();
        } else {
            occupy(QStringLiteral("plot.png"));
            // plot.png exists already, so the replace question follows the save dialog; Yes is
            // queued for it.
            prompts.answerFiles({file(QStringLiteral("plot.png"))}, QStringLiteral("PNG Image (*.png)"));
            prompts.answerMessage(QStringLiteral("&Yes"));
            action(w, "exportPlotAction")->trigger();
        }
        // Cleared so the callback, which captures this run's writer or output, does not act on the
        // dialog of the second .rtdc export in the test body.
        prompts.whileOpen = nullptr;
    }

    static QString extension(Writer writer)
    {
        return writer == Writer::Rtdc ? QStringLiteral(".rtdc") : writer == Writer::Tsv ? QStringLiteral(".tsv")
                                                                                        : QStringLiteral(".avi");
    }
    // The name the events exports take once TN3export_cells with their extension is occupied.
    QString written(Writer writer) const { return file(QStringLiteral("TN3export_cells_2") + extension(writer)); }
    // Returns the last recorded prompt if it was a message box, else null. A writer that ended
    // with a dialog or with nothing then fails the ASSERT_TRUE(box) in check.
    const ScriptedPrompts::Call* endBox() const
    {
        const auto& calls = env.prompts->calls();
        return calls.empty() || calls.back().kind != ScriptedPrompts::Kind::Message ? nullptr : &calls.back();
    }
    // A section of the end box: the lines after its heading up to the next empty line.
    QStringList section(const QString& heading) const
    {
        // A missing heading gives at = -1, so the loop starts at lines.size() and returns an empty
        // list. For lines "X", "a", "b", "", "c" and heading "X", it returns a and b.
        const QStringList lines = endBox() ? endBox()->text.split(QLatin1Char('\n')) : QStringList();
        const int at = lines.indexOf(heading);
        QStringList out;
        for (int i = at < 0 ? lines.size() : at + 1; i < lines.size() && !lines[i].isEmpty(); ++i)
            out << lines[i];
        return out;
    }

    void check(Writer writer, Aspect aspect);

    MainWindowEnvironment env;
    QTemporaryDir dir;
    std::string source;
    MainWindow w;
};

// Checks one aspect of the run done in the test body. An ASSERT failure returns from check only,
// so the loop goes on to the next aspect.
void MainWindowExportWritersTest::check(Writer writer, Aspect aspect)
{
    const ScriptedPrompts::Call* box = endBox();
    const std::string out = written(writer).toStdString();
    const QString neverHeading = QStringLiteral("Values the measurement never wrote:");
    const QString metadataHeading = QStringLiteral("The copied metadata leaves out:");
    switch (writer) {
    case Writer::Rtdc:
        ASSERT_TRUE(box);
        if (aspect == Aspect::Attributes) {
            // Every attribute of every level as the source stores it, but the reference, which
            // is named with its place.
            std::vector<std::string> places = {"/"};
            // The root is compared too; it holds the experiment and setup attributes.
            places.insert(places.end(), kPlaces.begin(), kPlaces.end());
            for (const std::string& place : places) {
                SCOPED_TRACE(place);
                std::map<std::string, StoredKind> expected = readStoredAttributes(source, place);
                ASSERT_FALSE(expected.empty());
                if (place == "/events")
                    expected.erase("ref");
                std::map<std::string, StoredKind> copied = readStoredAttributes(out, place);
                // Attributes the export adds at the root under the prefixes export: and
                // offline_filter: are dropped, so only what the source held is compared.
                if (place == "/") {
                    for (auto it = copied.begin(); it != copied.end();)
                        it = it->first.rfind("export:", 0) == 0 || it->first.rfind("offline_filter:", 0) == 0
                                 ? copied.erase(it)
                                 : std::next(it);
                }
                EXPECT_TRUE(copied == expected) << copied.size() << " attributes instead of " << expected.size();
            }
            // Beside the stored kinds, the texts our reader makes of each object's attributes must
            // match, place by place.
            RTDCReader ours;
            RTDCReader copy;
            ASSERT_TRUE(ours.open(source) && copy.open(out));
            for (const std::string& place : kPlaces)
                EXPECT_EQ(copy.readObjectAttributes(place).texts, ours.readObjectAttributes(place).texts) << place;
            EXPECT_EQ(section(metadataHeading), QStringList{kReferenceNotice});
        } else if (aspect == Aspect::NeverWritten) {
            RTDCReader copy;
            ASSERT_TRUE(copy.open(out));
            // Ten rows: the passing events only.
            ASSERT_EQ(copy.eventCount(), kPassing.size());
            // The copy records the source's unwritten rows renumbered after the filter;
            // bright_avg's not-a-number at row 2 counts as written.
            EXPECT_EQ(copy.unwrittenColumnRows("deform"), kDeformNever);
            EXPECT_TRUE(copy.unwrittenColumnRows("bright_avg").empty());
            EXPECT_TRUE(copy.unwrittenColumnRows("area_um").empty());
            EXPECT_EQ(copy.unwrittenFrameRows(false), kImageNever);
            const std::vector<double>& deform = copy.getFeature("deform");
            const std::vector<double>& bright = copy.getFeature("bright_avg");
            double fill = 0.0;
            const std::vector<double> plain = plainColumn(out, "deform", &fill);
            // Bit for bit the value the program takes as never written. Plain HDF5 returns this
            // fill for the unwritten rows below, while our reader gives NaN for them.
            EXPECT_EQ(bitsOf(fill), bitsOf(neverWrittenValue()));
            for (size_t row = 0; row < kPassing.size(); ++row) {
                SCOPED_TRACE("row " + std::to_string(row));
                const int e = kPassing[row];
                const bool never = rowsHold(kDeformNever, row);
                if (never) {
                    EXPECT_TRUE(std::isnan(deform[row]));
                    EXPECT_EQ(bitsOf(plain[row]), bitsOf(fill)) << "what another program reads: the fill value";
                } else {
                    EXPECT_EQ(deform[row], deformOf(e));
                    EXPECT_EQ(plain[row], deformOf(e));
                }
                EXPECT_EQ(std::isnan(bright[row]), std::isnan(brightOf(e)));
                int width = 0;
                int height = 0;
                const std::vector<std::uint8_t> image = copy.readImage(row, width, height);
                // An empty image marks a never-written image; only row 9 (event 10) may be empty.
                EXPECT_EQ(image.empty(), rowsHold(kImageNever, row));
                if (!image.empty()) {
                    // Spot check: row 0 is event 1, whose pixel 5 is 20 + 13 + 5 = 38.
                    EXPECT_EQ(image[5], pixelOf(e, 5));
                }
            }
            EXPECT_EQ(section(neverHeading),
                      (QStringList{QStringLiteral("deform: 4 of 10 events, held as the column's fill value, which Tervane3 "
                                                  "reads as never written and other programs as not-a-number"),
                                   QStringLiteral("images: 1 of 10 events, left unwritten in the file")}));
            EXPECT_FALSE(box->text.contains(QStringLiteral("could not be read"))) << box->text.toStdString();
        } else {
            EXPECT_EQ(contents(QStringLiteral("TN3export_cells.rtdc")), QByteArray("kept as it was"));
            // The box opens with the new path and a note that the occupied name was left as it
            // was.
            EXPECT_TRUE(box->text.startsWith(QStringLiteral("The dataset was exported to:\n%1\n(TN3export_cells.rtdc exists "
                                                            "already; it was left as it is.)\n\n")
                                                 .arg(written(writer))))
                << box->text.toStdString();
        }
        break;
    case Writer::Tsv: {
        ASSERT_TRUE(box);
        QStringList comments;
        const std::vector<QStringList> rows = tableRows(written(writer), &comments);
        if (aspect == Aspect::Attributes) {
            // The root's texts, then those below it that have a text form; the others named.
            EXPECT_TRUE(comments.contains(QStringLiteral("# experiment:sample = cells")));
            // The filtered list must hold exactly these four lines in this order. So no line for
            // the mask, the trace group, the trace or the array attribute limits may appear.
            EXPECT_EQ(comments.filter(QRegularExpression(QStringLiteral("^# /events"))),
                      (QStringList{QStringLiteral("# /events:note = sorted by area"),
                                   QStringLiteral("# /events/area_um:unit = \u00B5m\u00B2"),
                                   QStringLiteral("# /events/bright_avg:scale = 0.500000"),
                                   QStringLiteral("# /events/deform:unit = 1")}));
            // Besides the reference, only limits is named, as having no text form.
            EXPECT_EQ(section(metadataHeading),
                      (QStringList{kReferenceNotice,
                                   QStringLiteral("/events/area_um: attribute 'limits': an array of 3 values, which has no "
                                                  "text form in the table's comment lines")}));
        } else if (aspect == Aspect::NeverWritten) {
            // The header row plus one row per passing event.
            ASSERT_EQ(rows.size(), kPassing.size() + 1);
            for (size_t row = 0; row < kPassing.size(); ++row) {
                SCOPED_TRACE("row " + std::to_string(row));
                const QStringList& cells = rows[row + 1];
                ASSERT_EQ(cells.size(), 3); // area, brightness, deformation
                const int e = kPassing[row];
                expectCell(cells[0], areaOf(e), false);
                expectCell(cells[1], brightOf(e), false);
                // Rows 3 to 6 (events 4 to 7) must be empty cells; every other row holds the
                // event's own deformation.
                expectCell(cells[2], deformOf(e), rowsHold(kDeformNever, row));
            }
            EXPECT_EQ(section(neverHeading), QStringList{QStringLiteral("deform: 4 of 10 events, written as empty cells")});
        } else {
            EXPECT_EQ(contents(QStringLiteral("TN3export_cells.tsv")), QByteArray("kept as it was"));
            EXPECT_TRUE(box->text.startsWith(QStringLiteral("The dataset was exported to:\n%1\n(TN3export_cells.tsv exists "
                                                            "already; it was left as it is.)\n\n")
                                                 .arg(written(writer))))
                << box->text.toStdString();
        }
        break;
    }
    case Writer::Avi:
        ASSERT_TRUE(box);
        if (aspect == Aspect::Attributes) {
            // A video holds images only: nothing is claimed of the metadata, and no warning.
            EXPECT_EQ(box->icon, Prompts::Icon::Information);
            EXPECT_FALSE(box->text.contains(QStringLiteral("metadata"))) << box->text.toStdString();
        } else if (aspect == Aspect::NeverWritten) {
            // The FFmpeg backend reads the video, and each frame, turned grey, is compared pixel
            // by pixel with pixelOf. The missing image is the last passing row, so frames 0 to 8
            // line up with events 1 to 9 index for index. The loop stops when the read after the
            // ninth frame fails.
            cv::VideoCapture capture(out, cv::CAP_FFMPEG);
            cv::Mat frame;
            std::vector<int> events;
            for (size_t row = 0; row < kPassing.size() && capture.read(frame); ++row) {
                cv::Mat grey;
                cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
                events.push_back(kPassing[row]);
                ASSERT_EQ(grey.cols, static_cast<int>(kWidth));
                for (hsize_t i = 0; i < kHeight * kWidth; ++i)
                    ASSERT_EQ(grey.at<std::uint8_t>(static_cast<int>(i / kWidth), static_cast<int>(i % kWidth)),
                              pixelOf(kPassing[row], i))
                        << "frame " << row << " pixel " << i;
            }
            // After nine frames the video must end.
            EXPECT_FALSE(capture.read(frame)) << "no frame for the image never written";
            EXPECT_EQ(events.size(), 9u);
            EXPECT_EQ(section(neverHeading), QStringList{QStringLiteral("images: 1 of 10 events, no frame in the video")});
        } else {
            EXPECT_EQ(contents(QStringLiteral("TN3export_cells.avi")), QByteArray("kept as it was"));
            EXPECT_TRUE(box->text.startsWith(QStringLiteral("The dataset was exported to:\n%1\n(TN3export_cells.avi exists "
                                                            "already; it was left as it is.)\n\n")
                                                 .arg(written(writer))))
                << box->text.toStdString();
        }
        break;
    case Writer::Summary: {
        ASSERT_TRUE(box);
        const QString path = file(QStringLiteral("summary.tsv"));
        if (aspect == Aspect::Attributes) {
            EXPECT_EQ(box->icon, Prompts::Icon::Information);
            EXPECT_FALSE(box->text.contains(QStringLiteral("metadata"))) << box->text.toStdString();
        } else if (aspect == Aspect::NeverWritten) {
            // lines[0] is the header, which starts with "Dataset" and a tab; lines[1] is the one
            // dataset's row.
            const QStringList lines = QString::fromUtf8(contents(QStringLiteral("summary.tsv"))).split(QLatin1Char('\n'));
            ASSERT_GE(lines.size(), 2);
            const QStringList cells = lines[1].split(QLatin1Char('\t'));
            ASSERT_EQ(cells.size(), 7); // name, then N and Median of area, brightness, deformation
            // Cells run: name, then N and median for area, brightness and deformation in turn.
            // Brightness N is 10 minus event 3's not-a-number, so 9.
            EXPECT_EQ(cells[3].toStdString(), "9");  // the measured not-a-number is left out as not finite
            // Deformation N is 10 minus events 4 to 7, so 6.
            EXPECT_EQ(cells[5].toStdString(), "6");  // the four never written are left out
            // The deformations kept are events 1, 2, 3, 8, 9 and 10: 0.02, 0.03, 0.04, 0.09, 0.10
            // and 0.11. The median of six is the mean of the third and fourth, (0.04 + 0.09) / 2 =
            // 0.065.
            EXPECT_NEAR(cells[6].toDouble(), (deformOf(3) + deformOf(8)) / 2, 1e-12);
            EXPECT_EQ(box->text, QStringLiteral("Statistical summary exported to:\n%1\n\nValues the measurement never wrote, "
                                                "left out of the statistics (N counts the others):\ncells: deform: 4 of "
                                                "10 events")
                                     .arg(path));
        } else {
            // Asked first, No the default; replaced after Yes.
            const auto& calls = env.prompts->calls();
            // Searched among all prompts, since the end box follows the replace question.
            const auto asked = std::find_if(calls.begin(), calls.end(), [](const ScriptedPrompts::Call& c) {
                return c.kind == ScriptedPrompts::Kind::Message && c.text.endsWith(QStringLiteral("Replace it?"));
            });
            ASSERT_NE(asked, calls.end());
            EXPECT_EQ(asked->text, QStringLiteral("The file already exists:\n%1\n\nReplace it?").arg(path));
            EXPECT_EQ(asked->buttons, (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}));
            // Button 1 is No.
            EXPECT_EQ(asked->defaultButton, 1);
            // Replaced by the summary: the file now begins with its header.
            EXPECT_TRUE(contents(QStringLiteral("summary.tsv")).startsWith("Dataset\t"));
            EXPECT_TRUE(box->text.startsWith(QStringLiteral("Statistical summary exported to:\n%1").arg(path)));
        }
        break;
    }
    case Writer::Plot: {
        const QString path = file(QStringLiteral("plot.png"));
        // A single picture is named on the status line; the only box asked about the name.
        ASSERT_TRUE(box);
        // The plot's success goes to the status line, so the last message box is the replace
        // question.
        EXPECT_EQ(box->text, QStringLiteral("The file already exists:\n%1\n\nReplace it?").arg(path));
        EXPECT_EQ(Access::statusText(w), QStringLiteral("Plot exported to: %1").arg(path));
        if (aspect == Aspect::NeverWritten) {
            // The events whose deformation was never written have no point in the picture.
            EXPECT_EQ(Access::plottedEventIndices(w), (std::vector<int>{1, 2, 3, 8, 9, 10}));
        } else if (aspect == Aspect::NameExists) {
            EXPECT_EQ(box->defaultButton, 1);
            // The PNG signature has replaced the 14-byte marker.
            EXPECT_TRUE(contents(QStringLiteral("plot.png")).startsWith("\x89PNG"));
        }
        break;
    }
    }
}

// One run per writer; all three aspects are checked on what that run left, each under a trace
// naming the writer and the aspect.
TEST_P(MainWindowExportWritersTest, FileAgainstTheSourceAndEndBoxAgainstWhatHappened)
{
    const Writer writer = GetParam();
    run(writer);
    for (const Aspect aspect : {Aspect::Attributes, Aspect::NeverWritten, Aspect::NameExists}) {
        SCOPED_TRACE(std::string(writerName(writer)) + ", " + aspectName(aspect));
        check(writer, aspect);
    }
    // Written again from the exported file, a .rtdc export gives the same file: what the
    // program writes it reads back to the same state.
    if (writer == Writer::Rtdc) {
        // `again` reads the first export and is the reference the second export is compared
        // against.
        const std::string first = written(writer).toStdString();
        RTDCReader again;
        ASSERT_TRUE(again.open(first));
        // Loads the first export as another dataset and asserts it is the active entry, so the
        // action exports it and not the source.
        Access::addDataset(w, written(writer));
        ASSERT_TRUE(waitForCaching(w));
        ASSERT_EQ(Access::entry(w, static_cast<size_t>(Access::activeIndex(w))).filePath, first);
        // Only the dialog is answered, with no callback, so the export takes what the dialog
        // shows. Its name, TN3export_ before TN3export_cells_2, is free, so no suffix is added.
        env.prompts->clear();
        env.prompts->answerDialog(QDialog::Accepted);
        {
            ExpectQtWarnings log;
            action(w, "exportDataAction")->trigger();
        }
        const std::string twice = file(QStringLiteral("TN3export_TN3export_cells_2.rtdc")).toStdString();
        RTDCReader copy;
        ASSERT_TRUE(copy.open(twice));
        // Compared bit for bit, so NaN rows, brightness and unwritten deformation alike, count as
        // equal.
        for (const std::string feature : {"area_um", "bright_avg", "deform"}) {
            const std::vector<double>& a = again.getFeature(feature);
            const std::vector<double>& b = copy.getFeature(feature);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i)
                EXPECT_EQ(bitsOf(a[i]), bitsOf(b[i])) << feature << " row " << i;
            EXPECT_EQ(copy.unwrittenColumnRows(feature), again.unwrittenColumnRows(feature)) << feature;
        }
        EXPECT_EQ(copy.unwrittenFrameRows(false), again.unwrittenFrameRows(false));
        // Attributes below the root must pass through a second export unchanged.
        for (const std::string& place : kPlaces)
            EXPECT_TRUE(readStoredAttributes(twice, place) == readStoredAttributes(first, place)) << place;
    }
}

// Indexes by the enum's value, so the names must stay in Writer's order.
std::string caseName(const ::testing::TestParamInfo<Writer>& param)
{
    static const char* const names[] = {"Rtdc", "Tsv", "Avi", "Summary", "Plot"};
    return names[static_cast<int>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(Writers, MainWindowExportWritersTest,
                         ::testing::Values(Writer::Rtdc, Writer::Tsv, Writer::Avi, Writer::Summary, Writer::Plot),
                         caseName);

} // namespace
