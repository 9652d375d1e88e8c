// Export macro of the query utilities library: only the saved query and its frame are exported.
#ifndef QUERYUTILSGLOBAL_H
#define QUERYUTILSGLOBAL_H

#include <QtGlobal>

#if defined(VNQUERYUTILS_LIBRARY)
#define VNQUERYUTILS_EXPORT Q_DECL_EXPORT
#else
#define VNQUERYUTILS_EXPORT Q_DECL_IMPORT
#endif

#endif
