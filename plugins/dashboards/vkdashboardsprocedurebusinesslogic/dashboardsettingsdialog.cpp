/*
 * Lists dashboards in a two-column tree: the caption in the first column, with the dashboard's
 * name kept in its user data, and a check box in the second. The caller adds one row per dashboard
 * with addDashBoard, runs the dialog, and after acceptance reads each choice back by name with
 * isDashBoardShown. Ok accepts and Cancel rejects. The select-all button flips every check box at
 * once.
 */
#include "dashboardsettingsdialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Ui {

// Builds the dialog's widgets in code. Every pointer member stays null until setupUi has run on
// the dialog.
class DashBoardSettingsDialog
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QTreeWidget *dashBoardsTreeWidget = nullptr;
    QHBoxLayout *buttonsHorizontalLayout = nullptr;
    QToolButton *selectAllButton = nullptr;
    QPushButton *okPushButton = nullptr;
    QPushButton *cancelPushButton = nullptr;

    void setupUi(QDialog *dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("DashBoardSettingsDialog"));
        dialog->resize(600, 600);
        dialog->setWindowTitle(QString::fromUtf8("Настройки"));

        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

        dashBoardsTreeWidget = new QTreeWidget(dialog);
        dashBoardsTreeWidget->setObjectName(QStringLiteral("dashBoardsTreeWidget"));
        dashBoardsTreeWidget->setAlternatingRowColors(true);
        dashBoardsTreeWidget->setColumnCount(2);
        dashBoardsTreeWidget->setHeaderLabels({QString::fromUtf8("Наименование"), QString::fromUtf8("Отображать")});
        verticalLayout->addWidget(dashBoardsTreeWidget);

        buttonsHorizontalLayout = new QHBoxLayout();
        buttonsHorizontalLayout->setObjectName(QStringLiteral("buttonsHorizontalLayout"));
        selectAllButton = new QToolButton(dialog);
        selectAllButton->setObjectName(QStringLiteral("selectAllButton"));
        selectAllButton->setText(QString::fromUtf8("Выбрать всё"));
        buttonsHorizontalLayout->addWidget(selectAllButton);
        buttonsHorizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        okPushButton = new QPushButton(dialog);
        okPushButton->setObjectName(QStringLiteral("okPushButton"));
        okPushButton->setText(QString::fromUtf8("Ок"));
        okPushButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        buttonsHorizontalLayout->addWidget(okPushButton);
        cancelPushButton = new QPushButton(dialog);
        cancelPushButton->setObjectName(QStringLiteral("cancelPushButton"));
        cancelPushButton->setText(QString::fromUtf8("Отмена"));
        cancelPushButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        buttonsHorizontalLayout->addWidget(cancelPushButton);
        verticalLayout->addLayout(buttonsHorizontalLayout);

        QObject::connect(okPushButton, &QPushButton::clicked, dialog, &QDialog::accept);
        QObject::connect(cancelPushButton, &QPushButton::clicked, dialog, &QDialog::reject);
        // Connects on_selectAllButton_clicked through the object name set above. That name must
        // stay "selectAllButton" and must be set before this call.
        QMetaObject::connectSlotsByName(dialog);
    }
};

} // namespace Ui

// The window flags give the dialog its own minimize, maximize and close buttons.
DashBoardSettingsDialog::DashBoardSettingsDialog(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      ui(new Ui::DashBoardSettingsDialog)
{
    ui->setupUi(this);
}

DashBoardSettingsDialog::~DashBoardSettingsDialog()
{
    // The struct only holds pointers. The widgets are children of the dialog and are destroyed
    // with it.
    delete ui;
}

void DashBoardSettingsDialog::addDashBoard(const QString &dashName, const QString &caption, bool shown)
{
    auto *item = new QTreeWidgetItem(ui->dashBoardsTreeWidget);
    item->setText(0, caption);
    // isDashBoardShown matches this stored name rather than the caption, so captions may repeat or
    // change freely.
    item->setData(0, Qt::UserRole, dashName);
    item->setCheckState(1, shown ? Qt::Checked : Qt::Unchecked);
    ui->dashBoardsTreeWidget->resizeColumnToContents(0);
    // A long caption is cut rather than pushing the check boxes out of sight.
    const int room = width() - 160;
    if (ui->dashBoardsTreeWidget->columnWidth(0) > room)
        ui->dashBoardsTreeWidget->setColumnWidth(0, room);
    item->setToolTip(0, caption);
}

bool DashBoardSettingsDialog::isDashBoardShown(const QString &dashName) const
{
    // Linear scan of the rows. If two rows hold the same name, the first one decides.
    for (int i = 0; i < ui->dashBoardsTreeWidget->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ui->dashBoardsTreeWidget->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString() == dashName)
            return item->checkState(1) == Qt::Checked;
    }
    return false;
}

void DashBoardSettingsDialog::on_selectAllButton_clicked()
{
    // The "selected" property starts unset, which reads as false, so the first click checks every
    // row. The property flips on each click and does not follow check boxes changed by hand.
    const bool selected = !ui->selectAllButton->property("selected").toBool();
    ui->selectAllButton->setProperty("selected", selected);
    ui->selectAllButton->setText(selected ? QString::fromUtf8("Снять выбор всего") : QString::fromUtf8("Выбрать всё"));
    for (int i = 0; i < ui->dashBoardsTreeWidget->topLevelItemCount(); ++i)
        ui->dashBoardsTreeWidget->topLevelItem(i)->setCheckState(1, selected ? Qt::Checked : Qt::Unchecked);
}

#include "moc_dashboardsettingsdialog.cpp"
