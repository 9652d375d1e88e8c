/*
 * Builds the query view's widgets in code and drives a QueryUnit from them. setupUi stacks three
 * panels: buttons, the name and texts, and the result area. It names each widget so that
 * connectSlotsByName joins it to the matching on_ slot. showQuery has the unit prepare its query
 * and fills the name, the text and the SQL the data helper derives from the returned key. It then
 * replaces the result list with a fresh one filled through FieldsHelper. The run button writes the
 * edited name and text into the unit before showing again. The conditions button runs
 * QueryWhereDialog and keeps its source text and choices between openings.
 */
#include "queryframe.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "datahelper.h"
#include "fieldinfo.h"
#include "fieldshelper.h"
#include "listwidget.h"
#include "querystrprovider.h"
#include "queryunit.h"
#include "querywheredialog.h"
#include "systemutils.h"

// The widgets of the frame, by the names the slots are joined to.
struct QueryFrame::Form
{
    QVBoxLayout *verticalLayout;
    QFrame *buttonsFrame;
    QHBoxLayout *horizontalLayout;
    QToolButton *queryExecButton;
    QToolButton *queryWhereButton;
    QToolButton *printToolButton;
    QSpacerItem *horizontalSpacer;
    QFrame *topFrame;
    QGridLayout *gridLayout;
    QLabel *queryNameLabel;
    QLineEdit *queryNameLineEdit;
    QCheckBox *queryStrCheckBox;
    QLabel *queryStrLabel;
    QPlainTextEdit *queryStrPlainTextEdit;
    QCheckBox *queryParsedStrCheckBox;
    QLabel *queryParsedStrLabel;
    QPlainTextEdit *queryParsedStrPlainTextEdit;
    QFrame *queryFrame;
    QVBoxLayout *queryFrameLayout;

    void setupUi(QFrame *form);
};

namespace {

// Sets the object name and returns the same pointer, so creating, naming and assigning a widget
// fit in one expression.
template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QFrame *panel(QWidget *parent, const char *name, bool fixedHeight)
{
    auto *frame = named(new QFrame(parent), name);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    // Fixed-height panels keep their preferred height, so any extra height goes to the result
    // panel, which is created without the flag.
    if (fixedHeight)
        frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return frame;
}

} // namespace

void QueryFrame::Form::setupUi(QFrame *form)
{
    form->setObjectName(QStringLiteral("QueryFrame"));
    form->resize(769, 513);
    form->setWindowTitle(QStringLiteral("Form"));
    verticalLayout = named(new QVBoxLayout(form), "verticalLayout");
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    buttonsFrame = panel(form, "buttonsFrame", true);
    horizontalLayout = named(new QHBoxLayout(buttonsFrame), "horizontalLayout");
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    queryExecButton = named(new QToolButton(buttonsFrame), "queryExecButton");
    queryExecButton->setText(QStringLiteral("Выполнить запрос"));
    horizontalLayout->addWidget(queryExecButton);
    queryWhereButton = named(new QToolButton(buttonsFrame), "queryWhereButton");
    queryWhereButton->setText(QStringLiteral("Параметры запроса"));
    horizontalLayout->addWidget(queryWhereButton);
    printToolButton = named(new QToolButton(buttonsFrame), "printToolButton");
    printToolButton->setText(QStringLiteral("Печать"));
    horizontalLayout->addWidget(printToolButton);
    horizontalSpacer = new QSpacerItem(690, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    verticalLayout->addWidget(buttonsFrame);

    topFrame = panel(form, "topFrame", true);
    gridLayout = named(new QGridLayout(topFrame), "gridLayout");
    gridLayout->setContentsMargins(0, 0, 0, 0);
    queryNameLabel = named(new QLabel(QStringLiteral("Наименование"), topFrame), "queryNameLabel");
    gridLayout->addWidget(queryNameLabel, 0, 0);
    queryNameLineEdit = named(new QLineEdit(topFrame), "queryNameLineEdit");
    queryNameLineEdit->setReadOnly(true);
    gridLayout->addWidget(queryNameLineEdit, 0, 1);
    queryStrCheckBox = named(new QCheckBox(QStringLiteral("Показать текст запроса"), topFrame), "queryStrCheckBox");
    // RightToLeft puts the box after its caption.
    queryStrCheckBox->setLayoutDirection(Qt::RightToLeft);
    // The check boxes span both grid columns, while each label and its text pane share a row.
    gridLayout->addWidget(queryStrCheckBox, 1, 0, 1, 2);
    queryStrLabel = named(new QLabel(QStringLiteral("Текст запроса"), topFrame), "queryStrLabel");
    queryStrLabel->setWordWrap(true);
    gridLayout->addWidget(queryStrLabel, 2, 0);
    queryStrPlainTextEdit = named(new QPlainTextEdit(topFrame), "queryStrPlainTextEdit");
    queryStrPlainTextEdit->setMaximumHeight(200);
    queryStrPlainTextEdit->setReadOnly(true);
    gridLayout->addWidget(queryStrPlainTextEdit, 2, 1);
    queryParsedStrCheckBox = named(new QCheckBox(QStringLiteral("Показать преобразованный запрос"), topFrame),
                                   "queryParsedStrCheckBox");
    queryParsedStrCheckBox->setLayoutDirection(Qt::RightToLeft);
    gridLayout->addWidget(queryParsedStrCheckBox, 4, 0, 1, 2);
    queryParsedStrLabel = named(new QLabel(QStringLiteral("Преобразованный запрос"), topFrame), "queryParsedStrLabel");
    queryParsedStrLabel->setWordWrap(true);
    gridLayout->addWidget(queryParsedStrLabel, 5, 0);
    queryParsedStrPlainTextEdit = named(new QPlainTextEdit(topFrame), "queryParsedStrPlainTextEdit");
    queryParsedStrPlainTextEdit->setMaximumHeight(200);
    queryParsedStrPlainTextEdit->setReadOnly(true);
    gridLayout->addWidget(queryParsedStrPlainTextEdit, 5, 1);
    verticalLayout->addWidget(topFrame);

    queryFrame = panel(form, "queryFrame", false);
    queryFrameLayout = named(new QVBoxLayout(queryFrame), "queryFrameLayout");
    queryFrameLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->addWidget(queryFrame);

    // This must come after every widget is named. Slots are matched as on_<objectName>_<signal>,
    // so renaming a widget silently disconnects its slot.
    QMetaObject::connectSlotsByName(form);
}

QueryFrame::QueryFrame(QueryUnit *queryUnit, bool readOnly, QWidget *parent)
    : QFrame(parent), ui(new Form), unit(queryUnit)
{
    ui->setupUi(this);
    // The toggled slots are also called directly. setChecked(false) on a box that is already
    // unchecked emits nothing, so only the direct call hides the parsed-query pane.
    ui->queryStrCheckBox->setChecked(true);
    on_queryStrCheckBox_toggled(true);
    ui->queryParsedStrCheckBox->setChecked(false);
    on_queryParsedStrCheckBox_toggled(false);
    // Only the name and the text follow readOnly; setupUi has already made the parsed-query pane
    // read-only in every case.
    ui->queryNameLineEdit->setReadOnly(readOnly);
    ui->queryStrPlainTextEdit->setReadOnly(readOnly);
}

QueryFrame::~QueryFrame()
{
    delete ui;
}

void QueryFrame::showQuery()
{
    if (!unit)
        return;
    // The key returned here names the data unit that both fillQueryStr and fillFieldsHelper work
    // on, so it is taken first.
    const QString key = unit->prepareQuery();
    ui->queryNameLineEdit->setText(unit->getQueryName());
    ui->queryStrPlainTextEdit->setPlainText(unit->getQueryStr());
    QueryStrProvider::install();
    ui->queryParsedStrPlainTextEdit->setPlainText(dataHelper ? dataHelper->fillQueryStr(key) : QString());
    // Deleting the previous list also takes it out of the layout, so each run shows only its own
    // result; on the first call resultList is null and the delete does nothing.
    delete resultList;
    resultList = new ListWidget(192, ui->queryFrame);
    connect(resultList, &ListWidget::refresh, this, &QueryFrame::refreshQuery);
    ui->queryFrameLayout->addWidget(resultList);
    resultList->fieldsHelper = FieldsHelper::fillFieldsHelper(key, resultList->treeWidget(), nullptr,
                                                              QStringLiteral("_for_queryview"), QStringLiteral("TRUE"),
                                                              QList<FieldInfo>(), true, true);
    // A text that does not run says why in the list, not only in the log.
    if (resultList->fieldsHelper)
        resultList->setErrorText(resultList->fieldsHelper->lastError());
}

void QueryFrame::refreshQuery()
{
}

void QueryFrame::on_printToolButton_clicked()
{
}

void QueryFrame::on_queryStrCheckBox_toggled(bool checked)
{
    ui->queryStrLabel->setVisible(checked);
    ui->queryStrPlainTextEdit->setVisible(checked);
}

void QueryFrame::on_queryParsedStrCheckBox_toggled(bool checked)
{
    ui->queryParsedStrLabel->setVisible(checked);
    ui->queryParsedStrPlainTextEdit->setVisible(checked);
}

void QueryFrame::on_queryExecButton_clicked()
{
    if (!unit)
        return;
    // The edited texts go into the unit before showQuery, so the query that runs is the one on
    // screen.
    unit->setQueryName(ui->queryNameLineEdit->text());
    unit->setQueryStr(ui->queryStrPlainTextEdit->toPlainText());
    showQuery();
}

void QueryFrame::on_queryWhereButton_clicked()
{
    if (!unit)
        return;
    // A text changed since (run from the text pane, or set anew) has its own conditions.
    if (unit->getQueryStr() != whereApplied) {
        // For example, after an applied dialog the unit's text equals whereApplied, so the next
        // opening starts again from whereSource with the earlier choices. A text changed since
        // then becomes the new source, with no choices.
        whereSource = unit->getQueryStr();
        whereChoices.clear();
    }
    // A dialog is built anew on each click and deleted below on every path.
    auto *dialog = new QueryWhereDialog(unit, this);
    dialog->setWindowTitle(QStringLiteral("Параметры запроса"));
    dialog->setSource(whereSource, whereChoices);
    if (!dialog->fillConditions()) {
        // Nothing to ask is news, not a fault: an information box. A text that does not run
        // says why in the result list already.
        if (systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Запрос не имеет условий отбора"), QString(), QString(),
                                          QString(), false);
    } else if (dialog->exec() == QDialog::Accepted) {
        // whereApplied is read after applyConditions, so it records the text the dialog made,
        // which is what the next click compares against.
        dialog->applyConditions();
        whereApplied = unit->getQueryStr();
        whereChoices = dialog->choices();
        showQuery();
    }
    // Deleted here whether the dialog was shown, cancelled or had no conditions.
    delete dialog;
}

#include "moc_queryframe.cpp"
