// Help > Manual: the manual in a scrollable window of its own, the README
// beside the program (a build tree) or else the installed manual page.
#pragma once

#include <functional>

#include <QDialog>
#include <QString>

class QTextBrowser;
class QUrl;

namespace brindle {

// The README beside the program, as the build tree has it (a link to the
// source's); empty when there is none. Its pictures are found beside the
// file it links to.
QString ReadmeBeside(const QString& programFolder);

// The manual page as the man program prints it to a pipe with its
// formatting kept (a character struck over itself is bold, over "_" in
// italics) turned into HTML: the section names as headings, the rest as
// preformatted text.
QString ManPageHtml(const QString& typewritten);

// The name a Markdown heading is linked by, as the README's links write it
// ("Where the settings live" is "where-the-settings-live").
QString HeadingAnchor(const QString& heading);

class ManualViewer : public QDialog {
    Q_OBJECT
public:
    explicit ManualViewer(QWidget* parent = nullptr);

    // A Markdown file, its pictures and its links to other files found
    // beside it.
    void showMarkdown(const QString& path);
    // A manual page as the man program printed it.
    void showManPage(const QString& typewritten);
    // Scrolls to the heading linked by anchor; false when none has it.
    bool showHeading(const QString& anchor);

    QTextBrowser* browser() const { return browser_; }

private:
    void follow(const QUrl& link);

    QTextBrowser* browser_ = nullptr;
};

// Opens the manual for window: its viewer, when one is open, comes to the
// front; else a new one shows the README beside programFolder or, without
// one, the manual page of brindle (read by man in the background). Without
// either, say tells why.
void ShowManual(
    QWidget& window, const QString& programFolder, const std::function<void(const QString&)>& say);

} // namespace brindle
