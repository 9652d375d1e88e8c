// The plugins' test bed for a benchmark that works through the windows as the client does: the
// demo database (SQLite unless VN_TEST_DB says otherwise) and the build's data folder, found from
// the benchmark's own folder unless the environment names them. Header only: the paths are the
// benchmark's (vn_path_definitions VN_SOURCE_DIR_DEFAULT and VN_DATA_DIR_DEFAULT).
#ifndef BENCH_BENCHBED_H
#define BENCH_BENCHBED_H

#include "plugintestbed.h"
#include "testsupport.h"

// The bed set up under that name, or null (the reason in the log).
inline PluginTestBed *setUpBenchmarkBed(const char *name)
{
    if (qEnvironmentVariableIsEmpty("VN_TEST_DB"))
        qputenv("VN_TEST_DB", "QSQLITE");
    if (qEnvironmentVariableIsEmpty("VN_SOURCE_DIR"))
        qputenv("VN_SOURCE_DIR", TestSupport::buildPath(VN_SOURCE_DIR_DEFAULT).toUtf8());
    if (qEnvironmentVariableIsEmpty("VN_DATA_DIR"))
        qputenv("VN_DATA_DIR", TestSupport::buildPath(VN_DATA_DIR_DEFAULT).toUtf8());
    auto *bed = new PluginTestBed();
    if (bed->setUp(QString::fromLatin1(name)))
        return bed;
    qWarning("%s: %s", name, qPrintable(bed->errorString()));
    delete bed;
    return nullptr;
}

#endif
