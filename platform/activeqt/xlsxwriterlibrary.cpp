/*
 * Loads libxlsxwriter once per process and fills one shared XlsxWriterLibrary with a pointer for
 * each function the list macro names. A load failure or a missing function leaves the result null
 * for good, and the reason from that first attempt is given to each caller that asks.
 */
#include "xlsxwriterlibrary.h"

#include <QtGlobal>

#include <dlfcn.h>

const XlsxWriterLibrary *XlsxWriterLibrary::instance(QString *error)
{
    static QString loadError;
    // Runs only on the first call; later calls reuse its result, even a null one, without trying
    // again.
    static const XlsxWriterLibrary *library = []() -> const XlsxWriterLibrary * {
        void *handle = nullptr;
        // The build-time name is tried before the plain one.
        for (const char *name : {VN_XLSXWRITER_SONAME, "libxlsxwriter.so"}) {
            handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
            if (handle)
                break;
            loadError = QString::fromLocal8Bit(dlerror());
        }
        if (!handle)
            return nullptr;
        auto *l = new XlsxWriterLibrary;
#define VN_XLSXWRITER_RESOLVE(name)                                                                \
        l->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                       \
        if (!l->name) {                                                                            \
            loadError = QStringLiteral("libxlsxwriter lacks %1").arg(QLatin1String(#name));       \
            delete l;                                                                              \
            return nullptr;                                                                        \
        }
        VN_XLSXWRITER_FUNCTIONS(VN_XLSXWRITER_RESOLVE)
#undef VN_XLSXWRITER_RESOLVE
        // Kept loaded for the life of the process.
        return l;
    }();
    if (!library && error)
        *error = QStringLiteral("the xlsx writer library cannot be loaded: %1").arg(loadError);
    return library;
}
