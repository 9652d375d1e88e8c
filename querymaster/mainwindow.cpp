/*
 * Builds the main window by hand: three actions, a central widget with a zero-margin layout, and a
 * file menu and a help menu in a menu bar that starts hidden, with the QueryMainFrame filling the
 * center. Menu actions, F1, F2 and closing are not handled here. Each is turned into an execAction
 * signal carrying a name, and the frame's own execAction signal is passed on through the same
 * signal.
 */
#include "mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "querymainframe.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Form)
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(1000, 700);
    setWindowTitle(QStringLiteral("MainWindow"));

    ui->exitAction = new QAction(this);
    ui->exitAction->setObjectName(QStringLiteral("exitAction"));
    ui->exitAction->setText(QStringLiteral("Завершение работы"));
    QIcon exitIcon;
    exitIcon.addFile(QStringLiteral(":/icons/icons/close.png"), QSize(), QIcon::Normal);
    exitIcon.addFile(QStringLiteral(":/icons/icons/close-selected.png"), QSize(), QIcon::Active);
    ui->exitAction->setIcon(exitIcon);
    ui->aboutAction = new QAction(this);
    ui->aboutAction->setObjectName(QStringLiteral("aboutAction"));
    ui->aboutAction->setText(QStringLiteral("О Программе"));
    ui->aboutAction->setIcon(QIcon(QStringLiteral(":/icons/icons/help.png")));
    ui->showMenuAction = new QAction(this);
    ui->showMenuAction->setObjectName(QStringLiteral("showMenuAction"));
    ui->showMenuAction->setText(QStringLiteral("Скрыть меню"));

    ui->centralwidget = new QWidget(this);
    ui->centralwidget->setObjectName(QStringLiteral("centralwidget"));
    ui->centralwidgetLayout = new QVBoxLayout(ui->centralwidget);
    ui->centralwidgetLayout->setObjectName(QStringLiteral("centralwidgetLayout"));
    ui->centralwidgetLayout->setSpacing(0);
    ui->centralwidgetLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(ui->centralwidget);

    ui->menubar = new QMenuBar(this);
    ui->menubar->setObjectName(QStringLiteral("menubar"));
    ui->fileMenu = new QMenu(QStringLiteral("Файл"), ui->menubar);
    ui->fileMenu->setObjectName(QStringLiteral("fileMenu"));
    ui->helpMenu = new QMenu(QStringLiteral("Помощь"), ui->menubar);
    ui->helpMenu->setObjectName(QStringLiteral("helpMenu"));
    ui->menubar->addMenu(ui->fileMenu);
    ui->menubar->addMenu(ui->helpMenu);
    ui->fileMenu->addAction(ui->showMenuAction);
    ui->fileMenu->addSeparator();
    ui->fileMenu->addAction(ui->exitAction);
    ui->helpMenu->addAction(ui->aboutAction);
    setMenuBar(ui->menubar);
    // Binds the on_<objectName>_triggered slots to the actions, so it must follow their
    // setObjectName calls; renaming an action silently loses its slot.
    QMetaObject::connectSlotsByName(this);

    mainFrame = new QueryMainFrame(ui->centralwidget);
    // Signal to signal: the frame's requests pass through the window untouched.
    connect(mainFrame, &QueryMainFrame::execAction, this, &MainWindow::execAction);
    ui->centralwidgetLayout->addWidget(mainFrame);
    // The menu starts hidden; toggleMenu shows it again.
    ui->menubar->hide();
}

MainWindow::~MainWindow()
{
    // Form holds only pointers; the widgets it names belong to the window as their Qt parent.
    delete ui;
    delete mainFrame;
}

void MainWindow::setTitle(const QString &text)
{
    titleText = text;
}

void MainWindow::setCurrentUser(const DBUtils::UserInfo &user)
{
    // The title is titleText, a separator and the user name, or a fixed placeholder when the name
    // is empty; setTitle alone changes nothing that is shown.
    setWindowTitle(titleText + QStringLiteral(", пользователь - ")
                   + (user.userName.isEmpty() ? QStringLiteral("нет пользователя") : user.userName));
    mainFrame->setCurrentUser(user);
}

void MainWindow::toggleMenu()
{
    // Flips visibility: a hidden bar is shown and a shown one hidden.
    ui->menubar->setVisible(ui->menubar->isHidden());
}

void MainWindow::on_exitAction_triggered()
{
    emit execAction(QStringLiteral("Exit"), QString(), QVariant());
}

void MainWindow::on_aboutAction_triggered()
{
    emit execAction(QStringLiteral("About"), QString(), QVariant());
}

void MainWindow::on_showMenuAction_triggered()
{
    emit execAction(QStringLiteral("ShowMenu"), QString(), QVariant());
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1)
        emit execAction(QStringLiteral("Help"), QString(), QVariant());
    else if (event->key() == Qt::Key_F2)
        emit execAction(QStringLiteral("ShowMenu"), QString(), QVariant());
    // The key still goes to the base handler after F1 or F2 is handled.
    QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    emit execAction(QStringLiteral("Close"), QString(), QVariant());
    // The close is refused here; whatever answers execAction decides whether the window closes.
    event->ignore();
}

#include "moc_mainwindow.cpp"
