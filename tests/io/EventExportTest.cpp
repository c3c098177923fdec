// The export flow over a stand-in dataset host: dialog, output names, the effective filter,
// the progress window with cancel, every failure reported with its reason and logged with
// nothing left behind, and events whose data cannot be read counted once per kind.
#include "io/EventExport.h"

#include "ExportTestSupport.h"
#include "app/Log.h"
#include "core/RTDCReader.h"
#include "app/ScriptedPrompts.h"
#include "io/ExportDialog.h"
#include "io/RtdcWriter.h"
#include "support/LoggedLines.h"
#include "support/RtdcFixture.h"
#include "support/StandInHost.h"

#include "support/RuleBuilders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <ostream>

#include <unistd.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace Tervane3 {
namespace fx = ::Tervane3::Test;
namespace {

using Kind = ScriptedPrompts::Kind;

ExportDialog* openDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<ExportDialog*>(widget))
            return dialog;
    return nullptr;
}

template <typename W>
W* child(const char* name)
{
    ExportDialog* dialog = openDialog();
    return dialog ? dialog->findChild<W*>(QLatin1String(name)) : nullptr;
}

class EventExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        addSource("a", {10, 20, 30, 40, 50, 60}, "sample a");
    }
    void TearDown() override { RtdcWriter::failStepForTesting(std::string()); }

    // A measurement with area_um, deform and images; opened as a dataset of the host.
    DatasetEntry& addSource(const std::string& name, const std::vector<double>& area, const std::string& sample,
                            bool deform = true)
    {
        const std::string file = dir.filePath(QString::fromStdString(name + ".rtdc")).toStdString();
        {
            fx::RtdcFixture f(file);
            f.addColumn<double>("area_um", area);
            if (deform)
                f.addColumn<double>("deform", std::vector<double>(area.size(), 0.05));
            std::vector<std::uint8_t> stack(area.size() * 4 * 6, 9);
            f.addFrames("image", stack, area.size(), 4, 6);
            f.addStringAttribute("experiment:sample", sample);
        }
        host.entries.push_back(fx::openEntry(file, static_cast<int>(host.entries.size()),
                                             QString::fromStdString(sample)));
        if (host.activeId < 0)
            host.activeId = 0;
        return *host.entries.back();
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    // The folder's files, sorted.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    // Accepts the dialog after `setUp` has set its widgets.
    void acceptDialogWith(const std::function<void()>& setUp)
    {
        prompts->answerDialog(QDialog::Accepted);
        prompts->whileOpen = [setUp](const ScriptedPrompts::Call& call) {
            if (call.kind == Kind::Dialog && setUp)
                setUp();
        };
    }
    void run()
    {
        EventExporter(host, nullptr).exportData(false, last, hasLast);
    }

    QTemporaryDir dir;
    fx::StandInHost host;
    ScriptedPromptsGuard prompts;
    ExportOptions last;
    bool hasLast = false;
};

TEST_F(EventExportTest, OneDatasetAsRtdc)
{
    acceptDialogWith([] { child<QCheckBox>("imagesCheck")->setChecked(true); });
    run();
    ASSERT_EQ(prompts->count(Kind::Dialog), 1);
    EXPECT_EQ(prompts->calls()[0].text.toStdString(), "Export Data");
    EXPECT_EQ(prompts->last()->title.toStdString(), "Export");
    EXPECT_EQ(prompts->last()->text, QStringLiteral("Dataset exported successfully to:\n%1")
                                         .arg(file(QStringLiteral("TN3export_a.rtdc"))));
    // The file under its final name only: no temporary file is left.
    EXPECT_EQ(files(), (QStringList{"TN3export_a.rtdc", "a.rtdc"}));
    RTDCReader copy;
    ASSERT_TRUE(copy.open(file(QStringLiteral("TN3export_a.rtdc")).toStdString()));
    EXPECT_EQ(copy.eventCount(), 6u);
    EXPECT_TRUE(copy.hasImage());
    EXPECT_EQ(copy.featureNames(), (std::vector<std::string>{"area_um", "deform", "image"}));
    EXPECT_TRUE(hasLast);
    EXPECT_EQ(last.features, (std::vector<std::string>{"area_um", "deform"}));
    // The record of a switched-off (here: empty) filter is not written.
    EXPECT_TRUE(copy.readMetadata().offlineFilter.empty());
}

TEST_F(EventExportTest, CancelledDialogChangesNothing)
{
    run();
    EXPECT_EQ(prompts->calls().size(), 1u);
    EXPECT_FALSE(hasLast);
    EXPECT_EQ(files(), QStringList{"a.rtdc"});
}

TEST_F(EventExportTest, NoLoadedDataset)
{
    host.entries[0]->featuresLoaded = false;
    run();
    ASSERT_EQ(prompts->calls().size(), 1u);
    EXPECT_EQ(prompts->last()->text.toStdString(), "No loaded dataset available for export.");
}

TEST_F(EventExportTest, ReexportThroughAFilterRecordsItsEvents)
{
    // The first export's file is opened again and exported through a filter passing 3 events.
    acceptDialogWith(nullptr);
    run();
    ASSERT_TRUE(QFileInfo::exists(file(QStringLiteral("TN3export_a.rtdc"))));
    host.entries.push_back(fx::openEntry(file(QStringLiteral("TN3export_a.rtdc")).toStdString(), 7,
                                         QStringLiteral("second look")));
    host.activeId = 7;
    host.entries.back()->filter.addRule(fx::rangeRule("area_um", 15, 45));
    prompts->clear();
    acceptDialogWith(nullptr);
    run();
    EXPECT_EQ(prompts->last()->text, QStringLiteral("Dataset exported successfully to:\n%1")
                                         .arg(file(QStringLiteral("TN3export_TN3export_a.rtdc"))));
    RTDCReader copy;
    ASSERT_TRUE(copy.open(file(QStringLiteral("TN3export_TN3export_a.rtdc")).toStdString()));
    EXPECT_EQ(copy.getFeature("area_um"), (std::vector<double>{20, 30, 40}));
    const Metadata m = copy.readMetadata();
    EXPECT_EQ(m.value("export", "event count"), "3");
    EXPECT_EQ(m.value("export", "changed sample name"), "second look");
    EXPECT_EQ(m.value("offline_filter", "area_um min"), "15.000000");
    EXPECT_EQ(m.value("offline_filter", "area_um max"), "45.000000");
}

TEST_F(EventExportTest, FilteringSwitchedOffExportsEveryEventWithoutRecord)
{
    host.entries[0]->filter.addRule(fx::rangeRule("area_um", 15, 45));
    host.entries[0]->filter.setEnabled(false);
    acceptDialogWith(nullptr);
    run();
    RTDCReader copy;
    ASSERT_TRUE(copy.open(file(QStringLiteral("TN3export_a.rtdc")).toStdString()));
    EXPECT_EQ(copy.eventCount(), 6u);
    EXPECT_TRUE(copy.readMetadata().offlineFilter.empty());
    // The display name equals the sample: no changed name.
    EXPECT_TRUE(copy.readMetadata().exportInfo.count("changed sample name") == 0);
}

TEST_F(EventExportTest, NothingPassesTheFilter)
{
    host.entries[0]->filter.addRule(fx::rangeRule("area_um", 1000, 2000));
    acceptDialogWith(nullptr);
    run();
    EXPECT_EQ(prompts->last()->text.toStdString(), "No events pass the filter for: sample a");
    EXPECT_EQ(prompts->countTitled(QStringLiteral("Export")), 1);
    EXPECT_EQ(files(), QStringList{"a.rtdc"});
}

TEST_F(EventExportTest, FolderThatCannotExist)
{
    // A regular file where the folder should be (tests run as root: permissions stop nothing).
    const QString notAFolder = file(QStringLiteral("a.rtdc"));
    for (const QString& folder : {notAFolder, QString()}) {
        SCOPED_TRACE(folder.toStdString());
        prompts->clear();
        acceptDialogWith([folder] {
            child<QCheckBox>("customDirCheck")->setChecked(true);
            child<QLineEdit>("directoryEdit")->setText(folder);
        });
        run();
        EXPECT_EQ(prompts->last()->title.toStdString(), "Export");
        EXPECT_EQ(prompts->last()->text, QStringLiteral("The output folder does not exist: %1").arg(folder));
        EXPECT_EQ(files(), QStringList{"a.rtdc"});
    }
}

TEST_F(EventExportTest, FailedStepIsReportedAndLeavesNoFile)
{
    fx::ExpectQtWarnings log;
    const std::pair<const char*, const char*> steps[] = {
        {"create", "Failed to create: %1"},
        {"metadata", "Failed to write the metadata to: %1"},
        {"filter", "Failed to write the filter record to: %1"},
        {"export", "Failed to write the export record to: %1"},
        {"features", "Failed to write the scalar features to: %1"},
        {"images", "Failed to write the images to: %1"},
        {"close", "Failed to write the end of the file to: %1"},
    };
    host.entries[0]->filter.addRule(fx::rangeRule("area_um", 15, 45));
    for (const auto& [step, text] : steps) {
        SCOPED_TRACE(step);
        RtdcWriter::failStepForTesting(step);
        prompts->clear();
        acceptDialogWith([] { child<QCheckBox>("imagesCheck")->setChecked(true); });
        run();
        EXPECT_EQ(prompts->countTitled(QStringLiteral("Export Error")), 1);
        EXPECT_EQ(prompts->last()->title.toStdString(), "Export Error");
        const QString expected = QString::fromLatin1(text).arg(file(QStringLiteral("TN3export_a.rtdc")))
                                 + QStringLiteral("\nReason: failure injected by a test");
        EXPECT_EQ(prompts->last()->text, expected);
        EXPECT_EQ(QString::fromStdString(log.lastMessage()),
                  QStringLiteral("Export failed: ") + QString(expected).replace(QLatin1Char('\n'), QStringLiteral("; ")));
        EXPECT_EQ(prompts->countTitled(QStringLiteral("Export")), 0); // no success box
        EXPECT_EQ(files(), QStringList{"a.rtdc"});
    }
}

TEST_F(EventExportTest, AllDatasetsWithProgress)
{
    addSource("b", {1, 2, 3}, "sample b");
    addSource("c", {5, 6}, "sample c", false);
    host.entries[1]->filter.addRule(fx::rangeRule("area_um", 100, 200)); // nothing passes in b
    acceptDialogWith([] {
        child<QRadioButton>("scopeAllRadio")->setChecked(true);
        child<QRadioButton>("formatTsvRadio")->setChecked(true);
    });
    run();
    ASSERT_EQ(prompts->count(Kind::Progress), 1);
    EXPECT_EQ(prompts->progressLabels(),
              (QStringList{"Exporting sample a (1/3)", "Exporting sample b (2/3)", "Exporting sample c (3/3)"}));
    EXPECT_EQ(prompts->progressValues(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(prompts->last()->icon, Prompts::Icon::Warning);
    EXPECT_EQ(prompts->last()->text, QStringLiteral("Exported 2 of 3 dataset(s):\n%1\n%2\n\nNot exported:\nsample b: no "
                                                    "events pass the filter")
                                         .arg(file(QStringLiteral("TN3export_a.tsv")), file(QStringLiteral("TN3export_c.tsv"))));
    EXPECT_EQ(files(), (QStringList{"TN3export_a.tsv", "TN3export_c.tsv", "a.rtdc", "b.rtdc", "c.rtdc"}));
    // "deform" was chosen (the active dataset has it) but c lacks it: its column is left out.
    QFile table(file(QStringLiteral("TN3export_c.tsv")));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = table.readAll().split('\n');
    EXPECT_TRUE(lines.contains("Area [\xC2\xB5m\xC2\xB2]"));
}

// Catches a cancelled export of every dataset that ended without a box or a log line,
// although it had written some files whole: the box and the log name what was written and
// what was not.
TEST_F(EventExportTest, CancelSaysWhatWasWrittenAndWhatWasNot)
{
    addSource("b", {1, 2, 3}, "sample b");
    addSource("c", {5, 6}, "sample c");
    addSource("d", {7, 8}, "sample d");
    host.entries[1]->filter.addRule(fx::rangeRule("area_um", 100, 200)); // nothing passes in b
    struct Case
    {
        int cancelAt; // the progress value at which Cancel is pressed
        QStringList files;
        QString text;
        std::string log;
    };
    const Case cases[] = {
        {0, {"TN3export_a.rtdc"},
         QStringLiteral("The export was cancelled: exported 1 of 4 dataset(s).\n\nWritten whole:\n%1/TN3export_a.rtdc\n\n"
                        "Not written (cancelled):\nsample b\nsample c\nsample d"),
         "Export cancelled: exported 1 of 4 dataset(s) (sample a); not written: sample b, sample c, sample d"},
        {2, {"TN3export_a.rtdc", "TN3export_c.rtdc"},
         QStringLiteral("The export was cancelled: exported 2 of 4 dataset(s).\n\nWritten whole:\n%1/TN3export_a.rtdc\n"
                        "%1/TN3export_c.rtdc\n\n"
                        "Not written (cancelled):\nsample d\n\nNot exported:\nsample b: no events pass the filter"),
         "Export cancelled: exported 2 of 4 dataset(s) (sample a, sample c); not written: sample d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancelAt);
        for (const QString& name : files())
            if (name.startsWith(QLatin1String("TN3export_")))
                QFile::remove(file(name));
        prompts->clear();
        prompts->cancelProgressAt(c.cancelAt);
        acceptDialogWith([] { child<QRadioButton>("scopeAllRadio")->setChecked(true); });
        fx::ExpectQtWarnings log;
        run();
        EXPECT_EQ(files(), c.files + QStringList({"a.rtdc", "b.rtdc", "c.rtdc", "d.rtdc"}));
        EXPECT_EQ(prompts->last()->title.toStdString(), "Export");
        EXPECT_EQ(prompts->last()->icon, Prompts::Icon::Warning);
        EXPECT_EQ(prompts->last()->text, c.text.arg(dir.path()));
        EXPECT_EQ(log.count(), 1);
        EXPECT_EQ(log.lastMessage(), c.log);
    }
}

TEST_F(EventExportTest, ExistingOutputsAreNeverOverwritten)
{
    ExportOptions tsv;
    tsv.tsv = true;
    tsv.features = {"area_um"};
    EventExporter exporter(host, nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(exporter.exportDataset(*host.entries[0], tsv));
    EXPECT_EQ(files(), (QStringList{"TN3export_a.tsv", "TN3export_a_2.tsv", "TN3export_a_3.tsv", "a.rtdc"}));
}

// Regression: an export of every dataset where none could be written (a full disk, a
// folder that takes no file) ended with "Exported 0 dataset(s) successfully." and an
// information icon; one that wrote some claimed success for them alone.
TEST_F(EventExportTest, EndBoxSaysWhatWasNotWrittenAndWhy)
{
    // A source name so long that the export's temporary name exceeds what the folder takes:
    // the system refuses it ("File name too long") although the folder exists.
    const std::string tooLong(236, 'n');
    addSource(tooLong + "1", {1, 2, 3}, "long one");
    addSource(tooLong + "2", {4, 5}, "long two");
    const QString reason = QString::fromLocal8Bit(std::strerror(ENAMETOOLONG));
    struct Case
    {
        const char* format;
        std::vector<size_t> exported; // the datasets of the export, by entry
        Prompts::Icon icon;
        QString text;
    };
    const auto notExported = [&](const char* name, const char* what) {
        return QStringLiteral("%1: %2 could not be created (%3)").arg(QLatin1String(name), QLatin1String(what), reason);
    };
    for (const char* format : {"formatRtdcRadio", "formatTsvRadio", "formatAviRadio"}) {
        const char* what = std::string(format) == "formatAviRadio" ? "the video file" : "the file";
        const QString written = file(QStringLiteral("TN3export_a")
                                     + (std::string(format) == "formatAviRadio"   ? QStringLiteral(".avi")
                                        : std::string(format) == "formatTsvRadio" ? QStringLiteral(".tsv")
                                                                                  : QStringLiteral(".rtdc")));
        const Case cases[] = {
            {format, {0}, Prompts::Icon::Information, QStringLiteral("Exported 1 dataset(s) successfully:\n") + written},
            {format, {0, 1}, Prompts::Icon::Warning,
             QStringLiteral("Exported 1 of 2 dataset(s):\n%1\n\nNot exported:\n").arg(written) + notExported("long one", what)},
            {format, {1, 2}, Prompts::Icon::Warning,
             QStringLiteral("No dataset was exported.\n\nNot exported:\n") + notExported("long one", what)
                 + QLatin1Char('\n') + notExported("long two", what)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + " " + std::to_string(c.exported.size()) + " " + std::to_string(c.exported[0]));
            fx::StandInHost subset;
            for (size_t i : c.exported)
                subset.entries.push_back(fx::openEntry(host.entries[i]->filePath, static_cast<int>(i),
                                                       host.entries[i]->displayName));
            subset.activeId = static_cast<int>(c.exported[0]);
            for (const QString& name : files())
                if (name.startsWith(QLatin1String("TN3export_")))
                    QFile::remove(file(name));
            prompts->clear();
            const char* chosen = c.format;
            acceptDialogWith([chosen] {
                child<QRadioButton>("scopeAllRadio")->setChecked(true);
                child<QRadioButton>(chosen)->setChecked(true);
                child<QRadioButton>("aviRawRadio")->setChecked(true); // the images are 6 pixels wide
            });
            fx::ExpectQtWarnings log;
            EventExporter(subset, nullptr).exportData(false, last, hasLast);
            const int failures = c.icon == Prompts::Icon::Information ? 0 : static_cast<int>(c.exported.size()) - (c.exported[0] == 0 ? 1 : 0);
            EXPECT_EQ(prompts->countTitled(QStringLiteral("Export Error")), failures);
            for (const auto& call : prompts->calls()) {
                if (call.title == QLatin1String("Export Error")) {
                    EXPECT_TRUE(call.text.endsWith(QStringLiteral("\nReason: ") + reason)) << call.text.toStdString();
                }
            }
            EXPECT_EQ(log.count(), failures);
            if (failures > 0) {
                EXPECT_NE(log.lastMessage().find(reason.toStdString()), std::string::npos) << log.lastMessage();
            }
            EXPECT_EQ(prompts->last()->title.toStdString(), "Export");
            EXPECT_EQ(prompts->last()->icon, c.icon);
            EXPECT_EQ(prompts->last()->text, c.text);
        }
    }
}

// The reader's lines of one export, gathered while an instance lives.
class ReaderLines
{
public:
    ReaderLines()
    {
        setReaderMessageSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        });
    }
    ~ReaderLines() { setReaderMessageSink(nullptr); }
    // Lines that name one event ("... at index 3"): what a damaged stack wrote per event.
    int perEvent() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(" at index ") != std::string::npos || line.find(" of event ") != std::string::npos;
        }));
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

// Regression: an export of a damaged compressed measurement wrote a log line per unreadable
// event (naming neither the file nor the dataset) and then reported a plain success; the
// rows it wrote for those events hold no data.
TEST_F(EventExportTest, UnreadableEventsAreCountedOncePerDatasetAndKind)
{
    // Six events: deform in chunks (one damaged: the column gives no values), images and
    // masks one frame per chunk (frames 1 and 4, and mask 2, damaged), two traces in chunks
    // of two rows (rows 2 and 3 of fl1_raw damaged).
    const auto damagedSource = [&](const std::string& name, const std::string& sample) {
        const std::string whole = dir.filePath(QString::fromStdString(name + "_whole.rtdc")).toStdString();
        {
            fx::RtdcFixture f(whole);
            f.addColumn<double>("area_um", {10, 20, 30, 40, 50, 60});
            f.addColumn<double>("deform", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, true);
            f.addFrames("image", std::vector<std::uint8_t>(6 * 4 * 5, 9), 6, 4, 5);
            f.addFrames("mask", std::vector<std::uint8_t>(6 * 4 * 5, 1), 6, 4, 5);
            f.addTrace<float>("fl1_raw", std::vector<float>(6 * 8, 2.5f), 6, 8);
            f.addTrace<float>("fl2_raw", std::vector<float>(6 * 8, 3.5f), 6, 8);
            f.addStringAttribute("experiment:sample", sample);
        }
        const std::string path = dir.filePath(QString::fromStdString(name + ".rtdc")).toStdString();
        EXPECT_TRUE(fx::copyWithDamagedFrames(
            whole, path, {{"image", 1}, {"image", 4}, {"mask", 2}, {"trace/fl1_raw", 2}, {"deform", 0}}));
        QFile::remove(QString::fromStdString(whole));
        return path;
    };
    host.entries.clear();
    host.entries.push_back(fx::openEntry(damagedSource("d1", "first"), 0));
    host.entries.push_back(fx::openEntry(damagedSource("d2", "second"), 1));
    ASSERT_TRUE(host.entries[0] && host.entries[1]);
    host.activeId = 0;

    struct Case
    {
        const char* format;
        std::vector<const char*> parts; // of the box, one per kind, without the reasons
    };
    const Case cases[] = {
        {"formatRtdcRadio",
         {"features (deform) of 6 of 6 events", "images of 2 of 6 events", "masks of 1 of 6 events",
          "traces (fl1_raw) of 2 of 6 events"}},
        {"formatTsvRadio", {"features (deform) of 6 of 6 events"}},
        {"formatAviRadio", {"images of 2 of 6 events"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const char* chosen = c.format;
        const auto choose = [chosen](bool all) {
            child<QRadioButton>(all ? "scopeAllRadio" : "scopeCurrentRadio")->setChecked(true);
            child<QRadioButton>(chosen)->setChecked(true);
            child<QRadioButton>("aviRawRadio")->setChecked(true); // the images are 5 pixels wide
            for (const char* box : {"imagesCheck", "masksCheck", "tracesCheck"})
                if (child<QCheckBox>(box)->isEnabled())
                    child<QCheckBox>(box)->setChecked(true);
            child<QCheckBox>("feature_deform")->setChecked(true);
        };
        const int kinds = static_cast<int>(c.parts.size());

        // The active dataset: written, but not reported as a plain success.
        prompts->clear();
        acceptDialogWith([choose] { choose(false); });
        {
            ReaderLines readerLines;
            fx::ExpectQtWarnings log;
            run();
            EXPECT_EQ(readerLines.perEvent(), 0);
            EXPECT_EQ(log.count(), kinds); // once per kind, with the dataset and its file
            EXPECT_NE(log.lastMessage().find("Export of first (" + host.entries[0]->filePath + "): the "),
                      std::string::npos)
                << log.lastMessage();
        }
        EXPECT_EQ(prompts->countTitled(QStringLiteral("Export Error")), 0);
        EXPECT_EQ(prompts->last()->icon, Prompts::Icon::Warning);
        const QStringList lines = prompts->last()->text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), kinds + 4) << prompts->last()->text.toStdString();
        EXPECT_EQ(lines[0].toStdString(), "The dataset was exported to:");
        EXPECT_TRUE(QFileInfo(lines[1]).isFile()) << lines[1].toStdString();
        EXPECT_EQ(lines[3].toStdString(), "Exported without the data of events that could not be read:");
        for (int k = 0; k < kinds; ++k)
            EXPECT_TRUE(lines[k + 4].startsWith(QLatin1String(c.parts[static_cast<size_t>(k)]) + QStringLiteral(": ")))
                << lines[k + 4].toStdString();

        // Every dataset: both written, both named with their counts, each logged once per kind.
        prompts->clear();
        acceptDialogWith([choose] { choose(true); });
        {
            ReaderLines readerLines;
            fx::ExpectQtWarnings log;
            run();
            EXPECT_EQ(readerLines.perEvent(), 0);
            EXPECT_EQ(log.count(), 2 * kinds);
        }
        QString parts;
        for (const char* part : c.parts)
            parts += (parts.isEmpty() ? QString() : QStringLiteral("; ")) + QLatin1String(part);
        EXPECT_EQ(prompts->last()->icon, Prompts::Icon::Warning);
        const QStringList batchLines = prompts->last()->text.split(QLatin1Char('\n'));
        ASSERT_GE(batchLines.size(), 3);
        EXPECT_EQ(batchLines.mid(0, 1), QStringList{QStringLiteral("Exported 2 of 2 dataset(s):")});
        EXPECT_TRUE(QFileInfo(batchLines[1]).isFile() && QFileInfo(batchLines[2]).isFile()) << prompts->last()->text.toStdString();
        EXPECT_EQ(batchLines.mid(3).join(QLatin1Char('\n')),
                  QStringLiteral("\nExported without the data of events that could not be read:\nfirst: %1\nsecond: %1").arg(parts));
    }
    // The unreadable events keep their rows, never written (read back as such, never as
    // zeros); the others their data.
    RTDCReader copy;
    ASSERT_TRUE(copy.open(file(QStringLiteral("TN3export_d1.rtdc")).toStdString()));
    EXPECT_EQ(copy.eventCount(), 6u);
    int width = 0;
    int height = 0;
    EXPECT_EQ(copy.readImage(0, width, height), std::vector<std::uint8_t>(20, 9));
    EXPECT_TRUE(copy.readImage(1, width, height).empty());
    EXPECT_TRUE(copy.readMask(2, width, height).empty());
    EXPECT_TRUE(copy.getTrace("fl1_raw", 3).empty());
    EXPECT_EQ(copy.getTrace("fl2_raw", 3), std::vector<float>(8, 3.5f));
    EXPECT_FALSE(copy.hasFeature("deform"));
}

// Catches an export of a measurement cut short after it was opened that wrote zero frames and
// the zeros the file system hands back past the end as values, then said "Dataset exported
// successfully.": the end box names what could not be written and why.
TEST_F(EventExportTest, AFileChangedOnDiskSaysWhatItCouldNotWrite)
{
    host.entries.clear();
    const std::string path = dir.filePath(QStringLiteral("cut.rtdc")).toStdString();
    {
        fx::RtdcFixture f(path);
        std::vector<double> area(400);
        for (std::size_t i = 0; i < area.size(); ++i)
            area[i] = 10.0 + static_cast<double>(i % 13);
        f.addColumn<double>("area_um", area);
        f.addColumn<double>("deform", std::vector<double>(area.size(), 0.05));
        f.addFrames("image", std::vector<std::uint8_t>(area.size() * 4 * 5, 9), area.size(), 4, 5);
        f.addStringAttribute("experiment:sample", "cut");
    }
    host.entries.push_back(fx::openEntry(path, 0));
    ASSERT_TRUE(host.entries[0]);
    host.activeId = 0;
    // Read before the cut: stays.
    ASSERT_EQ(host.entries[0]->reader->getFeature("area_um").size(), 400u);
    ASSERT_EQ(::truncate(path.c_str(), 2000), 0);

    acceptDialogWith([] {
        child<QRadioButton>("scopeCurrentRadio")->setChecked(true);
        child<QRadioButton>("formatRtdcRadio")->setChecked(true);
        child<QCheckBox>("imagesCheck")->setChecked(true);
        child<QCheckBox>("feature_area_um")->setChecked(true);
        child<QCheckBox>("feature_deform")->setChecked(true);
    });
    {
        fx::ExpectQtWarnings log;
        run();
    }
    // No event's image can be read any more: the dataset is not written, and the boxes say why.
    QStringList texts;
    for (const auto& call : prompts->calls())
        texts << call.text;
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("successfully"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("no event's image could be read: cut.rtdc changed on disk since it was opened")))
        << all.toStdString();
    EXPECT_NE(prompts->last()->icon, Prompts::Icon::Information);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("TN3export_cut.rtdc"))));
}

// Catches an export of measurements cut short after they were opened whose end box listed
// every feature name of each dataset without saying that the file changed on disk, and
// counted files holding no value at all as exported; and a log that said the change twice
// per file (the reader's line and the export's). Every writer gives the reader's reason once
// per dataset in the box, the log says it once per file (its messages reaching the log as
// main() sends them), and a dataset of which no value could be written is not exported.
TEST_F(EventExportTest, EveryWriterGivesTheReasonOfAFileChangedOnDisk)
{
    // "kept" had area_um read before the cut; nothing of "lost" was read.
    const auto source = [&](const char* name) {
        const std::string path = dir.filePath(QStringLiteral("%1.rtdc").arg(QLatin1String(name))).toStdString();
        {
            fx::RtdcFixture f(path);
            std::vector<double> area(300);
            for (std::size_t i = 0; i < area.size(); ++i)
                area[i] = 10.0 + static_cast<double>(i % 17);
            f.addColumn<double>("area_um", area);
            f.addColumn<double>("bright_avg", std::vector<double>(area.size(), 80.0));
            f.addColumn<double>("deform", std::vector<double>(area.size(), 0.05));
            f.addFrames("image", std::vector<std::uint8_t>(area.size() * 4 * 6, 9), area.size(), 4, 6);
            f.addStringAttribute("experiment:sample", name);
        }
        return path;
    };
    const std::string keptPath = source("kept");
    const std::string lostPath = source("lost");
    host.entries.clear();
    host.entries.push_back(fx::openEntry(keptPath, 0));
    host.entries.push_back(fx::openEntry(lostPath, 1));
    ASSERT_TRUE(host.entries[0] && host.entries[1]);
    host.activeId = 0;
    ASSERT_EQ(host.entries[0]->reader->getFeature("area_um").size(), 300u);
    for (const std::string& path : {keptPath, lostPath})
        ASSERT_EQ(::truncate(path.c_str(), 3000), 0);

    const QString kept = QStringLiteral("kept.rtdc changed on disk since it was opened");
    const QString lost = QStringLiteral("lost.rtdc changed on disk since it was opened");
    struct Case
    {
        const char* format;
        bool images;
        QStringList files; // exported
        QString text;      // of the end box
    };
    const Case cases[] = {
        {"formatRtdcRadio", false, {"TN3export_kept.rtdc"},
         QStringLiteral("Exported 1 of 2 dataset(s):\n%3\n\nNot exported:\nlost: no value could be written (%2: 3 of 3 "
                        "features, the attributes below the root not written)\n\nExported without the data of events "
                        "that could not be read:\nkept: %1: 2 of 3 features, the attributes below the root not written")
             .arg(kept, lost, file(QStringLiteral("TN3export_kept.rtdc")))},
        {"formatTsvRadio", false, {"TN3export_kept.tsv"},
         QStringLiteral("Exported 1 of 2 dataset(s):\n%3\n\nNot exported:\nlost: no value could be written (%2: 3 of 3 "
                        "features, the attributes below the root not written)\n\nExported without the data of events "
                        "that could not be read:\nkept: %1: 2 of 3 features, the attributes below the root not written")
             .arg(kept, lost, file(QStringLiteral("TN3export_kept.tsv")))},
        {"formatAviRadio", true, {},
         QStringLiteral("No dataset was exported.\n\nNot exported:\nkept: no image of its events could be read (%1)\n"
                        "lost: no image of its events could be read (%2)")
             .arg(kept, lost)},
        {"formatRtdcRadio", true, {},
         QStringLiteral("No dataset was exported.\n\nNot exported:\nkept: the images could not be written (no event's "
                        "image could be read: %1)\nlost: the images could not be written (no event's image could be "
                        "read: %2)")
             .arg(kept, lost)},
    };
    forwardReaderMessagesToLog();
    QStringList featureExportLines; // of the exports of features alone
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        prompts->clear();
        const char* chosen = c.format;
        const bool images = c.images;
        acceptDialogWith([chosen, images] {
            child<QRadioButton>("scopeAllRadio")->setChecked(true);
            child<QRadioButton>(chosen)->setChecked(true);
            child<QRadioButton>("aviRawRadio")->setChecked(true);
            if (child<QCheckBox>("imagesCheck")->isEnabled())
                child<QCheckBox>("imagesCheck")->setChecked(images);
            for (const char* feature : {"feature_area_um", "feature_bright_avg", "feature_deform"})
                child<QCheckBox>(feature)->setChecked(true);
        });
        QStringList logged;
        {
            fx::ExpectQtWarnings expected;
            fx::LoggedLines log;
            run();
            logged = log.warnings();
        }
        QStringList exported;
        for (const QString& name : files())
            if (name.startsWith(QLatin1String("TN3export_")))
                exported << name;
        EXPECT_EQ(exported, c.files);
        EXPECT_EQ(prompts->last()->title.toStdString(), "Export");
        EXPECT_EQ(prompts->last()->text, c.text);
        // Each export's lines name the dataset and what it left out, in one sentence each.
        for (const QString& line : logged) {
            EXPECT_FALSE(line.contains(QStringLiteral(".;"))) << line.toStdString();
            if (line.startsWith(QStringLiteral("Export of "))) {
                EXPECT_TRUE(line.startsWith(QStringLiteral("Export of kept (")) || line.startsWith(QStringLiteral("Export of lost (")))
                    << line.toStdString();
            }
        }
        if (!c.images)
            featureExportLines << logged;
        for (const QString& name : exported)
            QFile::remove(file(name));
    }
    setReaderMessageSink(nullptr);
    // The change once per file in the log of two exports of its features, however often
    // its values were asked for: the reader's line, and the exports' lines name what is missing.
    for (const QString& reason : {kept, lost}) {
        EXPECT_EQ(featureExportLines.filter(reason).size(), 1) << featureExportLines.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(featureExportLines.filter(QStringLiteral("Export of lost (")).size(), 2);
}

// Catches notices of the .rtdc writer (a rule its filter record cannot state, a stored
// polygon it writes once) that went only to the standard error stream, naming no dataset,
// while the end box said "successfully": they are logged with the dataset and named in
// the box.
TEST_F(EventExportTest, WriterNoticesReachTheLogAndTheBox)
{
    addSource("b", {1, 2, 3}, "sample b");
    struct Case
    {
        const char* what;
        std::function<void(DatasetEntry&)> prepare;
        QString section;
        QString notice;
    };
    const Case cases[] = {
        {"inverted rule",
         [](DatasetEntry& entry) {
             FilterRule inverted = fx::rangeRule("deform", 0.5, 0.9);
             inverted.inverted = true;
             entry.filter.addRule(inverted);
         },
         QStringLiteral("The filter record leaves rules out:"),
         QStringLiteral("range rule on 'deform' not recorded: it is inverted")},
        {"second polygon on one pair",
         [](DatasetEntry& entry) {
             // A record not read from a file: its polygons are written from the list.
             entry.metadata.storedAttributes.clear();
             const std::vector<std::pair<double, double>> points{{0, 0}, {1, 0}, {1, 1}};
             entry.metadata.polygonFilters.push_back({"area_um", "deform", points});
             entry.metadata.polygonFilters.push_back({"area_um", "deform", points});
         },
         QStringLiteral("The copied metadata leaves out:"),
         QStringLiteral("the polygon filter 'online_filter:area_um,deform polygon points' is written once; a later "
                        "polygon on the same pair is left out")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto& entry : host.entries) {
            entry->filter = EventFilter();
            entry->metadata = entry->reader->readMetadata();
            c.prepare(*entry);
        }
        for (const bool all : {false, true}) {
            SCOPED_TRACE(all);
            for (const QString& name : files())
                if (name.startsWith(QLatin1String("TN3export_")))
                    QFile::remove(file(name));
            prompts->clear();
            acceptDialogWith([all] { child<QRadioButton>(all ? "scopeAllRadio" : "scopeCurrentRadio")->setChecked(true); });
            QStringList logged;
            {
                fx::ExpectQtWarnings expected;
                fx::LoggedLines log;
                run();
                logged = log.warnings();
            }
            const QString expectedText
                = all ? QStringLiteral("Exported 2 of 2 dataset(s):\n%3\n%4\n\n%1\nsample a: %2\nsample b: %2")
                            .arg(c.section, c.notice, file(QStringLiteral("TN3export_a.rtdc")),
                                 file(QStringLiteral("TN3export_b.rtdc")))
                      : QStringLiteral("The dataset was exported to:\n%3\n\n%1\n%2")
                            .arg(c.section, c.notice, file(QStringLiteral("TN3export_a.rtdc")));
            EXPECT_EQ(prompts->last()->icon, Prompts::Icon::Warning);
            EXPECT_EQ(prompts->last()->text, expectedText);
            EXPECT_EQ(logged.size(), all ? 2 : 1) << logged.join(QLatin1Char('\n')).toStdString();
            for (const QString& line : logged) {
                EXPECT_TRUE(line.contains(c.notice)) << line.toStdString();
                EXPECT_TRUE(line.startsWith(QLatin1String("Export of sample "))) << line.toStdString();
            }
        }
    }
}

// Catches an export that left out attributes of kinds the writer cannot copy (a
// variable-length sequence of integers, an object reference, ...) and still said "Dataset
// exported successfully." with the log silent: each is named in the end box and the log, for
// the .rtdc file and the TSV table alike, and every attribute that can be copied is copied.
TEST_F(EventExportTest, AttributesThatCannotBeCopiedAreNamed)
{
    const std::string source = dir.filePath(QStringLiteral("kinds.rtdc")).toStdString();
    // Each kind of attribute (`notice` empty: the .rtdc copy holds it as stored;
    // `text`: the TSV comment lines hold it).
    struct KindCase
    {
        std::string name;
        std::string notice; // empty: copied
        bool text = false;
    };
    const std::string elsewhere = ", which lies elsewhere in the source file";
    const std::vector<KindCase> kinds = {
        {"experiment:sample", "", true},
        {"setup:vlenlist", "a variable-length sequence, whose values lie elsewhere in the source file"},
        {"setup:ref", "an object reference, which points into the source file"},
        {"setup:region", "a region reference, which points into the source file"},
        {"user:named", "a compound whose member 'name' is variable-length text" + elsewhere},
        {"user:text pair", "an array of variable-length text" + elsewhere},
        {"user:opaque", ""},
        {"user:bits", ""},
        {"user:enum", "", true},
        {"user:int pair", ""},
        {"setup:chip names", ""},
        {"user:vlen compound", "a compound whose member 'values' is a variable-length sequence, whose values lie "
                               "elsewhere in the source file"},
    };
    {
        fx::RtdcFixture f(source);
        f.addColumn<double>("area_um", {10, 20, 30});
        f.addStringAttribute("experiment:sample", "kinds");
        Hdf5Locker lock(hdf5Mutex());
        const hid_t file = f.file().getId();
        const hid_t root = H5Gopen2(file, "/", H5P_DEFAULT);
        const hid_t scalar = H5Screate(H5S_SCALAR);
        const auto attribute = [&](const char* name, hid_t type, const void* value, hid_t space) {
            const hid_t a = H5Acreate2(root, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
            ASSERT_GE(a, 0) << name;
            ASSERT_GE(H5Awrite(a, type, value), 0) << name;
            H5Aclose(a);
        };
        int numbers[3] = {1, 2, 3};
        const hid_t vlenInt = H5Tvlen_create(H5T_NATIVE_INT);
        hvl_t sequence{3, numbers};
        attribute("setup:vlenlist", vlenInt, &sequence, scalar);
        hobj_ref_t object = 0;
        ASSERT_GE(H5Rcreate(&object, file, "/events", H5R_OBJECT, -1), 0);
        attribute("setup:ref", H5T_STD_REF_OBJ, &object, scalar);
        hdset_reg_ref_t region{};
        {
            const hid_t set = H5Dopen2(file, "/events/area_um", H5P_DEFAULT);
            const hid_t space = H5Dget_space(set);
            const hsize_t start = 0, count = 2;
            H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &count, nullptr);
            ASSERT_GE(H5Rcreate(&region, file, "/events/area_um", H5R_DATASET_REGION, space), 0);
            H5Sclose(space);
            H5Dclose(set);
        }
        attribute("setup:region", H5T_STD_REF_DSETREG, &region, scalar);
        const hid_t text = H5Tcopy(H5T_C_S1);
        H5Tset_size(text, H5T_VARIABLE);
        struct Named
        {
            double value;
            const char* name;
        };
        const hid_t named = H5Tcreate(H5T_COMPOUND, sizeof(Named));
        H5Tinsert(named, "value", HOFFSET(Named, value), H5T_NATIVE_DOUBLE);
        H5Tinsert(named, "name", HOFFSET(Named, name), text);
        const Named namedValue{2.5, "two and a half"};
        attribute("user:named", named, &namedValue, scalar);
        const hsize_t two = 2;
        const hid_t textPair = H5Tarray_create2(text, 1, &two);
        const char* texts[2] = {"left", "right"};
        attribute("user:text pair", textPair, texts, scalar);
        const hid_t opaque = H5Tcreate(H5T_OPAQUE, 4);
        H5Tset_tag(opaque, "four bytes");
        const unsigned char bytes[4] = {1, 2, 3, 4};
        attribute("user:opaque", opaque, bytes, scalar);
        const std::uint16_t bits = 0xA5;
        attribute("user:bits", H5T_STD_B16LE, &bits, scalar);
        const hid_t colours = H5Tenum_create(H5T_NATIVE_INT);
        const int red = 0, blue = 7;
        H5Tenum_insert(colours, "red", &red);
        H5Tenum_insert(colours, "blue", &blue);
        attribute("user:enum", colours, &blue, scalar);
        const hid_t intPair = H5Tarray_create2(H5T_NATIVE_INT, 1, &two);
        const int pair[2] = {-4, 9};
        attribute("user:int pair", intPair, pair, scalar);
        {
            const hsize_t three = 3;
            const hid_t list = H5Screate_simple(1, &three, nullptr);
            const char* names[3] = {"alpha", "beta", "gamma"};
            attribute("setup:chip names", text, names, list);
            H5Sclose(list);
        }
        struct VlenCompound
        {
            int id;
            hvl_t values;
        };
        const hid_t vlenCompound = H5Tcreate(H5T_COMPOUND, sizeof(VlenCompound));
        H5Tinsert(vlenCompound, "id", HOFFSET(VlenCompound, id), H5T_NATIVE_INT);
        H5Tinsert(vlenCompound, "values", HOFFSET(VlenCompound, values), vlenInt);
        const VlenCompound vlenValue{5, {2, numbers}};
        attribute("user:vlen compound", vlenCompound, &vlenValue, scalar);
        for (hid_t type : {vlenInt, text, named, textPair, opaque, colours, intPair, vlenCompound})
            H5Tclose(type);
        H5Sclose(scalar);
        H5Gclose(root);
    }
    host.entries.clear();
    host.activeId = -1;
    host.entries.push_back(fx::openEntry(source, 0, QStringLiteral("kinds")));
    host.activeId = 0;
    ASSERT_TRUE(host.entries.front());

    for (const bool tsv : {false, true}) {
        SCOPED_TRACE(tsv ? "TSV" : ".rtdc");
        QStringList expected;
        for (const KindCase& kind : kinds) {
            if (!kind.notice.empty())
                expected << QString::fromStdString("'" + kind.name + "': " + kind.notice);
        }
        if (tsv) {
            // Kept but without a text form.
            expected += QStringList{
                QStringLiteral("'user:opaque': an opaque value, which has no text form in the table's comment lines"),
                QStringLiteral("'user:bits': a bit field, which has no text form in the table's comment lines"),
                QStringLiteral("'user:int pair': an array value, which has no text form in the table's comment lines"),
                QStringLiteral("'setup:chip names': an array of 3 values, which has no text form in the table's "
                               "comment lines")};
        }
        prompts->clear();
        acceptDialogWith([tsv] {
            if (tsv)
                child<QRadioButton>("formatTsvRadio")->setChecked(true);
        });
        QStringList logged;
        {
            fx::ExpectQtWarnings warnings;
            fx::LoggedLines log;
            run();
            logged = log.warnings();
        }
        // The attributes in the order the file lists them, which depends on how it was made.
        expected.sort();
        EXPECT_EQ(prompts->last()->icon, Prompts::Icon::Warning);
        const QString head = QStringLiteral("The dataset was exported to:\n%1\n\nThe copied metadata leaves out:\n")
                                 .arg(file(tsv ? QStringLiteral("TN3export_kinds.tsv") : QStringLiteral("TN3export_kinds.rtdc")));
        ASSERT_TRUE(prompts->last()->text.startsWith(head)) << prompts->last()->text.toStdString();
        QStringList named = prompts->last()->text.mid(head.size()).split(QLatin1Char('\n'));
        named.sort();
        EXPECT_EQ(named, expected);
        logged.sort();
        ASSERT_EQ(logged.size(), expected.size()) << logged.join(QLatin1Char('\n')).toStdString();
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ(logged[i], QStringLiteral("Export of kinds (%1): the copied metadata leaves out: %2")
                                     .arg(QString::fromStdString(source), expected[i]));
        const QString out = file(tsv ? QStringLiteral("TN3export_kinds.tsv") : QStringLiteral("TN3export_kinds.rtdc"));
        ASSERT_TRUE(QFile::exists(out));
        if (tsv) {
            QFile table(out);
            ASSERT_TRUE(table.open(QIODevice::ReadOnly));
            const QByteArray contents = table.readAll();
            for (const KindCase& kind : kinds)
                EXPECT_EQ(contents.contains(QByteArray("# ") + kind.name.c_str() + " = "), kind.text) << kind.name;
        } else {
            // (The source is not read back whole here: reading its variable-length values
            // allocates memory the comparison would have to give back.)
            const auto exported = fx::readStoredAttributes(out.toStdString());
            for (const KindCase& kind : kinds)
                EXPECT_EQ(exported.count(kind.name), kind.notice.empty() ? 1u : 0u) << kind.name;
            using Bytes = std::vector<unsigned char>;
            EXPECT_EQ(exported.at("user:opaque").typeClass, H5T_OPAQUE);
            EXPECT_EQ(exported.at("user:opaque").bytes, (Bytes{1, 2, 3, 4}));
            EXPECT_EQ(exported.at("user:bits").typeClass, H5T_BITFIELD);
            EXPECT_EQ(exported.at("user:bits").bytes, (Bytes{0xA5, 0}));
            EXPECT_EQ(exported.at("user:enum").typeClass, H5T_ENUM);
            EXPECT_EQ(exported.at("user:enum").bytes, (Bytes{7, 0, 0, 0}));
            EXPECT_EQ(exported.at("user:int pair").typeClass, H5T_ARRAY);
            EXPECT_EQ(exported.at("user:int pair").bytes, (Bytes{0xFC, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0}));
            EXPECT_EQ(exported.at("setup:chip names").texts, (std::vector<std::string>{"alpha", "beta", "gamma"}));
        }
        QFile::remove(out);
    }
}

// The shared words of what a file lacks: a change on disk said once with counts of columns,
// other reasons per kind with at most three names, and a file that holds nothing asked of it.
TEST(UnreadableEventsWords, DescribeAndNothingWritten)
{
    const std::string change = "m.rtdc changed on disk since it was opened";
    struct Case
    {
        const char* what;
        std::function<void(UnreadableEvents&)> fill;
        std::vector<std::string> parts;
        bool nothingWritten;
    };
    const auto columns = [](UnreadableEvents& u, const std::vector<std::string>& names, const std::string& reason,
                            size_t asked) {
        u.ask(UnreadableEvents::Features, asked);
        for (const std::string& name : names) {
            u.leaveOut(UnreadableEvents::Features, name);
            for (size_t i = 0; i < 4; ++i)
                u.add(UnreadableEvents::Features, i, 4, reason, name);
        }
        if (names.size() < asked)
            u.wrote(UnreadableEvents::Features);
    };
    const Case cases[] = {
        {"five damaged columns",
         [&](UnreadableEvents& u) { columns(u, {"a", "b", "c", "d", "e"}, "bad chunk", 6); },
         {"features (a, b, c and 2 more) of 4 of 4 events: bad chunk"}, false},
        {"changed: columns and traces",
         [&](UnreadableEvents& u) {
             columns(u, {"a", "b"}, change, 3);
             u.ask(UnreadableEvents::Traces);
             for (size_t i = 0; i < 4; ++i)
                 u.add(UnreadableEvents::Traces, i, 4, change, "fl1_raw");
             u.setChange(change);
         },
         {change + ": 2 of 3 features, the traces (fl1_raw) of 4 of 4 events not written"}, false},
        {"changed: nothing of it written",
         [&](UnreadableEvents& u) {
             columns(u, {"a", "b"}, change, 2);
             u.setChange(change);
         },
         {change + ": 2 of 2 features not written"}, true},
        {"changed, and an image damaged before",
         [&](UnreadableEvents& u) {
             columns(u, {"a"}, change, 2);
             u.ask(UnreadableEvents::Images);
             u.wrote(UnreadableEvents::Images);
             u.add(UnreadableEvents::Images, 2, 4, "bad frame");
             u.setChange(change);
         },
         {"features (a) of 4 of 4 events: " + change, "images of 1 of 4 events: bad frame"}, false},
        {"no column asked, images unreadable", [&](UnreadableEvents& u) {
             u.ask(UnreadableEvents::Features, 0);
             u.ask(UnreadableEvents::Images);
             for (size_t i = 0; i < 4; ++i)
                 u.add(UnreadableEvents::Images, i, 4, "bad frame");
         },
         {"images of 4 of 4 events: bad frame"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnreadableEvents unread;
        c.fill(unread);
        EXPECT_EQ(unread.describe(4, true), c.parts);
        EXPECT_EQ(unread.nothingWritten(), c.nothingWritten);
    }
    UnreadableEvents none;
    none.ask(UnreadableEvents::Features, 0);
    EXPECT_FALSE(none.nothingWritten()); // nothing was asked
}

} // namespace
} // namespace Tervane3
