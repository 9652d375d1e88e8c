/*
 * Builds the translator console window and its three button handlers. The constructor lays out a
 * meta-query editor above a frame that holds the buttons, two checkboxes and a tab widget with the
 * SQL output and the test tree, then attaches one Highlighter to each editor's document. The
 * handlers are wired by connectSlotsByName, so each button's object name has to match its slot's
 * name. Translation goes through objectTranslatorMetaQuery, which is not a member of the form;
 * when it is null, the run button writes an error line and the test button reports zero queries.
 */
#include "mainform.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "highlighter.h"
#include "logicplugin.h"
#include "translatormetaquery.h"

namespace {

// Turns a UTF-8 literal into a QString through LogicPlugin::text; every Cyrillic caption and field
// name of the form passes through here.
QString tr8(const char *utf8)
{
    return LogicPlugin::text(utf8);
}

// Wraps content in a new page of tabs with a margin-free vertical layout, reparents content to
// that page, and adds the page under title; the page is returned, but the constructor does not
// keep it.
QWidget *tabPage(QTabWidget *tabs, const char *name, const char *layoutName, QWidget *content, const QString &title)
{
    auto *page = new QWidget(tabs);
    page->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(page);
    layout->setObjectName(QLatin1String(layoutName));
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(page);
    layout->addWidget(content);
    tabs->addTab(page, title);
    return page;
}

} // namespace

MainForm::MainForm(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    resize(859, 588);
    setMinimumSize(350, 553);
    setWindowTitle(tr8("Транслятор мета запросов"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_4"));
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    outer->addWidget(splitter);

    editMetaQuery = new QTextEdit(splitter);
    editMetaQuery->setObjectName(QStringLiteral("editMetaQuery"));
    QFont courier(QStringLiteral("Courier"), 10);
    courier.setFixedPitch(true);
    editMetaQuery->setFont(courier);

    auto *frame = new QFrame(splitter);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setObjectName(QStringLiteral("verticalLayout"));
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    frameLayout->addLayout(buttons);

    auto *run = new QToolButton(frame);
    // The object names "toolButton", "toolButton_2" and "btnTest" are what connectSlotsByName
    // matches against on_toolButton_clicked, on_toolButton_2_clicked and on_btnTest_clicked;
    // renaming a button leaves its slot unconnected.
    run->setObjectName(QStringLiteral("toolButton"));
    QFont runFont = run->font();
    runFont.setPointSize(10);
    run->setFont(runFont);
    run->setText(tr8("Выполнить"));
    auto *clear = new QToolButton(frame);
    clear->setObjectName(QStringLiteral("toolButton_2"));
    clear->setText(tr8("Очистить"));
    cbSimpleSQL = new QCheckBox(QStringLiteral("simple SQL"), frame);
    cbSimpleSQL->setObjectName(QStringLiteral("cbSimpleSQL"));
    cbPrivilegMode = new QCheckBox(QStringLiteral("privileg mode"), frame);
    cbPrivilegMode->setObjectName(QStringLiteral("cbPrivilegMode"));
    cbPrivilegMode->setChecked(true);
    auto *test = new QToolButton(frame);
    test->setObjectName(QStringLiteral("btnTest"));
    test->setText(QStringLiteral("test"));
    buttons->addWidget(run);
    buttons->addWidget(clear);
    buttons->addWidget(cbSimpleSQL);
    buttons->addWidget(cbPrivilegMode);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(test);

    auto *tabs = new QTabWidget(frame);
    tabs->setObjectName(QStringLiteral("tabWidget"));
    editSQLQuery = new QTextEdit();
    editSQLQuery->setObjectName(QStringLiteral("editSQLQuery"));
    tabPage(tabs, "tab", "verticalLayout_2", editSQLQuery, tr8("SQL запрос"));
    treeQueries = new QTreeWidget();
    treeQueries->setObjectName(QStringLiteral("treeQueries"));
    treeQueries->setRootIsDecorated(false);
    treeQueries->setColumnCount(4);
    treeQueries->setHeaderLabels({tr8("Результат"), tr8("Наименование"), tr8("Запрос Мета"), tr8("Запрос SQL")});
    tabPage(tabs, "tab_2", "verticalLayout_3", treeQueries, tr8("Тест по таблицам"));
    tabs->setCurrentIndex(0);
    frameLayout->addWidget(tabs, 1);

    // Each Highlighter is built on an editor's document, so that editor's text is coloured as it
    // changes.
    metaHighlighter = new Highlighter(editMetaQuery->document());
    sqlHighlighter = new Highlighter(editSQLQuery->document());
    // This has to come after every child has its object name, because it connects by the names it
    // finds at this moment.
    QMetaObject::connectSlotsByName(this);
}

void MainForm::on_toolButton_clicked()
{
    // A null translator writes an error line into the SQL pane instead of translating.
    if (!objectTranslatorMetaQuery) {
        editSQLQuery->append(QStringLiteral("err: %1").arg(tr8("транслятор мета запросов не загружен")));
        return;
    }
    QMap<QString, QString> aliases;
    QString error;
    // aliases goes in empty, and error comes back empty on success; the output is appended, so
    // earlier results stay until the clear button is pressed.
    const QString sql = objectTranslatorMetaQuery->ConvertQuery(editMetaQuery->toPlainText(), aliases, error,
                                                                cbPrivilegMode->isChecked(), cbSimpleSQL->isChecked());
    editSQLQuery->append(error.isEmpty() ? sql : QStringLiteral("err: %1").arg(error));
}

void MainForm::on_toolButton_2_clicked()
{
    editSQLQuery->clear();
}

void MainForm::on_btnTest_clicked()
{
    // all counts the translated tests and failed counts those that returned an error; both stay
    // zero when the translator is absent or the query fails, and the box is still shown.
    int all = 0;
    int failed = 0;
    if (objectTranslatorMetaQuery) {
        QMap<QString, QString> columns;
        // Reads the stored test cases up to code 166 in code order; columns maps each requested
        // field name to the name of its result column.
        TranslatorMetaQuery::Result result = objectTranslatorMetaQuery->execQuery(
            tr8("SELECT Справочник.Наименование, Справочник.МетаЗапрос, Справочник.КодИсключения, Справочник.Код "
                "FROM Справочники.ТестыТранслятора AS Справочник WHERE  Справочник.Код <= 166 ORDER BY Справочник.Код"),
            columns, {}, true);
        if (result.success) {
            // Looks up the result column of a field and falls back to the field's own name when
            // the map has no entry.
            const auto column = [&columns](const char *field) {
                const QString name = LogicPlugin::text(field);
                return columns.value(name, name);
            };
            const QString codeColumn = column("Код");
            const QString nameColumn = column("Наименование");
            const QString metaColumn = column("МетаЗапрос");
            const QString exclusionColumn = column("КодИсключения");
            while (result.query.next()) {
                // A positive exclusion code skips the case, so it is neither shown nor counted.
                if (result.query.value(exclusionColumn).toDouble() > 0)
                    continue;
                const quint64 code = result.query.value(codeColumn).toULongLong();
                const QString meta = result.query.value(metaColumn).toString();
                QMap<QString, QString> aliases;
                QString error;
                // Tests run with both switches off, whatever the checkboxes say.
                const QString sql = objectTranslatorMetaQuery->ConvertQuery(meta, aliases, error, false, false);
                auto *item = new QTreeWidgetItem(treeQueries);
                // The first column's check mark is the verdict: it is checked when the translation
                // raised no error, and the last column then holds the SQL; otherwise it holds the
                // error text.
                item->setCheckState(0, error.isEmpty() ? Qt::Checked : Qt::Unchecked);
                item->setText(1, QStringLiteral("%1:%2").arg(code).arg(result.query.value(nameColumn).toString()));
                item->setText(2, meta);
                item->setText(3, error.isEmpty() ? sql : error);
                for (int c = 0; c < treeQueries->columnCount(); ++c)
                    treeQueries->resizeColumnToContents(c);
                ++all;
                if (!error.isEmpty())
                    ++failed;
            }
        }
    }
    QMessageBox::information(nullptr, QStringLiteral("info"),
                             QStringLiteral("all query = %1 (ok = %2, err = %3)").arg(all).arg(all - failed).arg(failed),
                             QMessageBox::Ok);
}

#include "moc_mainform.cpp"
