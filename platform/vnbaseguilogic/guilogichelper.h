// Gives the GUI logic of an object: the one a plugin registered for its type and alias, else the
// framework's default for the kind (a card, a table window, a procedure's dialog).
#ifndef GUILOGICHELPER_H
#define GUILOGICHELPER_H

#include <functional>

#include <QObject>
#include <QString>

#include "objecthelper.h"

class BaseGuiLogic;
class BaseGuiLogicCreator;

class GuiLogicHelper : public QObject
{
    Q_OBJECT
public:
    // Finds the plugin's creator for (type, alias); set by the plugin loader, which sits above.
    using CreatorLookup = std::function<BaseGuiLogicCreator *(const QString &type, const QString &alias)>;

    explicit GuiLogicHelper(QObject *parent = nullptr);
    ~GuiLogicHelper() override;

    void setCreatorLookup(const CreatorLookup &lookup) { creatorLookup = lookup; }
    CreatorLookup getCreatorLookup() const { return creatorLookup; }

    // The type and alias a logic of that object is registered under ("dict_item" and the
    // table's alias for a record); empty alias when the object is unknown.
    static QString objectTypeOf(const ObjectHelper::ObjectInfo &objectInfo);
    static QString objectAliasOf(const ObjectHelper::ObjectInfo &objectInfo,
                                 const ObjectHelper::ObjectInfo &parentObjectInfo);

    // A new logic that the caller owns; null when the object is unknown.
    BaseGuiLogic *createGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                 const ObjectHelper::ObjectInfo &parentObjectInfo);
    // Only the plugin's logic; null when no plugin serves the object.
    BaseGuiLogic *createPluginGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                       const ObjectHelper::ObjectInfo &parentObjectInfo);
    // Only the framework's default logic for the object's kind.
    BaseGuiLogic *createDefaultGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                        const ObjectHelper::ObjectInfo &parentObjectInfo);

private:
    CreatorLookup creatorLookup;
};

// The process-wide GUI-logic helper, created by the GUI controller.
extern GuiLogicHelper *guiLogicHelper;

#endif
