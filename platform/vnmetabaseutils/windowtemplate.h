// A window of an object as the metadata describes it: its frames with their fields, its
// part-table frames, tool-bar actions and the procedures each place of it offers.
#ifndef WINDOWTEMPLATE_H
#define WINDOWTEMPLATE_H

#include <QList>
#include <QString>
#include <QStringList>

struct WindowTemplate
{
    // A named frame of a card holding field editors.
    struct Frame {
        QString name;
        QString caption;
        QStringList fields;
        int columns = 1;
        bool canHide = false;
    };
    // A frame listing the rows of a part table of the card's record.
    struct PartTableFrame {
        QString name;
        QString caption;
        QString partTable;         // alias of the part table
        QString parentFrame;       // the frame it sits in, empty for the card itself
        QStringList columns;       // column 0 is the first field shown
    };
    // An action on a tool bar or a menu; unnamed actions keep their place in the order.
    struct Action {
        QString name;              // object name, may be empty
        QString caption;
        QString place;             // "toolBar", "fileMenu", "topFrame"
        QString image;
    };
    // A procedure offered at one launch place of the window.
    struct ProcedurePlace {
        QString procedure;         // procedure alias
        QString place;             // one of the launch places below
        QString target;            // part-table frame name, or the field alias of a field frame
        QString caption;
    };

    QString objectAlias;           // the object the window shows; empty for the main window
    QString objectType;            // "dict_table", "function_table", "procedure" …
    QString widgetType;            // "baseItemDialog", "baseTableWindow", "graphDialog" …
    QString caption;
    QList<Frame> frames;
    QList<PartTableFrame> partTableFrames;
    QList<Action> actions;
    QList<ProcedurePlace> procedures;

    bool isValid() const { return !widgetType.isEmpty(); }
    const Frame *frame(const QString &name) const;
    const PartTableFrame *partTableFrame(const QString &name) const;
    QList<ProcedurePlace> proceduresAt(const QString &place, const QString &target = QString()) const;

    // The launch places of a procedure.
    static const QStringList launchPlaces;
};

#endif
