/*
 * Acts as the stock text editor, but logs "editor <alias>" when built, using the field's name if
 * there is no alias.
 */
#include "probefieldedit.h"

#include "pluginprobe.h"

// "editor <field alias>"
ProbeFieldEdit::ProbeFieldEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent)
    : FieldTextEdit(field, checker, parent)
{
    setObjectName(QStringLiteral("ProbeFieldEdit"));
    PluginProbe::record(QStringLiteral("editor %1").arg(field.alias.isEmpty() ? field.name : field.alias));
}

#include "moc_probefieldedit.cpp"
