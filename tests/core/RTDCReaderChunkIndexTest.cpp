// Every row inside the event count is read from a chunk the index of chunks lists, or not at
// all: an index that lost entries or whose key moved is damage of the part it belongs to
// (a column, the image or mask stack, a trace), refused by the probe naming that part, and
// reading the part never gives the library's fill values as stored values.
#include "core/RTDCReader.h"

#ifdef TERVANE3_PROBE_PROGRAM
#include "app/MeasurementProbeRunner.h"
#endif
#include "core/Hdf5Lock.h"
#include "core/MeasurementProbe.h"
#include "support/ChunkIndexDamage.h"

#include "ReaderFileTest.h"

#include <H5Cpp.h>

using namespace Tervane3;
using namespace Tervane3::Test;
using namespace Tervane3::Test::ChunkIndexDamage;

namespace {

class RTDCReaderChunkIndexTest : public ReaderFileTest
{
};

// Regression: an index that no longer lists the chunks of rows inside the event count (an
// entry dropped from an inner node or a leaf), a long part's chunk moved past its end (taken
// for one of its own rows past the events) and a column's chunk moved out of it (refused only
// when the column was read) all passed the probe as usable, and the rows read as the
// library's fill values: black frames, flat traces, zeros as feature values.
TEST_F(RTDCReaderChunkIndexTest, RowsTheIndexNoLongerListsAreRefusedNamingThePart)
{
#ifdef TERVANE3_PROBE_PROGRAM
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
#endif
    int number = 0;
    for (const Part part : kParts) {
        for (const Damage damage : kDamages) {
            SCOPED_TRACE(partName(part) + ": " + damageName(damage));
            const std::string file = path("case" + std::to_string(++number) + ".rtdc");
            std::vector<hsize_t> lostRows;
            bool ok = false;
            const std::string reason = writeCase(file, part, damage, lostRows, ok);
            if (!ok)
                continue;
            const std::string problem = caseProblem(part, damage, reason);

            RTDCReader reader;
            ASSERT_TRUE(reader.open(file));
            ASSERT_EQ(reader.eventCount(), kEvents);
            const std::vector<std::vector<double>> rows = readRows(reader, part, kEvents, "deform", "fl1_median");
            for (hsize_t e = 0; e < kEvents; ++e) {
                // Never a value the file does not hold for the event.
                if (!rows[e].empty()) {
                    EXPECT_EQ(rows[e], storedRow(part, e)) << "row " << e;
                }
            }
            if (damage == Damage::None) {
                for (hsize_t e = 0; e < kEvents; ++e)
                    EXPECT_FALSE(rows[e].empty()) << "row " << e;
            }
            for (const hsize_t e : lostRows)
                EXPECT_TRUE(rows[e].empty()) << "row " << e;

            const std::vector<std::string> problems = reader.checkStructure();
            if (damage == Damage::None) {
                EXPECT_TRUE(problems.empty()) << problems.front();
            } else {
                EXPECT_EQ(problems, std::vector<std::string>{problem});
            }
            const ProbeFindings findings = probeMeasurement(file);
            EXPECT_EQ(findings.usable, damage == Damage::None);
            EXPECT_EQ(findings.reason, problem);
#ifdef TERVANE3_PROBE_PROGRAM
            const ProbeVerdict verdict = probeMeasurementFile(QString::fromStdString(file));
            EXPECT_EQ(verdict.outcome,
                      damage == Damage::None ? ProbeVerdict::Outcome::Usable : ProbeVerdict::Outcome::Refused);
            if (damage != Damage::None) {
                EXPECT_EQ(verdict.reason.toStdString(), problem);
            }
#endif
        }
    }
#ifdef TERVANE3_PROBE_PROGRAM
    setProbeProgram(QString());
#endif
}

// Regression: a chunked column shrunk to no rows keeps an index root without entries, which
// the walk took for an unreadable index and the probe refused a sound file for.
TEST_F(RTDCReaderChunkIndexTest, AnIndexEmptiedByShrinkingIsNoDamage)
{
    const std::string file = path("emptied.rtdc");
    writeMeasurement(file, Part::Column, false);
    {
        Hdf5Locker lock(hdf5Mutex());
        H5::H5File h5(file, H5F_ACC_RDWR);
        const hsize_t rows = 10;
        const hsize_t most = H5S_UNLIMITED;
        const hsize_t chunk = 1;
        H5::DSetCreatPropList plist;
        plist.setChunk(1, &chunk);
        H5::DataSet set = h5.createDataSet("/events/emptied", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &rows, &most), plist);
        const std::vector<double> values(rows, 2.5);
        set.write(values.data(), H5::PredType::NATIVE_DOUBLE);
        const hsize_t none = 0;
        set.extend(&none);
    }
    RTDCReader reader;
    ASSERT_TRUE(reader.open(file));
    EXPECT_EQ(reader.eventCount(), kEvents);
    const std::vector<std::string> problems = reader.checkStructure();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(probeMeasurement(file).usable);
}

} // namespace
