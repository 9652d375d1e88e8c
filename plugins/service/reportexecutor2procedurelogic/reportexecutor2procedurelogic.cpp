/*
 * Turns a print request into a hand-off to an external report runner. executeOperation reads the
 * record from the launch properties and drops it when the user may not see it. runReport loads the
 * object's print forms and lets the user pick one. It writes a lock file, the template and a
 * data-set file of translated or checked queries into a fresh temporary folder, then starts the
 * runner there. A scope guard removes the folder on any failure before the start; after the start,
 * the runner's finished signal removes it. Failures come back as text, which executeOperation
 * shows as one of two messages.
 */
#include "reportexecutor2procedurelogic.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QtDebug>

#include "datasetfile.h"
#include "dbutils.h"
#include "heldunit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "queryexecutor.h"
#include "queryparser.h"
#include "reportquerytext.h"
#include "reportrunnerargument.h"
#include "reportrunnerhandoff.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// Used both as the error text and as the key that executeOperation compares against, so that this
// case gets the short message without details.
const char noFormsError[] = "У данного объекта нет печатных форм!";
// How long runReport waits for the runner to start, 30 seconds, before it gives up and the
// hand-off is undone.
const int startWaitMs = 30000;

QString text(const char *utf8)
{
    return LogicPlugin::text(utf8);
}

// Query SQL is traced only at log level 7 and above.
bool tracing()
{
    return logLevel > 6;
}

// Reads one field of a row by its name; a field the row lacks gives an empty text.
QString fieldText(const ObjectDataUnit::DataItem &item, const char *field)
{
    return item.values.value(text(field)).value.toString();
}

// The SQL of a meta-query for the runner: the parser's self-contained form, which carries its
// literals in the text and the current user's access rules. Empty, with the reason in *error,
// when the text does not translate.
QString translate(const QString &metaQuery, QString *error)
{
    // Called back from ReportQueryText::toSql for each meta-query; a missing helper or parser
    // turns into an error text instead of a call through null.
    QueryParser *parser = objectDataHelper ? objectDataHelper->getQueryParser() : nullptr;
    if (!parser) {
        *error = text("транслятор метазапросов не подключен");
        return QString();
    }
    const QueryParser::QueryParsed parsed = parser->parseQuery(metaQuery, QMap<QString, QString>());
    // A failed parse reports the parser's error; a parse that succeeded but gave no SQL reports
    // the SQL error instead.
    if (!parsed.success || parsed.sql.isEmpty()) {
        *error = parsed.success ? parsed.sqlError : parsed.error;
        qWarning().noquote() << logLinePrefix(1) << "ReportExecuter2::Report query not translated:" << *error;
    }
    // Returns whatever SQL there is; the caller learns of a failure from the reason it passed in.
    return parsed.sql;
}

} // namespace

ReportExecutor2ProcedureLogic::ReportExecutor2ProcedureLogic(const ObjectInfo &objectInfo,
                                                             const ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("ReportExecutor2ProcedureLogic"));
}

void ReportExecutor2ProcedureLogic::executeOperation(const QString &operation,
                                                     const QList<ObjectProperty *> &properties)
{
    // Only the launch properties matter, so every operation name prints the same way.
    Q_UNUSED(operation)
    auto *objectProperty = qobject_cast<ObjectInfoProperty *>(
        objectHelper->findProperty(properties, MetabaseConstants::objectInfo));
    auto *parentProperty = qobject_cast<ObjectInfoProperty *>(
        objectHelper->findProperty(properties, MetabaseConstants::parentObjectInfo));
    // Without an object property both descriptors stay empty; the parent is taken only together
    // with an object.
    ObjectInfo object;
    ObjectInfo parent;
    if (objectProperty)
        object = objectProperty->getObjectInfo();
    if (objectProperty && parentProperty)
        parent = parentProperty->getObjectInfo();

    // A record the user may not see is not printed for her, as its card does not open for her:
    // a native report query reads it whatever her rights.
    if (objectGuiHelper && !objectGuiHelper->mayShowRecord(object, parent))
        return;
    QString error;
    // runReport leaves error empty both on success and on a cancelled form choice, and neither
    // case shows anything.
    runReport(object, parent, error);
    if (error.isEmpty())
        return;
    // Any error other than the no-forms one is shown with its own text as the details.
    if (error == text(noFormsError))
        systemUtils->showErrorMessage(text("У данного объекта нет печатных форм"), QString(), QString(), QString(), true);
    else
        systemUtils->showErrorMessage(text("Возникла ошибка при выполнении отчета"),
                                      text("Выполнение отчета прервано"), error, QString(), true);
}

void ReportExecutor2ProcedureLogic::runReport(const ObjectInfo &objectInfo, const ObjectInfo &parentObjectInfo,
                                              QString &error)
{
    // Cleared first, so a message left in the caller's string never reads as a failure of this
    // run.
    error.clear();
    const QString alias = objectHelper->fillObjectAlias(objectInfo, parentObjectInfo, false);
    // The report editor keys forms by the dictionary word and the object's alias joined by a dot.
    // Apostrophes in the key are doubled for the load condition so that it stays one literal.
    QString key = QStringLiteral("%1.%2").arg(text("Справочник"), alias);

    HeldUnit forms(HeldUnit::ofMetaAlias(text("ФункциональнаяЗадача.РедакторОтчетов")));
    // No report-editor unit at all gives the generic failure.
    if (!forms) {
        error = text("Ошибка при выполнении отчета!");
        return;
    }
    // A load that fails is no object without forms.
    if (!forms.load({text("РедакторОтчетов.Псевдоним = '%1'").arg(key.replace(QLatin1Char('\''), QStringLiteral("''")))})) {
        error = text("Не удалось загрузить печатные формы объекта: %1").arg(forms->lastError());
        return;
    }

    ObjectDataUnit::DataItem form;
    const int count = forms.count();
    if (count == 0) {
        error = text(noFormsError);
        return;
    }
    // A single form is used without asking.
    if (count == 1) {
        form = forms->getObjectDataItem(0, count);
    } else {
        // Names are listed in the unit's order, so index i of names matches row i of the unit.
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << fieldText(forms->getObjectDataItem(i, count), "Наименование");
        bool ok = false;
        const QString chosen = QInputDialog::getItem(nullptr, text("Выберите печатную форму"), text("Печатная форма"),
                                                     names, 0, false, &ok);
        // Cancel or an empty choice ends the run with error still empty.
        if (!ok || chosen.isEmpty())
            return;
        for (int i = 0; i < count; ++i) {
            // When two forms share a name, the first one in the list is taken.
            if (names.at(i) == chosen) {
                form = forms->getObjectDataItem(i, count);
                break;
            }
        }
    }
    // A zero id means that no row matched the choice or that the row carries no id.
    if (form.id == 0) {
        error = text("Ошибка при выполнении отчета!");
        return;
    }
    // The template is stored encoded; decoding gives the text that is written for the runner.
    const QString templateText = ReportQueryText::decode(fieldText(form, "Шаблон"));

    const QString dataDir = systemUtils->getDataDir(1);
    const QString runner = ReportRunnerHandoff::runnerPath(dataDir);
    // The runner is looked for first, so a missing runner is reported even when the template is
    // empty as well.
    if (!QFileInfo(runner).isFile()) {
        error = text("Не найден файл tablora.exe!");
        return;
    }
    if (templateText.isEmpty()) {
        error = text("Не найден макет отчета!");
        return;
    }

    // The fields are checked before anything is written: a separator inside one would shift
    // the runner's fields. The password travels in the runner's environment.
    ReportRunnerArgument argument;
    // Data source, user and the temporary folder make up the first join; the password is never
    // part of the argument.
    argument.dataSource = ReportRunnerHandoff::dataSourceOf(dbUtils->getDbDriver(), dbUtils->getDbDatabaseName());
    argument.user = dbUtils->getDbUserName();
    argument.templateFile = systemUtils->getTmpDir();
    // An empty join means join has filled error; the run stops before any folder exists.
    if (argument.join(&error).isEmpty())
        return;

    // The folders of runners that have ended while no client was there to remove them.
    const int leftOver = ReportRunnerHandoff::removeOldFolders(systemUtils->getTmpDir());
    // The count only feeds the trace; old folders are removed whatever the log level.
    if (leftOver > 0 && logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "ReportExecuter2::Removed" << leftOver << "old hand-off folders";
    // A fresh subfolder for each run, so two reports never share files; an empty path means it
    // could not be made.
    const QString folder = systemUtils->makeTmpSubDir(ReportRunnerHandoff::folderPrefix());
    if (folder.isEmpty()) {
        error = text("Ошибка при работе с временными файлами!");
        return;
    }
    // Whatever stops the hand-off from here on takes the folder away with it.
    bool started = false;
    // Both are captured by reference, so started is read when the guard fires at the end of
    // runReport, not when the guard is made.
    const auto removeUnlessStarted = qScopeGuard([&folder, &started] {
        if (!started)
            ReportRunnerHandoff::removeFolder(folder);
    });
    const QString fileError = text("Ошибка создания временного файла \"%1\"!");
    QString reason;
    // The lock file goes into the folder before the template and the data sets.
    if (!ReportRunnerHandoff::makeLockFile(folder, &reason)) {
        const QString lockPath = folder + QLatin1Char('/') + ReportRunnerHandoff::lockFileName();
        qWarning().noquote() << logLinePrefix(1) << "ReportExecuter2::" << lockPath << reason;
        error = fileError.arg(lockPath);
        return;
    }
    // The template's file name follows from the form's id.
    const QString templatePath = folder + QLatin1Char('/') + ReportRunnerHandoff::templateFileName(form.id);
    if (!ReportRunnerHandoff::writeTemplate(templatePath, templateText, &reason)) {
        qWarning().noquote() << logLinePrefix(1) << "ReportExecuter2::" << templatePath << reason;
        error = fileError.arg(templatePath);
        return;
    }

    QList<DataSetFile::DataSet> dataSets;
    // When the queries unit cannot be had, no query is loaded and the data-set file is written
    // with no sets.
    HeldUnit queries(HeldUnit::ofMetaAlias(text("Справочник.Запросы")));
    if (queries) {
        // The report's data would be missing: an empty report would read as one of nothing.
        if (!queries.load({text("Запросы.Ссылка = %1").arg(form.id)})) {
            error = text("Не удалось загрузить запросы печатной формы: %1").arg(queries->lastError());
            return;
        }
        for (int i = 0; i < queries.count(); ++i) {
            const ObjectDataUnit::DataItem query = queries->getObjectDataItem(i, queries.count());
            bool native = false;
            QString reason;
            // Each text is decoded, bound to the record's id and turned into SQL; meta-queries go
            // through translate, and native reports which kind it was.
            const QString sql = ReportQueryText::toSql(
                ReportQueryText::decode(fieldText(query, "ТекстЗапроса")), objectInfo.id,
                [&reason](const QString &metaQuery) { return translate(metaQuery, &reason); }, &native);
            // One query that does not translate stops the whole hand-off, and the guard removes
            // the folder.
            if (!reason.isEmpty()) {
                error = text("Запрос \"%1\" печатной формы не переведен в SQL: %2").arg(fieldText(query, "Наименование"), reason);
                return;
            }
            // The runner reads every column as stored: a native text is checked here as the
            // user's own raw read would be, so that a secret column never reaches her print.
            QueryExecutor *executor = objectDataHelper ? objectDataHelper->getQueryExecutor() : nullptr;
            // Meta-queries already carry the user's access rules from the parser, so only native
            // texts are checked; without an executor a native text is refused.
            const QString refusal = !native ? QString()
                : executor              ? executor->checkHandedOffRead(sql)
                                        : text("исполнитель запросов не подключен");
            if (!refusal.isEmpty()) {
                error = text("Запрос \"%1\" печатной формы не выполнен: %2").arg(fieldText(query, "Наименование"), refusal);
                return;
            }
            if (tracing())
                qDebug().noquote() << logLinePrefix(7) << "ReportExecuter2::Query" << (native ? "NATIVE" : "meta")
                                   << sql;
            // Each data set pairs the query's name with its SQL, in the order the queries were
            // loaded.
            dataSets << DataSetFile::DataSet{fieldText(query, "Наименование"), sql};
        }
    }
    const QString dataSetPath = folder + QLatin1Char('/') + DataSetFile::fileName();
    // Written even when there are no sets.
    if (!DataSetFile::write(dataSetPath, dataSets, &reason)) {
        qWarning().noquote() << logLinePrefix(1) << "ReportExecuter2::" << dataSetPath << reason;
        error = fileError.arg(dataSetPath);
        return;
    }

    // The real template path replaces the temporary folder, and the second join checks this path
    // for separators too.
    argument.templateFile = templatePath;
    const QString joined = argument.join(&error);
    if (joined.isEmpty())
        return;

    // The runner inherits the client's environment plus two variables: the password and the form's
    // name.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(ReportRunnerHandoff::passwordVariable(), dbUtils->getDbPassword());
    environment.insert(ReportRunnerHandoff::formNameVariable(), fieldText(form, "Наименование"));
    // Not parented: the runner goes on after this logic is gone; the object and the hand-off
    // folder go when it ends.
    auto *process = new QProcess();
    process->setProgram(runner);
    // The whole argument travels as one joined string.
    process->setArguments({joined});
    // The hand-off folder is the working directory, so the runner finds its files there.
    process->setWorkingDirectory(folder);
    process->setProcessEnvironment(environment);
    // Nothing is read from the runner; its output goes where the client's goes, so a full
    // pipe can never stop it.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The handler runs in the process object's context and tries to remove the folder whatever the
    // exit status; when removal fails, only the trace tells of it.
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     [process, folder] {
                         if (!ReportRunnerHandoff::removeFolder(folder) && logLevel > 2)
                             qDebug().noquote() << logLinePrefix(3) << "ReportExecuter2::Hand-off folder" << folder
                                                << "kept: it holds files of the user's";
                         process->deleteLater();
                     });
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "ReportExecuter2::Start" << runner << argument.traceText() << "in"
                           << folder;
    // Started only after every file is written, so the runner never sees a half-filled folder.
    process->start(QIODevice::ReadWrite);
    // On failure the process is deleted here rather than by the finished handler; started is still
    // false, so the guard removes the folder.
    if (!process->waitForStarted(startWaitMs)) {
        qWarning().noquote() << logLinePrefix(1) << "ReportExecuter2::Runner not started:" << process->errorString();
        delete process;
        error = text("Не удалось запустить dididuzort!");
        return;
    }
    // From here the finished handler is left to remove the folder, and the guard keeps its hands
    // off it.
    started = true;
}

#include "moc_reportexecutor2procedurelogic.cpp"
