// The bot's sound: a wave file played whole, without waiting, through the
// default audio output.
#pragma once

#include <memory>
#include <optional>

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

class QAudioSink;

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

class SoundPlayer : public QObject {
    Q_OBJECT
public:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    // Starts the file and returns at once. A sound still playing is cut off
    // first. A missing or unplayable file, or no audio output, plays nothing
    // and reports nothing.
    void play(const QString& path);
    // Cuts off the sound now playing, if any.
    void stop();
    bool isPlaying() const;

Q_SIGNALS:
    // A sound has played to its end (not sent for a sound cut off).
    void finished();

private:
    void onStateChanged();
    void release();

    // Declared before the sink, so the sink never outlives what it reads.
    QBuffer source_;
    std::unique_ptr<QAudioSink> sink_;
    // The sink reports idle as soon as it has taken the last bytes, while
    // the output still holds them; stopping it then drops the sound's end.
    QTimer tail_;
};

} // namespace brindle
