// Every writer that reads from a measurement (the event exports, the statistical summary, the
// gallery page), run on one that changed on disk after it was opened: the boxes of the export
// and the log each name the change once per file, and the export says what it wrote.
#include "app/Log.h"
#include "app/ScriptedPrompts.h"
#include "io/EventExport.h"
#include "io/ExportDialog.h"
#include "io/StatSummaryExport.h"
#include "io/StatSummaryExportDialog.h"

#include "ExportTestSupport.h"
#include "support/LoggedLines.h"
#include "support/RtdcFixture.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"
#include "windows/ImageGalleryWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>

namespace Tervane3 {

class ImageGalleryWindowTestAccess
{
public:
    static bool busy(ImageGalleryWindow& w) { return w.renderRunning || w.autoContrastRunning || w.renderPending; }
};

namespace fx = ::Tervane3::Test;
namespace {

using Kind = ScriptedPrompts::Kind;

// The widget `name` of the open dialog of type D.
template <typename D, typename W>
W* child(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<D*>(widget))
            return dialog->template findChild<W*>(QLatin1String(name));
    return nullptr;
}

// The measurement every case starts from: features (one of them the camera frame), images,
// masks and a trace of 12 events.
void writeSource(const std::string& path, std::size_t events)
{
    fx::RtdcFixture f(path);
    std::vector<double> area(events);
    std::vector<double> frame(events);
    for (std::size_t i = 0; i < events; ++i) {
        area[i] = 10.0 + static_cast<double>(i % 7);
        frame[i] = static_cast<double>(i);
    }
    f.addColumn<double>("area_um", area);
    f.addColumn<double>("deform", std::vector<double>(events, 0.05));
    f.addColumn<double>("frame", frame);
    f.addFrames("image", std::vector<std::uint8_t>(events * 4 * 6, 9), events, 4, 6);
    f.addFrames("mask", std::vector<std::uint8_t>(events * 4 * 6, 1), events, 4, 6);
    f.addTrace<float>("fl1_raw", std::vector<float>(events * 8, 2.5f), events, 8);
}

class ChangedOnDiskExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        forwardReaderMessagesToLog();
    }
    void TearDown() override { setReaderMessageSink(nullptr); }

    // The measurement `name` opened as a dataset of the host, `read` columns read, then
    // written anew on disk (fewer events, so its size changes too).
    void openThenRewrite(const QString& name, const std::vector<std::string>& read)
    {
        const std::string path = dir.filePath(name + QStringLiteral(".rtdc")).toStdString();
        writeSource(path, 12);
        host.entries.push_back(fx::openEntry(path, static_cast<int>(host.entries.size()), name));
        ASSERT_TRUE(host.entries.back());
        if (host.activeId < 0)
            host.activeId = host.entries.back()->id;
        for (const std::string& column : read)
            ASSERT_EQ(host.entries.back()->reader->getFeature(column).size(), 12u);
        // Another program writes it anew in place (the reader keeps its own file open).
        const std::string other = path + ".new";
        writeSource(other, 5);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::ifstream(other, std::ios::binary).rdbuf();
        std::remove(other.c_str());
    }

    QTemporaryDir dir;
    fx::StandInHost host;
    ScriptedPromptsGuard prompts;
};

enum class Writer { Events, Summary, Gallery };

struct Case
{
    const char* name;
    std::vector<const char*> files;      // measurements, all changed on disk
    std::vector<std::string> readBefore; // columns read before the change
    Writer writer;
    // Sets the event export's dialog.
    std::function<void()> eventDialog;
    // Words the last box must hold: what was exported.
    QString told;
};

void chooseEvents(const char* format, bool all, std::initializer_list<const char*> checks)
{
    using D = ExportDialog;
    child<D, QRadioButton>(all ? "scopeAllRadio" : "scopeCurrentRadio")->setChecked(true);
    child<D, QRadioButton>(format)->setChecked(true);
    child<D, QRadioButton>("aviRawRadio")->setChecked(true);
    for (const char* name : {"imagesCheck", "masksCheck", "tracesCheck", "skipDuplicatesCheck"})
        if (child<D, QCheckBox>(name)->isEnabled())
            child<D, QCheckBox>(name)->setChecked(false);
    for (const char* feature : {"feature_area_um", "feature_deform"})
        child<D, QCheckBox>(feature)->setChecked(true);
    for (const char* name : checks)
        child<D, QCheckBox>(name)->setChecked(true);
}

// Regression: an export of a measurement changed on disk said the change twice in the log (the
// reader's line and the export's failure line: "Failed to read image dimensions. Reason: ...",
// "no event's image could be read: ...") and the statistical summary wrote rows without values
// for it and said "exported" without naming the change. Every writer now names the change
// once per file in its boxes and once in the log, and says what it exported.
TEST_F(ChangedOnDiskExportTest, EveryWriterNamesTheChangeOncePerFile)
{
    const Case cases[] = {
        {".rtdc, no value read before", {"m1"}, {}, Writer::Events, [] { chooseEvents("formatRtdcRadio", false, {}); },
         QStringLiteral("it was not exported")},
        {".rtdc, features read before", {"m2"}, {"area_um"}, Writer::Events, [] { chooseEvents("formatRtdcRadio", false, {}); },
         QStringLiteral("The dataset was exported")},
        {".rtdc with images", {"m3"}, {"area_um"}, Writer::Events,
         [] { chooseEvents("formatRtdcRadio", false, {"imagesCheck"}); }, QStringLiteral("Failed to write the images to")},
        {".rtdc with masks and traces", {"m4"}, {"area_um"}, Writer::Events,
         [] { chooseEvents("formatRtdcRadio", false, {"masksCheck", "tracesCheck"}); },
         QStringLiteral("Failed to write the masks to")},
        {"TSV", {"m5"}, {"deform"}, Writer::Events, [] { chooseEvents("formatTsvRadio", false, {}); },
         QStringLiteral("The dataset was exported")},
        {"AVI", {"m6"}, {}, Writer::Events, [] { chooseEvents("formatAviRadio", false, {}); }, QStringLiteral("Failed to read image dimensions.")},
        {"AVI skipping repeated frames", {"m7"}, {}, Writer::Events,
         [] { chooseEvents("formatAviRadio", false, {"skipDuplicatesCheck"}); }, QStringLiteral("Failed to read image dimensions.")},
        {"AVI, features read before", {"m8"}, {"area_um"}, Writer::Events, [] { chooseEvents("formatAviRadio", false, {}); },
         QStringLiteral("Failed to read image dimensions.")},
        {"every dataset as .rtdc with images", {"m9", "m10"}, {"area_um"}, Writer::Events,
         [] { chooseEvents("formatRtdcRadio", true, {"imagesCheck"}); },
         QStringLiteral("No dataset was exported.")},
        {"every dataset as TSV", {"m11", "m12"}, {"area_um"}, Writer::Events, [] { chooseEvents("formatTsvRadio", true, {}); },
         QStringLiteral("Exported 2 of 2 dataset(s):")},
        {"every dataset as AVI", {"m13", "m14"}, {"frame"}, Writer::Events,
         [] { chooseEvents("formatAviRadio", true, {"skipDuplicatesCheck"}); },
         QStringLiteral("No dataset was exported.")},
        {"statistical summary", {"m15"}, {"area_um"}, Writer::Summary, nullptr, QStringLiteral("Statistical summary exported to")},
        {"statistical summary, nothing read before", {"m16", "m17"}, {}, Writer::Summary, nullptr,
         QStringLiteral("Statistical summary exported to")},
        {".rtdc with traces", {"m19"}, {"area_um"}, Writer::Events,
         [] { chooseEvents("formatRtdcRadio", false, {"tracesCheck"}); }, QStringLiteral("The dataset was exported")},
        {"TSV, no value read before", {"m20"}, {}, Writer::Events, [] { chooseEvents("formatTsvRadio", false, {}); },
         QStringLiteral("it was not exported")},
        {"gallery page", {"m18"}, {"area_um"}, Writer::Gallery, nullptr, QStringLiteral("it was not exported")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.entries.clear();
        host.activeId = -1;
        for (const char* name : c.files)
            openThenRewrite(QLatin1String(name), c.readBefore);
        prompts->clear();
        prompts->answerDialog(QDialog::Accepted);
        const QString summary = dir.filePath(QStringLiteral("%1.tsv").arg(QLatin1String(c.files.front())));
        if (c.writer == Writer::Gallery)
            prompts->answerFiles({dir.filePath(QStringLiteral("page.png"))});
        const std::function<void()> setUp = c.eventDialog ? c.eventDialog : [summary] {
            using D = StatSummaryExportDialog;
            child<D, QRadioButton>("scopeAllRadio")->setChecked(true);
            child<D, QLineEdit>("outputEdit")->setText(summary);
        };
        prompts->whileOpen = [setUp](const ScriptedPrompts::Call& call) {
            if (call.kind == Kind::Dialog)
                setUp();
        };
        QStringList logLines;
        {
            fx::ExpectQtWarnings expected;
            fx::LoggedLines log;
            if (c.writer == Writer::Events) {
                ExportOptions last;
                bool hasLast = false;
                EventExporter(host, nullptr).exportData(false, last, hasLast);
            } else if (c.writer == Writer::Summary) {
                StatSummaryOptions last;
                bool hasLast = false;
                StatSummaryExporter(host, nullptr).exportStatSummary(last, hasLast);
            } else {
                ImageGalleryWindow gallery(&host, host.entries.front()->id);
                ASSERT_TRUE(fx::waitUntil([&] { return !ImageGalleryWindowTestAccess::busy(gallery); }));
                gallery.findChild<QPushButton*>(QStringLiteral("galleryExportButton"))->click();
            }
            logLines = log.warnings();
        }
        QStringList boxes;
        for (const auto& call : prompts->calls())
            if (call.kind != Kind::Dialog)
                boxes << call.text;
        const QString shown = boxes.join(QStringLiteral("\n---\n"));
        const QString logged = logLines.join(QLatin1Char('\n'));
        for (const char* name : c.files) {
            const QString reason = QStringLiteral("%1.rtdc changed on disk since it was opened").arg(QLatin1String(name));
            EXPECT_EQ(shown.count(reason), 1) << name << " in the boxes:\n" << shown.toStdString();
            EXPECT_EQ(logged.count(reason), 1) << name << " in the log:\n" << logged.toStdString();
        }
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.last().contains(c.told)) << boxes.last().toStdString();
    }
}

} // namespace
} // namespace Tervane3
