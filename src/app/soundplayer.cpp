#include "app/soundplayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>

namespace brindle {

namespace {

// How long the sink keeps running after it has taken the last bytes: the
// output device still holds them, and a stopped sink drops what it holds.
constexpr int TailMs = 300;

constexpr quint16 FormatPcm = 1;
constexpr quint16 FormatExtensible = 0xFFFE;
// The PCM sub-format of an extensible format chunk, after its first two bytes.
constexpr char PcmGuidTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";

quint16 le16(QByteArrayView b, qsizetype at)
{
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

quint32 le32(QByteArrayView b, qsizetype at)
{
    return quint32(le16(b, at)) | quint32(le16(b, at + 2)) << 16;
}

// The layout from a whole format chunk; samples are filled in later.
std::optional<WavClip> parseFormat(QByteArrayView fmt)
{
    if (fmt.size() < 16)
        return std::nullopt;
    const quint16 tag = le16(fmt, 0);
    const quint16 channels = le16(fmt, 2);
    const quint32 rate = le32(fmt, 4);
    const quint16 blockAlign = le16(fmt, 12);
    const quint16 bits = le16(fmt, 14);
    if (tag == FormatExtensible) {
        // cbSize, valid bits, channel mask, then the sub-format GUID.
        if (fmt.size() < 40 || le16(fmt, 16) < 22 || le16(fmt, 24) != FormatPcm
            || fmt.sliced(26, 14) != QByteArrayView(PcmGuidTail, 14))
            return std::nullopt;
        const quint16 validBits = le16(fmt, 18);
        if (validBits != 0 && validBits != bits)
            return std::nullopt;
    } else if (tag != FormatPcm) {
        return std::nullopt;
    }
    if (bits != 8 && bits != 16)
        return std::nullopt;
    if (channels < 1 || channels > 2)
        return std::nullopt;
    if (rate < 1000 || rate > 192000)
        return std::nullopt;
    if (blockAlign != channels * bits / 8)
        return std::nullopt;
    WavClip clip;
    clip.channels = channels;
    clip.sampleRate = int(rate);
    clip.bitsPerSample = bits;
    return clip;
}

} // namespace

std::optional<WavClip> parseWav(QByteArrayView bytes)
{
    if (bytes.size() < 12 || bytes.first(4) != QByteArrayView("RIFF")
        || bytes.sliced(8, 4) != QByteArrayView("WAVE"))
        return std::nullopt;

    // The RIFF size is not trusted: the chunks are walked up to the end of
    // the bytes, and every chunk size is checked against what is left.
    std::optional<WavClip> clip;
    QByteArrayView data;
    bool haveData = false;
    qsizetype pos = 12;
    while (bytes.size() - pos >= 8 && !(clip && haveData)) {
        const QByteArrayView id = bytes.sliced(pos, 4);
        const quint32 size = le32(bytes, pos + 4);
        pos += 8;
        const qsizetype left = bytes.size() - pos;
        const qsizetype length = quint64(size) > quint64(left) ? left : qsizetype(size);
        if (id == QByteArrayView("fmt ") && !clip) {
            if (length < qsizetype(size))
                return std::nullopt;
            clip = parseFormat(bytes.sliced(pos, length));
            if (!clip)
                return std::nullopt;
        } else if (id == QByteArrayView("data") && !haveData) {
            // A writer that never came back to fix the size leaves it too
            // large; the samples that are there still play.
            data = bytes.sliced(pos, length);
            haveData = true;
        }
        if (length < qsizetype(size))
            break;
        pos += length + (size & 1); // chunks are padded to an even size
    }
    if (!clip || !haveData)
        return std::nullopt;

    const qsizetype frameBytes = qsizetype(clip->channels) * clip->bitsPerSample / 8;
    const qsizetype usable = data.size() - data.size() % frameBytes;
    if (usable == 0)
        return std::nullopt;
    clip->pcm = data.first(usable).toByteArray();
    return clip;
}

std::optional<WavClip> loadWav(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    // Only an ordinary file: a pipe or a device could block or never end.
    if (!info.isFile() || info.size() > MaxWavFileSize)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file may have grown since it was looked at.
    const QByteArray bytes = file.read(MaxWavFileSize + 1);
    if (bytes.size() > MaxWavFileSize)
        return std::nullopt;
    return parseWav(bytes);
}

SoundPlayer::SoundPlayer(QObject* parent)
    : QObject(parent)
{
    tail_.setSingleShot(true);
    tail_.setInterval(TailMs);
    connect(&tail_, &QTimer::timeout, this, [this] {
        const bool played = sink_ && sink_->error() == QAudio::NoError;
        release();
        if (played)
            Q_EMIT finished();
    });
}

SoundPlayer::~SoundPlayer()
{
    release();
}

void SoundPlayer::play(const QString& path)
{
    release();
    std::optional<WavClip> clip = loadWav(path);
    if (!clip)
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;

    QAudioFormat format;
    format.setSampleRate(clip->sampleRate);
    format.setChannelCount(clip->channels);
    format.setSampleFormat(clip->bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);

    source_.setData(clip->pcm);
    if (!source_.open(QIODevice::ReadOnly))
        return;
    sink_ = std::make_unique<QAudioSink>(device, format);
    connect(sink_.get(), &QAudioSink::stateChanged, this, &SoundPlayer::onStateChanged);
    sink_->start(&source_);
    if (sink_->error() != QAudio::NoError && sink_->state() == QAudio::StoppedState)
        release();
}

void SoundPlayer::stop()
{
    release();
}

bool SoundPlayer::isPlaying() const
{
    return sink_ != nullptr;
}

void SoundPlayer::onStateChanged()
{
    if (!sink_)
        return;
    switch (sink_->state()) {
    case QAudio::IdleState:
        // Everything has been handed to the output; let it drain.
        if (!tail_.isActive())
            tail_.start();
        break;
    case QAudio::ActiveState:
        tail_.stop();
        break;
    case QAudio::StoppedState:
        // Stopped by the device (lost, failed): nothing more will play. The
        // sink is released from the timer, not from inside its own signal.
        if (!tail_.isActive())
            tail_.start(0);
        break;
    case QAudio::SuspendedState:
        break;
    }
}

void SoundPlayer::release()
{
    tail_.stop();
    tail_.setInterval(TailMs);
    if (sink_) {
        sink_->disconnect(this);
        sink_->stop();
        sink_.reset();
    }
    source_.close();
    source_.setData(QByteArray());
}

} // namespace brindle
