/*
 * A main window with a text editor and two buttons. Saving switches the "ВестиЗаписьТеста" option
 * off, reads testFile.txt from the temporary directory and inserts it as a new record of the
 * "ЖурналТестовСистемный" dictionary. The file is removed only when the insert succeeds. After
 * saving, the window closes and schedules its own deletion; Cancel and Esc only close it.
 */
#include "testviewer.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextEdit>

#include "fieldconstants.h"
#include "fieldinfo.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "objectoperationresult.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

QString tr8(const char *utf8)
{
    return LogicPlugin::text(utf8);
}

} // namespace

TestViewer::TestViewer(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TestViewer"));
    resize(1029, 653);
    setWindowTitle(tr8("Лог теста"));
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *grid = new QGridLayout(central);
    // No member keeps this editor, so no code in this class fills or reads it.
    grid->addWidget(new QTextEdit(central), 0, 0);
    auto *buttons = new QDialogButtonBox(central);
    QPushButton *save = buttons->addButton(tr8("Сохранить тест"), QDialogButtonBox::ActionRole);
    save->setDefault(true);
    QPushButton *cancel = buttons->addButton(tr8("Отмена"), QDialogButtonBox::RejectRole);
    grid->addWidget(buttons, 1, 0);
    setCentralWidget(central);
    connect(save, &QPushButton::clicked, this, &TestViewer::endTestWrite);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

void TestViewer::keyPressEvent(QKeyEvent *event)
{
    // Only Esc is handled. Every other key press is dropped without reaching the base class.
    if (event->key() == Qt::Key_Escape)
        close();
}

void TestViewer::endTestWrite()
{
    // The recording option is switched off first, even when the journal cannot be reached
    // afterwards.
    if (objectHelper)
        objectHelper->setOptionValue(tr8("ВестиЗаписьТеста"), false);
    ObjectDataUnit *unit = nullptr;
    if (objectHelper && objectDataHelper) {
        const ObjectInfo journal = objectHelper->getObjectByAlias(tr8("ЖурналТестовСистемный"),
                                                                  ObjectInfo(MetabaseConstants::dictTable, 0),
                                                                  ObjectInfo(MetabaseConstants::dictTables, 0));
        unit = objectDataHelper->getContentDataUnit(journal, ObjectInfo(), ObjectInfo());
    }
    if (unit) {
        // A unit that has not been refreshed is refreshed with no conditions before its insert
        // query and fields are used.
        if (!unit->isRefreshed())
            unit->refresh(QStringList(), QStringList(), FieldConstants::fieldViews);
        // Insertion proceeds only when the insert query, after template substitution, is not
        // empty.
        if (!objectHelper->setTemplatesToQuery(unit->getInsertQuery(true)).isEmpty()) {
            // Without systemUtils the path becomes "/testFile.txt".
            QFile script(QStringLiteral("%1/testFile.txt").arg(systemUtils ? systemUtils->getTmpDir() : QString()));
            bool scriptRead = false;
            QList<FieldInfo> fields;
            for (FieldInfo field : unit->getObjectFields()) {
                // The record's own fields (creation date and author ...) are the framework's to
                // fill; handed over empty they would be stored empty.
                if (field.isSystem)
                    continue;
                // The ordinal number is fixed at "0" and the name at "НаименованиеТеста0". The
                // script is read whole as UTF-8; if the file cannot be opened, the field keeps its
                // current value and the file is left alone.
                if (field.alias == tr8("ПорядковыйНомерТекста")) {
                    field.value = QStringLiteral("0");
                } else if (field.alias == tr8("НаименованиеТеста")) {
                    field.value = tr8("НаименованиеТеста0");
                } else if (field.alias == tr8("СкриптТестирования")) {
                    if (script.open(QIODevice::ReadOnly)) {
                        field.value = QString::fromUtf8(script.readAll());
                        script.close();
                        scriptRead = true;
                    }
                }
                fields << field;
            }
            quint64 newId = 0;
            const ObjectOperationResult result = objectDataHelper->insertObject(unit->getDataPurpose(), newId, fields);
            // The recorded script goes only once the journal holds it.
            if (scriptRead && result.isSuccess())
                script.remove();
            else if (scriptRead)
                qWarning().noquote() << logLinePrefix(1) << "TestLog: the test was not stored; the script stays in"
                                     << script.fileName() << result.message() << result.further();
        }
        // The unit is released through the helper on every path where one was obtained, whether or
        // not anything was inserted.
        objectDataHelper->deleteObjectDataUnit(unit);
    }
    close();
    // Scheduling deletion after closing frees the window, which was created with no parent.
    deleteLater();
}

#include "moc_testviewer.cpp"
