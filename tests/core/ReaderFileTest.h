// Base of the reader tests: a temporary folder for the tiny measurement files each test
// writes, and the HDF5 library's own error printing switched off, since the reader reports
// errors itself and the tests read those lines.
#pragma once

#include "core/RTDCReader.h"

#include <H5Cpp.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Tervane3::Test {

// The lines the reader reports while `body` runs, from any thread, in ascending order.
inline std::vector<std::string> readerMessagesOf(const std::function<void()>& body)
{
    std::vector<std::string> lines;
    std::mutex mutex;
    setReaderMessageSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    body();
    setReaderMessageSink(nullptr);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class ReaderFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        H5::Exception::dontPrint();
    }
    // A file name inside the test's folder.
    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    QTemporaryDir dir;
};

} // namespace Tervane3::Test
