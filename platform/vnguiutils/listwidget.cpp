/*
 * Shows a query's result as a flat tree with an error line above it; F5 asks for the rows again.
 * The error label stays hidden until setErrorText gets a non-empty text. When the widget goes, the
 * data unit of its fields helper is deleted, but only when both helpers are set and the unit
 * belongs to a query.
 */
#include "listwidget.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "fieldshelper.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"

ListWidget::ListWidget(int listFlags, QWidget *parent)
    : QWidget(parent), flags(listFlags), errorLabel(new QLabel(this)), tree(new QTreeWidget(this))
{
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setWordWrap(true);
    errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLabel->setStyleSheet(QStringLiteral("QLabel { color: #a40000; padding: 4px; }"));
    // Hidden at start, so only the tree shows until an error arrives.
    errorLabel->hide();
    tree->setObjectName(QStringLiteral("treeWidget"));
    tree->setRootIsDecorated(false);
    tree->setAlternatingRowColors(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(errorLabel);
    layout->addWidget(tree);
}

void ListWidget::setErrorText(const QString &text)
{
    // An empty text clears the label and also hides it.
    errorLabel->setText(text.isEmpty() ? QString() : QStringLiteral("Запрос не выполнен: %1").arg(text));
    errorLabel->setVisible(!text.isEmpty());
}

ListWidget::~ListWidget()
{
    // A saved query gets a data unit of its own for every run; nothing else holds it.
    if (fieldsHelper && objectDataHelper) {
        ObjectDataUnit *unit = fieldsHelper->getDataUnit();
        // Only a query unit is deleted; other data units are left alone.
        if (unit && unit->isQueryUnit())
            objectDataHelper->deleteObjectDataUnit(unit);
    }
}

void ListWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5) {
        // F5 is consumed here; other keys go to QWidget's handling.
        emit refresh();
        return;
    }
    QWidget::keyPressEvent(event);
}

#include "moc_listwidget.cpp"
