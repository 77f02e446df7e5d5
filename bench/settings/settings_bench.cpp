// How reading the settings file grows with its rule sections: files of 500
// to 5,000 [Buddy NAME] sections (and a [General] of the usual keys) read as
// both programs read them at the start (ReadBotSettings, then
// CheckSettings, which makes the rules of them), the file's parse and
// look-ups alone (IniFile), and the window's save (WriteBotSettings) with
// every rule changed, and with every rule added to a file without them.
// Medians of the repetitions, the cost per section, and how that cost grows
// from the smallest file to the largest: flat when the work is linear in the
// file.
//
//   settings_bench [--reps N] [--sizes 500,1000,...] [--dir DIR]

#include "common/benchutil.h"
#include "session/botconfig.h"
#include "settings/botsettings.h"
#include "settings/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

using namespace brindle;
using brindle::bench::Median;
using brindle::bench::MonotonicNs;

namespace {

// A settings file with `sections` rule sections of four keys each, one in
// ten with a comment line, after [General].
QByteArray SettingsText(int sections)
{
    QByteArray text = "[General]\r\nbot=mybot7\r\nUser=alice\r\nstart=1\r\nSound=0\r\nSet=1\r\n"
                      "Msg={buddy} is here\r\nServer=127.0.0.1:9898\r\nNotify=signon,back\r\n\r\n";
    for (int i = 0; i < sections; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "[Buddy Buddy " + n + "]\r\n";
        if (i % 10 == 0)
            text += "; kept for the night shift\r\n";
        text += "Notify=signon,signoff\r\nUser=alice, carol\r\nMsg=" + n
            + " is on\r\nPopup=1\r\n\r\n";
    }
    return text;
}

struct Figures {
    double readMs = 0; // ReadBotSettings and CheckSettings
    double parseMs = 0; // IniFile::parse and every rule key looked up
    double saveMs = 0; // WriteBotSettings with every rule changed
    double addMs = 0; // WriteBotSettings adding every rule to a file without them
};

template <typename F> double TimeMs(F&& run)
{
    const qint64 start = MonotonicNs();
    run();
    return double(MonotonicNs() - start) / 1e6;
}

Figures Measure(const QString& dir, int sections, int reps)
{
    const QByteArray text = SettingsText(sections);
    const QString path = dir + QStringLiteral("/Config.ini");
    const QString saved = dir + QStringLiteral("/Saved.ini");
    std::vector<double> read, parse, save, add;
    int checked = 0;
    for (int r = 0; r < reps; ++r) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        file.close();
        std::optional<BotSettings> settings;
        read.push_back(TimeMs([&] {
            settings = ReadBotSettings(path);
            if (!settings)
                return;
            // Every section a rule: the last one's is there.
            const BotConfig config = CheckSettings(*settings);
            const QString last = QStringLiteral("Buddy %1").arg(sections - 1);
            checked = config.errors.isEmpty() && config.rules.buddyRule(NameKey::of(last))
                ? sections
                : 0;
        }));
        if (!settings || checked != sections)
            qFatal("read %d sections of %d", checked, sections);
        parse.push_back(TimeMs([&] {
            const IniFile ini = IniFile::parse(text);
            int found = 0;
            static const QString keys[] = { QStringLiteral("Notify"), QStringLiteral("User"),
                QStringLiteral("Msg"), QStringLiteral("Popup"), QStringLiteral("Run") };
            for (const QString& section : ini.sectionNames()) {
                for (const QString& key : keys)
                    found += ini.contains(section, key) ? 1 : 0;
            }
            // [General] holds three of them.
            if (found != 4 * sections + 3)
                qFatal("found %d keys", found);
        }));
        BotSettings changed = *settings;
        for (RuleSettings& rule : changed.rules)
            rule.message = *rule.message + QStringLiteral(" now");
        QFile::remove(saved);
        save.push_back(TimeMs([&] {
            if (!WriteBotSettings(saved, changed, SecretStore(), path))
                qFatal("cannot save %s", qPrintable(saved));
        }));
        QFile::remove(saved);
        add.push_back(TimeMs([&] {
            if (!WriteBotSettings(saved, changed))
                qFatal("cannot save %s", qPrintable(saved));
        }));
    }
    return { Median(read), Median(parse), Median(save), Median(add) };
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int reps = 5;
    QList<int> sizes { 500, 1000, 2000, 5000 };
    QString dirArg;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--reps") {
            reps = args[i + 1].toInt();
        } else if (args[i] == u"--sizes") {
            sizes.clear();
            for (const QString& size : args[i + 1].split(QLatin1Char(',')))
                sizes.append(size.toInt());
        } else if (args[i] == u"--dir") {
            dirArg = args[i + 1];
        }
    }
    QTemporaryDir scratch(dirArg.isEmpty()
            ? QDir::tempPath() + QStringLiteral("/settings-bench-XXXXXX")
            : dirArg + QStringLiteral("/settings-bench-XXXXXX"));
    if (!scratch.isValid())
        qFatal("no scratch folder");

    QTextStream out(stdout);
    out << "Settings files of N rule sections, medians of " << reps << "; ms, and us per section\n";
    out << "| N | bytes | read and check | parse and look-ups | save, every rule changed | "
           "save, every rule added |\n";
    out << "|---|---|---|---|---|---|\n";
    const auto columns = [](const Figures& f) {
        return std::vector<double> { f.readMs, f.parseMs, f.saveMs, f.addMs };
    };
    std::vector<double> first, last;
    for (int n : sizes) {
        const Figures f = Measure(scratch.path(), n, reps);
        out << "| " << n << " | " << SettingsText(n).size();
        std::vector<double> per;
        for (double ms : columns(f)) {
            per.push_back(ms * 1000.0 / n);
            out << " | " << QString::number(ms, 'f', 1) << " ("
                << QString::number(per.back(), 'f', 1) << ")";
        }
        out << " |\n";
        out.flush();
        if (first.empty())
            first = per;
        last = per;
    }
    out << "cost per section, " << sizes.last() << " against " << sizes.first() << ":";
    const char* names[]
        = { "read and check", "parse and look-ups", "save, changed", "save, added" };
    for (size_t i = 0; i < first.size(); ++i)
        out << (i ? ", " : " ") << names[i] << " " << QString::number(last[i] / first[i], 'f', 2)
            << "x";
    out << " (1x: linear in the file)\n";
    return 0;
}
