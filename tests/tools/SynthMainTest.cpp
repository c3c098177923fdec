// The generator's sample name and run index from its command line (by default the name
// carries the seed, so that measurements of different seeds differ in a list), the command
// lines it refuses without writing a file, cells drawn where their position says, and the
// commands the manual and the README give a newcomer.
#include "core/Metadata.h"
#include "core/RTDCReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace Tervane3 {
namespace {

// Runs the generator on out.rtdc in the folder with the arguments; its exit code, or -1 when
// it did not end normally.
int runGenerator(const QTemporaryDir& dir, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(TERVANE3_SYNTH_PATH), QStringList{dir.filePath(QStringLiteral("out.rtdc"))} + arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

TEST(SynthMainTest, SampleNameAndRunIndex)
{
    const struct
    {
        const char* name;
        QStringList arguments;
        std::string sample;
        std::string runIndex;
    } cases[] = {
        {"defaults", {}, "Synthetic blood sample (seed 42)", "1"},
        {"another seed", {"--seed", "7"}, "Synthetic blood sample (seed 7)", "1"},
        {"named, with blanks and non-ASCII text", {"--sample", "HL60 control 37 °C", "--seed", "7"},
         "HL60 control 37 °C", "1"},
        {"run index", {"--run-index", "12"}, "Synthetic blood sample (seed 42)", "12"},
        {"both", {"--run-index", "3", "--sample", "Donor 2"}, "Donor 2", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(runGenerator(dir, QStringList{"--events", "3"} + c.arguments), 0);
        RTDCReader reader;
        ASSERT_TRUE(reader.open(dir.filePath(QStringLiteral("out.rtdc")).toStdString()));
        const Metadata metadata = reader.readMetadata();
        EXPECT_EQ(metadata.experiment.at("sample"), c.sample);
        EXPECT_EQ(metadata.experiment.at("run index"), c.runIndex);
        EXPECT_EQ(reader.eventCount(), 3u);
    }
}

// Regression: every cell was drawn 7 pixels below its own pos_y, so the gallery, which
// centres its cut-outs on the position, cut off the lower cells.
TEST(SynthMainTest, CellsAreDrawnWhereTheirPositionSays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(runGenerator(dir, {"--events", "40", "--masks"}), 0);
    RTDCReader reader;
    ASSERT_TRUE(reader.open(dir.filePath(QStringLiteral("out.rtdc")).toStdString()));
    const std::vector<double>& posX = reader.getFeature("pos_x");
    const std::vector<double>& posY = reader.getFeature("pos_y");
    const Metadata metadata = reader.readMetadata();
    const double pixel = std::stod(metadata.imaging.at("pixel size"));
    ASSERT_EQ(posY.size(), 40u);
    for (std::uint64_t e = 0; e < 40; ++e) {
        SCOPED_TRACE(e);
        int width = 0, height = 0;
        const std::vector<std::uint8_t> mask = reader.readMask(e, width, height);
        ASSERT_EQ(mask.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        double sumX = 0.0, sumY = 0.0, count = 0.0;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                if (mask[static_cast<std::size_t>(r * width + c)]) {
                    sumX += c;
                    sumY += r;
                    count += 1.0;
                }
        ASSERT_GT(count, 0.0);
        // The ellipse's pixel centroid lies within half a pixel of its centre.
        EXPECT_NEAR(sumX / count, posX[e] / pixel, 0.6);
        EXPECT_NEAR(sumY / count, posY[e] / pixel, 0.6);
    }
}

TEST(SynthMainTest, RefusedCommandLinesWriteNothing)
{
    const struct
    {
        const char* name;
        QStringList arguments;
    } cases[] = {
        {"sample without its name", {"--sample"}},
        {"empty sample name", {"--sample", ""}},
        {"run index without its number", {"--run-index"}},
        {"negative run index", {"--run-index", "-1"}},
        {"run index not a number", {"--run-index", "3a"}},
        {"run index beyond a signed 64-bit number", {"--run-index", "9223372036854775808"}},
        // strtoull reads "-1" as 2^64 - 1: a file of that many events was attempted.
        {"negative event count", {"--events", "-1"}},
        {"event count with a sign", {"--events", "+5"}},
        {"no events", {"--events", "0"}},
        {"unknown option", {"--name", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        EXPECT_EQ(runGenerator(dir, c.arguments), 2);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out.rtdc"))));
    }
}

QString sourceText(const QString& relativePath)
{
    QFile file(QStringLiteral(TERVANE3_SOURCE_DIR "/") + relativePath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A command as the text gives it, its words split at blanks and line breaks.
struct DocumentedCommand
{
    QString where;
    QStringList words;
};

// The commands of the manual (each in <code class="command">) and of the README (each an
// inline code span that starts with the generator's path in the build folder).
std::vector<DocumentedCommand> documentedCommands()
{
    std::vector<DocumentedCommand> commands;
    const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QRegularExpression manualCommand(QStringLiteral("<code class=\"command\">([^<]*)</code>"));
    auto manual = manualCommand.globalMatch(sourceText(QStringLiteral("data/help/opening.html")));
    while (manual.hasNext())
        commands.push_back({QStringLiteral("the manual"), manual.next().captured(1).split(blanks, Qt::SkipEmptyParts)});
    const QRegularExpression readmeCommand(QStringLiteral("`(build/tools/synth/tervane3-synth[^`]*)`"));
    auto readme = readmeCommand.globalMatch(sourceText(QStringLiteral("README.md")));
    while (readme.hasNext())
        commands.push_back({QStringLiteral("the README"), readme.next().captured(1).split(blanks, Qt::SkipEmptyParts)});
    return commands;
}

// Regression: the manual did not say how to start without a measurement. Every command the
// manual and the README give runs the generator where they say it is (installed beside the
// program, or where the build puts it) and writes a file the program opens with what the
// command asked for. The event counts are cut to a few, so the test stays short.
TEST(SynthMainTest, DocumentedCommandsWriteWhatTheySay)
{
    const std::vector<DocumentedCommand> commands = documentedCommands();
    const auto inManual = std::count_if(commands.begin(), commands.end(),
                                        [](const DocumentedCommand& c) { return c.where == "the manual"; });
    ASSERT_GE(inManual, 1) << "the manual gives no command that writes a trial file";
    ASSERT_GE(commands.size(), static_cast<std::size_t>(inManual) + 1) << "the README gives no such command";
    const QString program = QFileInfo(QStringLiteral(TERVANE3_SYNTH_PATH)).fileName();
    for (const DocumentedCommand& command : commands) {
        SCOPED_TRACE(QString(command.where + QStringLiteral(": ") + command.words.join(QLatin1Char(' '))).toStdString());
        ASSERT_GE(command.words.size(), 2);
        // The manual names the installed program; the README the path below the build folder,
        // which must be where this build put it.
        const QString& called = command.words.front();
        if (command.where == QLatin1String("the manual"))
            EXPECT_EQ(called, program);
        else
            EXPECT_TRUE(QStringLiteral(TERVANE3_SYNTH_PATH).endsWith(called.mid(called.indexOf(QLatin1Char('/')))))
                << TERVANE3_SYNTH_PATH;

        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QStringList arguments = command.words.mid(1);
        const QString output = dir.filePath(arguments.takeFirst());
        const int events = arguments.indexOf(QStringLiteral("--events"));
        if (events >= 0 && events + 1 < arguments.size())
            arguments[events + 1] = QStringLiteral("5");
        else
            arguments << QStringLiteral("--events") << QStringLiteral("5");
        const int seed = arguments.indexOf(QStringLiteral("--seed"));
        const QString seedText = seed >= 0 && seed + 1 < arguments.size() ? arguments[seed + 1] : QStringLiteral("42");

        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(TERVANE3_SYNTH_PATH), QStringList{output} + arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(process.exitCode(), 0);

        RTDCReader reader;
        ASSERT_TRUE(reader.open(output.toStdString()));
        EXPECT_EQ(reader.eventCount(), 5u);
        EXPECT_EQ(reader.hasImage(), arguments.contains(QStringLiteral("--images")));
        EXPECT_EQ(reader.hasMask(), arguments.contains(QStringLiteral("--masks")));
        EXPECT_EQ(reader.hasTraces(), arguments.contains(QStringLiteral("--traces")));
        if (!arguments.contains(QStringLiteral("--sample"))) {
            EXPECT_EQ(reader.readMetadata().experiment.at("sample"),
                      "Synthetic blood sample (seed " + seedText.toStdString() + ")");
        }
    }
}

} // namespace
} // namespace Tervane3
