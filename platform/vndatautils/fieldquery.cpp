#include "fieldquery.h"
