// What the united-form export tests share: a card of the form with its selection parts, rows of
// the stored form read past the access rules, and the user's answers to the save dialog and the
// progress window while a run goes on.
#ifndef UNITEDFORMTESTSUPPORT_H
#define UNITEDFORMTESTSUPPORT_H

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QVariantMap>

#include "dbutils.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "plugintestbed.h"
#include "testsupport.h"

namespace UnitedFormTest {

using ObjectInfo = ObjectHelper::ObjectInfo;

const QString form = QStringLiteral("ЕдинаяФормаОтчетности");
const QString attachments = QStringLiteral("ДокументыИФайлыФормаЕдинаяФорма");
const QString uploads = QStringLiteral("ЗагрузкиСистемный");

inline QVariant id(quint64 value)
{
    return value ? QVariant::fromValue<qulonglong>(value) : QVariant();
}

struct Card {
    QDate begin;
    QDate end;
    bool useFilter = false;
    quint64 organisation = 0;
    QList<quint64> documents;
    QList<quint64> customers;
    QList<quint64> headExecutors;
    QList<quint64> executors;
};

// A stored card of the form with its selection parts; 0 on failure.
inline quint64 makeCard(const Card &card)
{
    const quint64 cardId = PluginTestBed::insert(form, {{QStringLiteral("Наименование"), QStringLiteral("Проверка")},
                                                        {QStringLiteral("НачалоПериода"), card.begin},
                                                        {QStringLiteral("ОкончаниеПериода"), card.end},
                                                        {QStringLiteral("ИспользоватьОтбор"), card.useFilter},
                                                        {QStringLiteral("Организация"), id(card.organisation)}});
    const auto part = [cardId](const char *table, const char *field, const QList<quint64> &ids) {
        bool ok = true;
        for (quint64 value : ids)
            ok = ok && PluginTestBed::insert(QString::fromUtf8(table), {{QStringLiteral("Ссылка"), id(cardId)},
                                                                        {QString::fromUtf8(field), id(value)}}) != 0;
        return ok;
    };
    const bool parts = cardId
        && part("ЕдинаяФормаДоговорныеДокументы", "НомерДоговорногоДокумента", card.documents)
        && part("ЕдинаяФормаЗаказчики", "Заказчик", card.customers)
        && part("ЕдинаяФормаГоловныеИсполнители", "ГоловнойИсполнитель", card.headExecutors)
        && part("ЕдинаяФормаИсполнители", "Исполнитель", card.executors);
    return parts ? cardId : 0;
}

// Rows of a table meeting the filter, every rule aside, each as its values with "Код".
inline QList<QVariantMap> rows(const QString &table, const QString &filter = QString())
{
    QList<QVariantMap> result;
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(table), ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("UNITEDFORMTEST"), 0));
    if (!unit)
        return result;
    unit->setPrivilegeMode(true);
    if (unit->refresh(filter.isEmpty() ? QStringList() : QStringList{filter}))
        for (int row = 0; row < unit->getDataItemsCount(); ++row) {
            const ObjectDataUnit::DataItem item = unit->getObjectDataItem(row, unit->getDataItemsCount());
            QVariantMap values;
            for (auto it = item.values.cbegin(); it != item.values.cend(); ++it)
                values.insert(it.key(), it.value().value);
            values.insert(QStringLiteral("Код"), item.id);
            result << values;
        }
    objectDataHelper->deleteObjectDataUnit(unit);
    return result;
}

inline QList<QVariantMap> attachmentsOf(quint64 card)
{
    return rows(attachments, QStringLiteral("%1.Ссылка = %2").arg(attachments).arg(card));
}

// How many files the database keeps.
inline int storedFileCount()
{
    QSqlQuery q;
    if (!dbUtils->execQuery(QStringLiteral("SELECT COUNT(*) FROM s_meta.t_files"), q, false) || !q.next())
        return 0;   // the table is made with the first stored file
    return q.value(0).toInt();
}

// The user while a run goes on: the save dialog gets the path (a question whether to replace
// the file is answered yes), and the progress window's "Отмена" is pressed when asked: while
// the contracts load, or once the file is chosen.
class RunAnswerer
{
public:
    enum Cancel { Never, WhileLoading, WhileWriting };

    struct SaveDialog {
        QString caption;
        QString proposed;
        QStringList filters;
    };

    explicit RunAnswerer(const QString &path, Cancel cancel = Never) : path(path), cancel(cancel)
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] { check(); });
        timer.start();
    }

    QList<SaveDialog> dialogs;
    bool cancelPressed = false;

private:
    void check()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            if (dialog == answered)
                return;
            answered = dialog;
            dialogs << SaveDialog{dialog->windowTitle(), dialog->selectedFiles().value(0), dialog->nameFilters()};
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(path);
            // Later, so that the question whether to replace the file, which the dialog's own
            // accept asks, finds this timer free to answer it.
            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog *>(dialog)->accept(); });
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            return;
        }
        const bool wanted = cancel == WhileLoading ? dialogs.isEmpty() : (cancel == WhileWriting && !dialogs.isEmpty());
        if (!wanted || cancelPressed)
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *button = w->findChild<QPushButton *>(QStringLiteral("waitDialogCancelButton"));
            if (button && button->isVisible() && button->isEnabled()) {
                button->click();
                cancelPressed = true;
                return;
            }
        }
    }

    QString path;
    Cancel cancel;
    QTimer timer;
    QPointer<QFileDialog> answered;
};

} // namespace UnitedFormTest

#endif
