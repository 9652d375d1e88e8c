/*
 * Writes the records gathered for a chosen R&D result into a card's field editors, matching
 * editors by alias. Most editors follow the rows table, where each row names the flag of Sources
 * it needs, the record to read, the source field and whether the value or the shown text is
 * stored; when the flag is false the editor is cleared. The patent-research report, its three
 * companion fields and the rights field follow their own rules. The report editor sets
 * researchFromStage, which the companion fields read later in the same loop, so their source
 * depends on the card's editor order.
 */
#include "form1fill.h"

#include <QList>
#include <QString>

#include "fieldedit.h"
#include "../common/fieldeditrecords.h"
#include "objectwidget.h"

namespace Form1Fill {

namespace {

using FieldEditRecords::DataItem;

// When names the flag of Sources a row needs; From picks the record of Sources the row reads.
enum class When { Always, ContractData, CustomerFound, ExecutorFound };
enum class From { Result, Contract, HeadContract, Customer, Executor };
// Whether the stored value takes the source's value, or its shown text as the card shows it.
enum class Take { ValueAndText, TextTwice };

// One fill rule: the editor alias it targets, its condition, its source record, the source field
// and how the value is taken.
struct Row {
    const char *target;
    When when;
    From from;
    const char *source;
    Take take;
};

// Rows are searched in this order and only the first row with an editor's alias applies.
// "ГосударственныйКонтракт" and "НаименованиеРаботы" both take the contract's work name; the
// executor's short name is taken from the contract field that also serves as the executor link.
const Row rows[] = {
    {"НаименованиеРезультатаНиокрТекстовое", When::Always, From::Result, "НаименованиеОбъекта", Take::TextTwice},
    {"ИнициативнаяРазработка", When::Always, From::Result, "ИнициативнаяРазработка", Take::ValueAndText},
    {"КраткоеОписаниеРезультата", When::Always, From::Result, "КраткоеОписаниеРезультата", Take::ValueAndText},
    {"КлючевыеСлова", When::Always, From::Result, "КлючевыеСлова", Take::ValueAndText},
    {"ГрифСекретности", When::Always, From::Result, "ГрифСекретности", Take::ValueAndText},
    {"ВидРаботы", When::ContractData, From::Contract, "ВидРаботы", Take::ValueAndText},
    {"ДатаГосударственногоКонтракта", When::ContractData, From::Contract, "ДатаЗаключенияКонтракта", Take::ValueAndText},
    {"НаименованиеРаботы", When::ContractData, From::Contract, "НаименованиеРаботы", Take::ValueAndText},
    {"ШифрРаботы", When::ContractData, From::Contract, "ШифрРаботы", Take::ValueAndText},
    {"ГосударственныйКонтракт", When::ContractData, From::Contract, "НаименованиеРаботы", Take::ValueAndText},
    {"НаименованиеФедеральнойЦелевойПрограммы", When::ContractData, From::HeadContract, "ФедеральнаяЦелеваяПрограмма",
     Take::TextTwice},
    {"НаименованиеЗаказчика", When::CustomerFound, From::Contract, "Заказчик", Take::ValueAndText},
    {"ЮридическийАдресЗаказчика", When::CustomerFound, From::Customer, "ЮридическийАдрес", Take::ValueAndText},
    {"КодОкогуЗаказчика", When::CustomerFound, From::Customer, "Окогу1", Take::ValueAndText},
    {"КодОкпоЗаказчика", When::CustomerFound, From::Customer, "Окпо", Take::ValueAndText},
    {"ИннЗаказчика", When::CustomerFound, From::Customer, "ИНН", Take::ValueAndText},
    {"КппЗаказчика", When::CustomerFound, From::Customer, "Кпп", Take::ValueAndText},
    {"НаименованиеОрганизацииГоловногоИсполнителя", When::ExecutorFound, From::Executor, "НаименованиеПолное",
     Take::ValueAndText},
    {"СокращенноеНаименованиеОрганизацииГоловногоИсполнителя", When::ExecutorFound, From::Contract,
     "ГоловнойИсполнительСокращенноеНаименование", Take::ValueAndText},
    {"ЮридическийАдресГоловногоИсполнителя", When::ExecutorFound, From::Executor, "ЮридическийАдрес", Take::ValueAndText},
    {"КодОкпоГоловногоИсполнителя", When::ExecutorFound, From::Executor, "Окпо", Take::ValueAndText},
    {"ИннГоловногоИсполнителя", When::ExecutorFound, From::Executor, "ИНН", Take::ValueAndText},
    {"КппГоловногоИсполнителя", When::ExecutorFound, From::Executor, "Кпп", Take::ValueAndText},
    {"НаименованиеМинистерстваГоловногоИсполнителя", When::ExecutorFound, From::Executor, "НаименованиеМинистерства",
     Take::ValueAndText},
};

// The report row decides where the patent-research rows take their data; the other three follow.
const QString reportTarget = QStringLiteral("ОтчетОПатентныхИсследованиях");
// The same field name is read from the stage and from the contract, depending on the report
// editor's choice.
const QString researchField = QStringLiteral("ИсследованияНеПроводились");
// Companion fields of the report: each target takes its source from the stage or the contract the
// report editor chose.
const struct {
    const char *target;
    const char *source;
} researchRows[] = {
    {"НомерПатентногоИсследования", "ИнформацияПоОтчетуНомер"},
    {"ДатаПатентногоИсследования", "ИнформацияПоОтчетуДата"},
    {"МестоХранения", "ИнформацияПоОтчетуМестоХранения"},
};
// The rights text joins the customer's obligations from the contract and the executor's from the
// head contract.
const QString rightsTarget = QStringLiteral("СведенияОПравахНаРезультатыПоУсловиямГосударственногоКонтрактаЗаказчика");
const QString customerRights = QStringLiteral("ОбязательстваПоПравамНаРидПриВыполненииРаботыЗаказчика");
const QString executorRights = QStringLiteral("ОбязательстваПоПравамНаРидПриВыполненииРаботыГоловногоИсполнителя");
// The code of the research kind whose report data the stage holds.
const QString researchDoneCode = QStringLiteral("1");

// The trailing return serves only a value outside the listed enumerators.
bool holds(When when, const Sources &s)
{
    switch (when) {
    case When::Always: return true;
    case When::ContractData: return s.contractData;
    case When::CustomerFound: return s.customerFound;
    case When::ExecutorFound: return s.executorFound;
    }
    return false;
}

// A value outside the listed enumerators falls back to the result record.
const DataItem &record(From from, const Sources &s)
{
    switch (from) {
    case From::Result: return s.result;
    case From::Contract: return s.contract;
    case From::HeadContract: return s.headContract;
    case From::Customer: return s.customer;
    case From::Executor: return s.executor;
    }
    return s.result;
}

// Both the value and the shown text reach the editor as text.
void put(FieldEdit *edit, const DataItem &row, const QString &source, Take take)
{
    // For a link with value 12 shown as "Министерство", ValueAndText stores "12" with text
    // "Министерство", while TextTwice stores "Министерство" as both.
    const QString text = FieldEditRecords::shown(row, source).toString();
    const QString value = take == Take::TextTwice ? text : FieldEditRecords::value(row, source).toString();
    edit->setField(FieldEditRecords::withValue(edit, value, text));
}

// The editor keeps its field and loses its content.
void clear(FieldEdit *edit)
{
    // Both parts invalid: the editor shows nothing and keeps its name, alias and kind.
    edit->setField(FieldEditRecords::withValue(edit, QVariant(), QVariant()));
}

} // namespace

void fill(ObjectWidget *card, const Sources &s)
{
    if (!card)
        return;
    // Set only by the report editor and never reset; research fields visited before the report
    // editor see it false.
    bool researchFromStage = false;
    const QList<FieldEdit *> edits = card->getFieldEdits();
    for (FieldEdit *edit : edits) {
        if (!edit)
            continue;
        const QString alias = edit->getFieldMetaAlias();

        if (alias == reportTarget) {
            // The stage wins when its research kind carries the code "1"; otherwise the contract
            // supplies the report when contractData holds, and without either the editor is
            // cleared.
            if (s.stageFound && FieldEditRecords::value(s.researchKind, QStringLiteral("КодСдРид")).toString()
                                    == researchDoneCode) {
                put(edit, s.stage, researchField, Take::ValueAndText);
                researchFromStage = true;
            } else if (!researchFromStage && s.contractData) {
                put(edit, s.contract, researchField, Take::ValueAndText);
            } else if (!researchFromStage) {
                clear(edit);
            }
            continue;
        }
        bool matched = false;
        // The loop does not break, so every research row with this alias is applied, the last one
        // last.
        for (const auto &row : researchRows) {
            if (alias != QString::fromUtf8(row.target))
                continue;
            matched = true;
            // With the report taken from the stage these fields follow it; else from the contract
            // when there is contract data; else they are cleared.
            if (researchFromStage)
                put(edit, s.stage, QString::fromUtf8(row.source), Take::ValueAndText);
            else if (s.contractData)
                put(edit, s.contract, QString::fromUtf8(row.source), Take::ValueAndText);
            else
                clear(edit);
        }
        if (matched)
            continue;

        if (alias == rightsTarget) {
            // Without contract data the rights field is cleared rather than filled with empty
            // parts.
            if (!s.contractData) {
                clear(edit);
                continue;
            }
            // Called once with value and once with shown, giving the stored and the displayed
            // forms of one text; customer "A" and executor "B" give "Заказчика: A,\nИсполнителя:
            // B".
            const auto compose = [&](QVariant (*part)(const DataItem &, const QString &)) {
                return QStringLiteral("Заказчика: ") + part(s.contract, customerRights).toString()
                       + QStringLiteral(",\nИсполнителя: ") + part(s.headContract, executorRights).toString();
            };
            edit->setField(FieldEditRecords::withValue(edit, compose(&FieldEditRecords::value),
                                                       compose(&FieldEditRecords::shown)));
            continue;
        }

        // Editors whose alias matches no row, and no rule above, are left untouched.
        for (const Row &row : rows) {
            if (alias != QString::fromUtf8(row.target))
                continue;
            if (holds(row.when, s))
                put(edit, record(row.from, s), QString::fromUtf8(row.source), row.take);
            else
                clear(edit);
            break;
        }
    }
}

} // namespace Form1Fill
