// The bot's sound: a wave file played whole, without waiting, through the
// default audio output.
#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

namespace brindle {

// The PCM samples of a wave file and their layout, as stored in the file.
struct WavClip {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0; // 8 (unsigned) or 16 (signed, little-endian)
    QByteArray pcm; // whole sample frames only
};

// Larger files are refused unread: a notification sound is a few seconds.
inline constexpr qint64 MaxWavFileSize = 50 * 1024 * 1024;

// Reads a RIFF WAVE file holding plain 8- or 16-bit PCM. Anything else,
// including a file cut inside its headers or without samples, gives nothing.
// A data chunk that claims more bytes than the file holds keeps the samples
// that are there.
std::optional<WavClip> parseWav(QByteArrayView bytes);

// Loads and parses the file at path; nothing when it is missing, not an
// ordinary file, larger than MaxWavFileSize or not a plain PCM wave.
std::optional<WavClip> loadWav(const QString& path);

// Plays through the PulseAudio protocol (PulseAudio or PipeWire's server),
// one connection per sound, driven by libpulse's own thread. The connection
// is closed in order (that thread stopped before the connection goes), at a
// cut-off and at the end of the program alike, so no reply from the server
// is ever read after it is closed.
class SoundPlayer : public QObject {
    Q_OBJECT
public:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    // Starts the file and returns at once; connecting to the sound server
    // happens off this thread. A sound still playing is cut off first. A
    // missing or unplayable file plays nothing (isPlaying() is false on
    // return); no sound server plays nothing either, found out later
    // (isPlaying() turns false without finished()).
    void play(const QString& path);
    // Cuts off the sound now playing, if any.
    void stop();
    // A sound is starting or playing.
    bool isPlaying() const;

Q_SIGNALS:
    // A sound has played to its end (not sent for a sound cut off).
    void finished();

private:
    class Playback;
    void onEnded(quint64 generation, bool played);

    std::unique_ptr<Playback> playback_;
    // Tells a late report of a sound already closed from the current one.
    quint64 generation_ = 0;
};

} // namespace brindle
