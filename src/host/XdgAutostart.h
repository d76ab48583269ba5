#pragma once

// Launch at login on a freedesktop session: an autostart entry "orvane.desktop" in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart, ~/.config/autostart when unset) that starts
// this executable by its own path. Nothing is cached: every question reads the folder.

#include <QString>

namespace orv::host {

class XdgAutostart {
public:
    // `executable` is written into Exec; `folder` replaces the user's autostart folder.
    explicit XdgAutostart(QString executable, QString folder = {});

    static QString defaultFolder();
    QString entryPath() const;

    // An entry is there, starts this executable and is neither hidden nor switched off by the
    // desktop. An entry that starts another path counts as off; enabling rewrites it.
    bool isEnabled() const;
    // Writes or removes the entry; false when that could not be done (nothing else changes).
    bool setEnabled(bool enabled);

    // The entry for an executable; none when the path cannot be written into Exec.
    static QString entryText(const QString& executable);
    // The program an Exec value starts (its first argument, unquoted and unescaped).
    static QString execProgram(const QString& value);
    // The path quoted as one Exec argument, escaped for the entry file.
    static QString quoteExec(const QString& executable);

private:
    QString m_executable;
    QString m_folder;
};

} // namespace orv::host
