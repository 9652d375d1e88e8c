/*
 * Builds one tab by hand: a styled, raised panel inside a vertical layout, holding a QueryFrame
 * made with a fresh QueryUnit and the flag true. The unit is given the saved query's id before the
 * view is asked to show it. The frame owns the form struct, the unit and the view, and deletes all
 * three itself.
 */
#include "queryviewframe.h"

#include <QVBoxLayout>

#include "queryframe.h"
#include "queryunit.h"
#include "systemutils.h"

QueryViewFrame::QueryViewFrame(int queryId, QWidget *parent) : QFrame(parent), ui(new Form)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("QueryViewFrame"));
    resize(769, 454);
    setWindowTitle(QStringLiteral("Form"));
    ui->mainLayout = new QVBoxLayout(this);
    ui->mainLayout->setObjectName(QStringLiteral("mainLayout"));
    ui->queryFrame = new QFrame(this);
    ui->queryFrame->setObjectName(QStringLiteral("queryFrame"));
    ui->queryFrame->setFrameShape(QFrame::StyledPanel);
    ui->queryFrame->setFrameShadow(QFrame::Raised);
    ui->queryFrameLayout = new QVBoxLayout(ui->queryFrame);
    ui->queryFrameLayout->setObjectName(QStringLiteral("queryFrameLayout"));
    ui->queryFrameLayout->setSpacing(0);
    ui->queryFrameLayout->setContentsMargins(0, 0, 0, 0);
    ui->mainLayout->addWidget(ui->queryFrame);
    if (systemUtils)
        setStyleSheet(systemUtils->getStyleSheet(QStringLiteral("queryMasterViewFrame")));

    queryUnit = new QueryUnit();
    queryView = new QueryFrame(queryUnit, true, ui->queryFrame);
    ui->queryFrameLayout->addWidget(queryView);
    queryUnit->setQueryId(queryId);
    queryView->showQuery();
}

QueryViewFrame::~QueryViewFrame()
{
    // Deleting the view here takes it out of its parent's child list, so Qt's own teardown of the
    // panel does not delete it again. The view goes before the unit it was built with.
    delete ui;
    delete queryView;
    delete queryUnit;
}

#include "moc_queryviewframe.cpp"
