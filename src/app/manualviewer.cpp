#include "app/manualviewer.h"

#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace brindle {

namespace {

// One character of the man program's output and how it is struck.
struct Struck {
    QChar c;
    bool bold = false;
    bool italic = false;
};

std::vector<Struck> StruckLine(const QString& line)
{
    std::vector<Struck> out;
    const QChar back(u'\b');
    for (qsizetype i = 0; i < line.size(); ++i) {
        Struck s { line.at(i) };
        // "x BS x" is bold, "_ BS x" italic, both at once "_ BS x BS x".
        while (i + 2 < line.size() && line.at(i + 1) == back) {
            const QChar over = line.at(i + 2);
            if (s.c == QLatin1Char('_') && over != QLatin1Char('_')) {
                s.italic = true;
                s.c = over;
            } else if (over == s.c) {
                s.bold = true;
            } else if (over == QLatin1Char('_')) {
                s.italic = true;
            } else {
                s.c = over;
            }
            i += 2;
        }
        out.push_back(s);
    }
    return out;
}

QString LineHtml(const std::vector<Struck>& line)
{
    QString html;
    std::size_t i = 0;
    while (i < line.size()) {
        const bool bold = line[i].bold;
        const bool italic = line[i].italic;
        QString run;
        for (; i < line.size() && line[i].bold == bold && line[i].italic == italic; ++i)
            run += line[i].c;
        run = run.toHtmlEscaped();
        if (italic)
            run = QStringLiteral("<i>") + run + QStringLiteral("</i>");
        if (bold)
            run = QStringLiteral("<b>") + run + QStringLiteral("</b>");
        html += run;
    }
    return html;
}

// 1 for a section name (bold from the first column), 2 for a subsection
// (bold, three columns in), 0 for any other line.
int HeadingLevel(const std::vector<Struck>& line)
{
    qsizetype indent = 0;
    while (indent < qsizetype(line.size()) && line[indent].c == QLatin1Char(' '))
        ++indent;
    if (indent == qsizetype(line.size()) || (indent != 0 && indent != 3))
        return 0;
    for (qsizetype i = indent; i < qsizetype(line.size()); ++i) {
        if (line[i].c != QLatin1Char(' ') && !line[i].bold)
            return 0;
    }
    return indent == 0 ? 1 : 2;
}

QString Trimmed(const std::vector<Struck>& line)
{
    QString text;
    for (const Struck& s : line)
        text += s.c;
    return text.trimmed();
}

} // namespace

QString ReadmeBeside(const QString& programFolder)
{
    const QFileInfo readme(QDir(programFolder).filePath(QStringLiteral("README.md")));
    return readme.isFile() ? readme.absoluteFilePath() : QString();
}

QString ManPageHtml(const QString& typewritten)
{
    QString html = QStringLiteral("<html><body>");
    QStringList block;
    const auto endBlock = [&html, &block] {
        while (!block.isEmpty() && block.constLast().isEmpty())
            block.removeLast();
        if (!block.isEmpty())
            html += QStringLiteral("<pre>") + block.join(QLatin1Char('\n'))
                + QStringLiteral("</pre>");
        block.clear();
    };
    for (const QString& text : typewritten.split(QLatin1Char('\n'))) {
        const std::vector<Struck> line = StruckLine(text);
        if (const int level = HeadingLevel(line)) {
            endBlock();
            const QString tag = level == 1 ? QStringLiteral("h2") : QStringLiteral("h3");
            html += QStringLiteral("<%1>%2</%1>").arg(tag, Trimmed(line).toHtmlEscaped());
        } else if (!block.isEmpty() || !Trimmed(line).isEmpty()) {
            block << LineHtml(line);
        }
    }
    endBlock();
    return html + QStringLiteral("</body></html>");
}

QString HeadingAnchor(const QString& heading)
{
    QString anchor;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            anchor += c;
        else if (c.isSpace())
            anchor += QLatin1Char('-');
    }
    return anchor;
}

ManualViewer::ManualViewer(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ManualViewer"));
    setWindowTitle(QStringLiteral("Brindle manual"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 640);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("ManualText"));
    // The links are followed here: those inside the manual go to their
    // heading, the others to the desktop.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, &ManualViewer::follow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_);
    layout->addWidget(buttons);
    browser_->setFocus();
}

void ManualViewer::showMarkdown(const QString& path)
{
    // The build tree links to the source's README: its pictures lie beside
    // that one.
    const QString real = QFileInfo(path).canonicalFilePath();
    browser_->setSource(
        QUrl::fromLocalFile(real.isEmpty() ? path : real), QTextDocument::MarkdownResource);
}

void ManualViewer::showManPage(const QString& typewritten)
{
    browser_->setHtml(ManPageHtml(typewritten));
}

bool ManualViewer::showHeading(const QString& anchor)
{
    QTextDocument* document = browser_->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 || HeadingAnchor(block.text()) != anchor)
            continue;
        browser_->setTextCursor(QTextCursor(block));
        browser_->verticalScrollBar()->setValue(
            int(document->documentLayout()->blockBoundingRect(block).top()));
        return true;
    }
    return false;
}

void ManualViewer::follow(const QUrl& link)
{
    const QUrl target = browser_->source().resolved(link);
    const bool here = link.isRelative() && link.path().isEmpty();
    if (here || (target.isLocalFile() && target.path() == browser_->source().path())) {
        showHeading(link.fragment());
        return;
    }
    if (target.isLocalFile() && target.path().endsWith(QStringLiteral(".md"))
        && QFileInfo(target.toLocalFile()).isFile()) {
        showMarkdown(target.toLocalFile());
        if (target.hasFragment())
            showHeading(target.fragment());
        return;
    }
    QDesktopServices::openUrl(target);
}

void ShowManual(
    QWidget& window, const QString& programFolder, const std::function<void(const QString&)>& say)
{
    if (auto* open = window.findChild<ManualViewer*>(QString(), Qt::FindDirectChildrenOnly)) {
        open->showNormal();
        open->raise();
        open->activateWindow();
        return;
    }
    if (const QString readme = ReadmeBeside(programFolder); !readme.isEmpty()) {
        auto* viewer = new ManualViewer(&window);
        viewer->showMarkdown(readme);
        viewer->show();
        return;
    }
    const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
    if (man.isEmpty()) {
        say(QStringLiteral("No manual is installed (no man program)"));
        return;
    }
    // A second choice while the page is read opens nothing more.
    if (window.findChild<QProcess*>(QStringLiteral("ManualReader"), Qt::FindDirectChildrenOnly))
        return;
    auto* process = new QProcess(&window);
    process->setObjectName(QStringLiteral("ManualReader"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The page as text, its bold and italics kept as struck-over
    // characters, 80 columns wide.
    env.insert(QStringLiteral("MANPAGER"), QStringLiteral("cat"));
    env.insert(QStringLiteral("PAGER"), QStringLiteral("cat"));
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    env.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QStringLiteral("1"));
    env.insert(QStringLiteral("GROFF_NO_SGR"), QStringLiteral("1"));
    process->setProcessEnvironment(env);
    QObject::connect(process, &QProcess::finished, &window,
        [&window, process, say](int code, QProcess::ExitStatus) {
            const QString text = QString::fromLocal8Bit(process->readAllStandardOutput());
            process->deleteLater();
            if (code != 0 || text.trimmed().isEmpty()) {
                say(QStringLiteral("No manual page for brindle is installed"));
                return;
            }
            auto* viewer = new ManualViewer(&window);
            viewer->showManPage(text);
            viewer->show();
        });
    QObject::connect(
        process, &QProcess::errorOccurred, &window, [process, say](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            say(QStringLiteral("No manual is installed (man could not be started)"));
        });
    process->start(man, { QStringLiteral("brindle") });
}

} // namespace brindle
