// Writes what was gathered about a chosen R&D result into the field editors of a "Форма1"
// card. It saves nothing: the card's own saving stores the fields.
#ifndef FORM1FILL_H
#define FORM1FILL_H

#include "objectdataunit.h"

class ObjectWidget;

namespace Form1Fill {

struct Sources {
    ObjectDataUnit::DataItem result;
    ObjectDataUnit::DataItem contract;
    ObjectDataUnit::DataItem headContract;
    ObjectDataUnit::DataItem customer;
    ObjectDataUnit::DataItem executor;
    ObjectDataUnit::DataItem stage;
    ObjectDataUnit::DataItem researchKind;
    bool contractData = false;
    bool customerFound = false;
    bool executorFound = false;
    bool stageFound = false;
};

// Visits the card's editors in the card's order; the fields of the fill that a source does not
// cover are cleared.
void fill(ObjectWidget *card, const Sources &sources);

} // namespace Form1Fill

#endif
