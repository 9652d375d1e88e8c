// A platform header: it may include the shared constants and Qt.
#include <QString>
#include "probeconstants.h"
