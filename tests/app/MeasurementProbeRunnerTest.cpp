// The probe run in a child process: the real probe program's verdicts, and what becomes of a
// probe that crashes, runs out of its time or memory, says nothing useful or cannot be found.
#include "app/MeasurementProbeRunner.h"

#include "core/Hdf5Lock.h"
#include "core/MeasurementProbe.h"
#include "support/RtdcFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <H5Cpp.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#ifndef TERVANE3_PROBE_PROGRAM
#error "The test needs the probe program of the build"
#endif

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

class MeasurementProbeRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { setProbeProgram(QString()); }

    // A stand-in probe program: a shell script with the given body.
    QString script(const char* name, const char* body)
    {
        const QString file = dir.filePath(QLatin1String(name));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("#!/bin/sh\n");
        out.write(body);
        out.close();
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file;
    }

    QTemporaryDir dir;
};

TEST_F(MeasurementProbeRunnerTest, RealProbeJudgesSoundAndUnusableFiles)
{
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    // A name that a command line would have to encode: the path travels as UTF-8 bytes.
    const QString sound = dir.filePath(QStringLiteral("Probe µ ü\nname.rtdc"));
    writeCompleteFixture(sound.toStdString());
    const ProbeVerdict usable = probeMeasurementFile(sound);
    EXPECT_EQ(usable.outcome, ProbeVerdict::Outcome::Usable) << usable.reason.toStdString();
    EXPECT_EQ(usable.events, 6u);
    EXPECT_TRUE(describeProbeVerdict(sound, usable).startsWith(QStringLiteral("Probe of %1: usable (6 events, ").arg(sound)));

    writeNonHdf5File(dir.filePath(QStringLiteral("text.rtdc")).toStdString());
    const ProbeVerdict refused = probeMeasurementFile(dir.filePath(QStringLiteral("text.rtdc")));
    EXPECT_EQ(refused.outcome, ProbeVerdict::Outcome::Refused);
    EXPECT_EQ(refused.reason, QStringLiteral("It is not an HDF5 file, so it cannot be an RT-DC measurement."));
    EXPECT_EQ(refused.messages, QStringList{QStringLiteral("Error opening file: H5Fopen failed")});
}

// Also catches a probe stopped at its time or memory limit that was refused as a file that
// "makes the HDF5 library hang" or "crashed the HDF5 library": the reason names the limit and
// the part the probe had said it was on, and only a signal is named a crash.
TEST_F(MeasurementProbeRunnerTest, WhatTheChildDidBecomesTheVerdict)
{
    struct Case
    {
        const char* name;
        const char* body;
        ProbeVerdict::Outcome outcome;
        const char* reason;
        const char* part;
    };
    const Case cases[] = {
        {"crash", "kill -SEGV $$\n", ProbeVerdict::Outcome::Refused,
         "The file is damaged: reading its structure crashed the HDF5 library.", ""},
        {"crash on a part", "printf \"part the trace 'fl1_raw'\\n\"\nkill -SEGV $$\n", ProbeVerdict::Outcome::Refused,
         "The file is damaged: reading the trace 'fl1_raw' crashed the HDF5 library.", "the trace 'fl1_raw'"},
        // The time counts from the probe's first word: a part begun is named.
        {"hang on a part", "printf 'part the metadata\\npart the image stack\\n'\nexec sleep 30\n",
         ProbeVerdict::Outcome::Refused,
         "Checking the file did not finish within its time limit of 0.5 s per part: it was stopped while reading the image "
         "stack.",
         "the image stack"},
        // Its output closed, the child still runs: the time allowed ends the wait for its end.
        {"closed then hang", "printf 'part the metadata\\n'\nexec >&-\nexec sleep 30\n",
         ProbeVerdict::Outcome::Refused,
         "Checking the file did not finish within its time limit of 0.5 s per part: it was stopped while reading the "
         "metadata.",
         "the metadata"},
        {"out of memory", "printf \"part the trace 'fl1_median'\\nlimit memory 3221225472\\n\"\nexit 1\n",
         ProbeVerdict::Outcome::Refused,
         "Checking the file needed more than its memory limit of 3.2 GB: it was stopped while reading the trace "
         "'fl1_median'.",
         "the trace 'fl1_median'"},
        {"silent", "exit 0\n", ProbeVerdict::Outcome::NotRun, nullptr, ""},
        {"verdict", "cat >/dev/null\nprintf 'events 4\\nfeatures 2\\nrefused Because.\\n'\nexit 1\n",
         ProbeVerdict::Outcome::Refused, "Because.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setProbeProgram(script(c.name, c.body));
        const ProbeVerdict verdict = probeMeasurementFile(dir.filePath(QStringLiteral("any.rtdc")), 500);
        EXPECT_EQ(verdict.outcome, c.outcome);
        if (c.reason) {
            EXPECT_EQ(verdict.reason, QString::fromUtf8(c.reason));
        }
        EXPECT_EQ(verdict.part, QString::fromUtf8(c.part));
    }
}

// Catches a time limit counted over the whole check: a file of several large stacks, each of
// whose chunk index takes a while to walk but well inside the limit, was refused as too slow.
// Each part has the limit of its own (here four parts of a second under a limit of three).
TEST_F(MeasurementProbeRunnerTest, EachPartHasTheTimeLimitOfItsOwn)
{
    setProbeProgram(script("slow parts",
                           "cat >/dev/null\n"
                           "for part in 'the image stack' 'the mask stack' \"the trace 'fl1_raw'\" 'the metadata'; do\n"
                           "  printf 'part %s\\n' \"$part\"\n  sleep 1\ndone\n"
                           "printf 'events 4\\nfeatures 2\\nrefused Because.\\n'\nexit 1\n"));
    const ProbeVerdict verdict = probeMeasurementFile(dir.filePath(QStringLiteral("any.rtdc")), 3000);
    EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::Refused);
    EXPECT_EQ(verdict.reason, QStringLiteral("Because."));
}

// A probe that never begins says nothing about the file: the file is opened unchecked (and
// the log says why) rather than refused for the machine's load.
TEST_F(MeasurementProbeRunnerTest, AProbeThatNeverBeginsIsNotRun)
{
    const QString program = script("mute", "exec sleep 30\n");
    setProbeProgram(program);
    const ProbeVerdict verdict = probeMeasurementFile(dir.filePath(QStringLiteral("any.rtdc")), 500);
    EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::NotRun);
    EXPECT_EQ(verdict.reason, QStringLiteral("the probe program %1 did not begin within 5 s").arg(program));
}

// A sound measurement whose one trace holds 16 million samples per event (stored compressed,
// so the file is small): reading its first row takes 64 MB.
void writeLongTraceMeasurement(const std::string& file)
{
    RtdcFixture f(file);
    f.addColumn("area_um", std::vector<double>{12.5});
    f.addGroup("/events/trace");
    Hdf5Locker lock(hdf5Mutex());
    constexpr hsize_t samples = 16ull << 20;
    constexpr hsize_t chunkSamples = 1ull << 20;
    const hsize_t dims[2] = {1, samples};
    const hsize_t chunk[2] = {1, chunkSamples};
    H5::DSetCreatPropList create;
    create.setChunk(2, chunk);
    create.setDeflate(1);
    H5::DataSet trace = f.file().createDataSet("/events/trace/fl1_raw", H5::PredType::STD_I16LE,
                                               H5::DataSpace(2, dims), create);
    const std::vector<std::int16_t> zeros(chunkSamples, 0);
    const H5::DataSpace memory(2, chunk);
    for (hsize_t start = 0; start < samples; start += chunkSamples) {
        H5::DataSpace part = trace.getSpace();
        const hsize_t offset[2] = {0, start};
        part.selectHyperslab(H5S_SELECT_SET, chunk, offset);
        trace.write(zeros.data(), H5::PredType::NATIVE_INT16, memory, part);
    }
    // Room that makes the file large enough for its compressed samples to be believed.
    const std::vector<std::uint8_t> padding(100'000, 1);
    const hsize_t paddingSize = padding.size();
    f.file()
        .createDataSet("/padding", H5::PredType::STD_U8LE, H5::DataSpace(1, &paddingSize))
        .write(padding.data(), H5::PredType::NATIVE_UINT8);
}

// Catches a probe that ran out of its memory and was taken for a crash of the library: the
// real probe, given less memory than the trace's first row takes, names the limit and the
// trace; given the usual limit, it finds the same file usable.
TEST_F(MeasurementProbeRunnerTest, RealProbeOutOfMemoryNamesTheLimitAndThePart)
{
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    const QString file = dir.filePath(QStringLiteral("long-trace.rtdc"));
    writeLongTraceMeasurement(file.toStdString());
    // No time limit plays a part here.
    constexpr int noTimeLimit = 600000;
    const ProbeVerdict tight = probeMeasurementFile(file, noTimeLimit, nullptr, 40'000'000);
    EXPECT_EQ(tight.outcome, ProbeVerdict::Outcome::Refused);
    EXPECT_EQ(tight.reason, QStringLiteral("Checking the file needed more than its memory limit of 40 MB: it was "
                                           "stopped while reading the trace 'fl1_raw'."));
    EXPECT_EQ(describeProbeVerdict(QStringLiteral("f.rtdc"), tight),
              QStringLiteral("Probe of f.rtdc: refused after %1 ms: %2").arg(tight.milliseconds).arg(tight.reason));
    const ProbeVerdict usual = probeMeasurementFile(file, noTimeLimit);
    EXPECT_EQ(usual.outcome, ProbeVerdict::Outcome::Usable) << usual.reason.toStdString();
}

// Catches a refusal that counted damaged parts without naming them ("1 more part is damaged
// as well."): the first few are named by their sentences, only the rest are counted.
TEST(DamagedPartsTextTest, NamesTheFirstFewAndCountsTheRest)
{
    const std::string a = "The feature 'a' is damaged (x).";
    const std::string b = "The entry '/events/loop' is not read: it is a soft link to '/events/loop', which leads in a loop.";
    const std::string c = "The image stack is damaged (y).";
    const std::string d = "The trace 'fl1_raw' is damaged (z).";
    const std::string e = "The metadata cannot be read (w).";
    struct Case
    {
        std::vector<std::string> damage;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{a}, a},
        {{a, b}, a + " " + b},
        {{a, b, c}, a + " " + b + " " + c},
        {{a, b, c, d}, a + " " + b + " " + c + " 1 more part is damaged as well (the log names it)."},
        {{a, b, c, d, e}, a + " " + b + " " + c + " 2 more parts are damaged as well (the log names them)."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.damage.size());
        EXPECT_EQ(describeDamagedParts(k.damage), k.text);
    }
}

// What the probe program writes, the runner reads back: the damaged parts, the part it was
// on and a memory verdict, besides what the reason and messages carried before.
TEST(ProbeFindingsLinesTest, DamagePartAndMemoryVerdictRoundTrip)
{
    ProbeFindings refused;
    refused.reason = "The feature 'a' is damaged (x).";
    refused.damage = {"The feature 'a' is damaged (x).", "The trace 'b' is\ndamaged."};
    refused.part = "the header and chunk index of each dataset in /events";
    ProbeFindings memory;
    memory.outOfMemory = true;
    memory.memoryLimit = 3221225472ull;
    memory.part = "the trace 'fl1_raw'";
    memory.events = 7;
    for (const ProbeFindings& original : {refused, memory}) {
        ProbeFindings back;
        ASSERT_TRUE(parseProbeFindings(formatProbeFindings(original), back));
        EXPECT_EQ(back.usable, false);
        EXPECT_EQ(back.reason, original.reason);
        EXPECT_EQ(back.part, original.part);
        EXPECT_EQ(back.outOfMemory, original.outOfMemory);
        EXPECT_EQ(back.memoryLimit, original.outOfMemory ? original.memoryLimit : 0u);
        EXPECT_EQ(back.events, original.events);
        EXPECT_EQ(back.damage.size(), original.damage.size());
    }
    ProbeFindings back;
    ASSERT_TRUE(parseProbeFindings(formatProbeFindings(refused), back));
    EXPECT_EQ(back.damage[1], "The trace 'b' is damaged.");
    // The parts written while the walk went on: the last one counts; no verdict, no findings.
    EXPECT_FALSE(parseProbeFindings(formatProbePart("the metadata") + formatProbePart("the mask stack"), back));
    EXPECT_EQ(back.part, "the mask stack");
}

// Catches a probe that could only end by its time limit: the window gives up a file opened
// ahead of its turn when the session closes, and must not wait seconds for a hung probe.
TEST_F(MeasurementProbeRunnerTest, ACancelEndsARunningProbe)
{
    setProbeProgram(script("hang", "exec sleep 600\n"));
    ProbeCancel cancel;
    ProbeVerdict verdict;
    std::thread probing([&] { verdict = probeMeasurementFile(dir.filePath(QStringLiteral("any.rtdc")), 600000, &cancel); });
    cancel.cancel();
    probing.join();
    EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::NotRun);
    EXPECT_EQ(verdict.reason, QStringLiteral("cancelled"));
    // Cancelled before it starts: no child at all.
    const ProbeVerdict later = probeMeasurementFile(dir.filePath(QStringLiteral("any.rtdc")), 600000, &cancel);
    EXPECT_EQ(later.reason, QStringLiteral("cancelled"));
}

TEST_F(MeasurementProbeRunnerTest, MissingProgramIsNotRun)
{
    const QString missing = dir.filePath(QStringLiteral("nowhere/tervane3-probe"));
    setProbeProgram(missing);
    const ProbeVerdict verdict = probeMeasurementFile(dir.filePath(QStringLiteral("any.rtdc")));
    EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::NotRun);
    EXPECT_EQ(describeProbeVerdict(QStringLiteral("f.rtdc"), verdict),
              QStringLiteral("Probe of f.rtdc: not run (the probe program %1 was not found); the file is opened "
                             "unchecked")
                  .arg(missing));
    // Without a path of its own the probe is looked for beside the running executable.
    setProbeProgram(QString());
    EXPECT_TRUE(probeProgram().endsWith(QStringLiteral("/tervane3-probe")));
}

} // namespace
