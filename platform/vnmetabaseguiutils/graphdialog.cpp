/*
 * Puts a GraphScene in a resizable dialog for ObjectWidget. The constructor builds the dialog, the
 * scene and an antialiased view, then hands the dialog to setWidget. setTaskInfos keeps the root
 * and current levels and redraws the scene at once. initWidget redraws from the kept pair, so the
 * scene is rebuilt from the same levels each time it runs.
 */
#include "graphdialog.h"

#include <QDialog>
#include <QGraphicsView>
#include <QVBoxLayout>

#include "objectwidgetnames.h"

GraphDialog::GraphDialog(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parentObject,
                         const QString &name, const QList<ObjectProperty *> &props, QWidget *parent)
    : ObjectWidget(object, parentObject, ObjectWidgetNames::graphDialog, name, props, parent)
{
    // Qt::Window makes the dialog a separate top-level window even though it has a parent.
    dialog = new QDialog(parent, Qt::Window);
    dialog->setObjectName(ObjectWidgetNames::graphDialog);
    auto *layout = new QVBoxLayout(dialog);
    scene = new GraphScene(dialog);
    view = new QGraphicsView(scene, dialog);
    view->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(view);
    dialog->resize(900, 600);
    setWidget(dialog, true);
}

void GraphDialog::setDefaultWindowTitle(const QString &title)
{
    dialog->setWindowTitle(title);
}

void GraphDialog::setTaskInfos(const GraphScene::TaskInfo &rootLevel, const GraphScene::TaskInfo &currentLevel)
{
    root = rootLevel;
    current = currentLevel;
    scene->setTaskInfos(root, current);
}

QWidget *GraphDialog::getWidget()
{
    return dialog;
}

void GraphDialog::initWidget()
{
    scene->setTaskInfos(root, current);
}

#include "moc_graphdialog.cpp"
