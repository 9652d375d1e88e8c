/*
 * A captioned panel of a card. It has a caption label, hidden until a caption is set, over two
 * grid layouts. The "grid" layout takes editors and field frames, filled cell by cell in `columns`
 * columns with one shared cell counter. The "body" layout takes nested frames, which callers place
 * through bodyLayout(). Cell positions are computed when a widget is added, so setColumns must
 * come before the additions it is meant to shape.
 */
#include "baseframe.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "fieldedit.h"
#include "guihelper.h"

BaseFrame::BaseFrame(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parentObject,
                     const QString &name, const QList<ObjectProperty *> &props, QWidget *parent, const QString &type)
    : ObjectWidget(object, parentObject, type, name, props, parent), frameWidget(new QFrame(parent))
{
    frameWidget->setObjectName(name);
    captionLabel = new QLabel(frameWidget);
    captionLabel->setObjectName(QStringLiteral("captionLabel"));
    // The label stays hidden until setCaption() gets a non-empty text.
    captionLabel->hide();
    QVBoxLayout *layout = GuiHelper().initPanel(frameWidget, captionLabel);
    grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    layout->addLayout(grid);
    body = new QGridLayout;
    layout->addLayout(body);
    setWidget(frameWidget, false);
}

void BaseFrame::setCaption(const QString &text)
{
    // The text is kept so showFrameCaption() can show the label again after hideFrameCaption().
    caption = text;
    captionLabel->setText(text);
    captionLabel->setVisible(!text.isEmpty());
}

void BaseFrame::addFieldEdit(FieldEdit *edit)
{
    if (!edit)
        return;
    QWidget *editor = edit->widget();
    // Each editor cell spans two grid columns, the label and then the editor. Example: with
    // columns 2 and cells 3 the cell goes to row 1, with the label in grid column 2 and the editor
    // in column 3.
    const int row = cells / columns;
    const int column = (cells % columns) * 2;
    ++cells;
    auto *label = new QLabel(edit->getCaption() + QLatin1Char(':'), frameWidget);
    label->setObjectName(edit->getFieldMetaAlias() + QStringLiteral("Label"));
    grid->addWidget(label, row, column);
    if (editor)
        grid->addWidget(editor, row, column + 1);
    // Only editor columns stretch, so labels keep their natural width.
    grid->setColumnStretch(column + 1, 1);
    fieldEdits << edit;
    edit->setRootWidget(rootWidget ? rootWidget.data() : this);
}

void BaseFrame::addFieldFrame(ObjectWidget *fieldFrame)
{
    if (!fieldFrame || !fieldFrame->getWidget())
        return;
    const int row = cells / columns;
    // A field frame takes one grid column per cell. Example: with columns 3 and cells 4 it goes to
    // row 1, column 1.
    const int column = cells % columns;
    ++cells;
    grid->addWidget(fieldFrame->getWidget(), row, column);
    grid->setColumnStretch(column, 1);
    addChildWidget(fieldFrame);
}

void BaseFrame::build(const ObjectWidgetTemplate &t)
{
    // Adds nothing of its own: the card fills the frame afterwards through setCaption, setColumns
    // and addFieldFrame.
    ObjectWidget::build(t);
}

void BaseFrame::showFrameCaption()
{
    // Shows the label again only when there is a caption to show.
    captionLabel->setVisible(!caption.isEmpty());
}

void BaseFrame::hideFrameCaption()
{
    captionLabel->hide();
}

#include "moc_baseframe.cpp"
