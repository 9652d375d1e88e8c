// A platform source that reaches up twice, by name and by a relative path.
#include "probelower.h"
#include "../lowerlib/probelower.h"
#include "moc_probelower.cpp"
#include "probeupper.h"
#include "../../upperlib/probeupper.h"
