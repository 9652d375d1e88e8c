// A text editor for the frame's tests, built into two plugin files that differ only by their
// keys: it records the field it was made for.
#ifndef PROBEFIELDEDIT_H
#define PROBEFIELDEDIT_H

#include "fieldtextedit.h"

class ProbeFieldEdit : public FieldTextEdit
{
    Q_OBJECT
public:
    ProbeFieldEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
};

#endif
