// Export macro of the DBF table library.
#ifndef QDBFGLOBAL_H
#define QDBFGLOBAL_H

#include <QtGlobal>

#if defined(VNQDBF_LIBRARY)
#define QDBF_EXPORT Q_DECL_EXPORT
#else
#define QDBF_EXPORT Q_DECL_IMPORT
#endif

#endif
