#pragma once

// The edit form of one stored profile: name, and for a subscription its address, auto-update
// switch and interval; the size and age of its file, which the user may replace by an upload or
// edit in the text editor. Nothing is stored before Save; the form closes only through Save or
// a confirmed leave.

#include "model/Profile.h"
#include "widgets/PendingResult.h"

#include <QByteArray>
#include "screens/client/profiles/ProfilesContext.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {



class EditProfileModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString profileId READ profileId WRITE setProfileId NOTIFY loaded)
    Q_PROPERTY(bool isUrl READ isUrl NOTIFY loaded)
    Q_PROPERTY(QString title READ title NOTIFY loaded)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY fieldsChanged)
    Q_PROPERTY(QString url MEMBER m_url NOTIFY fieldsChanged)
    Q_PROPERTY(bool autoUpdate MEMBER m_autoUpdate NOTIFY fieldsChanged)
    Q_PROPERTY(QString interval MEMBER m_interval NOTIFY fieldsChanged)
    Q_PROPERTY(QString nameError READ nameError NOTIFY errorsChanged)
    Q_PROPERTY(QString urlError READ urlError NOTIFY errorsChanged)
    Q_PROPERTY(QString intervalError READ intervalError NOTIFY errorsChanged)
    Q_PROPERTY(bool hasFileInfo READ hasFileInfo NOTIFY fileInfoChanged)
    Q_PROPERTY(QString fileDesc READ fileDesc NOTIFY fileInfoChanged)
    Q_PROPERTY(bool fileChanged READ fileChanged NOTIFY fileInfoChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    // Made by QML: the context is its engine's, read in classBegin().
    explicit EditProfileModel(QObject* parent = nullptr);
    explicit EditProfileModel(const ProfilesContext& context, QObject* parent = nullptr);
    void classBegin() override;
    void componentComplete() override {}

    QString profileId() const { return m_profile.id; }
    void setProfileId(const QString& id);
    bool isUrl() const { return !m_profile.url.isEmpty(); }
    QString title() const;
    QString nameError() const { return m_nameError; }
    QString urlError() const { return m_urlError; }
    QString intervalError() const { return m_intervalError; }
    bool hasFileInfo() const { return m_fileSize.has_value(); }
    QString fileDesc() const;
    bool fileChanged() const { return m_pendingBytes.has_value(); }
    bool saving() const { return m_saving; }

    Q_INVOKABLE void save();
    // Back or close asked for: closes at once without a file change, else asks to save first.
    Q_INVOKABLE void requestLeave();
    Q_INVOKABLE void upload();
    // The file's text for the editor (read the first time); editorRequested follows.
    Q_INVOKABLE void openEditor();
    // The editor's save action: the core checks the text; accepted text closes the editor.
    Q_INVOKABLE void editorSave(const QString& text);
    // The editor asks to close: finishes true when it may.
    Q_INVOKABLE orv::PendingResult* editorLeave(const QString& text);
    // The editor closed with an accepted text.
    Q_INVOKABLE void editorReturned(const QString& text);

    QCoro::Task<bool> runSave();
    QCoro::Task<> runLeave();
    QCoro::Task<> runUpload();
    QCoro::Task<> runOpenEditor();
    QCoro::Task<bool> runEditorSave(const QString& text);
    QCoro::Task<> runEditorLeave(const QString& text, const QPointer<PendingResult>& answer);

signals:
    void loaded();
    void fieldsChanged();
    void errorsChanged();
    void fileInfoChanged();
    void savingChanged();
    void closeRequested();
    void editorRequested(const QString& title, const QString& content);
    void editorAccepted(const QString& text);

private:
    QCoro::Task<> readFileInfo();
    void setPending(const QByteArray& bytes, qint64 size);
    bool validate();

    Profile m_profile;
    QString m_name;
    QString m_url;
    bool m_autoUpdate = true;
    QString m_interval;
    QString m_nameError;
    QString m_urlError;
    QString m_intervalError;
    std::optional<qint64> m_fileSize;
    QDateTime m_fileModified;
    std::optional<QString> m_editedText;
    std::optional<QByteArray> m_pendingBytes;
    bool m_saving = false;
    const ProfilesContext& context() const { return m_context; }

    ProfilesContext m_context;
};

} // namespace orv
