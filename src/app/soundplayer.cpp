#include "app/soundplayer.h"

#include <algorithm>
#include <pulse/pulseaudio.h>

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

namespace brindle {

namespace {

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

// One sound on its own connection to the sound server. Everything but the
// constructor, start() and the destructor runs on libpulse's thread, with
// its lock held; the clip is only read there.
class SoundPlayer::Playback {
public:
    Playback(SoundPlayer* owner, quint64 generation, WavClip clip)
        : owner_(owner)
        , generation_(generation)
        , clip_(std::move(clip))
    {
    }

    // Closes the connection: the stream and the connection go under the
    // lock, then libpulse's thread is stopped, so nothing is read from the
    // server afterwards and no callback runs on a Playback that is gone.
    ~Playback()
    {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_); // what the server still holds is dropped
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Starts connecting without waiting for the server; false when libpulse
    // could not even begin (no server address that can be tried).
    bool start()
    {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_)
            return false;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Brindle");
        if (!context_)
            return false;
        pa_context_set_state_callback(context_, &Playback::onContextState, this);
        // A notification sound never starts a sound server of its own.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        return pa_threaded_mainloop_start(loop_) >= 0;
    }

private:
    static void onContextState(pa_context* context, void* data)
    {
        auto* self = static_cast<Playback*>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            if (!self->openStream())
                self->report(false);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->report(false);
            break;
        default:
            break;
        }
    }

    static void onStreamState(pa_stream* stream, void* data)
    {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            static_cast<Playback*>(data)->report(false);
    }

    // The server asks for more: hand it what is left, and once everything
    // is with it, ask to hear when it has all played.
    static void onWritable(pa_stream* stream, size_t wanted, void* data)
    {
        auto* self = static_cast<Playback*>(data);
        const qsizetype left = self->clip_.pcm.size() - self->written_;
        if (left > 0) {
            const qsizetype n = std::min(left, qsizetype(wanted));
            // No free function: libpulse copies the bytes.
            if (pa_stream_write(stream, self->clip_.pcm.constData() + self->written_, size_t(n),
                    nullptr, 0, PA_SEEK_RELATIVE)
                < 0) {
                self->report(false);
                return;
            }
            self->written_ += n;
        }
        if (self->written_ == self->clip_.pcm.size() && !self->draining_) {
            self->draining_ = true;
            // Played even when shorter than the server's start-up buffer.
            pa_operation* drain = pa_stream_drain(stream, &Playback::onDrained, self);
            if (!drain) {
                self->report(false);
                return;
            }
            pa_operation_unref(drain);
        }
    }

    static void onDrained(pa_stream*, int success, void* data)
    {
        static_cast<Playback*>(data)->report(success != 0);
    }

    bool openStream()
    {
        pa_sample_spec layout;
        layout.format = clip_.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
        layout.rate = uint32_t(clip_.sampleRate);
        layout.channels = uint8_t(clip_.channels);
        pa_proplist* properties = pa_proplist_new();
        // A notification sound, for mixers that treat those apart.
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
        stream_
            = pa_stream_new_with_proplist(context_, "Notification", &layout, nullptr, properties);
        pa_proplist_free(properties);
        if (!stream_)
            return false;
        pa_stream_set_state_callback(stream_, &Playback::onStreamState, this);
        pa_stream_set_write_callback(stream_, &Playback::onWritable, this);
        return pa_stream_connect_playback(
                   stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr)
            >= 0;
    }

    // Tells the player, on its own thread, how the sound ended; only the
    // first report counts. The player outlives this thread (its Playback is
    // closed first), and a report it no longer wants is told apart by the
    // generation.
    void report(bool played)
    {
        if (reported_)
            return;
        reported_ = true;
        SoundPlayer* owner = owner_;
        const quint64 generation = generation_;
        QMetaObject::invokeMethod(
            owner, [owner, generation, played] { owner->onEnded(generation, played); },
            Qt::QueuedConnection);
    }

    SoundPlayer* const owner_;
    const quint64 generation_;
    const WavClip clip_;
    qsizetype written_ = 0;
    bool draining_ = false;
    bool reported_ = false;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
};

SoundPlayer::SoundPlayer(QObject* parent)
    : QObject(parent)
{
}

// The sound's connection, if any, is closed with playback_, before the
// QObject goes.
SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::play(const QString& path)
{
    stop();
    std::optional<WavClip> clip = loadWav(path);
    if (!clip)
        return;
    auto playback = std::make_unique<Playback>(this, ++generation_, std::move(*clip));
    if (!playback->start())
        return; // closed here, in order
    playback_ = std::move(playback);
}

void SoundPlayer::stop()
{
    playback_.reset();
}

bool SoundPlayer::isPlaying() const
{
    return playback_ != nullptr;
}

void SoundPlayer::onEnded(quint64 generation, bool played)
{
    if (!playback_ || generation != generation_)
        return;
    playback_.reset();
    if (played)
        Q_EMIT finished();
}

} // namespace brindle
