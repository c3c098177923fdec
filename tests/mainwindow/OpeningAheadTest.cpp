// A file probed and opened ahead of its turn: handed over open with its metadata, refused
// with the reason the window shows, never handed over for another path, after a cancel, or
// when the file changed on disk since.
#include "mainwindow/OpeningAhead.h"

#include "core/RTDCReader.h"
#include "support/RtdcFixture.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef TERVANE3_PROBE_PROGRAM
#error "The test needs the probe program of the build"
#endif

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

class OpeningAheadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    }
    void TearDown() override { setProbeProgram(QString()); }

    QString measurement(const char* name, const char* sample, int events)
    {
        const QString path = dir.filePath(QLatin1String(name));
        RtdcFixture file(path.toStdString());
        std::vector<double> values(static_cast<size_t>(events));
        for (int i = 0; i < events; ++i)
            values[static_cast<size_t>(i)] = i;
        file.addColumn("area_um", values);
        file.addStringAttribute("experiment:sample", sample);
        file.close();
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(OpeningAheadTest, AFileOpenedAheadIsHandedOverOpenWithItsMetadata)
{
    const QString path = measurement("a.rtdc", "Sample A", 7);
    OpeningAhead ahead;
    ahead.start(path);
    EXPECT_EQ(ahead.pendingPath(), path);
    const std::optional<OpenedMeasurement> opened = ahead.take(path);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->refusal.isEmpty()) << opened->refusal.toStdString();
    ASSERT_TRUE(opened->reader);
    EXPECT_TRUE(opened->reader->isOpen());
    EXPECT_EQ(opened->reader->eventCount(), 7u);
    EXPECT_EQ(opened->metadata.experiment.at("sample"), "Sample A");
    EXPECT_EQ(opened->verdict.outcome, ProbeVerdict::Outcome::Usable);
    // Taken once.
    EXPECT_TRUE(ahead.pendingPath().isEmpty());
    EXPECT_FALSE(ahead.take(path).has_value());
}

TEST_F(OpeningAheadTest, ARefusedFileCarriesItsReason)
{
    const QString path = dir.filePath(QStringLiteral("text.rtdc"));
    writeNonHdf5File(path.toStdString());
    OpeningAhead ahead;
    // The verdict reaches the log as soon as it is known, before anything opens the file here.
    ExpectQtWarnings warnings;
    ahead.start(path);
    const std::optional<OpenedMeasurement> opened = ahead.take(path);
    EXPECT_EQ(warnings.count(), 2);
    EXPECT_EQ(warnings.lastMessage().rfind("Probe of " + path.toStdString() + ": refused after ", 0), 0u)
        << warnings.lastMessage();
    ASSERT_TRUE(opened.has_value());
    EXPECT_FALSE(opened->reader);
    EXPECT_EQ(opened->refusal, QStringLiteral("It is not an HDF5 file, so it cannot be an RT-DC measurement."));
    EXPECT_EQ(opened->verdict.outcome, ProbeVerdict::Outcome::Refused);
}

// Catches a reader handed over for a file other than the one asked for, or one opened before
// the file was written anew (its values would be the old file's).
TEST_F(OpeningAheadTest, NothingIsHandedOverForAnotherPathACancelOrAChangedFile)
{
    const QString a = measurement("a.rtdc", "A", 3);
    const QString b = measurement("b.rtdc", "B", 4);
    OpeningAhead ahead;

    ahead.start(a);
    EXPECT_FALSE(ahead.take(b).has_value());
    // Asked for another path, the one opened ahead was given up.
    EXPECT_FALSE(ahead.take(a).has_value());

    ahead.start(a);
    ahead.cancel();
    EXPECT_TRUE(ahead.pendingPath().isEmpty());
    EXPECT_FALSE(ahead.take(a).has_value());

    // The check of b may read the file while it is written anew and refuse it; its verdict
    // is logged either way. What matters is that nothing is handed over.
    ::Tervane3::Test::ExpectQtWarnings checkOfTheChangingFile;
    ahead.start(b);
    ASSERT_TRUE(QFile::remove(b));
    measurement("b.rtdc", "B written anew", 9);
    EXPECT_FALSE(ahead.take(b).has_value());
}

TEST_F(OpeningAheadTest, ACancelEndsAHungProbeAtOnce)
{
    const QString hang = dir.filePath(QStringLiteral("hang.sh"));
    {
        QFile script(hang);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec sleep 600\n");
    }
    QFile::setPermissions(hang, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setProbeProgram(hang);
    OpeningAhead ahead;
    ahead.start(measurement("a.rtdc", "A", 3));
    // Returns once the probe's child has been ended, not after the probe's time limit.
    ahead.cancel();
    EXPECT_TRUE(ahead.pendingPath().isEmpty());
}

} // namespace
