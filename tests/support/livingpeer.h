// How the living open-source TOC server reads what a client sends, and what a
// TOC client shows of HTML text: tests compare what the other side receives,
// not only the bytes that left.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace brindle::test {

// One command as the server reads it: trailing NULs stripped, the command
// word split off at the first blank, the rest read like CSV with the blank
// as the separator (lazy quotes, leading blanks trimmed, one record), each
// argument trimmed of white space and un-escaped (every backslash dropped,
// the byte after it kept).
struct ServerReading {
    QByteArray word;
    QList<QByteArray> args;
};
ServerReading ReadLikeLivingServer(const QByteArray& payload);

// An instant message as the server delivers it: to whom, the text, whether
// it was sent as an automatic answer. Empty `to` when the command is no
// toc_send_im or lacks its text.
struct DeliveredIm {
    QString to;
    QString text;
    bool autoResponse = false;
};
DeliveredIm DeliveredMessage(const QByteArray& payload);

// HTML as a TOC client shows it, in one form for comparing: character
// references decoded, runs of white space one blank and none at the ends, and every tag with its
// name and attributes in one spelling (the quotes around a value do not
// change what is shown).
QString RenderedHtml(const QString& html);

} // namespace brindle::test
