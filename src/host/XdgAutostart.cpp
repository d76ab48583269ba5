#include "host/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace orv::host {

using namespace Qt::StringLiterals;

XdgAutostart::XdgAutostart(QString executable, QString folder)
    : m_executable(std::move(executable)), m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder))
{
}

QString XdgAutostart::defaultFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + u"/.config"_s;
    return config + u"/autostart"_s;
}

QString XdgAutostart::entryPath() const
{
    return m_folder + u"/orvane.desktop"_s;
}

bool XdgAutostart::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inEntry = false;
    bool launchesThis = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]"_s;
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"Hidden"_s && value == u"true"_s)
            return false;
        if (key == u"X-GNOME-Autostart-enabled"_s && value == u"false"_s)
            return false;
        // An entry left by a copy elsewhere (or edited by hand) starts another program.
        if (key == u"Exec"_s)
            launchesThis = !m_executable.isEmpty() && execProgram(value) == m_executable;
    }
    return launchesThis;
}

bool XdgAutostart::setEnabled(bool enabled)
{
    if (!enabled)
        return !QFile::exists(entryPath()) || QFile::remove(entryPath());
    const QString text = entryText(m_executable);
    if (text.isEmpty() || !QDir().mkpath(m_folder))
        return false;
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

QString XdgAutostart::execProgram(const QString& value)
{
    // The file's string escapes first, then the program: one quoted argument or the text up
    // to the first blank.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            text += n == u's' ? u' ' : n == u'n' ? u'\n' : n == u't' ? u'\t' : n == u'r' ? u'\r' : n;
        } else {
            text += value[i];
        }
    }
    QString program;
    if (text.startsWith(u'"')) {
        qsizetype i = 1;
        for (; i < text.size() && text[i] != u'"'; ++i) {
            if (text[i] == u'\\' && i + 1 < text.size())
                ++i;
            program += text[i];
        }
        if (i >= text.size())
            return {}; // no closing quote: not a valid Exec
    } else {
        program = text.section(u' ', 0, 0);
    }
    return program.replace(u"%%"_s, u"%"_s);
}

QString XdgAutostart::quoteExec(const QString& executable)
{
    // First the Exec quoting of one argument (backslash, quote, backtick and dollar take a
    // backslash), then the file's string escaping doubles every backslash; a percent sign
    // would start a field code.
    QString quoted;
    for (const QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$')
            quoted += u"\\\\"_s + c;
        else if (c == u'\\')
            quoted += u"\\\\\\\\"_s;
        else if (c == u'%')
            quoted += u"%%"_s;
        else
            quoted += c;
    }
    return u'"' + quoted + u'"';
}

QString XdgAutostart::entryText(const QString& executable)
{
    // A line break cannot stand inside a value: such a path is not registered at all rather
    // than registered as some other path.
    if (executable.isEmpty() || executable.contains(u'\n') || executable.contains(u'\r'))
        return {};
    return u"[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvane\n"
           "Exec="_s
        + quoteExec(executable)
        + u"\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n"_s;
}

} // namespace orv::host
