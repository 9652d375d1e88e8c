/*
 * Builds the main window of the query module: a top bar with a label, a change-user button and an
 * exit button, above closable tabs. setCurrentUser drops every tab and opens the query list again
 * when a user name is set. The list's viewQuery opens one view tab per request. The framework's
 * showDialog requests for the query purpose open a QueryDialog, and the dialog's saveCompleted is
 * wired to the slot the requester named.
 */
#include "querymainframe.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "querydialog.h"
#include "querylistframe.h"
#include "queryunitconstants.h"
#include "queryviewframe.h"

namespace {

// The Active icon file is what shows while the pointer is over the auto-raised button.
QToolButton *topButton(QWidget *parent, const char *name, const QString &normal, const QString &active)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(32, 32);
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal);
    icon.addFile(active, QSize(), QIcon::Active);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    return button;
}

} // namespace

QueryMainFrame::QueryMainFrame(QWidget *parent) : QFrame(parent), ui(new Form)
{
    setObjectName(QStringLiteral("QueryMainFrame"));
    resize(769, 454);
    setWindowTitle(QStringLiteral("Form"));
    ui->verticalLayout = new QVBoxLayout(this);
    ui->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    ui->verticalLayout->setSpacing(0);
    ui->verticalLayout->setContentsMargins(0, 0, 0, 0);

    ui->topFrame = new QFrame(this);
    ui->topFrame->setObjectName(QStringLiteral("topFrame"));
    ui->topFrame->setFrameShape(QFrame::StyledPanel);
    ui->topFrame->setFrameShadow(QFrame::Raised);
    ui->topFrameLayout = new QHBoxLayout(ui->topFrame);
    ui->topFrameLayout->setObjectName(QStringLiteral("topFrameLayout"));
    ui->topFrameLayout->setContentsMargins(0, 0, 0, 0);
    ui->topLabel = new QLabel(ui->topFrame);
    ui->topLabel->setObjectName(QStringLiteral("topLabel"));
    ui->changeUserButton = topButton(ui->topFrame, "changeUserButton", QStringLiteral(":/icons/icons/change_user.png"),
                                     QStringLiteral(":/icons/icons/change_user_hover.png"));
    ui->changeUserButton->setToolTip(QStringLiteral("Сменить пользователя"));
    ui->changeUserButton->setText(QStringLiteral("Сменить пользователя"));
    ui->exitButton = topButton(ui->topFrame, "exitButton", QStringLiteral(":/icons/icons/exit.png"),
                               QStringLiteral(":/icons/icons/exit_hover.png"));
    ui->exitButton->setToolTip(QStringLiteral("Завершение работы"));
    ui->exitButton->setText(QStringLiteral("Выход"));
    ui->topFrameLayout->addWidget(ui->topLabel, 1);
    ui->topFrameLayout->addWidget(ui->changeUserButton);
    ui->topFrameLayout->addWidget(ui->exitButton);
    ui->verticalLayout->addWidget(ui->topFrame);

    ui->pagesWidget = new QTabWidget(this);
    ui->pagesWidget->setObjectName(QStringLiteral("pagesWidget"));
    ui->pagesWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->pagesWidget->setTabsClosable(true);
    ui->verticalLayout->addWidget(ui->pagesWidget);
    // Wires the on_pagesWidget_ and on_exitButton_ slots by the object names set above, so
    // renaming those objects would silently unwire them.
    QMetaObject::connectSlotsByName(this);

    // Without dataHelper, requests to show a query dialog never reach this frame.
    if (dataHelper)
        connect(dataHelper, &DataHelper::showDialog, this, &QueryMainFrame::dataHelper_showDialog);
}

QueryMainFrame::~QueryMainFrame()
{
    delete ui;
}

QTabWidget *QueryMainFrame::pages() const
{
    return ui->pagesWidget;
}

void QueryMainFrame::setCurrentUser(const DBUtils::UserInfo &user)
{
    currentUser = user;
    // Pages leave the tabs at once and are freed after the current event. An empty user name
    // leaves no tabs at all.
    while (ui->pagesWidget->count() > 0) {
        QWidget *page = ui->pagesWidget->widget(0);
        ui->pagesWidget->removeTab(0);
        page->deleteLater();
    }
    if (!user.userName.isEmpty())
        addQueryListTab();
}

void QueryMainFrame::addQueryListTab()
{
    auto *list = new QueryListFrame();
    connect(list, &QueryListFrame::viewQuery, this, &QueryMainFrame::viewQuery);
    list->refreshQueries();
    // addTab returns the new index, which is then made current.
    ui->pagesWidget->setCurrentIndex(ui->pagesWidget->addTab(list, QStringLiteral("Запросы")));
}

void QueryMainFrame::viewQuery(int query_id, QString query_name)
{
    // Each call adds a new tab, even for a query that is already open, and the tab is titled with
    // the query name.
    auto *view = new QueryViewFrame(query_id);
    ui->pagesWidget->setCurrentIndex(ui->pagesWidget->addTab(view, query_name));
}

void QueryMainFrame::on_pagesWidget_customContextMenuRequested(QPoint pos)
{
    QMenu menu(ui->pagesWidget);
    menu.addAction(QStringLiteral("Запросы"), this, &QueryMainFrame::addQueryListTab);
    menu.exec(ui->pagesWidget->mapToGlobal(pos));
}

void QueryMainFrame::on_pagesWidget_tabCloseRequested(int index)
{
    QWidget *page = ui->pagesWidget->widget(index);
    // widget returns null for an index out of range, and such a request is ignored.
    if (!page)
        return;
    ui->pagesWidget->removeTab(index);
    page->deleteLater();
}

void QueryMainFrame::on_exitButton_clicked()
{
    emit execAction(QStringLiteral("Exit"), QString(), QVariant());
}

void QueryMainFrame::dataHelper_showDialog(DBSerial item_id, DBSerial, DBSerial, DataHelper::TaskPurpose purpose, bool,
                                           const QObject *receiver, const char *method)
{
    // Requests of any other purpose are left to other receivers. The parent ids and the final flag
    // are not used.
    if (purpose != QueryUnitConstants::queryPurpose)
        return;
    // openDialog returns null when a dialog for that query is already open, and then nothing is
    // connected.
    QueryDialog *dialog = QueryDialog::openDialog(int(qint64(item_id)));
    // method is a string in SIGNAL/SLOT form, for example the list's refreshQueries request, so
    // the connection uses the string-based connect.
    if (dialog && receiver && method && *method)
        connect(dialog, SIGNAL(saveCompleted()), receiver, method);
}

#include "moc_querymainframe.cpp"
