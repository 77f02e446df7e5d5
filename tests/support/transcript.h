// Inject/expect harness: frames go into a frame handler, the frames the code
// under test writes are taken back one by one and compared byte for byte.
#pragma once

#include "support/fakes.h"
#include "support/flapframe.h"
#include "transport/flap.h"

#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtTest/QTest>

namespace brindle::test {

// A frame the code under test wrote (FlapFrame builds the server's).
using SentFrame = WireFrame;

// A TOC command line: the text's bytes and the closing NUL.
QByteArray Cmd(const char* text);
QByteArray Cmd(const QByteArray& text);

class Transcript {
public:
    // Taps its own sink: code under test sends through `sender`.
    Transcript();
    // Taps bytes written elsewhere (a FakeSocket's `written`). Bytes already
    // there (the greeting) are skipped.
    explicit Transcript(QByteArray& wireBytes);

    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    FakeSink sink;
    FlapSender sender { sink };

    // Where inject() delivers frames (usually the frame handler under test).
    std::function<void(qint32 frameType, const QByteArray& payload)> handler;

    void inject(qint32 frameType, const QByteArray& payload);
    // A data frame (type 2) with this server message, as sent: no NUL.
    void injectData(const QByteArray& message) { inject(FlapData, message); }

    // Pops the next frame written and compares type and payload exactly.
    // On a mismatch failure() says what differed.
    [[nodiscard]] bool expectSent(const QByteArray& payload, qint32 frameType = FlapData);
    // True when no further frame (nor a partial one) was written.
    [[nodiscard]] bool expectNothingSent();
    // Every frame written and not yet popped; they count as popped.
    QList<SentFrame> takeAll();
    // Skips whatever was written so far.
    void skipAll();

    QString failure() const { return failure_; }

private:
    bool next(SentFrame* frame);

    QByteArray& wire_;
    qsizetype pos_ = 0;
    QString failure_;
};

} // namespace brindle::test

// QVERIFY forms that report what differed.
#define EXPECT_SENT(transcript, ...)                                                               \
    QVERIFY2((transcript).expectSent(__VA_ARGS__), qPrintable((transcript).failure()))
#define EXPECT_NOTHING_SENT(transcript)                                                            \
    QVERIFY2((transcript).expectNothingSent(), qPrintable((transcript).failure()))
