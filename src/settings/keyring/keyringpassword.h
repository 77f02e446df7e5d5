// The window's password in the desktop's secret store (Secret Service: GNOME
// Keyring, KWallet) through QtKeychain: read and written without ever
// waiting, every answer an event of the loop.
#pragma once

#include "settings/botsettings.h"
#include "settings/settingscontrols.h"

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

namespace brindle {

// Between the password box, the settings file and the keyring. Nothing is
// asked of the keyring before a secret service has answered a ping on the
// session bus (never started by it, 2 s at most): with none, a save seals
// the password as it always did. The keyring is written only while "Save
// Settings" is on, and only with a password that came from the file, the
// keyring or the user's typing (never the box's initial text). A save names
// the keyring entry only once the keyring has said it holds the box's text;
// until then (and whenever it cannot take it) the save seals it, so closing
// the window never waits and never loses the password: a sealed one moves
// to the keyring at the next run.
class KeyringPassword : public QObject {
    Q_OBJECT
public:
    explicit KeyringPassword(QObject* parent = nullptr);
    ~KeyringPassword() override;

    // The settings file was read (read, as LoadSettings returned it; the
    // boxes were filled when saving is on). Asks whether a secret service
    // answers, then reads the entry PW names, if any, when saving is on:
    // passwordRead() puts it in the box.
    void start(const BotSettings& read, bool saving);
    // "Save Settings" turned on or off.
    void setSaving(bool on);
    // The user typed into the password box: what it holds is theirs from now
    // on (a read still under way no longer fills it).
    void typed();
    // The boxes' texts as they stand (after an edit, at the start): once a
    // secret service answers, the keyring is brought to hold the password,
    // in the entry PW named or else the screen name's.
    void keep(const QString& screenName, const QString& password);

    // What a save writes for PW when the box holds password.
    PasswordKeeping keeping(const QString& password) const;
    // Whether the file's password is still being read from the keyring.
    bool reading() const { return reading_; }
    // Runs then once the box holds a password to use: at once, or when the
    // read is over; a later call replaces a waiting one. Never while the box
    // holds nothing of a password the file names and the keyring did not
    // give (and nothing was typed): the status line says why again. A log-in
    // waits this way.
    void afterReading(std::function<void()> then);
    // Whether a secret service answered; nothing while it is being asked.
    std::optional<bool> serviceAnswers() const { return answers_; }

Q_SIGNALS:
    // The keyring gave the password the settings file names: the box takes
    // it.
    void passwordRead(const QString& password);
    // A line for the status line: the keyring could not give or take the
    // password, a log-in waits for it, the password moved to it.
    void status(const QString& text);

private:
    struct Held {
        KeyringEntry entry;
        QString password;
        bool operator==(const Held&) const = default;
    };

    void probe();
    void probed(bool answers);
    void read();
    void readDone(bool ok, const QString& password, const QString& why);
    void write(const Held& wanted);
    void written(const Held& done, bool ok, const QString& why);
    void sync();
    void readOver();
    void readFailed(const QString& text);

    bool saving_ = false;
    std::optional<bool> answers_;
    // The entry PW named when the file was read with saving on.
    std::optional<KeyringEntry> fileEntry_;
    bool reading_ = false;
    // The box holds nothing of the file's password and nothing typed.
    bool keepFileLine_ = false;
    // The box's text came from the file, the keyring or the user.
    bool boxKnown_ = false;
    bool typed_ = false;
    QString screenName_;
    QString password_;
    // The entry written to: the one PW named, or the first one written.
    std::optional<KeyringEntry> entry_;
    // What the keyring said it holds, and the last write asked of it.
    std::optional<Held> held_;
    std::optional<Held> queued_;
    int writing_ = 0;
    // The migration from the file was told once.
    bool movedTold_ = false;
    bool fromFile_ = false;
    QString lastWriteError_;
    // Why the file's password is not in the box, as last said.
    QString readProblem_;
    std::function<void()> afterReading_;
    int probesOpen_ = 0;
};

} // namespace brindle
