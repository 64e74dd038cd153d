#pragma once
// Marks app's QObject classes for the programs that link app (the host, the tests). On Windows app
// is a DLL, and a signal's address taken outside it is the address of an import stub unless its
// class is declared imported; Qt finds the signal of a connection made by member pointer by
// comparing addresses, so without the mark such a connection silently never fires.

#include <QtGlobal>

#if defined(Q_OS_WIN) && defined(KELLORA_BUILDING_APP)
#define KELLORA_APP_EXPORT Q_DECL_EXPORT
#elif defined(Q_OS_WIN)
#define KELLORA_APP_EXPORT Q_DECL_IMPORT
#else
#define KELLORA_APP_EXPORT
#endif
