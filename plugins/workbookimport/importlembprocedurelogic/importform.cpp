/*
 * A window that lets the user pick an xlsx exchange workbook, opens it through ActiveX automation
 * and checks it before anything is loaded. checkWorkbook walks the chain container, application,
 * workbook collection, first workbook and sheet list, then looks up each sheet of sheetLayouts by
 * name and compares its title row with the expected titles. The counted sheets' row counts set the
 * progress maximum. Only a workbook that passes keeps its automation objects and shows the load
 * button, which hands the window to an ImportRun. releaseWorkbook tears the whole chain down and
 * runs before each new check, on every refusal and in the destructor.
 */
#include "importform.h"

#include <QAxObject>
#include <QAxWidget>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QSet>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

#include <initializer_list>
#include <utility>

#include "importrun.h"
#include "lockwaitnotice.h"
#include "logicplugin.h"
#include "systemutils.h"

namespace {

// One sheet of the exchange workbook as the check sees it: where the window keeps it, the
// heading of its wrong titles in the message, whether its rows count towards the progress,
// and the exact title expected in each compared column (counted from 1).
struct SheetLayout {
    // Passed through LogicPlugin::text both for the Item lookup and in the lists of missing or
    // empty sheets.
    const char *name;
    // A pointer to a member of the window, so the check loop can store each found sheet in its own
    // field without naming it.
    QAxObject *importForm::*member;
    const char *heading;
    // When true, the sheet's used rows minus the title row are added to the progress maximum.
    bool counted;
    // Columns absent from the list are not compared. The list need not be sorted, since
    // lastTitledColumn takes the maximum.
    std::initializer_list<std::pair<int, const char *>> titles;
};

// In the order in which the sheets are checked and reported.
const SheetLayout sheetLayouts[] = {
    {"Программа", &importForm::programSheet, "\n На листе Программ:", true,
     {{1, "ИД"}, {6, "Наименование"}}},
    {"Юридическое лицо", &importForm::legalEntitySheet, "\n На листе Юридических лиц:", true,
     {{1, "ИД"}, {2, "Наименование"}, {3, "Сокращенное наименование"}, {6, "ОГРН"}, {7, "ОКПО"},
      {8, "ИНН"}, {9, "КПП"}, {10, "ОКАТО"}, {11, "ОКФС"}, {12, "ОКОГУ"}, {13, "Юридический адрес"},
      {14, "Фактический адрес"}, {15, "Контактный телефон"}, {16, "Факс"}, {17, "Адрес электронной почты"}}},
    {"Этап контракта", &importForm::stageSheet, "\n На листе Этапы контракта:", true,
     {{1, "ИД"}, {2, "РодительИД"}, {3, "Контракт"}, {4, "Наименование"}}},
    {"Контракт", &importForm::contractSheet, "\n На листе контрактов:", true,
     {{1, "ИД"}, {4, "Шифр проекта"}, {8, "Родительский контракт"}, {15, "Корневой контракт"},
      {16, "Программа"}, {20, "Исполнитель"}, {21, "Заказчик"}, {24, "Сумма"}, {30, "Дата регистрации"},
      {33, "Описание текстовое"}, {34, "№ контракта"}, {35, "Дата окончания "}, {38, "Наименование"},
      {40, "Сумма собственных работ"}}},
    {"Материальное обязательство", &importForm::materialObligationSheet, "\n На листе Мат обязательств:", false,
     {{9, "№ этапа"}, {29, "Сумма"}, {30, "Дата начала"}, {31, "Дата окончания"}}},
    {"Шифр проекта", &importForm::projectCodeSheet, "\n На листе Шифр Контракта:", false,
     {{1, "ИД"}, {2, "Наименование"}}},
};

// Linear scan that returns null for a column with no expected title, such as column 2 of the first
// layout, so the caller skips it.
const char *expectedTitle(const SheetLayout &layout, int column)
{
    for (const auto &title : layout.titles)
        if (title.first == column)
            return title.second;
    return nullptr;
}

// For the contract layout this is 40. An empty list would give 0, and no column would be compared.
int lastTitledColumn(const SheetLayout &layout)
{
    int last = 0;
    for (const auto &title : layout.titles)
        last = qMax(last, title.first);
    return last;
}

QString translated(const char *text)
{
    return QCoreApplication::translate("importForm", text);
}

} // namespace

// Builds three framed rows stacked in one vertical layout: the file choice, the user comment, and
// the load button with the activity label and progress bar.
void Ui_importForm::setupUi(QWidget *importForm)
{
    if (importForm->objectName().isEmpty())
        importForm->setObjectName(QStringLiteral("importForm"));
    importForm->resize(424, 205);
    verticalLayout = new QVBoxLayout(importForm);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    QFont labelFont;
    labelFont.setPointSize(10);
    auto frame = [importForm](const char *name) {
        auto *f = new QFrame(importForm);
        f->setObjectName(QLatin1String(name));
        f->setFrameShape(QFrame::StyledPanel);
        f->setFrameShadow(QFrame::Raised);
        return f;
    };
    auto row = [](QFrame *f, const char *name) {
        auto *l = new QHBoxLayout(f);
        l->setObjectName(QLatin1String(name));
        return l;
    };

    fielframe = frame("fielframe");
    horizontalLayout = row(fielframe, "horizontalLayout");
    fileLabel = new QLabel(fielframe);
    fileLabel->setObjectName(QStringLiteral("fileLabel"));
    fileLabel->setFont(labelFont);
    horizontalLayout->addWidget(fileLabel);
    // The expanding spacer pushes the following widget to the right edge of the row.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    fileButton = new QToolButton(fielframe);
    fileButton->setObjectName(QStringLiteral("fileButton"));
    horizontalLayout->addWidget(fileButton);
    verticalLayout->addWidget(fielframe);

    commentframe = frame("commentframe");
    horizontalLayout_2 = row(commentframe, "horizontalLayout_2");
    commentLabel = new QLabel(commentframe);
    commentLabel->setObjectName(QStringLiteral("commentLabel"));
    commentLabel->setFont(labelFont);
    horizontalLayout_2->addWidget(commentLabel);
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    commentLineEdit = new QLineEdit(commentframe);
    commentLineEdit->setObjectName(QStringLiteral("commentLineEdit"));
    horizontalLayout_2->addWidget(commentLineEdit);
    verticalLayout->addWidget(commentframe);

    downloadFrame = frame("downloadFrame");
    horizontalLayout_3 = row(downloadFrame, "horizontalLayout_3");
    downloadButton = new QToolButton(downloadFrame);
    downloadButton->setObjectName(QStringLiteral("downloadButton"));
    horizontalLayout_3->addWidget(downloadButton);
    sheetLabel = new QLabel(downloadFrame);
    sheetLabel->setObjectName(QStringLiteral("sheetLabel"));
    sheetLabel->setFont(labelFont);
    horizontalLayout_3->addWidget(sheetLabel);
    downloadProgress = new QProgressBar(downloadFrame);
    downloadProgress->setObjectName(QStringLiteral("downloadProgress"));
    // The constructor hides the bar, and a passed check resets its value to 0 before the load
    // button appears.
    downloadProgress->setValue(24);
    horizontalLayout_3->addWidget(downloadProgress);
    verticalLayout->addWidget(downloadFrame);

    retranslateUi(importForm);
    // Slots are matched by object name, so the names set above must stay as they are, or
    // on_fileButton_clicked and on_downloadButton_clicked stop firing.
    QMetaObject::connectSlotsByName(importForm);
}

void Ui_importForm::retranslateUi(QWidget *importForm)
{
    importForm->setWindowTitle(translated("Form"));
    fileLabel->setText(translated("Файл для загрузки:"));
    fileButton->setText(translated("Выберите файл"));
    commentLabel->setText(translated("Комментарий пользователя:"));
    downloadButton->setText(translated("Загрузить"));
}

// Until a workbook passes the check, only the file choice and the comment are visible.
importForm::importForm(QWidget *parent) : QWidget(parent), ui(new Ui_importForm)
{
    ui->setupUi(this);
    ui->downloadButton->hide();
    setWindowTitle(LogicPlugin::text("Импорт контактов из ЛЕМБ"));
    ui->downloadProgress->hide();
    ui->sheetLabel->hide();
    // Nobody else deletes the window: closing it ends it, and with it the workbook it holds.
    setAttribute(Qt::WA_DeleteOnClose);
}

importForm::~importForm()
{
    // Releases the automation objects before the ui goes, closing anything the window still holds
    // open.
    releaseWorkbook();
    delete ui;
}

void importForm::on_fileButton_clicked()
{
    const QString start = QStringLiteral("%1/%2.%3").arg(systemUtils->getLastDir(), QStringLiteral("*"),
                                                          QStringLiteral("xlsx"));
    const QString path = QFileDialog::getOpenFileName(this, LogicPlugin::text("Открыть файл"), start,
                                                      translated("excel(*xlsx)"));
    // A cancelled dialog gives an empty path and leaves any kept workbook untouched.
    if (path.isEmpty())
        return;
    // The path is remembered and shown on the button whether or not the check accepts it.
    systemUtils->setLastFileName(path);
    checkWorkbook(path);
    ui->fileButton->setText(path);
}

void importForm::on_downloadButton_clicked()
{
    // The button is there only while a checked workbook is kept.
    if (!sheets)
        return;
    // A row that waits for a record another user is changing says so in this window.
    const LockWaitNotice::ShownIn waitShown(window());
    // waitShown is built before the run and destroyed after it, so it covers the whole execute
    // call.
    ImportRun run(this);
    run.execute();
}

// Releases in order: sheet list, workbook, collection, application, container. Each step checks
// for null, so calling it again or with nothing open does nothing.
void importForm::releaseWorkbook()
{
    // The worksheets are children of the sheet list and go with it.
    if (sheets) {
        sheets->clear();
        delete sheets;
        sheets = nullptr;
    }
    // The sheet fields are nulled even when the sheet list was null, because the check loop may
    // have set them before a refusal.
    programSheet = legalEntitySheet = stageSheet = contractSheet = nullptr;
    materialObligationSheet = projectCodeSheet = nullptr;
    if (workbook) {
        workbook->clear();
        delete workbook;
        workbook = nullptr;
    }
    if (workbooks) {
        // Close on the collection shuts the open workbooks before Quit ends the application.
        workbooks->dynamicCall("Close");
        workbooks->clear();
        delete workbooks;
        workbooks = nullptr;
    }
    if (application) {
        application->dynamicCall("Quit");
        delete application;
        application = nullptr;
    }
    delete container;
    container = nullptr;
}

void importForm::refuseFile(const QString &path)
{
    // The reason is copied before the objects are released, so the text reported is the one
    // recorded when the step failed.
    const QString reason = automationError;
    releaseWorkbook();
    qWarning().noquote() << logLinePrefix(1) << "importForm: the workbook" << path << "was not opened:" << reason;
    systemUtils->showErrorMessage(LogicPlugin::text("Не удалось открыть книгу для загрузки"),
                                  LogicPlugin::text("Выберите книгу обмена в формате xlsx"),
                                  reason.isEmpty() ? path : QStringLiteral("%1\n%2").arg(path, reason),
                                  LogicPlugin::text("Внимание"));
}

void importForm::checkWorkbook(const QString &path)
{
    // Whatever an earlier check kept is closed first, and until this check passes there is
    // nothing to load: the button would otherwise start a load on released objects.
    ui->downloadButton->hide();
    releaseWorkbook();
    automationError.clear();

    // The container has no parent; the window owns it through the container field and
    // releaseWorkbook deletes it.
    container = new QAxWidget();
    connect(container, &QAxWidget::exception, this,
            [this](int, const QString &, const QString &description, const QString &) {
                automationError = description;
            });
    // Each step needs the object from the one before. On the first failure refuseFile releases
    // whatever exists and reports the path.
    if (!container->setControl(path))
        return refuseFile(path);
    application = container->querySubObject("Application()");
    if (!application || application->isNull())
        return refuseFile(path);
    workbooks = application->querySubObject("Workbooks");
    if (!workbooks)
        return refuseFile(path);
    // Item(1) is the first workbook in the collection.
    workbook = workbooks->querySubObject("Item(1)");
    if (!workbook)
        return refuseFile(path);
    sheets = workbook->querySubObject("Sheets");
    if (!sheets)
        return refuseFile(path);

    // Starts the maximum at 0 so that the counted sheets' row counts can be summed into it.
    ui->downloadProgress->setMaximum(0);
    // Every sheet the load reads must be there with its title row: a workbook the load could
    // only partly read is refused here, before anything is written.
    QStringList missing, empty;
    QString message;
    for (const SheetLayout &layout : sheetLayouts) {
        const QString name = LogicPlugin::text(layout.name);
        // The lookup is by translated name. The result is stored even when null, so the field
        // always matches this check.
        QAxObject *sheet = sheets->querySubObject("Item(const QVariant&)", QVariant(name));
        this->*layout.member = sheet;
        if (!sheet) {
            missing << name;
            continue;
        }
        QAxObject *usedRange = sheet->querySubObject("UsedRange");
        if (!usedRange) {
            empty << name;
            continue;
        }
        const int columnCount = ImportRun::countOf(usedRange, "Columns");
        if (layout.counted) {
            const int rowCount = ImportRun::countOf(usedRange, "Rows");
            // The title row is not progress: a contract sheet with 101 used rows adds 100.
            ui->downloadProgress->setMaximum(ui->downloadProgress->maximum() + rowCount - 1);
        }
        // Only the used range is freed here; the sheet object is kept in its field for the load.
        delete usedRange;
        QString wrong;
        // Titles beyond the used range are not compared: with 30 used columns on the contract
        // sheet, the titles from column 33 on are skipped.
        const int last = qMin(columnCount, lastTitledColumn(layout));
        for (int column = 1; column <= last; ++column) {
            const char *title = expectedTitle(layout, column);
            if (!title)
                continue;
            bool reached = false;
            const QVariant value = ImportRun::cellValue(sheet, 1, column, &reached);
            // A title cell that cellValue reports as not reached is skipped rather than counted as
            // wrong.
            if (!reached)
                continue;
            // The comparison is exact, so the contract title "Дата окончания " must keep its
            // trailing space to match.
            if (ImportRun::textOf(value) != LogicPlugin::text(title))
                wrong += QStringLiteral("\n-") + LogicPlugin::text(title);
        }
        // Each sheet with wrong titles adds its heading followed by one "-title" line per
        // mismatch.
        if (!wrong.isEmpty())
            message += LogicPlugin::text(layout.heading) + wrong;
        // Logged only above level 6.
        if (logLevel > 6)
            qDebug().noquote() << logLinePrefix(7) << "importForm: sheet" << name << "columns" << columnCount
                               << "progress maximum" << ui->downloadProgress->maximum();
    }

    // On success the automation objects stay open for the load, and the progress value starts at
    // 0.
    if (missing.isEmpty() && empty.isEmpty() && message.isEmpty()) {
        ui->downloadProgress->setValue(0);
        ui->downloadButton->show();
        return;
    }
    // Up to three paragraphs (missing sheets, empty sheets, wrong titles), joined with a blank
    // line between them.
    QStringList refusal;
    if (!missing.isEmpty()) {
        QString text = LogicPlugin::text("Загрузка невозможна: в книге нет листов, нужных для загрузки:");
        for (const QString &name : qAsConst(missing))
            text += QStringLiteral("\n-") + name;
        // A sheet under another name is most likely one of them: the user sees which.
        const QStringList others = otherSheetNames();
        if (!others.isEmpty())
            text += LogicPlugin::text("\nЛисты книги с другими названиями: «%1». Переименуйте их так, как названы "
                                      "листы книги обмена.")
                        .arg(others.join(LogicPlugin::text("», «")));
        refusal << text;
    }
    if (!empty.isEmpty()) {
        QString text = LogicPlugin::text("Загрузка невозможна: листы книги пусты, в них нет даже строки заголовков:");
        for (const QString &name : qAsConst(empty))
            text += QStringLiteral("\n-") + name;
        refusal << text;
    }
    if (!message.isEmpty())
        refusal << LogicPlugin::text("Загрузка невозможна,так как следующие поля названы некорректно:") + message;
    QMessageBox::information(this, LogicPlugin::text("Внимание"), refusal.join(QStringLiteral("\n\n")),
                             QMessageBox::Ok);
    // Released only after the user closes the box, and the load button stays hidden.
    releaseWorkbook();
}

// Lists the workbook's sheets whose names match no layout, in workbook order, reading each by its
// 1-based index. With no sheet list the count is 0 and the list is empty.
QStringList importForm::otherSheetNames() const
{
    QSet<QString> expected;
    for (const SheetLayout &layout : sheetLayouts)
        expected.insert(LogicPlugin::text(layout.name));
    QStringList others;
    const int count = sheets ? sheets->property("Count").toInt() : 0;
    for (int i = 1; i <= count; ++i) {
        QAxObject *sheet = sheets->querySubObject("Item(int)", i);
        if (!sheet)
            continue;
        const QString name = sheet->dynamicCall("Name").toString();
        // Each sheet object is freed right after its name is read, so none are left behind.
        delete sheet;
        if (!expected.contains(name))
            others << name;
    }
    return others;
}

// An empty text hides the label instead of leaving an empty gap.
void importForm::showActivity(const QString &text)
{
    ui->sheetLabel->setText(text);
    ui->sheetLabel->setVisible(!text.isEmpty());
    // The load keeps the event loop waiting until it ends, so the window is laid out and
    // painted here and now.
    ui->verticalLayout->activate();
    ui->horizontalLayout_3->activate();
    repaint();
}

#include "moc_importform.cpp"
