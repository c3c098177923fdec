# One place that decides how every target of the project is compiled: language level,
# warnings, Qt defines and the sanitizer switches. Each folder declares its library with
# tervane3_library(); tests and benchmarks use tervane3_target_options() directly.

include_guard(GLOBAL)

function(tervane3_target_options target)
    target_compile_features(${target} PUBLIC cxx_std_17)
    set_target_properties(${target} PROPERTIES
        CXX_EXTENSIONS OFF
        AUTOMOC ON
        AUTORCC ON)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Woverloaded-virtual)
    if(TERVANE3_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_compile_definitions(${target} PUBLIC
        QT_DISABLE_DEPRECATED_BEFORE=0x050F00
        QT_NO_FOREACH
        QT_USE_QSTRINGBUILDER)
    if(TERVANE3_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    if(TERVANE3_TSAN)
        target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=thread)
    endif()
endfunction()

# Precompiled headers. A precompiled header is not free: the compiler loads all of it (some
# hundred MB) into every file, about 1.5 s of CPU per file, and a file that would have parsed
# only part of it gets slower. It pays where the files parse the widget, plot and test
# headers anyway: the main window library and the main window tests. Armadillo is not in it:
# none of those files uses it any more, and with it the tests' header was 300 MB instead of
# 180 MB (about 3 s more CPU per file, measured). TERVANE3_PCH=OFF builds without them (e.g.
# to check that each file includes what it uses). Only third-party headers are listed: a
# change to a project header rebuilds only what includes it.
option(TERVANE3_PCH "Precompile the common third-party headers where they pay" ON)
set(TERVANE3_PCH_LIBRARIES mainwindow)

set(TERVANE3_PCH_STD
    <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstring> <functional> <limits>
    <map> <memory> <mutex> <optional> <set> <string> <unordered_map> <utility> <vector>)
set(TERVANE3_PCH_QTCORE
    <QObject> <QString> <QStringList> <QVariant> <QFile> <QFileInfo> <QDir> <QDebug>
    <QJsonObject> <QJsonArray> <QJsonDocument> <QRegularExpression> <QTimer>)
set(TERVANE3_PCH_WIDGETS
    <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDockWidget> <QDoubleSpinBox>
    <QGroupBox> <QHBoxLayout> <QImage> <QLabel> <QLineEdit> <QListWidget> <QPainter>
    <QPushButton> <QScrollArea> <QSignalBlocker> <QSpinBox> <QStyle> <QTableWidget>
    <QTreeWidget> <QVBoxLayout> <QWidget>
    <qwt_plot.h> <qwt_plot_curve.h> <qwt_scale_div.h> <qwt_text.h>)
set(TERVANE3_PCH_TESTS <gtest/gtest.h> <QSignalSpy> <QTemporaryDir> <QTest>)

# tervane3_precompile(<target> <header list>...): precompiles the headers of the named lists
# for the C++ sources of <target>.
function(tervane3_precompile target)
    if(NOT TERVANE3_PCH)
        return()
    endif()
    set(headers "")
    foreach(list IN LISTS ARGN)
        list(APPEND headers ${${list}})
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
    tervane3_pch_consumer(${target})
    tervane3_pch_exceptions(${target})
endfunction()

# tervane3_defines_first(<target> <property>): a source that sets definitions before its
# first include (e.g. to keep deprecated Qt interfaces for one third-party header) must see
# the headers under its own definitions, so the source property (SKIP_PRECOMPILE_HEADERS,
# SKIP_UNITY_BUILD_INCLUSION) is set on it.
function(tervane3_defines_first target property)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
            continue()
        endif()
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${dir}/${source}")
        endif()
        if(NOT EXISTS "${source}")
            continue()
        endif()
        file(STRINGS "${source}" directives REGEX "^[ \t]*#[ \t]*(include|define|undef)")
        list(LENGTH directives count)
        if(count GREATER 0)
            list(GET directives 0 first)
            if(first MATCHES "#[ \t]*(define|undef)")
                set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
                    PROPERTIES ${property} ON)
            endif()
        endif()
    endforeach()
endfunction()

function(tervane3_pch_exceptions target)
    tervane3_defines_first(${target} SKIP_PRECOMPILE_HEADERS)
endfunction()

# tervane3_pch_consumer(<target>): flags of a target that uses a precompiled header.
function(tervane3_pch_consumer target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # With it ccache's preprocessor mode hashes the precompiled header, not its whole text
        # (ccache also needs the sloppiness the top-level launcher sets).
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
    endif()
endfunction()

# Batches of sources. Compiling a library's sources in batches of eight, each batch as one
# file, parses the Qt, Qwt and standard headers (most of a file's compile time) once per
# batch instead of once per source: a fresh build of the libraries takes about half the CPU
# time (12 instead of 26 CPU-minutes, measured side by side on a busy machine). A batch's file
# names its sources by absolute path, so a compiler cache shared by two clones does not share
# the batches. Names that two sources of a library each keep to themselves (in an anonymous
# namespace) would meet in a batch; such a source is compiled alone (listed below), or its
# name made distinct. A clash of two definitions stops the build; two functions of one name
# with different parameters would overload each other silently, so keep file-local names
# distinct within a folder (the test UnityNamesTest, tools/unity/check_names.py, finds any
# two). TERVANE3_UNITY=OFF compiles every source alone (e.g. to check
# that each file includes what it uses).
option(TERVANE3_UNITY "Compile the libraries' sources in batches" ON)
set(TERVANE3_UNITY_BATCH 8 CACHE STRING "Sources per batch of a library")
set(TERVANE3_UNITY_ALONE
    app/ElidingComboBox.cpp
    calc/FLRefinement.cpp calc/FourierDeform.cpp calc/ImageFeatures.cpp
    dimred/UmapGraph.cpp
    filters/MeasurementLimits.cpp filters/RuleRowWidget.cpp
    io/StatSummaryExport.cpp
    mainwindow/MainWindowPlot.cpp
    windows/CombinePlotCache.cpp)

# tervane3_unity(<target> <folder>): batches of the library's sources, but the sources above
# and those that set definitions before their first include alone.
function(tervane3_unity target folder)
    if(NOT TERVANE3_UNITY)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TERVANE3_UNITY_BATCH})
    foreach(source IN LISTS TERVANE3_UNITY_ALONE)
        if(source MATCHES "^${folder}/")
            set_source_files_properties("${PROJECT_SOURCE_DIR}/${source}" TARGET_DIRECTORY ${target}
                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
    tervane3_defines_first(${target} SKIP_UNITY_BUILD_INCLUSION)
endfunction()

# Shared libraries. Every test executable links the libraries of its folder and those below;
# linked statically, each carried its own copy of them (8 MB a test, 30-50 MB under the
# sanitizers: some 8 GB for one ./dev test), and the linker copied them again for each of the
# 220 executables. Shared, the libraries exist once and an executable holds only its own code.
# TERVANE3_SHARED_LIBS=OFF links them statically (the benchmarks' Release build does).
option(TERVANE3_SHARED_LIBS "Build the folders' libraries as shared libraries" ON)

# tervane3_library(<name> SOURCES ... [PUBLIC ...] [PRIVATE ...])
# Declares the library Tervane3::<name> for one folder of the source tree.
function(tervane3_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    set(target tervane3_${name})
    if(TERVANE3_SHARED_LIBS)
        add_library(${target} SHARED ${ARG_SOURCES})
        # Calls within a library stay direct, as in the static build.
        target_compile_options(${target} PRIVATE -fno-semantic-interposition)
    else()
        add_library(${target} STATIC ${ARG_SOURCES})
    endif()
    add_library(Tervane3::${name} ALIAS ${target})
    tervane3_target_options(${target})
    # Headers are included as "core/RTDCReader.h" from the source root.
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    if(ARG_PUBLIC)
        target_link_libraries(${target} PUBLIC ${ARG_PUBLIC})
    endif()
    if(ARG_PRIVATE)
        target_link_libraries(${target} PRIVATE ${ARG_PRIVATE})
    endif()
    tervane3_unity(${target} ${name})
    if(name IN_LIST TERVANE3_PCH_LIBRARIES)
        tervane3_precompile(${target}
            TERVANE3_PCH_STD TERVANE3_PCH_QTCORE TERVANE3_PCH_WIDGETS)
    endif()
endfunction()
