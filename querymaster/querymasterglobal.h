// Export macro of the query master library: the controller is the only class that leaves it;
// the trees and the query text code are hidden, so that a plug-in holding its own copy of them
// never meets this one at run time.
#ifndef QUERYMASTERGLOBAL_H
#define QUERYMASTERGLOBAL_H

#include <QtGlobal>

#if defined(VNQUERYMASTERBASE_LIBRARY)
#define VNQUERYMASTERBASE_EXPORT Q_DECL_EXPORT
#else
#define VNQUERYMASTERBASE_EXPORT Q_DECL_IMPORT
#endif

#endif
