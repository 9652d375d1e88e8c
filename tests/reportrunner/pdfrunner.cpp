// A report runner for tests: the runner program with a screen that writes the report it would
// preview to the PDF file that VN_PDF_RUNNER_OUTPUT names, and its messages to the standard error
// stream. Its data folder is VN_DATA_DIR's. Tests start it as the real runner is started, in
// whatever locale they give it, and read the pages back.
#include <QApplication>

#include <cstdio>

#include "reportengine.h"
#include "runnerprogram.h"

namespace {

void tell(const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

class PdfScreen : public ReportRunner::Screen
{
public:
    void message(Icon, const QString &caption, const QString &text) override
    {
        tell(caption + QStringLiteral(": ") + QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    }
    void preview(const PreparedReport &report) override
    {
        QString error;
        if (!ReportEngine::exportTo(report, ReportEngine::Pdf, qEnvironmentVariable("VN_PDF_RUNNER_OUTPUT"), &error))
            tell(QStringLiteral("PDF not written: ") + error);
    }
    void design(ReportTemplate &, const std::function<void(ReportTemplate &)> &) override {}
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PdfScreen screen;
    return RunnerProgram::exec(app, screen, qEnvironmentVariable("VN_DATA_DIR"), nullptr);
}
