// The wave reader against well-formed and broken files, and the player's
// silent handling of what it cannot play. Playback itself is measured
// against a real sound server by sound/playback.sh.
#include "app/soundplayer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace brindle;

namespace {

// Writes v low byte first whatever the host's byte order, so 0x0102 becomes the bytes 02 01. The
// array must already be two bytes long, because qToLittleEndian writes through the raw pointer.
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// The size field holds the body's own length and leaves out the padding byte that keeps the next
// chunk on an even offset. A 7-byte body is stored with size 7 but takes 16 bytes: 8 of header, 7
// of body, 1 of padding. The id must supply at least four characters.
QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray c = QByteArray(id, 4) + le32(quint32(body.size())) + body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

// Builds the 16-byte basic format body. A blockAlign of 0 means "work it out": 2 channels of 16
// bits give 2 * 16 / 8 = 4. A non-zero value is written as given, which lets a row state a frame
// size that contradicts the other fields.
QByteArray fmtBody(
    quint16 tag, quint16 channels, quint32 rate, quint16 bits, quint16 blockAlign = 0)
{
    if (blockAlign == 0)
        blockAlign = quint16(channels * bits / 8);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign)
        + le16(bits);
}

QByteArray riff(const QByteArray& chunks, const char* form = "WAVE")
{
    // The RIFF size counts the four form bytes and the chunks, but not the 8 bytes of "RIFF" and
    // the size itself.
    return "RIFF" + le32(quint32(4 + chunks.size())) + QByteArray(form, 4) + chunks;
}

QByteArray samples(int count)
{
    QByteArray b;
    // The step 37 is odd, so no byte value repeats within 256 bytes (11, 48, 85, ...) and a
    // shifted or lost byte shows in a comparison. A shorter run is a prefix of a longer one, and a
    // repeated call gives the same bytes.
    for (int i = 0; i < count; ++i)
        b += char(i * 37 + 11);
    return b;
}

// The layout is fixed, and the truncation rows rely on it: RIFF header at 0, format chunk at 12,
// data chunk header at 36, samples from 44.
QByteArray pcmWav(quint16 channels, quint32 rate, quint16 bits, const QByteArray& pcm)
{
    return riff(chunk("fmt ", fmtBody(1, channels, rate, bits)) + chunk("data", pcm));
}

// The sub-format tail of an extensible format chunk naming PCM.
QByteArray extensibleBody(quint16 bits, quint16 subFormat)
{
    // The 22 is the length of what follows it: 2 for the bits, 4 for the le32 value, 2 for the
    // sub-format and 14 for the tail. The tail needs its explicit length because it contains zero
    // bytes. Channels and rate are fixed here, so a row using this body expects 2 and 48000.
    return fmtBody(0xFFFE, 2, 48000, bits) + le16(22) + le16(bits) + le32(3) + le16(subFormat)
        + QByteArray("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
}

} // namespace

// Qt Test runs each slot ending in _data first, then calls its partner once for every row.
class TestSoundPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void load_data();
    void load();
    void playerStaysSilent_data();
    void playerStaysSilent();
};

void TestSoundPlayer::parse_data()
{
    // Column names and types must match what parse() fetches and what QTEST compares. Rows with
    // valid false carry zeros and an empty array as fillers, since parse() returns before reading
    // them.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("pcm");

    const QByteArray s = samples(40);
    const QByteArray none;

    QTest::newRow("16-bit mono") << pcmWav(1, 44100, 16, s) << true << 1 << 44100 << 16 << s;
    QTest::newRow("16-bit stereo") << pcmWav(2, 22050, 16, s) << true << 2 << 22050 << 16 << s;
    // Seven bytes make the data chunk odd, so a padding byte follows it; that byte must not turn
    // up in the samples.
    QTest::newRow("8-bit mono") << pcmWav(1, 8000, 8, s.left(7)) << true << 1 << 8000 << 8
                                << s.left(7);
    QTest::newRow("8-bit stereo") << pcmWav(2, 11025, 8, s) << true << 2 << 11025 << 8 << s;
    QTest::newRow("extensible PCM") << riff(chunk("fmt ", extensibleBody(16, 1)) + chunk("data", s))
                                    << true << 2 << 48000 << 16 << s;
    // The 7-byte LIST body is followed by padding. A reader that skipped just 7 bytes would look
    // for the next chunk id one byte too early.
    QTest::newRow("odd chunk padded before fmt") << riff(
        chunk("LIST", "INFOabc") + chunk("fmt ", fmtBody(1, 1, 44100, 16)) + chunk("data", s))
                                                 << true << 1 << 44100 << 16 << s;
    // The samples come before the format that describes them, so the reader cannot settle the
    // frame size when it meets the data.
    QTest::newRow("data before fmt")
        << riff(chunk("data", s) + chunk("fmt ", fmtBody(1, 1, 44100, 16))) << true << 1 << 44100
        << 16 << s;
    QTest::newRow("chunks after data") << riff(
        chunk("fmt ", fmtBody(1, 1, 44100, 16)) + chunk("data", s) + chunk("LIST", samples(9)))
                                       << true << 1 << 44100 << 16 << s;
    // Overwrites the size field at offset 4. All 40 sample bytes are still expected, so the stated
    // size must not decide whether or how far the file is read.
    QTest::newRow("wrong RIFF size") << [&] {
        QByteArray b = pcmWav(1, 44100, 16, s);
        b.replace(4, 4, le32(0xFFFFFFF0));
        return b;
    }() << true << 1 << 44100 << 16 << s;
    // Samples that are there still play; the half frame at the end does not.
    QTest::newRow("data size larger than file") << QByteArray(
        riff(chunk("fmt ", fmtBody(1, 1, 44100, 16))) + "data" + le32(1000) + s.left(33))
                                                << true << 1 << 44100 << 16 << s.left(32);
    // Stereo 16-bit frames take 4 bytes, so the 10 bytes present yield 8. The data chunk is
    // appended outside riff(), which leaves the RIFF size at 28 and the samples beyond it.
    QTest::newRow("data size all ones") << QByteArray(
        riff(chunk("fmt ", fmtBody(1, 2, 44100, 16))) + "data" + le32(0xFFFFFFFF) + s.left(10))
                                        << true << 2 << 44100 << 16 << s.left(8);
    // 11 bytes hold two 4-byte frames and 3 left over. The padding byte makes 12, so counting it
    // would wrongly give a third frame.
    QTest::newRow("half frame dropped")
        << pcmWav(2, 44100, 16, s.left(11)) << true << 2 << 44100 << 16 << s.left(8);

    QTest::newRow("empty file") << QByteArray() << false << 0 << 0 << 0 << none;
    QTest::newRow("not RIFF") <<
        [&] {
            QByteArray b = pcmWav(1, 44100, 16, s);
            b.replace(0, 4, "RIFX");
            return b;
        }() << false << 0 << 0 << 0
                              << none;
    QTest::newRow("not WAVE") << riff(
        chunk("fmt ", fmtBody(1, 1, 44100, 16)) + chunk("data", s), "AVI ")
                              << false << 0 << 0 << 0 << none;
    // Eleven bytes, one short of the 12-byte header. The length is passed because the literal
    // contains zero bytes.
    QTest::newRow("truncated RIFF header")
        << QByteArray("RIFF\x10\x00\x00\x00WAV", 11) << false << 0 << 0 << 0 << none;
    // Cutting at 30 leaves 10 of the 16 format bytes, which start at offset 20.
    QTest::newRow("truncated fmt chunk")
        << pcmWav(1, 44100, 16, s).left(30) << false << 0 << 0 << 0 << none;
    // Cutting at 40 keeps the id "data" at 36 but loses its size field.
    QTest::newRow("truncated chunk header")
        << pcmWav(1, 44100, 16, s).left(40) << false << 0 << 0 << 0 << none;
    // Fourteen bytes end just before the bits-per-sample field.
    QTest::newRow("short fmt chunk")
        << riff(chunk("fmt ", fmtBody(1, 1, 44100, 16).left(14)) + chunk("data", s)) << false << 0
        << 0 << 0 << none;
    QTest::newRow("no fmt chunk") << riff(chunk("data", s)) << false << 0 << 0 << 0 << none;
    QTest::newRow("no data chunk")
        << riff(chunk("fmt ", fmtBody(1, 1, 44100, 16))) << false << 0 << 0 << 0 << none;
    QTest::newRow("empty data chunk")
        << pcmWav(1, 44100, 16, QByteArray()) << false << 0 << 0 << 0 << none;
    // Three bytes are less than a 4-byte frame, though the padding byte would complete one if it
    // were counted.
    QTest::newRow("less than one frame")
        << pcmWav(2, 44100, 16, s.left(3)) << false << 0 << 0 << 0 << none;
    // The LIST body starts at offset 20, and 20 + 0xFFFFFFF0 wraps to 4 in 32 bits, so a 32-bit
    // position would jump backwards. The well-formed chunks further on lie inside the claimed body
    // and must not be picked up.
    QTest::newRow("huge chunk before fmt") << QByteArray(riff("LIST" + le32(0xFFFFFFF0)
        + samples(20) + chunk("fmt ", fmtBody(1, 1, 44100, 16)) + chunk("data", s)))
                                           << false << 0 << 0 << 0 << none;
    QTest::newRow("float format") << riff(
        chunk("fmt ", fmtBody(3, 1, 44100, 32)) + chunk("data", s))
                                  << false << 0 << 0 << 0 << none;
    // The block alignment is given because 1 * 4 / 8 would round down to 0.
    QTest::newRow("compressed format")
        << riff(chunk("fmt ", fmtBody(2, 1, 44100, 4, 256)) + chunk("data", s)) << false << 0 << 0
        << 0 << none;
    // 39 bytes are 13 whole 3-byte frames, so the refusal comes from the sample width and not from
    // a leftover.
    QTest::newRow("24-bit PCM") << pcmWav(1, 44100, 24, s.left(39)) << false << 0 << 0 << 0 << none;
    QTest::newRow("32-bit PCM") << pcmWav(1, 44100, 32, s) << false << 0 << 0 << 0 << none;
    // Differs from the accepted extensible row in the sub-format alone, so the reader has to look
    // past the outer tag.
    QTest::newRow("extensible float")
        << riff(chunk("fmt ", extensibleBody(16, 3)) + chunk("data", s)) << false << 0 << 0 << 0
        << none;
    // The derived block alignment is 0 too, which must be refused before anything is divided by
    // the frame size.
    QTest::newRow("no channels") << pcmWav(0, 44100, 16, s) << false << 0 << 0 << 0 << none;
    QTest::newRow("six channels") << pcmWav(6, 44100, 16, s.left(36)) << false << 0 << 0 << 0
                                  << none;
    QTest::newRow("rate zero") << pcmWav(1, 0, 16, s) << false << 0 << 0 << 0 << none;
    QTest::newRow("rate absurd") << pcmWav(1, 0xFFFFFFFF, 16, s) << false << 0 << 0 << 0 << none;
    // Two 16-bit channels need 4 bytes a frame, but the header says 2.
    QTest::newRow("block align wrong")
        << riff(chunk("fmt ", fmtBody(1, 2, 44100, 16, 2)) + chunk("data", s)) << false << 0 << 0
        << 0 << none;
}

void TestSoundPlayer::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);

    const std::optional<WavClip> clip = parseWav(bytes);
    // Checked before the fields, since an empty optional must not be dereferenced.
    QCOMPARE(clip.has_value(), valid);
    if (!valid)
        return;
    QTEST(clip->channels, "channels");
    QTEST(clip->sampleRate, "rate");
    QTEST(clip->bitsPerSample, "bits");
    QTEST(clip->pcm, "pcm");
}

void TestSoundPlayer::load_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size"); // the file is grown to this size when not 0
    QTest::addColumn<bool>("valid");

    const QByteArray wav = pcmWav(1, 44100, 16, samples(100));
    QTest::newRow("valid file") << QStringLiteral("a.wav") << wav << qint64(0) << true;
    // Trailing bytes after the chunks (here zeros) are within the cap.
    QTest::newRow("at the size cap") << QStringLiteral("a.wav") << wav << MaxWavFileSize << true;
    // The content is the same playable wave as in the rows before, so the one extra byte is what
    // decides.
    QTest::newRow("above the size cap")
        << QStringLiteral("a.wav") << wav << MaxWavFileSize + 1 << false;
    // A null name tells load() to use a path where nothing was created; the empty but non-null
    // name in the next row passes an empty path to loadWav().
    QTest::newRow("missing file") << QString() << QByteArray() << qint64(0) << false;
    QTest::newRow("empty path") << QStringLiteral("") << QByteArray() << qint64(0) << false;
    QTest::newRow("directory") << QStringLiteral("dir") << QByteArray() << qint64(0) << false;
    QTest::newRow("empty file") << QStringLiteral("e.wav") << QByteArray() << qint64(0) << false;
    QTest::newRow("text file") << QStringLiteral("t.wav") << QByteArray("not a sound\n")
                               << qint64(0) << false;
}

void TestSoundPlayer::load()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(bool, valid);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path;
    // Null is tested first because a null QString is also empty. An empty, non-null name matches
    // no branch and leaves path empty.
    if (name.isNull()) {
        path = dir.filePath(QStringLiteral("missing.wav"));
    } else if (name == QLatin1StringView("dir")) {
        path = dir.filePath(name);
        QVERIFY(QDir().mkdir(path));
    } else if (!name.isEmpty()) {
        path = dir.filePath(name);
        // The file object ends with this block, which flushes and closes it before loadWav() opens
        // the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        // A sparse file: no disk space is spent on the size cases.
        if (size != 0)
            QVERIFY(file.resize(size));
    }

    const std::optional<WavClip> clip = loadWav(path);
    QCOMPARE(clip.has_value(), valid);
    if (valid)
        QCOMPARE(clip->pcm, samples(100));
}

// With no sound server (the test runs against an address where none
// listens) and with files that cannot play, the player does nothing and
// returns; a later sound is not held up by an earlier failure. A file that
// cannot play is refused at once; a missing server is found out off the
// caller's thread, and the player then ends without saying it finished.
void TestSoundPlayer::playerStaysSilent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("refusedAtOnce");

    QTest::newRow("playable file, no output") << pcmWav(1, 44100, 16, samples(200)) << false;
    // A complete header whose size, 4, covers the form alone: a wave file without chunks.
    QTest::newRow("broken file") << QByteArray("RIFF\x04\x00\x00\x00WAVE", 12) << true;
    QTest::newRow("missing file") << QByteArray() << true;
}

void TestSoundPlayer::playerStaysSilent()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, refusedAtOnce);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("s.wav"));
    // Empty content stands for the missing file, so nothing is created at path.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    // Declared after the directory, so the player is destroyed before the directory is removed.
    // The spy is attached before the first play() and therefore counts across all three.
    SoundPlayer player;
    QSignalSpy finished(&player, &SoundPlayer::finished);
    player.play(path);
    // Checked with no event loop run since play(), so the refusal has to happen inside the call.
    // The QTRY check after it runs the loop and gives the other row time to fail.
    if (refusedAtOnce)
        QVERIFY(!player.isPlaying());
    QTRY_VERIFY(!player.isPlaying());
    player.play(path);
    QTRY_VERIFY(!player.isPlaying());
    // A sound cut off before it could start says nothing either.
    player.play(path);
    player.stop();
    // stop() must take effect before it returns; no events are processed in between.
    QVERIFY(!player.isPlaying());
    // Keeps the event loop running so that a late finished signal would arrive before the count is
    // checked.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 0);
}

// The guiless main creates a QCoreApplication, which supplies the event loop the waits need
// without a display.
QTEST_GUILESS_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
